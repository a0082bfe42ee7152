// The toolbar's record of one chart shape: the engine's own layout of the chart when it can lay
// it out, else the positions the presentation reports for its own rendering.
#include <algorithm>

#include <fmt/format.h>

#include "chart/facts.h"
#include "chart/family.h"
#include "chart/handles.h"
#include "chart/interpreter.h"
#include "chart/label_parts.h"
#include "chart/layout.h"
#include "chart/measure.h"
#include "chart/metrics.h"
#include "chart/toolbar_controller.h"

namespace chart {

namespace {

// Builds the slot the toolbar keeps for one chart shape, and later the handle model made from it.
// open_chart_overlay first tries engine_layout, which lays the chart out again from the shape's
// tag and data; if that fails, it reads what the host reports instead. slot_layout then turns the
// slot's frame, labels and tag into lines, boxes and marks, and the finished slot goes into the
// controller's table under the shape's id. slot_handle_model works from such a slot without asking
// the host again. A slot whose frame didn't qualify has no layout and so gives no model.
struct EngineLayout {
  PlotFrame frame;
  // Carries the style as synced with the slide, not as stored, so lookups in it agree with the
  // layout that was made from it.
  Tag tag;
  std::array<double, 2> area{0, 0};
  std::vector<LabelHandle> labels;
  std::vector<MovedLabel> label_offsets;
  std::optional<TextBox> legend_box;
};

// Both indexes are checked because a moved entry comes from the style and may name a series or
// point the layout doesn't hold. An empty result means there is no such label, while {0, 0} means
// a label that isn't nudged.
std::optional<std::array<float, 2>> layout_offset(const ChartPlot& plot, std::uint64_t series,
                                                  std::uint64_t point) {
  if (series >= plot.series_looks.size()) return std::nullopt;
  const LabelRow& row = plot.series_looks[series].labels;
  if (point >= row.size()) return std::nullopt;
  return row[point].offset;
}

// The offsets the layout gives labels at their automatic places: the labels it nudges off the
// presentation's own place as laid out, and each moved label as the layout would place it
// without its own moved entry. A label drag measures its base point and its "Automatic" spot
// from these.
std::vector<MovedLabel> automatic_label_offsets(const ChartPlot& plot, const ChartData& data,
                                                const ThemePalette& theme, const Style& style,
                                                const ChartMetrics& metrics) {
  std::vector<MovedLabel> out;
  for (std::size_t s = 0; s < plot.series_looks.size(); ++s) {
    const LabelRow& row = plot.series_looks[s].labels;
    // A moved label is skipped here because its offset reflects its moved entry; the second loop
    // finds its automatic one. Labels at {0, 0} are left out too, so a missing entry has to be
    // read as no nudge.
    for (std::size_t k = 0; k < row.size(); ++k)
      if (!row[k].moved && row[k].offset != std::array<float, 2>{0, 0})
        out.push_back({s, k, row[k].offset, 0, false});
  }
  for (const MovedLabel& entry : style.moved) {
    // Only this label's own entry goes: the other moved labels stay, as they may influence where
    // the layout puts this one. The price is one whole layout for each moved entry, so three moved
    // labels mean three more runs.
    Style without = copy_style(style);
    std::erase_if(without.moved, [&](const MovedLabel& m) {
      return m.series == entry.series && m.category == entry.category;
    });
    const ChartPlot again = layout_with_other(data, theme, without, metrics);
    if (const auto offset = layout_offset(again, entry.series, entry.category))
      if (*offset != std::array<float, 2>{0, 0})
        out.push_back({entry.series, entry.category, *offset, 0, false});
  }
  return out;
}

// Steps of the engine's own layout; the first failure's text ends it.
HostResult<EngineLayout> engine_layout(ChartHost& host, std::uint32_t shape) {
  const auto id = static_cast<ChartId>(shape);
  HostResult<std::optional<std::string>> text = host.read_chart_tag(id);
  if (!text) return std::unexpected(std::move(text.error()));
  std::optional<Tag> tag;
  // A parse failure leaves the tag empty without reporting its own text, so a missing tag and an
  // unreadable one end in the same error below.
  if (*text)
    if (json::Result<Tag> parsed = parse_tag(**text)) tag = std::move(*parsed);
  if (!tag) return std::unexpected(std::string("the chart isn't ours"));
  HostResult<ChartData> data = read_chart_from_shape(host, id);
  if (!data) return std::unexpected(std::move(data.error()));
  Style style = copy_style(tag->style);
  // Has to come before the layout: the synced copy is the style each later step uses, and it
  // replaces the tag's own style at the end.
  sync_style_with_slide(host, id, *data, style);
  HostResult<ShapeBox> box = host.host_shape_by_id(id);
  if (!box) return std::unexpected(std::move(box.error()));
  EngineLayout out;
  // The shape's size less 8, held to at least 1 so that a tiny shape never gives a zero or
  // negative area. A box of 400 by 5 gives 392 by 1.
  out.area = {static_cast<double>(std::max(box->width - 8.0F, 1.0F)),
              static_cast<double>(std::max(box->height - 8.0F, 1.0F))};
  const ChartMetrics metrics = chart_metrics(host, box->width, box->height);
  HostResult<ThemePalette> theme = host.host_theme_colors();
  if (!theme) return std::unexpected(std::move(theme.error()));
  const ChartPlot plot = layout_with_other(*data, *theme, style, metrics);
  HostResult<ChartLook> look =
      chart_look_from_layout(plot, data->categories.size(), data->kind, *box);
  if (!look) return std::unexpected(std::move(look.error()));
  out.label_offsets = automatic_label_offsets(plot, *data, *theme, style, metrics);
  // Labels that can't be placed fail the whole engine layout, so the caller turns to the host's
  // positions instead of showing a frame without its labels.
  std::optional<std::vector<PlacedLabel>> placed = label_parts(plot, *data, style, metrics);
  if (!placed) return std::unexpected(std::string("its labels aren't laid out here"));
  for (SlideLabel& label : labels_on_slide(std::move(*placed), box->left, box->top))
    out.labels.push_back({std::move(label.text), label.row, label.point, label.left, label.top,
                          label.width, label.height});
  if (plot.pie && plot.pie->legend_shown) {
    // A legend placed by a manual layout: fractions of the shape's box.
    const Box& l = plot.pie->legend_box;
    // The fractions scale with the box and shift by its corner. With a box at left 100 and 400
    // wide, x 0.75 and w 0.2 give a legend from 400 to 480.
    const double left = box->left + static_cast<double>(l.x) * box->width;
    const double top = box->top + static_cast<double>(l.y) * box->height;
    out.legend_box = TextBox{left, top, left + static_cast<double>(l.w) * box->width,
                             top + static_cast<double>(l.h) * box->height};
  } else if (plot.legend_shown && plot.legend_top) {
    const auto b =
        top_legend_box({box->left, box->top, box->width, box->height}, plot, *data, metrics);
    out.legend_box = TextBox{b[0], b[1], b[2], b[3]};
  }
  // The style is put back after the tag is moved; the other way round, the move would overwrite it
  // with the stored one.
  out.tag = std::move(*tag);
  out.tag.style = std::move(style);
  PlotFrame& f = out.frame;
  f.left = look->plot[0];
  f.top = look->plot[1];
  f.width = look->plot[2];
  f.height = look->plot[3];
  // The user sees the plot where the presentation draws it from the chart part: the manual
  // layout written from the box above, or its own layout of a part that has none. Where it can
  // say where that is, the overlay's plot, outlines and hit areas stand there too.
  if (HostResult<PlotGeometry> drawn = host.native_plot_area(id);
      drawn && drawn->width > 0 && drawn->height > 0) {
    // Only the rectangle is replaced. The value range, tick spacing and category count below still
    // come from the engine's layout, and a host answer that is missing or has no extent leaves the
    // rectangle as computed.
    f.left = drawn->left;
    f.top = drawn->top;
    f.width = drawn->width;
    f.height = drawn->height;
  }
  f.value_min = look->value_range[0];
  f.value_max = look->value_range[1];
  // Without a value scale or a major step the frame keeps its default tick spacing.
  if (plot.value_scale && plot.value_scale->major) f.tick_spacing = plot.value_scale->major;
  f.category_count = look->category_count;
  f.horizontal = look->horizontal;
  if (look->second_scale) {
    f.second_axis = true;
    f.second_range = *look->second_scale;
  }
  if (look->has_scatter) f.x_range = look->scatter_extent;
  return out;
}

// The box of a text part as the overlay hit-tests it, measured in the part's font.
TextBox text_part_box(const AnnotationShape& shape, const ShapeBody::Text& text) {
  // Without a font in the annotation's format, the family stays empty and the weight regular. Only
  // the width is measured; annotation_text_box derives the height from the text size.
  std::optional<std::string> family;
  bool bold = false;
  if (shape.format.font) {
    family = shape.format.font->family;
    bold = shape.format.font->bold.value_or(false);
  }
  const auto width =
      static_cast<float>(measure_text(text.text, TextLook{family, text.size, bold}).width);
  return annotation_text_box(text.x, text.y, width, text.size, text.placement, text.horizontal);
}

std::uint64_t frame_categories(const PlotFrame& frame) {
  if (!frame.category_positions.empty())
    return static_cast<std::uint64_t>(std::max(1.0, std::round(frame.category_positions.back())));
  return frame.category_count;
}

// The slot must have a frame, since it is dereferenced here without a test; open_chart_overlay
// checks that before calling.
SlotLayout slot_layout(const ToolbarSlot& slot, const Tag& tag) {
  SlotLayout layout;
  layout.chart = slot.chart;
  layout.labels = slot.labels;
  layout.label_offsets = slot.label_offsets;
  layout.area = slot.area;
  layout.legend_box = slot.legend_box;
  layout.shape_box = slot.shape_box;
  PlotFrame frame = complete_plot_frame(*slot.frame, slot.chart.data, tag);
  const PlotFamily family = family_of(slot.chart.kind);
  // Both flags are set from the chart's kind after the frame is completed, so a frame read from
  // the host and one from the engine agree on them.
  frame.horizontal = family.horizontal();
  frame.categories_on_edges = family.family() == FamilyKind::area;
  layout.frame = frame;

  // Boxes of the labels the user has moved, as left, top, right and bottom, handed to the
  // annotation layout along with the frame. A label counts as moved when the tag has an entry with
  // its series and point.
  std::vector<TextBox> moved;
  for (const LabelHandle& label : slot.labels)
    if (std::any_of(tag.style.moved.begin(), tag.style.moved.end(), [&](const MovedLabel& m) {
          return m.series == label.series && m.category == label.point;
        }))
      moved.push_back({label.left, label.top, label.left + label.width, label.top + label.height});
  const std::vector<AnnotationShape> shapes = layout_annotations(
      slot.chart.data, slot.chart.style, frame, slot.chart.label_font_size, moved);
  const std::vector<Annotation>& list = tag.style.annotations;
  for (const AnnotationShape& shape : shapes) {
    const auto* text = std::get_if<ShapeBody::Text>(&shape.body.body);
    // Name texts get a list of their own without a position, so they skip the search in the tag's
    // annotations that the other shapes go through.
    if (std::holds_alternative<Annotation::Names>(shape.annotation.kind)) {
      if (text) layout.name_boxes.push_back(text_part_box(shape, *text));
      continue;
    }
    // A laid-out shape carries its annotation but not its index, so the index is found by
    // comparing. It counts within the tag's list, and a shape whose annotation isn't in that list
    // is left out.
    const auto at = std::find_if(list.begin(), list.end(), [&](const Annotation& a) {
      return annotation_eq(a, shape.annotation);
    });
    if (at == list.end()) continue;
    const auto position = static_cast<std::uint64_t>(at - list.begin());
    // A line body counts only when the shape's id starts with "line". Other line bodies fall
    // through to the text test, fail it and add nothing.
    if (const auto* line = std::get_if<ShapeBody::Line>(&shape.body.body);
        line && shape.id.starts_with("line"))
      layout.lines.push_back({position, line->points});
    else if (text)
      layout.text_boxes.push_back({position, text_part_box(shape, *text)});
  }
  if (family.family() == FamilyKind::scatter) {
    layout.marks = bubble_marks(slot.chart.data, slot.chart.style, frame);
    // Smallest radius first, so a small bubble lying over a large one comes before it in the list.
    // The stable sort keeps equal radii in their given order.
    std::stable_sort(layout.marks.begin(), layout.marks.end(),
                     [](const BubbleMark& a, const BubbleMark& b) { return a.radius < b.radius; });
  }
  layout.items = annotation_items_with(slot.chart, std::nullopt);
  return layout;
}

}  // namespace

// Pads the text by 6 in width, makes the height 1.2 times the size plus 3, and keeps 2 between box
// and anchor except when centred on it. In a horizontal chart the sides turn: above becomes right,
// right becomes below, left becomes above. Text 44 wide at size 10, anchored at (100, 200) with
// side 0, gives 75, 183, 125, 198 upright.
TextBox annotation_text_box(double x, double y, float text_width, float size, std::uint8_t side,
                            bool horizontal) {
  const double w = static_cast<double>(text_width + 6.0F);
  const double h = static_cast<double>(1.2F * size + 3.0F);
  const auto centred_above = [&] { return TextBox{x - w / 2, y - 2 - h, x + w / 2, y - 2}; };
  const auto right_of = [&] { return TextBox{x + 2, y - h / 2, x + 2 + w, y + h / 2}; };
  const auto centred_below = [&] { return TextBox{x - w / 2, y + 2, x + w / 2, y + 2 + h}; };
  switch (side) {
    case 0:
      return horizontal ? right_of() : centred_above();
    case 2:
      return horizontal ? centred_below() : right_of();
    case 3:
      return horizontal ? centred_above() : TextBox{x - 2 - w, y - h / 2, x - 2, y + h / 2};
    default:
      return TextBox{x - w / 2, y - h / 2, x + w / 2, y + h / 2};
  }
}

// A slot is stored whatever succeeds: with laid_out false it has neither frame nor layout, and
// with a failed engine layout it holds as much as the host could report.
void open_chart_overlay(ToolbarController& toolbar, ChartHost& host, std::uint32_t shape,
                        const LoadedChart& chart, bool laid_out, const ShapeBox& box) {
  ToolbarSlot slot;
  slot.shape = shape;
  slot.chart = chart;
  slot.laid_out = laid_out;
  slot.has_chart_record = true;
  slot.shape_box = box;
  std::optional<Tag> tag;
  if (laid_out) {
    HostResult<EngineLayout> own = engine_layout(host, shape);
    if (own) {
      slot.frame = own->frame;
      slot.area = own->area;
      slot.labels = std::move(own->labels);
      slot.label_offsets = std::move(own->label_offsets);
      slot.legend_box = own->legend_box;
      tag = std::move(own->tag);
    } else {
      // The failure isn't passed on to the caller; it is queued as a note with the reason, and the
      // slot is filled from the host.
      toolbar.deferred_notes.push_back(
          fmt::format("shape {} not laid out ({}); read from PowerPoint", shape, own.error()));
      const auto id = static_cast<ChartId>(shape);
      if (HostResult<PlotGeometry> native = host.native_plot_area(id)) slot.frame = *native;
      // Frame and labels are asked for separately, so either can be missing without losing the
      // other.
      if (HostResult<NativeLabels> native = host.native_point_positions(id)) {
        if (native->has_legend) slot.legend_box = native->legend;
        for (const NativeLabel& label : native->labels)
          slot.labels.push_back({label.text, label.series, label.point, label.left, label.top,
                                 label.width, label.height});
        slot.area = {native->chart_width, native->chart_height};
      }
    }
  }
  // The host may have let causes in meanwhile: they apply to the table as it was.
  apply_pending_slot_updates(toolbar);
  // A frame is usable only if it has an extent and as many categories as the data. With 5 in the
  // frame and 6 in the sheet, positions would belong to the wrong categories, so the slot stays
  // without a layout.
  if (laid_out && slot.frame && slot.frame->width > 0 && slot.frame->height > 0 &&
      frame_categories(*slot.frame) == chart.data.categories.size()) {
    // Without the engine's own reading the chart record stands for the stored one.
    if (!tag) {
      tag.emplace();
      tag->kind = chart.kind;
      tag->style = chart.style;
    }
    slot.layout = slot_layout(slot, *tag);
  }
  // Replaces an earlier slot of the same shape. It comes last because the slot is moved away here.
  toolbar.slots.chart_slots.insert_or_assign(shape, std::move(slot));
}

// Empty when the slot has no layout or when no model can be built from its frame at this scale.
std::optional<HandleModel> slot_handle_model(const ToolbarSlot& slot, double scale) {
  if (!slot.layout) return std::nullopt;
  std::optional<HandleModel> model =
      build_handle_model(slot.layout->chart, slot.layout->frame, scale);
  if (!model) return std::nullopt;
  model->labels = slot.layout->labels;
  model->label_offsets = slot.layout->label_offsets;
  model->area = slot.layout->area;
  const ShapeBox& b = slot.shape_box;
  model->shape_box = TextBox{b.left, b.top, b.left + b.width, b.top + b.height};
  // Runs after the labels, offsets, area and shape box are filled in, so that the grips are
  // gathered from the complete model.
  collect_grips(*model);
  return model;
}

}  // namespace chart
