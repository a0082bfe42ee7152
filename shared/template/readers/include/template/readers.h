// The template readers: what a slide master's theme, its text styles, its shape tree and its
// layouts say, turned from their parts' element trees (template/package.h) into the records of
// the template index (template/template_index.h). Every function is a pure function of the trees
// it is given and cannot fail: what a part lacks comes back empty, absent or at its default.
//
//   Theme theme = read_template_theme(theme_root);
//   TextStyles styles = read_text_styles(master_root.children, theme, color_map);
//   std::vector<ShapeEntry> shapes = read_shape_tree(*master_root.child("cSld")->child("spTree"));
//   Layout layout = template_layout_shapes(layout_root, "ppt/slideLayouts/slideLayout1.xml",
//                                          master_placeholders, 960, 540);
//
// Lookups go by local name and take the first match; attribute lookups ask for unprefixed
// attributes.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "template/package.h"
#include "template/template_index.h"

namespace corvella::templates {

// ---- theme and text styles ----

// The opening of the palette fact's note; the variants of the ten colours follow it.
inline constexpr std::string_view palette_note_opening =
    "Each theme color with the variants PowerPoint's color picker offers for it: ";

// The colour a colour-carrying element's children give ("#" and the srgbClr's val or the
// sysClr's lastClr, upper-cased), or none.
std::optional<std::string> theme_color_value(const std::vector<XmlNode>& children);

// The latin typeface of `font` ("majorFont", "minorFont") in the theme elements' font scheme;
// empty when anything on the way is missing.
std::string theme_font_typeface(const XmlElement* theme_elements, std::string_view font);

// The theme's name, its twelve scheme colours, custom colours, fonts and the picker's palette
// (ten columns of six "#RRGGBB", the note naming each colour's five variants).
Theme read_template_theme(const XmlElement& theme_root);

// The variants of the ten colours ("lighter 80%/lighter 60%/.../darker 50%; ..."), as the
// palette's note gives them after its opening.
std::string theme_variants_text(const std::vector<NamedColor>& colors);

// The master's colour map: the attributes of its clrMap element (bg1 -> lt1, tx1 -> dk1, ...).
using ColorMap = std::map<std::string, std::string>;

// Level `level` (1 to 9) of a style's children, or none when it is not defined.
std::optional<TextLevel> read_text_level(const Theme& theme, const ColorMap* color_map,
                                         const std::vector<XmlNode>& style_children, int level);

// The title's level 1 and the body's levels 1 to 5 (up to the first the master lacks).
TextStyles read_text_styles(const std::vector<XmlNode>& master_children, const Theme& theme,
                            const ColorMap* color_map);

// ---- shapes, layouts and guides ----

// The shape elements of a shape tree or group in document order, AlternateContent wrappers
// replaced by the first branch that holds a shape.
std::vector<const XmlElement*> shape_children(const XmlElement& tree);

using ShapeEntry = std::variant<Placeholder, Decoration>;

// The placeholders and decorations of a shape tree, in document order.
std::vector<ShapeEntry> read_shape_tree(const XmlElement& tree);

// The box of a transform's off and ext children (EMU to points, two decimals), or none.
std::optional<Frame> read_xfrm_frame(const std::vector<XmlNode>& xfrm_children);

// A layout with frames inherited from the master's placeholders and its content area.
Layout template_layout_shapes(const XmlElement& layout_root, std::string_view part,
                              const std::vector<Placeholder>& master_placeholders,
                              float slide_width, float slide_height);

// The box covering the content placeholders (titles, subtitles, footers, dates, slide numbers,
// pictures and placeholders under 5% of the slide left out), cut at the slide's edges, or none.
std::optional<Frame> layout_content_area(const std::vector<Placeholder>& placeholders,
                                         float slide_width, float slide_height);

// The guides of the first sldGuideLst found depth first in the elements.
std::vector<Guide> read_guides(const std::vector<XmlNode>& elements);

// The placeholders among shape entries.
std::vector<Placeholder> placeholders_of(const std::vector<ShapeEntry>& entries);
std::vector<Decoration> decorations_of(const std::vector<ShapeEntry>& entries);

}  // namespace corvella::templates
