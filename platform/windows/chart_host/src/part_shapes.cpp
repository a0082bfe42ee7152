// Drawing a chart's part shapes through the object model, and the chart host's reads of the
// slide around a chart. Compiled into the chart host, whose placement of part shapes
// (`set_freeform_nodes`) and node reads it uses.
#include "chart_host/part_shapes.h"

#include <algorithm>
#include <chrono>

#include <base/addin_log.h>
#include <bridge/chart_parts.h>
#include <bridge/object_model.h>
#include <bridge/shapes.h>
#include <bridge/slides.h>
#include <chart_host/chart_host.h>
#include <fmt/format.h>
#include <slide_tools/color_tools.h>

#include "slide_chart/chart_reads.h"
#include "slide_chart/paste.h"

namespace corvella::windows {

namespace {

using chart::PartEdit;
using chart::ShapeBody;

// Values of the object model's MsoThemeColorIndex for the main text and background colours. They
// name theme slots, so what is drawn with them follows the deck's theme.
constexpr std::int32_t text_1 = 13;
constexpr std::int32_t background_1 = 14;
// The object model's shape type for a group, which chart_holder compares with a shape's Type.
constexpr std::int32_t group_type = 6;

// A colour of the object model: a theme colour index and a brightness.
struct ModelColor {
  std::int32_t theme = text_1;
  // Runs from -1 to 1: negative darkens the theme colour, positive lightens it, and 0 leaves it as
  // the theme has it.
  float brightness = 0;
};

// Turns a paint's theme slot and shade row into the index and brightness that set_color writes.
// The brightness comes from the slot's own palette colour, so the same row can give different
// values for different slots.
ModelColor theme_color(const core::Paint& paint, const core::ThemePalette& theme) {
  // Slots count from 1 while the palette counts from 0. A paint with theme 12 is held to slot 10
  // and reads palette entry 9; theme 0 becomes slot 1 and reads entry 0.
  const std::int32_t slot = std::clamp<std::int32_t>(paint.theme, 1, 10);
  const auto steps = core::shade_steps(theme[static_cast<std::size_t>(slot - 1)]);
  // Rows above 5 take the step at index 5, so row 7 gives the same brightness as row 5.
  return ModelColor{slot, steps[std::min<std::size_t>(paint.row, 5)]};
}

// Follows object-valued properties one after another, so {"Line", "ForeColor"} gives
// shape.Line.ForeColor. The first member that can't be read ends the walk with its error, and an
// empty path gives the object itself.
DispatchResult<ComPtr<IDispatch>> object_at(IDispatch* object,
                                            std::initializer_list<std::string_view> path) {
  ComPtr<IDispatch> at(object);
  for (std::string_view member : path) {
    auto next = dispatch_get_object(at.get(), member);
    if (!next) return next;
    at = std::move(*next);
  }
  return at;
}

// Walks to the object at the path and writes one property there. The path holds only the objects
// on the way; the property to write is the separate member argument.
DispatchResult<void> put_at(IDispatch* object, std::initializer_list<std::string_view> path,
                            std::string_view member, Variant value) {
  auto at = object_at(object, path);
  if (!at) return std::unexpected(std::move(at.error()));
  return dispatch_put(at->get(), member, std::move(value));
}

// Writes both halves of a colour to the colour object at the path, the theme index first. If that
// write fails, the brightness is not attempted.
DispatchResult<void> set_color(IDispatch* shape, std::initializer_list<std::string_view> path,
                               ModelColor color) {
  auto format = object_at(shape, path);
  if (!format) return std::unexpected(std::move(format.error()));
  if (auto put = dispatch_put(format->get(), "ObjectThemeColor", Variant::i4(color.theme)); !put)
    return put;
  // Written even when it is 0, so that restyling a shape that had a shaded colour also replaces
  // the old brightness.
  return dispatch_put_f32(format->get(), "Brightness", color.brightness);
}

// Calls a method without arguments on the object at the path.
DispatchResult<void> call_at(IDispatch* object, std::initializer_list<std::string_view> path,
                             std::string_view method) {
  auto at = object_at(object, path);
  if (!at) return std::unexpected(std::move(at.error()));
  auto called = dispatch_call(at->get(), method, invoke_method);
  if (!called) return std::unexpected(std::move(called.error()));
  return {};
}

// Runs the steps in order; the first failure is the answer.
template <class... Steps>
DispatchResult<void> in_order(Steps&&... steps) {
  // Starts as a success, so a call without steps succeeds. Each step has to be a callable: passing
  // the result of a put instead would run that put before in_order could decide whether to skip
  // it.
  DispatchResult<void> result;
  ((result ? (result = steps()) : result), ...);
  return result;
}

// Applies a part's format to an existing shape, both for new parts from create_part and for
// updates from draw_part_shapes. A format field that is unset gets a default written in its place,
// so dropping an override brings the shape back to its plain look.
DispatchResult<void> style_part_shape(IDispatch* shape, const chart::AnnotationShape& part,
                                      const core::ThemePalette& theme) {
  const chart::Format& format = part.format;
  if (const auto* text = std::get_if<ShapeBody::Text>(&part.body.body)) {
    // Without a font override the text is upright, regular, in the main text colour and in
    // "+mn-lt", the theme's Latin body font. The size is always the part's own, not the format's.
    const chart::Font font = format.font.value_or(chart::Font{});
    const ModelColor color = font.color ? theme_color(*font.color, theme) : ModelColor{text_1, 0};
    // The list's backing array lives only as long as this variable. The steps below capture it by
    // reference, which holds because in_order runs them before this function returns.
    const std::initializer_list<std::string_view> path = {"TextFrame2", "TextRange", "Font"};
    return in_order(
        [&] { return put_at(shape, path, "Size", Variant::r4(text->size)); },
        [&] {
          // The object model's true is -1, not 1; the same holds for the other on and off
          // properties written here.
          return put_at(shape, path, "Bold", Variant::i4(font.bold.value_or(false) ? -1 : 0));
        },
        [&] {
          return put_at(shape, path, "Italic", Variant::i4(font.italic.value_or(false) ? -1 : 0));
        },
        [&] { return put_at(shape, path, "Name", Variant::text(font.family.value_or("+mn-lt"))); },
        [&] {
          return set_color(shape, {"TextFrame2", "TextRange", "Font", "Fill", "ForeColor"}, color);
        });
  }
  if (const auto* line = std::get_if<ShapeBody::Line>(&part.body.body)) {
    const chart::Line over = format.line.value_or(chart::Line{});
    // The override wins even when it is 0: a part of weight 1 with an override of 0 ends up hidden
    // by the test below, while one without an override keeps 1.
    const float weight = over.weight.value_or(line->weight);
    const chart::Dash dash = over.dash.value_or(chart::Dash::solid);
    // Without a paint override, the line takes the text colour with its own tone as the
    // brightness.
    const ModelColor color =
        over.paint ? theme_color(*over.paint, theme) : ModelColor{text_1, line->tone};
    // A hidden line needs no weight, dash or colour, so those keep their former values on the
    // shape.
    if (weight <= 0) return put_at(shape, {"Line"}, "Visible", Variant::i4(0));
    // MsoLineDashStyle values: 4 is dashed, 3 is round dots and 1 is solid.
    const std::int32_t dash_style = dash == chart::Dash::dash  ? 4
                                    : dash == chart::Dash::dot ? 3
                                                               : 1;
    // Visibility is switched on explicitly because an earlier format may have hidden this line
    // through the branch above.
    return in_order([&] { return put_at(shape, {"Line"}, "Visible", Variant::i4(-1)); },
                    [&] { return put_at(shape, {"Line"}, "Weight", Variant::r4(weight)); },
                    [&] { return put_at(shape, {"Line"}, "DashStyle", Variant::i4(dash_style)); },
                    [&] {
                      return set_color(shape, {"Line", "ForeColor"}, color);
                    });
  }
  if (std::holds_alternative<ShapeBody::Shade>(part.body.body)) {
    const ModelColor color = format.fill ? theme_color(*format.fill, theme) : ModelColor{text_1, 0};
    // At a transparency of 0.88 the region covers only 12 percent, so what lies under it shows
    // through.
    return in_order(
        [&] {
          return set_color(shape, {"Fill", "ForeColor"}, color);
        },
        [&] { return put_at(shape, {"Fill"}, "Transparency", Variant::r4(0.88f)); });
  }
  // A band ends up here: it has no format to apply, and create_part gives it its background fill
  // when it is made.
  return {};
}

// Reduces a part to what set_freeform_nodes needs. A text fills the string and the anchor and
// leaves the nodes at their default; lines, bands and regions fill only the nodes.
DrawnPart drawn_part(const chart::AnnotationShape& part) {
  DrawnPart drawn;
  std::visit(
      [&](const auto& body) {
        using Body = std::decay_t<decltype(body)>;
        if constexpr (std::is_same_v<Body, ShapeBody::Text>) {
          drawn.text = body.text;
          drawn.anchor = LabelAnchor{std::pair{body.x, body.y}, body.placement, body.horizontal};
        } else {
          drawn.nodes = std::vector<NodePoint>(body.points.begin(), body.points.end());
        }
      },
      part.body.body);
  return drawn;
}

// A part's polyline; a part without points is refused before anything is drawn.
DispatchResult<ComPtr<IDispatch>> part_polyline(IDispatch* shapes, const chart::PointList& points) {
  if (points.empty()) return std::unexpected(DispatchError{E_INVALIDARG, {}});
  return build_freeform(shapes, points);
}

// Makes a plain text box, or a bordered shape if the part has a label box. Only the boxed form
// gets a fill and outline here; font, margins and position are set later by create_part.
DispatchResult<ComPtr<IDispatch>> add_text_shape(IDispatch* shapes, const ShapeBody::Text& text,
                                                 bool boxed) {
  // The first argument means something different for each call: for AddShape, 5 is a rounded
  // rectangle; for AddTextbox, 1 is horizontal text. The position 0, 0 and size 40 by 16 points
  // are only a start, as create_part sizes and places the shape afterwards.
  const Variant box[] = {Variant::i4(boxed ? 5 : 1), Variant::r4(0), Variant::r4(0),
                         Variant::r4(40), Variant::r4(16)};
  auto added = dispatch_call(shapes, boxed ? "AddShape" : "AddTextbox", invoke_method, box);
  if (!added) return std::unexpected(std::move(added.error()));
  auto shape = object_from_variant(std::move(*added));
  if (!shape || !boxed) return shape;
  IDispatch* s = shape->get();
  // Background fill with a thin outline of lightened text colour, which keeps the label readable
  // over whatever it covers.
  auto done = in_order([&] { return put_at(s, {"Fill"}, "Visible", Variant::i4(-1)); },
                       [&] {
                         return set_color(s, {"Fill", "ForeColor"}, {background_1, 0});
                       },
                       [&] { return put_at(s, {"Line"}, "Visible", Variant::i4(-1)); },
                       [&] { return put_at(s, {"Line"}, "Weight", Variant::r4(0.75f)); },
                       [&] {
                         return set_color(s, {"Line", "ForeColor"}, {text_1, 0.5f});
                       });
  if (!done) return std::unexpected(std::move(done.error()));
  (void)text;
  return shape;
}

// Makes the shape fit its text: with wrapping off and AutoSize at 1, the frame grows with the text
// instead of breaking it at the initial width of 40. Anchor 3 and alignment 2 centre the text
// vertically and horizontally, and the margins are in points.
DispatchResult<void> text_frame_steps(IDispatch* shape, float size) {
  const std::initializer_list<std::string_view> frame = {"TextFrame2"};
  return in_order(
      [&] { return put_at(shape, frame, "WordWrap", Variant::i4(0)); },
      [&] { return put_at(shape, frame, "AutoSize", Variant::i4(1)); },
      [&] { return put_at(shape, frame, "VerticalAnchor", Variant::i4(3)); },
      [&] { return put_at(shape, frame, "MarginLeft", Variant::r4(3)); },
      [&] { return put_at(shape, frame, "MarginRight", Variant::r4(3)); },
      [&] { return put_at(shape, frame, "MarginTop", Variant::r4(1.5f)); },
      [&] { return put_at(shape, frame, "MarginBottom", Variant::r4(1.5f)); },
      [&] {
        return put_at(shape, {"TextFrame2", "TextRange", "ParagraphFormat"}, "Alignment",
                      Variant::i4(2));
      },
      [&] {
        return put_at(shape, {"TextFrame2", "TextRange", "Font"}, "Size", Variant::r4(size));
      });
}

// Makes one shape on the slide for a part, by kind of body. The shape is neither tagged nor
// grouped yet; draw_part_shapes does the tagging and collects its id for the regrouping.
DispatchResult<ComPtr<IDispatch>> create_part(IDispatch* shapes, const chart::AnnotationShape& part,
                                              const core::ThemePalette& theme) {
  DispatchResult<ComPtr<IDispatch>> shape;
  DispatchResult<void> styled;
  if (const auto* text = std::get_if<ShapeBody::Text>(&part.body.body)) {
    shape = add_text_shape(shapes, *text, part.format.label_box.has_value());
    if (!shape) return shape;
    // Placement comes last because the frame's size depends on its margins and font. Placing it
    // before these are set would position a box that still changes size.
    styled = in_order([&] { return text_frame_steps(shape->get(), text->size); },
                      [&] { return style_part_shape(shape->get(), part, theme); },
                      [&] { return set_freeform_nodes(shape->get(), drawn_part(part)); });
  } else if (const auto* line = std::get_if<ShapeBody::Line>(&part.body.body)) {
    shape = part_polyline(shapes, line->points);
    if (!shape) return shape;
    IDispatch* s = shape->get();
    // An open polyline can still carry a fill, which would paint the area between its ends, so the
    // fill is turned off.
    styled = in_order([&] { return put_at(s, {"Fill"}, "Visible", Variant::i4(0)); },
                      [&] {
                        // Arrowhead style 2 is a triangle. An end without an arrow is left as the
                        // new shape has it, and the step counts as done.
                        return line->end_arrow
                                   ? put_at(s, {"Line"}, "EndArrowheadStyle", Variant::i4(2))
                                   : DispatchResult<void>{};
                      },
                      [&] {
                        return line->start_arrow
                                   ? put_at(s, {"Line"}, "BeginArrowheadStyle", Variant::i4(2))
                                   : DispatchResult<void>{};
                      },
                      [&] { return style_part_shape(s, part, theme); });
  } else if (const auto* band = std::get_if<ShapeBody::Band>(&part.body.body)) {
    shape = part_polyline(shapes, band->points);
    if (!shape) return shape;
    IDispatch* s = shape->get();
    // A band is an area in the background colour without an outline, so it hides what lies beneath
    // it.
    styled = in_order([&] { return put_at(s, {"Fill"}, "Visible", Variant::i4(-1)); },
                      [&] { return call_at(s, {"Fill"}, "Solid"); },
                      [&] {
                        return set_color(s, {"Fill", "ForeColor"}, {background_1, 0});
                      },
                      [&] { return put_at(s, {"Line"}, "Visible", Variant::i4(0)); });
  } else {
    const auto& shade = std::get<ShapeBody::Shade>(part.body.body);
    shape = part_polyline(shapes, shade.points);
    if (!shape) return shape;
    IDispatch* s = shape->get();
    // The fill is made visible and solid before styling, so that the colour and transparency from
    // style_part_shape land on a plain solid fill.
    styled = in_order([&] { return put_at(s, {"Fill"}, "Visible", Variant::i4(-1)); },
                      [&] { return call_at(s, {"Fill"}, "Solid"); },
                      [&] { return put_at(s, {"Line"}, "Visible", Variant::i4(0)); },
                      [&] { return style_part_shape(s, part, theme); });
  }
  if (!styled) return std::unexpected(std::move(styled.error()));
  return shape;
}

std::string point_text(double x, double y) {
  return fmt::format("({}, {})", x, y);
}

// Short wording for error messages: a text is named by its content and position, a line or region
// by its number of points.
std::string describe(const chart::AnnotationShape& part) {
  return std::visit(
      [](const auto& body) -> std::string {
        using Body = std::decay_t<decltype(body)>;
        if constexpr (std::is_same_v<Body, ShapeBody::Text>) {
          return fmt::format("{} at {}", body.text, point_text(body.x, body.y));
        } else if constexpr (std::is_same_v<Body, ShapeBody::Band>) {
          return "a band";
        } else if constexpr (std::is_same_v<Body, ShapeBody::Shade>) {
          return fmt::format("a region of {} points", body.points.size());
        } else {
          return fmt::format("a line of {} points", body.points.size());
        }
      },
      part.body.body);
}

// Keeps the failure's code and puts the part in front of its message, as in "drawing a part (7, a
// line of 3 points): ...". Without this, a failed batch would not tell which part stopped it.
DispatchError with_context(const chart::AnnotationShape& part, DispatchError failure) {
  oleauto::ErrorInfoFields fields;
  fields.description =
      fmt::format("drawing a part ({}, {}): {}", part.id, describe(part), failure.message());
  return DispatchError{failure.code, oleauto::make_error_info(fields)};
}

// Stores the part's description on the shape itself. raise_texts and group_item_texts pass over
// members whose tag reads empty, so a part without this tag would not be recognised later.
DispatchResult<void> add_part_tag(IDispatch* shape, std::string_view tag) {
  auto tags = dispatch_get_object(shape, "Tags");
  if (!tags) return std::unexpected(std::move(tags.error()));
  const Variant args[] = {Variant::text(part_tag_name), Variant::text(tag)};
  auto added = dispatch_call(tags->get(), "Add", invoke_method, args);
  if (!added) return std::unexpected(std::move(added.error()));
  return {};
}

// A chart without a group gives an empty result, not an error. The callers then treat the edit as
// aimed at a part that no longer exists.
DispatchResult<std::optional<ComPtr<IDispatch>>> group_item(
    const std::optional<ComPtr<IDispatch>>& group, std::int32_t id) {
  if (!group) return std::optional<ComPtr<IDispatch>>();
  return chart_parts::group_item_by_id(group->get(), id);
}

// Texts and label boxes above the group's lines, bands and regions.
DispatchResult<void> raise_texts(IDispatch* chart_shape) {
  auto group = shape_child(chart_shape);
  if (!group) return {};
  auto members = dispatch_get_object(group->get(), "GroupItems");
  if (!members) return std::unexpected(std::move(members.error()));
  auto items = dispatch_collection_items(members->get());
  if (!items) return std::unexpected(std::move(items.error()));
  std::vector<ComPtr<IDispatch>> kept;
  for (auto& item : *items) {
    const std::string tag = read_tag(item.get());
    // Untagged members and the one tagged with frame_marker take no part in the ordering.
    if (!tag.empty() && tag != frame_marker) kept.push_back(item);
  }
  std::optional<std::int32_t> highest;
  for (auto& item : kept) {
    if (!has_freeform_type(item.get())) continue;
    auto z = dispatch_get_i32(item.get(), "ZOrderPosition");
    if (!z) return std::unexpected(std::move(z.error()));
    // This is read once and not refreshed. Moving a text to the front can only lower the
    // freeforms, so the value stays an upper bound: a text may be raised needlessly, but none is
    // left below a freeform.
    highest = std::max(highest.value_or(*z), *z);
  }
  // Without freeforms there is nothing for a text to be hidden by.
  if (!highest) return {};
  for (auto& item : kept) {
    if (has_freeform_type(item.get())) continue;
    auto z = dispatch_get_i32(item.get(), "ZOrderPosition");
    if (!z) return std::unexpected(std::move(z.error()));
    // With freeforms at 4 and 6, a text at 5 is moved to the front, and one at 7 stays where it
    // is.
    if (*z >= *highest) continue;
    const Variant front[] = {Variant::i4(0)};
    if (auto moved = dispatch_call(item.get(), "ZOrder", invoke_method, front); !moved)
      return std::unexpected(std::move(moved.error()));
  }
  return {};
}

}  // namespace

// Type 5 is a freeform, the kind drawn for lines, bands and regions. A type that can't be read
// counts as not a freeform, so such a shape is handled as a text.
bool has_freeform_type(IDispatch* shape) {
  return dispatch_get_i32(shape, "Type").value_or(0) == 5;
}

// Joins new shapes with the chart, and with the members of its present group if it has one, in a
// fresh group, then moves that group back to the old place in the stacking order. The old group is
// dissolved on the way, so references to it must not be used afterwards.
DispatchResult<ComPtr<IDispatch>> order_part_shapes(IDispatch* slide_shapes, IDispatch* chart_shape,
                                                    const std::vector<std::int32_t>& new_ids) {
  auto chart_id = dispatch_get_i32(chart_shape, "Id");
  if (!chart_id) return std::unexpected(std::move(chart_id.error()));
  std::vector<std::int32_t> members;
  std::string name;
  std::int32_t target = 0;
  if (auto group = shape_child(chart_shape)) {
    auto z = dispatch_get_i32(group->get(), "ZOrderPosition");
    if (!z) return std::unexpected(std::move(z.error()));
    // Position and name belong to the group and go with it, so both are read before Ungroup.
    target = *z;
    name = dispatch_get_string(group->get(), "Name").value_or(std::string());
    auto range = dispatch_call(group->get(), "Ungroup", invoke_method);
    if (!range) return std::unexpected(std::move(range.error()));
    auto range_object = object_from_variant(std::move(*range));
    if (!range_object) return range_object;
    auto items = dispatch_collection_items(range_object->get());
    if (!items) return std::unexpected(std::move(items.error()));
    members = shape_ids(*items);
  } else {
    auto z = dispatch_get_i32(chart_shape, "ZOrderPosition");
    if (!z) return std::unexpected(std::move(z.error()));
    target = *z;
    members = {*chart_id};
  }
  // The chart is handed to group_chart_with_shapes as its own argument, so its id must not also be
  // among the members. For an ungrouped chart this leaves the list empty until the new ids are
  // added.
  std::erase(members, *chart_id);
  members.insert(members.end(), new_ids.begin(), new_ids.end());
  auto group = group_chart_with_shapes(slide_shapes, chart_shape, members, name);
  if (!group) return group;
  // ZOrder command 3 sends the group back one step at a time. A group that was at 4 and returns at
  // 9 moves until it reads 4 or less. The limit of 500 ends the loop if the position stops
  // falling; the group is then returned from wherever it got to.
  for (int step = 0; step < 500; ++step) {
    auto z = dispatch_get_i32(group->get(), "ZOrderPosition");
    if (!z) return std::unexpected(std::move(z.error()));
    if (*z <= target) break;
    const Variant backward[] = {Variant::i4(3)};
    if (auto sent = dispatch_call(group->get(), "ZOrder", invoke_method, backward); !sent)
      return std::unexpected(std::move(sent.error()));
  }
  return group;
}

// Applies the edits in list order, then settles the grouping, then lifts the texts. The first
// failure ends the run, and edits made before it stay on the slide.
DispatchResult<void> draw_part_shapes(IDispatch* slide, IDispatch* chart_shape,
                                      const std::vector<PartEdit>& edits,
                                      const core::ThemePalette& theme) {
  auto shapes = dispatch_get_object(slide, "Shapes");
  if (!shapes) return std::unexpected(std::move(shapes.error()));
  // Looked up once and used for every delete and update. That works only because the regrouping,
  // which dissolves this group, waits until the loop is over.
  const std::optional<ComPtr<IDispatch>> group = shape_child(chart_shape);
  std::vector<std::int32_t> new_ids;
  for (const PartEdit& edit : edits) {
    if (const auto* gone = std::get_if<PartEdit::Delete>(&edit.edit)) {
      auto found = group_item(group, gone->shape_id);
      if (!found) return std::unexpected(std::move(found.error()));
      // A part that is already gone needs no deleting, so this is not a failure. Updates skip a
      // missing part in the same way and do not recreate it.
      if (!*found) continue;
      if (auto deleted = dispatch_call((*found)->get(), "Delete", invoke_method); !deleted)
        return std::unexpected(std::move(deleted.error()));
    } else if (const auto* update = std::get_if<PartEdit::Update>(&edit.edit)) {
      auto found = group_item(group, update->shape_id);
      if (!found) return std::unexpected(std::move(found.error()));
      if (!*found) continue;
      IDispatch* s = (*found)->get();
      // Styling is skipped when only the geometry or text changed, which saves several calls per
      // part. The placement below runs for every update.
      if (update->format_changed) {
        if (auto styled = style_part_shape(s, update->shape, theme); !styled) return styled;
      }
      if (auto placed = set_freeform_nodes(s, drawn_part(update->shape)); !placed) return placed;
      if (update->tag_text) {
        if (auto tagged = add_part_tag(s, *update->tag_text); !tagged) return tagged;
      }
    } else {
      const auto& add = std::get<PartEdit::Add>(edit.edit);
      auto made = create_part(shapes->get(), add.shape, theme);
      if (!made) return std::unexpected(with_context(add.shape, std::move(made.error())));
      if (auto tagged = add_part_tag(made->get(), add.tag_text); !tagged)
        return std::unexpected(with_context(add.shape, std::move(tagged.error())));
      auto id = dispatch_get_i32(made->get(), "Id");
      if (!id) return std::unexpected(with_context(add.shape, std::move(id.error())));
      // New shapes still lie loose on the slide here; order_part_shapes takes them into the group
      // in one go after the loop.
      new_ids.push_back(*id);
    }
  }
  if (!new_ids.empty()) {
    auto ordered = order_part_shapes(shapes->get(), chart_shape, new_ids);
    if (!ordered) return std::unexpected(std::move(ordered.error()));
  } else if (group) {
    auto members = dispatch_get_object(group->get(), "GroupItems");
    if (!members) return std::unexpected(std::move(members.error()));
    auto count = dispatch_get_i32(members->get(), "Count");
    if (!count) return std::unexpected(std::move(count.error()));
    // After deletes the chart may be the group's only member, and a group of one serves no
    // purpose. If shapes were added, the regrouping above has already settled this.
    if (*count <= 1) {
      if (auto ungrouped = dispatch_call(group->get(), "Ungroup", invoke_method); !ungrouped)
        return std::unexpected(std::move(ungrouped.error()));
    }
  }
  // Starts from the chart rather than from the group found earlier, which may have been replaced
  // or dissolved by now.
  return raise_texts(chart_shape);
}

// ---- the chart host's slide reads ----

namespace {

std::expected<ComPtr<IDispatch>, std::string> slide_or_current(IDispatch* application,
                                                               IDispatch* slide) {
  if (slide != nullptr) return ComPtr<IDispatch>(slide);
  auto current = current_slide(application);
  if (!current) return std::unexpected(powerpoint_error(std::move(current.error())));
  return std::move(*current);
}

// The shape that holds the chart of a slide shape: itself, or a group's one chart member.
std::optional<ComPtr<IDispatch>> chart_holder(IDispatch* shape) {
  // A failed read counts as no chart, so shapes that don't answer HasChart are passed over
  // quietly.
  if (dispatch_get_i32(shape, "HasChart").value_or(0) == -1) return ComPtr<IDispatch>(shape);
  if (dispatch_get_i32(shape, "Type").value_or(0) != group_type) return std::nullopt;
  auto members = dispatch_get_object(shape, "GroupItems");
  if (!members) return std::nullopt;
  auto items = dispatch_collection_items(members->get());
  if (!items) return std::nullopt;
  std::optional<ComPtr<IDispatch>> chart;
  for (auto& item : *items) {
    if (dispatch_get_i32(item.get(), "HasChart").value_or(0) != -1) continue;
    // With two charts in one group it would be unclear which one the group's shapes belong to, so
    // the group counts as having none.
    if (chart) return std::nullopt;
    chart = item;
  }
  return chart;
}

}  // namespace

std::expected<std::vector<chart::ChartId>, std::string> slide_chart_ids(IDispatch* application,
                                                                        IDispatch* slide) {
  auto target = slide_or_current(application, slide);
  if (!target) return std::unexpected(std::move(target.error()));
  auto shapes = dispatch_get_object(target->get(), "Shapes");
  if (!shapes) return std::unexpected(powerpoint_error(std::move(shapes.error())));
  auto items = dispatch_collection_items(shapes->get());
  if (!items) return std::unexpected(powerpoint_error(std::move(items.error())));
  std::vector<chart::ChartId> ids;
  for (auto& item : *items) {
    auto chart = chart_holder(item.get());
    if (!chart) continue;
    auto id = dispatch_get_i32(chart->get(), "Id");
    // A chart whose id can't be read is left out, and the rest of the slide is still listed.
    if (!id) continue;
    // Given the slide as the caller passed it, null included, just as find_shape_by_id is
    // elsewhere in this code, rather than the resolved target.
    remember_shape(slide, *id, chart->get());
    ids.push_back(*id);
  }
  return ids;
}

// Reads the tagged parts back from the chart's group: texts with their box, freeforms with their
// points. A chart without a group gives an empty list, while one failed read fails the whole call,
// so callers never get a partial list.
std::expected<std::vector<chart::GroupItem>, std::string> group_item_texts(IDispatch* application,
                                                                           IDispatch* slide,
                                                                           std::int32_t chart_id) {
  auto chart = find_shape_by_id(application, slide, chart_id);
  if (!chart) return std::unexpected(std::move(chart.error()));
  std::vector<chart::GroupItem> out;
  auto group = shape_child(chart->get());
  if (!group) return out;
  // Wrapped in a lambda so that every object model failure inside leaves by one exit and is turned
  // into text once, below.
  auto read = [&]() -> DispatchResult<void> {
    auto members = dispatch_get_object(group->get(), "GroupItems");
    if (!members) return std::unexpected(std::move(members.error()));
    auto items = dispatch_collection_items(members->get());
    if (!items) return std::unexpected(std::move(items.error()));
    for (auto& item : *items) {
      const std::string tag = read_tag(item.get());
      if (tag.empty() || tag == frame_marker) continue;
      chart::GroupItem entry;
      entry.tag_text = tag;
      if (!has_freeform_type(item.get())) {
        auto range = object_at(item.get(), {"TextFrame2", "TextRange"});
        if (!range) return std::unexpected(std::move(range.error()));
        auto text = dispatch_get_string(range->get(), "Text");
        if (!text) return std::unexpected(std::move(text.error()));
        chart::GroupText box;
        box.text = std::move(*text);
        // The pairs point into box, so it must stay in place until the loop has filled all four
        // fields; only then is it moved into the entry.
        for (auto [member, field] :
             {std::pair{"Left", &box.left}, std::pair{"Top", &box.top},
              std::pair{"Width", &box.width}, std::pair{"Height", &box.height}}) {
          auto value = dispatch_get_f32(item.get(), member);
          if (!value) return std::unexpected(std::move(value.error()));
          *field = *value;
        }
        entry.content = std::move(box);
      } else {
        auto nodes = freeform_nodes(item.get());
        if (!nodes) return std::unexpected(std::move(nodes.error()));
        entry.content = chart::PointList(nodes->begin(), nodes->end());
      }
      auto id = dispatch_get_i32(item.get(), "Id");
      if (!id) return std::unexpected(std::move(id.error()));
      entry.shape_id = *id;
      out.push_back(std::move(entry));
    }
    return {};
  }();
  if (!read) return std::unexpected(powerpoint_error(std::move(read.error())));
  return out;
}

// Draws the edits on a slide and afterwards restores the user's selection of the chart if the
// regrouping dropped it.
std::expected<void, std::string> update_part_shapes(IDispatch* application, IDispatch* slide,
                                                    std::int32_t chart_id,
                                                    const std::vector<PartEdit>& edits) {
  auto target = slide_or_current(application, slide);
  if (!target) return std::unexpected(std::move(target.error()));
  // Has to be read before drawing, since ungrouping and regrouping can clear the selection.
  const bool selected = chart_in_selection(application, chart_id);
  const auto start = std::chrono::steady_clock::now();
  auto theme = host_theme_colors(application);
  if (!theme) return std::unexpected(std::move(theme.error()));
  auto chart = find_shape_by_id(application, slide, chart_id);
  if (!chart) return std::unexpected(std::move(chart.error()));
  auto drawn = draw_part_shapes(target->get(), chart->get(), edits, *theme);
  // Runs before the result is checked, because even a failed draw may have changed shapes. It also
  // makes the lookup of the chart further down start afresh.
  forget_cached_shapes();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - start)
                      .count();
  write_addin_log(fmt::format("chart: {} annotation shape(s) drawn in {} ms", edits.size(), ms));
  if (!drawn) return std::unexpected(powerpoint_error(std::move(drawn.error())));
  if (!selected) return {};
  auto now_selected = selected_shapes(application);
  // A selection that is still there is left alone. Only an empty or unreadable one leads to
  // selecting the group again.
  if (now_selected && !now_selected->empty()) return {};
  auto again = find_shape_by_id(application, slide, chart_id);
  if (!again) return {};
  auto group = shape_child(again->get());
  if (!group) return {};
  if (auto reselected = dispatch_call(group->get(), "Select", invoke_method); !reselected)
    return std::unexpected(powerpoint_error(std::move(reselected.error())));
  return {};
}

