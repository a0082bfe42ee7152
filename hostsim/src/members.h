// What the class tables share: the builders of table entries, the shape helpers every class that
// stands for a shape's part uses, and the class builders of the separate class files
// (text_classes.cpp, format_classes.cpp, table_classes.cpp).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "impl.h"
#include "text_model.h"

namespace hostsim::detail {

// ---- table entries ----

Member prop(std::string name, Handler get);
Member prop(std::string name, Handler get, VARTYPE put_type, Handler put,
            std::vector<Param> params = {});
Member indexed(std::string name, std::vector<Param> params, Handler get);
Member method(std::string name, std::vector<Param> params, Handler run);
Param arg(std::string name, VARTYPE type);
Param optional(std::string name, VARTYPE type);

// -1 for true, 0 for false, as the object model's MsoTriState.
inline LONG tri(bool value) {
  return value ? mso::True : mso::False;
}

// ---- shapes ----

// The first shape the call stands for (a Shape, or the first of a ShapeRange).
inline Shape& first(Call& c) {
  return *c.target.shapes.front();
}

// One change of a shape's field, recorded for undo and Saved.
template <class T>
void set_field(Call& c, const std::shared_ptr<Shape>& shape, T& field, T value) {
  c.host.assign(presentation_of(*shape), shape, field, std::move(value));
}

HRESULT answer_shape(Call& c, const std::shared_ptr<Shape>& shape);
// Where a shape's box stands on the slide: inside turned or flipped groups its centre carried
// through their turns, the box its own size about it (a member's Left and Top) (classes.cpp).
std::pair<float, float> slide_corner(const Shape& shape);
// Puts a shape's box at that place on the slide, the move carried back through the turns of the
// groups around it, which then take their members' new bounds with every other member staying
// where it stood on the slide.
void place_on_slide(Call& c, const std::shared_ptr<Shape>& shape, float left, float top);
HRESULT answer_range(Call& c, std::vector<std::shared_ptr<Shape>> shapes);

// The theme colours a shape shows: its slide's own scheme, else the master's.
const ThemeColors& colors_of(const Shape& shape);
// The RGB a colour format shows on the shape.
std::int32_t shown_rgb(const Shape& shape, const ColorFormat& color);

// ---- the separate class files ----

// Shapes.AddLine (line_members.cpp).
std::vector<Member> line_members();

// ZOrder, ZOrderPosition, Locked, Group, Ungroup, Copy, Cut, Align, Distribute of shapes and
// ranges (arrange_classes.cpp).
std::vector<Member> arrange_members();
// The native chart's tree, the value axis's scale, freeform nodes, the master's text styles, the
// theme fonts and the slide's custom layout (chart_tree.cpp), added to Chart, Axis, Shape,
// Master, OfficeTheme and Slide.
std::vector<Member> chart_tree_members();
std::vector<Member> axis_scale_members();
std::vector<Member> node_members();
std::vector<Member> master_members();
std::vector<Member> theme_font_members();
std::vector<Member> slide_layout_members();
// The application's `CommandBars` with `ExecuteMso` (ribbon.cpp).
std::vector<Member> command_bars_members();
// The slide's `TimeLine` and the shape's `Title` and `AlternativeText` (animation_classes.cpp).
std::vector<Member> slide_animation_members();
std::vector<Member> shape_text_members();
// BuildFreeform, a line's dash and arrowheads, a text frame's vertical anchor and the guides of
// the presentation, its custom layouts and its master (freeform_classes.cpp).
std::vector<Member> freeform_members();
// Slide.Export (the slide's picture) and Slide.Design.
std::vector<Member> slide_picture_members();
std::vector<Member> line_style_members();
std::vector<Member> vertical_anchor_members();
std::vector<Member> presentation_guide_members();
std::vector<Member> layout_guide_members();
std::vector<Member> master_guide_members();

// Colour format parts (Target::part of a ColorFormat): the shape's fill fore and back colour,
// its line, the borders of a table cell (top, left, bottom, right) and the font of a text span.
inline constexpr int color_fill_fore = 0;
inline constexpr int color_fill_back = 1;
inline constexpr int color_line = 2;
inline constexpr int color_border_first = 3;  // 3..6
inline constexpr int color_font = 7;
// FillFormat parts: the shape's fill, or the font fill of a text span.
inline constexpr int fill_shape = 0;
inline constexpr int fill_font = 1;
// LineFormat parts: the shape's line (0) or a cell border 1..4 (pp::BorderTop ...).

ClassDef fill_class();
ClassDef line_class();
ClassDef color_format_class();

// Text frames and ranges; `legacy` builds the older TextFrame / TextRange / Font names, whose
// members are the same.
ClassDef text_frame_class(bool legacy);
ClassDef text_range_class(bool legacy);
ClassDef paragraph_format_class();
ClassDef bullet_format_class();
ClassDef font_class(bool legacy);

ClassDef table_class();
ClassDef table_count_class(std::string name);
ClassDef cell_class();
ClassDef borders_class();
ClassDef placeholder_format_class();
ClassDef chart_class();
ClassDef axis_class();

// The span a text range covers now, in the text given.
Span resolve_span(const TextSpan& span, std::u16string_view text);
// The font at the start of the call's text span (of its first shape).
Font font_at(Call& c);
// Changes the fonts of the call's text span in every shape it stands for, as one change each.
void change_fonts(Call& c, const std::function<void(Font&, const Shape&)>& change);

// The text frame of a shape as a Shape member answers it (`TextFrame2` or `TextFrame`).
HRESULT answer_text_frame(Call& c, bool legacy);
// The text range of the window's text selection (Selection.TextRange2).
HRESULT answer_selected_text(Call& c, const std::shared_ptr<Shape>& shape, const Window& window);

}  // namespace hostsim::detail
