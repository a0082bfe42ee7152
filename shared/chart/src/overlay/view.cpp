// The first half of the overlay's picture: outlines of the hovered and selected elements, the
// chart frame, the dashed frame of a chart being moved and the hover tip; then, with a handle
// layout, the second half (view_handles.cpp).
#include <algorithm>
#include <cmath>
#include <numbers>
#include <type_traits>
#include <variant>

#include "chart/overlay_view.h"
#include "chart/values.h"
#include "view_support.h"

namespace chart {
namespace {

using namespace overlay_view_detail;

bool overlay_slices_kind(ChartKind kind) {
  return kind == ChartKind::pie || kind == ChartKind::doughnut;
}

bool overlay_line_kind(ChartKind kind) {
  return kind == ChartKind::line || kind == ChartKind::area || kind == ChartKind::area100;
}

// ---- pies and doughnuts ----

struct OverlayPieShape {
  double cx = 0;
  double cy = 0;
  double outer = 0;
  std::optional<double> inner;
};

OverlayPieShape overlay_pie_shape(const OverlayChart& chart) {
  const PlotFrame& f = chart.outline.frame;
  OverlayPieShape pie{
      f.left + f.width / 2, f.top + f.height / 2, std::min(f.width, f.height) / 2, {}};
  if (chart.kind == ChartKind::doughnut) {
    const double hole = chart.pie.hole == 0 ? 55.0 : std::clamp(chart.pie.hole, 10.0, 90.0);
    pie.inner = pie.outer * hole / 100;
  }
  return pie;
}

std::pair<double, double> pie_point_at(double cx, double cy, double degrees, double radius) {
  const double a = degrees * std::numbers::pi / 180;
  return {cx + radius * std::sin(a), cy - radius * std::cos(a)};
}

PointList pie_whole_circle(const OverlayChart& chart) {
  const OverlayPieShape pie = overlay_pie_shape(chart);
  PointList circle;
  for (int step = 0; step <= 60; ++step)
    circle.push_back(pie_point_at(pie.cx, pie.cy, step * 6.0, pie.outer));
  circle.back() = circle.front();
  return circle;
}

std::vector<OutlineShape> overlay_slice_outline(const OverlayChart& chart, std::uint64_t point) {
  if (point >= chart.pie.slices.size()) return {};
  OverlayPieShape pie = overlay_pie_shape(chart);
  const auto [start, end] = chart.pie.slices[point];
  if (std::find(chart.pie.pulled.begin(), chart.pie.pulled.end(), point) != chart.pie.pulled.end())
    std::tie(pie.cx, pie.cy) = pie_point_at(pie.cx, pie.cy, (start + end) / 2, pie.outer * 0.12);
  const int n = std::max(1, static_cast<int>(std::ceil(std::abs(end - start) / 6)));
  PointList polygon;
  for (int i = 0; i <= n; ++i)
    polygon.push_back(pie_point_at(pie.cx, pie.cy, start + (end - start) * i / n, pie.outer));
  if (pie.inner) {
    for (int i = n; i >= 0; --i)
      polygon.push_back(pie_point_at(pie.cx, pie.cy, start + (end - start) * i / n, *pie.inner));
  } else {
    polygon.emplace_back(pie.cx, pie.cy);
  }
  polygon.push_back(polygon.front());
  return {std::move(polygon)};
}

// ---- outlines by target ----

OutlineRect outline_rect_of_box(const TextBox& b) {
  return {b.left, b.top, b.right, b.bottom};
}

OutlineRect overlay_marker_square(const OverlayMarker& m) {
  return {m.x - m.radius, m.y - m.radius, m.x + m.radius, m.y + m.radius};
}

std::uint64_t overlay_category_count(const OverlayChart& chart) {
  const PlotFrame& f = chart.outline.frame;
  return std::max<std::uint64_t>(f.category_count, f.category_positions.size());
}

std::vector<OutlineShape> series_outline_of(const OverlayChart& chart, std::uint64_t series) {
  if (overlay_slices_kind(chart.kind)) return {pie_whole_circle(chart)};
  std::vector<OutlineShape> out;
  if (!chart.markers.empty()) {
    for (const OverlayMarker& m : chart.markers)
      if (m.series == series) out.emplace_back(overlay_marker_square(m));
    return out;
  }
  if (overlay_line_kind(chart.kind) && series < chart.outline.drawn.lines.size()) {
    const std::vector<DataPoint>& points = chart.outline.drawn.lines[series].points;
    if (points.empty()) return {};
    const auto [low, high] =
        std::minmax_element(points.begin(), points.end(),
                            [](const auto& a, const auto& b) { return a.first < b.first; });
    return hit_regions_for_slice(chart.outline, series, low->first, high->first);
  }
  const std::uint64_t count = overlay_category_count(chart);
  if (count > 0)
    for (const OutlineRect& r : series_bar_outline(chart.outline, series, 0, count - 1))
      out.emplace_back(r);
  if (out.empty() && series < chart.series_points.size() && !chart.series_points[series].empty())
    out.emplace_back(chart.series_points[series]);
  return out;
}

std::vector<OutlineShape> point_outline_of(const OverlayChart& chart, std::uint64_t series,
                                           std::uint64_t point) {
  if (overlay_slices_kind(chart.kind)) return overlay_slice_outline(chart, point);
  if (!chart.markers.empty()) {
    for (const OverlayMarker& m : chart.markers)
      if (m.series == series && m.point == point) return {overlay_marker_square(m)};
    return {};
  }
  if (overlay_line_kind(chart.kind) && series < chart.outline.drawn.lines.size())
    return line_point_region(chart.outline, series, point);
  if (auto bar = bar_rect(chart.outline, series, point)) return {*bar};
  if (series < chart.series_points.size() && point < chart.series_points[series].size()) {
    const auto [x, y] = chart.series_points[series][point];
    return {OutlineRect{x - 3, y - 3, x + 3, y + 3}};
  }
  return {};
}

std::vector<OutlineShape> category_outline_of(const OverlayChart& chart, std::uint64_t category) {
  if (overlay_slices_kind(chart.kind)) return {pie_whole_circle(chart)};
  const PlotFrame& f = chart.outline.frame;
  const std::vector<std::vector<GeometryBar>>& bars = chart.outline.drawn.bars;
  if (category < bars.size() && !bars[category].empty()) {
    OutlineRect box{INFINITY, INFINITY, -INFINITY, -INFINITY};
    for (const GeometryBar& bar : bars[category])
      for (const auto& [x, y] :
           {plot_position(f, bar.x0, bar.low), plot_position(f, bar.x1, bar.high)}) {
        box.x0 = std::min(box.x0, x);
        box.y0 = std::min(box.y0, y);
        box.x1 = std::max(box.x1, x);
        box.y1 = std::max(box.y1, y);
      }
    return {box};
  }
  const double at = category < f.category_positions.size() ? f.category_positions[category]
                                                           : static_cast<double>(category + 1);
  const auto a = plot_position(f, at - 0.5, f.value_min);
  const auto b = plot_position(f, at + 0.5, f.value_max);
  return {OutlineRect{std::min(a.first, b.first), std::min(a.second, b.second),
                      std::max(a.first, b.first), std::max(a.second, b.second)}};
}

// The value axis line on one side: side 0 the left edge (columns) or the bottom edge (bars).
PointList overlay_value_axis_line(const PlotFrame& f, std::uint8_t side) {
  const double right = f.left + f.width;
  const double bottom = f.top + f.height;
  if (f.horizontal) {
    const double y = side == 0 ? bottom : f.top;
    return {{f.left, y}, {right, y}};
  }
  const double x = side == 0 ? f.left : right;
  return {{x, f.top}, {x, bottom}};
}

std::vector<OutlineShape> axis_outline_of(const OverlayChart& chart, AxisKind axis) {
  const PlotFrame& f = chart.outline.frame;
  if (axis == AxisKind::value) {
    if (f.second_axis) return {overlay_value_axis_line(f, 0), overlay_value_axis_line(f, 1)};
    return {overlay_value_axis_line(f, chart.single_axis_side)};
  }
  const double zero =
      std::clamp(0.0, std::min(f.value_min, f.value_max), std::max(f.value_min, f.value_max));
  const auto [x, y] = plot_position(f, 0.5, zero);
  if (f.horizontal) return {PointList{{x, f.top}, {x, f.top + f.height}}};
  return {PointList{{f.left, y}, {f.left + f.width, y}}};
}

std::vector<OutlineShape> legend_outline_of(const OverlayChart& chart) {
  std::vector<OutlineShape> out;
  for (const TextBox& entry : chart.legend_entries)
    out.emplace_back(outline_rect_of_box(entry));
  if (!out.empty()) return out;
  if (chart.legend_box) return {outline_rect_of_box(*chart.legend_box)};
  const PlotFrame& f = chart.outline.frame;
  return {OutlineRect{f.left, chart.box.top, f.left + f.width, f.top}};
}

std::vector<OutlineShape> annotation_outline_of(const OverlayChart& chart, std::uint64_t index) {
  std::vector<OutlineShape> out;
  for (const AnnotationLine& line : chart.annotation_lines)
    if (line.annotation == index) out.emplace_back(line.points);
  for (const AnnotationTextBox& box : chart.annotation_boxes)
    if (box.annotation == index) out.emplace_back(outline_rect_of_box(box.box));
  return out;
}

std::vector<OutlineShape> outline_of(const OverlayChart& chart, const HitTarget& target) {
  return std::visit(
      [&](const auto& t) -> std::vector<OutlineShape> {
        using T = std::decay_t<decltype(t)>;
        if constexpr (std::is_same_v<T, HitTarget::Chart>) {
          return {outline_rect_of_box(chart.box)};
        } else if constexpr (std::is_same_v<T, HitTarget::Plot>) {
          return {outline_rect_of_box(plot_area_box(chart.outline.frame))};
        } else if constexpr (std::is_same_v<T, HitTarget::Series>) {
          return series_outline_of(chart, t.series);
        } else if constexpr (std::is_same_v<T, HitTarget::Point>) {
          return point_outline_of(chart, t.series, t.category);
        } else if constexpr (std::is_same_v<T, HitTarget::Category>) {
          return category_outline_of(chart, t.category);
        } else if constexpr (std::is_same_v<T, HitTarget::Label>) {
          std::vector<OutlineShape> out;
          for (const OverlayLabelBox& l : chart.labels)
            if (l.series == t.series && l.point == t.category)
              out.emplace_back(OutlineRect{l.x, l.y, l.x + l.width, l.y + l.height});
          return out;
        } else if constexpr (std::is_same_v<T, HitTarget::Axis>) {
          return axis_outline_of(chart, t.axis);
        } else if constexpr (std::is_same_v<T, HitTarget::Legend>) {
          return legend_outline_of(chart);
        } else if constexpr (std::is_same_v<T, HitTarget::Annotation>) {
          return annotation_outline_of(chart, t.index);
        } else if constexpr (std::is_same_v<T, HitTarget::Break>) {
          if (auto band = value_break_band(chart.outline)) return {*band};
          return {};
        } else {
          if (auto box = category_break_box(chart.outline, t.after)) return {*box};
          return {};
        }
      },
      target.target);
}

bool boxed_target(const HitTarget& target) {
  return std::holds_alternative<HitTarget::Label>(target.target) ||
         std::holds_alternative<HitTarget::Annotation>(target.target);
}

bool selection_holds(const std::vector<HitTarget>& list, const HitTarget& target) {
  return std::find(list.begin(), list.end(), target) != list.end();
}

bool hover_handle_blocks_outline(const OverlayModel& overlay) {
  return overlay.hover_handle && overlay.hover_handle->kind != grip::nothing &&
         overlay.hover_handle->kind != grip::label;
}

void append_outline_rows(const OverlayModel& overlay, const HitTarget& target, bool selected,
                         std::vector<OverlayPathItem>& rows) {
  const std::vector<OutlineShape> shapes = outline_of(*overlay.geometry, target);
  if (shapes.empty()) return;
  const bool boxed = boxed_target(target);
  const float grow = boxed ? 3.0f : 0.0f;
  const float cut_grow = selected ? 2.0f : 1.0f;
  std::vector<PixelBox> boxes;
  std::vector<PixelBox> cut_boxes;
  for (const OutlineShape& shape : shapes) {
    const auto* r = std::get_if<OutlineRect>(&shape);
    if (!r) continue;
    const PixelPoint a = overlay.view.map(r->x0, r->y0);
    const PixelPoint b = overlay.view.map(r->x1, r->y1);
    const PixelBox box{std::min(a.x, b.x) - grow, std::min(a.y, b.y) - grow,
                       std::max(a.x, b.x) + grow, std::max(a.y, b.y) + grow};
    boxes.push_back(box);
    if (boxed)
      cut_boxes.push_back(
          {box.x0 - cut_grow, box.y0 - cut_grow, box.x1 + cut_grow, box.y1 + cut_grow});
  }
  std::vector<OverlayPathItem> items =
      overlay_paths(boxes, shapes, cut_boxes, selected, boxed, overlay.view);
  rows.insert(rows.end(), std::make_move_iterator(items.begin()),
              std::make_move_iterator(items.end()));
}

std::vector<OverlayPathItem> outline_rows_of(const OverlayModel& overlay) {
  std::vector<OverlayPathItem> rows;
  if (overlay.pressed || !overlay.geometry || overlay.press == ChartPress::dragging) return rows;
  if (overlay.hover && !std::holds_alternative<HitTarget::Chart>(overlay.hover->target) &&
      !std::holds_alternative<HitTarget::Plot>(overlay.hover->target) &&
      !selection_holds(overlay.selection, *overlay.hover) && !hover_handle_blocks_outline(overlay))
    append_outline_rows(overlay, *overlay.hover, false, rows);
  for (const HitTarget& target : overlay.selection)
    append_outline_rows(overlay, target, true, rows);
  return rows;
}

// ---- the chart frame ----

// The chart with everything drawn beside it: its box joined with the annotations' boxes.
TextBox overlay_chart_extent(const OverlayChart& chart) {
  TextBox b = chart.box;
  for (const AnnotationTextBox& a : chart.annotation_boxes) {
    b.left = std::min(b.left, a.box.left);
    b.top = std::min(b.top, a.box.top);
    b.right = std::max(b.right, a.box.right);
    b.bottom = std::max(b.bottom, a.box.bottom);
  }
  return b;
}

// How far the chart has been moved, slide points.
std::pair<double, double> overlay_chart_move(const OverlayModel& overlay) {
  if (overlay.press != ChartPress::dragging || !overlay.last_point) return {0, 0};
  const double sx = overlay.view.scale_x != 0 ? overlay.view.scale_x : 1;
  const double sy = overlay.view.scale_y != 0 ? overlay.view.scale_y : 1;
  return {(overlay.last_point->x - overlay.press_point.x) / sx,
          (overlay.last_point->y - overlay.press_point.y) / sy};
}

void sync_chart_frame(const OverlayModel& overlay, OverlayView& view) {
  if (overlay.press == ChartPress::dragging && overlay.geometry) {
    const auto [dx, dy] = overlay_chart_move(overlay);
    view.selection_box =
        pixel_rect(overlay.view, moved_box(overlay_chart_extent(*overlay.geometry), dx, dy));
    view.selection_ghost_box =
        pixel_rect(overlay.view, moved_box(plot_area_box(overlay.geometry->outline.frame), dx, dy));
    view.selection_accent = false;
    view.selection_visible = true;
    return;
  }
  if (overlay.selection_enabled) {
    const std::optional<TextBox> automatic = automatic_plot_box(overlay);
    if (!automatic) {
      view.selection_visible = false;
      return;
    }
    TextBox main = shown_plot_box(overlay, *automatic);
    if (overlay.drag_shown && overlay.drag_shown->new_plot_box)
      main = previewed_plot_box(main, *automatic, *overlay.drag_shown->new_plot_box);
    view.selection_box = pixel_rect(overlay.view, main);
    view.selection_ghost_box = {};
    view.selection_accent = true;
    view.selection_visible = true;
    return;
  }
  const bool on_chart =
      overlay.hover && std::holds_alternative<HitTarget::Chart>(overlay.hover->target);
  const bool on_plot =
      overlay.hover && std::holds_alternative<HitTarget::Plot>(overlay.hover->target);
  if (!overlay.geometry || (!on_chart && !on_plot)) {
    view.selection_visible = false;
    return;
  }
  const OverlayRect chart_rect = pixel_rect(overlay.view, overlay_chart_extent(*overlay.geometry));
  const OverlayRect plot_rect =
      pixel_rect(overlay.view, plot_area_box(overlay.geometry->outline.frame));
  view.selection_box = on_chart ? chart_rect : plot_rect;
  view.selection_ghost_box = on_chart ? plot_rect : chart_rect;
  view.selection_accent = false;
  view.selection_visible = true;
}

std::string moving_frame_path(const OverlayModel& overlay) {
  if (overlay.press != ChartPress::dragging || !overlay.geometry) return {};
  const auto [dx, dy] = overlay_chart_move(overlay);
  return dashed_frame_path(
      pixel_rect(overlay.view, moved_box(overlay_chart_extent(*overlay.geometry), dx, dy)));
}

void sync_hover_tip(const OverlayModel& overlay, OverlayView& view) {
  if (!overlay.tip || overlay.pressed || overlay.press == ChartPress::dragging) {
    view.tip_visible = false;
    return;
  }
  const PixelPoint at = overlay.view.map(overlay.tip->x, overlay.tip->y);
  view.tip_visible = true;
  view.tip_x = at.x;
  view.tip_y = at.y;
  view.tip_below = overlay.geometry && overlay.geometry->outline.frame.horizontal;
  view.tip_title = overlay.tip->first;
  view.tip_label = overlay.tip->second;
  view.tip_swatch_color = overlay.tip->color;
  view.tip_value = overlay.tip->third;
  view.tip_has_swatch = overlay.tip->flag;
}

// Without a chart loaded nothing can be handled, previewed or edited.
void clear_handle_groups(OverlayView& view) {
  view.handle_rows.clear();
  view.highlight_rows.clear();
  view.slot_rows.clear();
  view.guide_rows.clear();
  view.warning_rows.clear();
  view.active_slot_index = -1;
  view.annotation_path.clear();
  view.annotation_heads_path.clear();
  view.annotation_guide_path.clear();
  view.caption_text.clear();
  view.badge_text.clear();
  view.plot_frame_path.clear();
  view.target_path.clear();
  view.guide_path.clear();
  view.annotation_box_visible = false;
  view.target_visible = false;
  view.feedback_visible = false;
  view.editor_visible = false;
}

// The axes' label areas: what lies between the plot and the chart's box on the category side
// (below columns, left of bars) and on the value axis's side.
void add_axis_label_areas(OverlayChart& chart, const HandleModel& model) {
  const PlotFrame& f = model.frame;
  const Style& style = model.chart.style;
  chart.xy_points = f.x_range.has_value();
  chart.value_axis = style.value_axis || chart.xy_points || f.second_axis;
  chart.legend_shown = model.chart.legend_box || !chart.legend_entries.empty() ||
                       (style.legend && *style.legend != LegendPlace::hidden);
  chart.annotation_count = style.annotations.size();
  for (const Annotation& a : style.annotations)
    if (const auto* gap = std::get_if<Annotation::Gap>(&a.kind)) chart.gaps.push_back(gap->after);
  if (overlay_slices_kind(model.chart.kind)) return;
  const TextBox& box = chart.box;
  const double right = f.left + f.width;
  const double bottom = f.top + f.height;
  if (f.horizontal) {
    chart.category_band = TextBox{std::min(box.left, f.left), f.top, f.left, bottom};
  } else {
    chart.category_band = TextBox{f.left, bottom, right, std::max(box.bottom, bottom)};
  }
  if (!chart.value_axis) return;
  const auto value_strip = [&](std::uint8_t side) {
    if (f.horizontal)
      return side == 0 ? TextBox{f.left, bottom, right, std::max(box.bottom, bottom)}
                       : TextBox{f.left, std::min(box.top, f.top), right, f.top};
    return side == 0 ? TextBox{std::min(box.left, f.left), f.top, f.left, bottom}
                     : TextBox{right, f.top, std::max(box.right, right), bottom};
  };
  if (f.second_axis) {
    chart.value_label_boxes = {value_strip(0), value_strip(1)};
  } else {
    chart.value_label_boxes = {value_strip(chart.single_axis_side)};
  }
}

}  // namespace

OverlayChart overlay_chart_of(const HandleModel& model, const TextBox& box) {
  OverlayChart chart;
  chart.kind = model.chart.kind;
  chart.box = box;
  chart.outline.frame = model.frame;
  chart.outline.drawn = model.drawn;
  chart.outline.pie_group = overlay_slices_kind(model.chart.kind);
  for (const BubbleMark& mark : model.marks)
    chart.markers.push_back({mark.x, mark.y, std::max(mark.radius, 3.0), 0, mark.row});
  for (const GeometryLine& line : model.drawn.lines) {
    PointList points;
    for (const DataPoint& p : line.points)
      points.push_back(plot_position(model.frame, p.first, p.second));
    chart.series_points.push_back(std::move(points));
  }
  for (const LabelHandle& label : model.labels)
    chart.labels.push_back(
        {label.series, label.point, label.left, label.top, label.width, label.height});
  for (const AnnotationSegment& s : model.segments)
    chart.annotation_lines.push_back({s.annotation, {{s.x0, s.y0}, {s.x1, s.y1}}});
  add_axis_label_areas(chart, model);
  if (overlay_slices_kind(model.chart.kind)) {
    chart.pie.slices = slice_angles(model.chart.data, model.chart.style.pie.angle);
    chart.pie.hole = model.chart.style.pie.hole;
    chart.pie.pulled = model.chart.style.pie.out;
  }
  return chart;
}

void sync_overlay_ui(const OverlayModel& overlay, OverlayView& view) {
  view.outline_rows = outline_rows_of(overlay);
  sync_chart_frame(overlay, view);
  view.element_outline_path = moving_frame_path(overlay);
  sync_hover_tip(overlay, view);
  if (!overlay.layout) {
    clear_handle_groups(view);
    return;
  }
  overlay_view_detail::sync_overlay_handles(overlay, view);
}

}  // namespace chart