// Collects the guides of the presentation, the slide's layout and its master, in that order. The
// same position in two of them gives two entries.
std::expected<std::vector<chart::SlideGuide>, std::string> slide_guides(IDispatch* application,
                                                                        IDispatch* slide) {
  auto target = slide_or_current(application, slide);
  if (!target) return std::unexpected(std::move(target.error()));
  std::vector<ComPtr<IDispatch>> owners;
  if (auto p = dispatch_get_object(application, "ActivePresentation"))
    owners.push_back(std::move(*p));
  if (auto l = dispatch_get_object(target->get(), "CustomLayout")) owners.push_back(std::move(*l));
  if (auto m = dispatch_get_object(target->get(), "Master")) owners.push_back(std::move(*m));
  std::vector<chart::SlideGuide> out;
  for (auto& owner : owners) {
    auto guides = dispatch_get_object(owner.get(), "Guides");
    // An owner without readable guides is skipped, but once its guides are found, a failure while
    // reading them fails the call.
    if (!guides) continue;
    auto items = dispatch_collection_items(guides->get());
    if (!items) return std::unexpected(powerpoint_error(std::move(items.error())));
    for (auto& guide : *items) {
      auto orientation = dispatch_get_i32(guide.get(), "Orientation");
      if (!orientation) return std::unexpected(powerpoint_error(std::move(orientation.error())));
      auto position = dispatch_get_f32(guide.get(), "Position");
      if (!position) return std::unexpected(powerpoint_error(std::move(position.error())));
      // Orientation 2 is a vertical guide, so the first field is true for vertical and false for
      // horizontal ones.
      out.push_back(chart::SlideGuide{*orientation == 2, static_cast<double>(*position)});
    }
  }
  return out;
}

}  // namespace corvella::windows
