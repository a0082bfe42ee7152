// The overlay's selection and what lies under a point: the selection's changes by click, Tab,
// Ctrl+A and Escape, the element hit test, and the keys that raise chart commands on the
// selection (Delete, the arrows on a value line, the text size steps).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <numbers>
#include <set>

#include "chart/overlay_input.h"
#include "chart/overlay_outlines.h"

namespace chart {
namespace {

constexpr double tiny_length = 2.220446049250313e-16;  // 2^-52

// The callback is optional; with none set the event is dropped.
void raise_selection_event(const OverlayModel& overlay, OverlayEvent event) {
  if (overlay.events) overlay.events(event);
}

void redraw_selection(const OverlayModel& overlay) {
  if (overlay.sync_ui) overlay.sync_ui();
}

// Both sources must count in seconds, because nudge_value_line compares differences with limits in
// seconds. The steady clock is not moved by changes to the system time.
double selection_now(const OverlayModel& overlay) {
  if (overlay.clock) return overlay.clock();
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void raise_command(const OverlayModel& overlay, ChartCommand command) {
  raise_selection_event(
      overlay, {OverlayEvent::ModelAction{MenuAction{MenuAction::Edit{std::move(command)}}}});
}

// All four edges count as inside. The box must have left <= right and top <= bottom, unlike
// rect_holds, which takes its corners in either order.
bool box_holds(const TextBox& b, double x, double y, double grow = 0) {
  return b.left - grow <= x && x <= b.right + grow && b.top - grow <= y && y <= b.bottom + grow;
}

bool rect_holds(const OutlineRect& r, double x, double y, double grow = 0) {
  return std::min(r.x0, r.x1) - grow <= x && x <= std::max(r.x0, r.x1) + grow &&
         std::min(r.y0, r.y1) - grow <= y && y <= std::max(r.y0, r.y1) + grow;
}

double distance_to_segment(double x, double y, std::pair<double, double> p0,
                           std::pair<double, double> p1) {
  const double dx = p1.first - p0.first;
  const double dy = p1.second - p0.second;
  const double length = dx * dx + dy * dy;
  // The point is projected onto the line and held between the ends. Here length is the squared
  // length: for (3, 4) against (0, 0) to (10, 0), t is 30 / 100 = 0.3 and the distance is 4. A
  // segment of almost no length is measured from p0, which avoids dividing by zero.
  const double t =
      length <= tiny_length
          ? 0
          : std::clamp(((x - p0.first) * dx + (y - p0.second) * dy) / length, 0.0, 1.0);
  return std::hypot(x - (p0.first + t * dx), y - (p0.second + t * dy));
}

bool slices_kind(ChartKind kind) {
  return kind == ChartKind::pie || kind == ChartKind::doughnut;
}

// Compares only which alternative is held, not its contents: two points of different series are
// the same kind, and so are the two axes.
bool same_kind(const HitTarget& a, const HitTarget& b) {
  return a.target.index() == b.target.index();
}

std::uint64_t category_total(const PlotFrame& f) {
  return std::max<std::uint64_t>(f.category_count, f.category_positions.size());
}

// The category whose slot holds the point.
std::uint64_t category_at(const PlotFrame& f, double x, double y) {
  const double position = axis_position(f, x, y).first;
  const std::uint64_t n = category_total(f);
  // Returning here also keeps n - 1 below from wrapping around.
  if (n == 0) return 0;
  // With explicit positions the nearest one wins, and on a tie the lower index, since the
  // comparison is strict.
  if (!f.category_positions.empty()) {
    std::uint64_t best = 0;
    for (std::uint64_t k = 1; k < f.category_positions.size(); ++k)
      if (std::abs(f.category_positions[k] - position) <
          std::abs(f.category_positions[best] - position))
        best = k;
    return best;
  }
  // Slot k reaches from k + 0.5 to k + 1.5 on the axis, so position 1.2 gives index 0 and 3.7
  // gives index 3. Points beyond either end go to the first or last category.
  const double index = std::floor(position - 0.5);
  return static_cast<std::uint64_t>(std::clamp(index, 0.0, static_cast<double>(n - 1)));
}

// ---- the chart families' own plot hits ----

std::optional<HitTarget> slice_hit(const OverlayChart& chart, double x, double y) {
  const PlotFrame& f = chart.outline.frame;
  const double cx = f.left + f.width / 2;
  const double cy = f.top + f.height / 2;
  const double outer = std::min(f.width, f.height) / 2;
  const double r = std::hypot(x - cx, y - cy);
  if (r > outer) return std::nullopt;
  if (chart.kind == ChartKind::doughnut) {
    // A hole of 0 stands for the default of 55 percent of the outer radius; other values are held
    // between 10 and 90.
    const double hole = chart.pie.hole == 0 ? 55.0 : std::clamp(chart.pie.hole, 10.0, 90.0);
    if (r < outer * hole / 100) return std::nullopt;
  }
  // Degrees clockwise from the top: pixel y grows downward, so cy - y points up, and a point
  // straight to the right gives 90.
  double angle = std::atan2(x - cx, cy - y) * 180 / std::numbers::pi;
  for (std::uint64_t k = 0; k < chart.pie.slices.size(); ++k) {
    const auto [start, end] = chart.pie.slices[k];
    // Shifts the angle by whole turns into the 360 degrees from start on, so slices past a full
    // turn still match. Angle 10 against a slice from 350 to 380 becomes 370 and hits. The second
    // fmod is needed because the first keeps a negative sign.
    const double a = start + std::fmod(std::fmod(angle - start, 360.0) + 360.0, 360.0);
    // The end is left out, so a shared edge belongs to one slice and an empty slice is never hit.
    if (a >= start && a < end) return HitTarget{HitTarget::Point{0, k}};
  }
  return std::nullopt;
}

// The outer index of bars is the category, which becomes the point index; the series comes from
// the bar itself. Opposite corners are mapped to the plot, and rect_holds puts them in order
// whichever way the bar runs.
std::optional<HitTarget> bar_hit(const OverlayChart& chart, double x, double y) {
  const PlotFrame& f = chart.outline.frame;
  const auto& bars = chart.outline.drawn.bars;
  for (std::uint64_t k = 0; k < bars.size(); ++k)
    for (const GeometryBar& bar : bars[k]) {
      const auto a = plot_position(f, bar.x0, bar.low);
      const auto b = plot_position(f, bar.x1, bar.high);
      if (rect_holds({a.first, a.second, b.first, b.second}, x, y))
        return HitTarget{HitTarget::Point{bar.series, k}};
    }
  return std::nullopt;
}

std::optional<HitTarget> area_hit(const OverlayChart& chart, double x, double y) {
  const auto& areas = chart.outline.drawn.areas;
  const auto [position, value] = axis_position(chart.outline.frame, x, y);
  // Goes from the last area to the first, so where areas overlap the later one is hit.
  for (std::size_t s = areas.size(); s-- > 0;) {
    const auto& points = areas[s].points;
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
      const auto& p = points[i];
      const auto& q = points[i + 1];
      if (position < std::min(p[0], q[0]) || position > std::max(p[0], q[0])) continue;
      // Interpolates both edges of the area at the pointer's position. Between points at 1 and 2
      // with upper edges 10 and 20, position 1.5 gives t = 0.5 and an upper edge of 15. Two points
      // at the same position would divide by zero, so the first one's edges are used.
      const double t = q[0] != p[0] ? (position - p[0]) / (q[0] - p[0]) : 0;
      const double low = p[1] + t * (q[1] - p[1]);
      const double high = p[2] + t * (q[2] - p[2]);
      if (std::min(low, high) <= value && value <= std::max(low, high))
        return HitTarget{HitTarget::Series{s}};
    }
  }
  return std::nullopt;
}

std::optional<HitTarget> line_hit(const OverlayChart& chart, double x, double y, double tolerance) {
  // The points of every series are tried before any line, so a point of a later series wins over
  // an earlier series' line that passes through it. Points get 3 units more reach than lines.
  for (std::uint64_t s = 0; s < chart.series_points.size(); ++s) {
    const PointList& points = chart.series_points[s];
    for (std::uint64_t j = 0; j < points.size(); ++j)
      if (std::hypot(x - points[j].first, y - points[j].second) <= tolerance + 3)
        return HitTarget{HitTarget::Point{s, j}};
  }
  for (std::uint64_t s = 0; s < chart.series_points.size(); ++s) {
    const PointList& points = chart.series_points[s];
    for (std::size_t j = 0; j + 1 < points.size(); ++j)
      if (distance_to_segment(x, y, points[j], points[j + 1]) <= tolerance)
        return HitTarget{HitTarget::Series{s}};
  }
  return std::nullopt;
}

// Tries small targets before large ones: markers, bars, line points and lines, then areas. An area
// tried first would swallow the hits on a line that runs over it. Slice charts have only their
// slices.
std::optional<HitTarget> plot_family_hit(const OverlayChart& chart, double x, double y,
                                         double tolerance) {
  if (slices_kind(chart.kind)) return slice_hit(chart, x, y);
  for (const OverlayMarker& m : chart.markers)
    if (std::hypot(x - m.x, y - m.y) <= m.radius + tolerance)
      return HitTarget{HitTarget::Point{m.series, m.point}};
  if (auto hit = bar_hit(chart, x, y)) return hit;
  if (auto hit = line_hit(chart, x, y, tolerance)) return hit;
  return area_hit(chart, x, y);
}

// The category axis's line: at category 0.5, where the values cross it.
bool on_category_axis(const OverlayChart& chart, double x, double y, double tolerance) {
  if (slices_kind(chart.kind)) return false;
  const PlotFrame& f = chart.outline.frame;
  // The range may run backwards, and std::clamp needs its bounds in order.
  const double low = std::min(f.value_min, f.value_max);
  const double high = std::max(f.value_min, f.value_max);
  // The axis stands at value 0, or at the nearest end when 0 is out of range: values 20 to 100 put
  // it at 20. Charts of x and y points have it at value_min.
  const double crossing = std::clamp(chart.xy_points ? f.value_min : 0.0, low, high);
  const auto [ax, ay] = plot_position(f, 0.5, crossing);
  if (f.horizontal) return std::abs(x - ax) <= tolerance && y >= f.top && y <= f.top + f.height;
  return std::abs(y - ay) <= tolerance && x >= f.left && x <= f.left + f.width;
}

// The order of the tests is the priority: whatever matches first hides all that follows. Labels,
// legend entries and annotations therefore come before the data they lie on, and the plot, the
// bands beside it and the whole chart come last.
std::optional<HitTarget> hit_inside_chart(const OverlayChart& chart, double x, double y,
                                          double tolerance) {
  for (const OverlayLabelBox& l : chart.labels)
    if (box_holds({l.x, l.y, l.x + l.width, l.y + l.height}, x, y))
      return HitTarget{HitTarget::Label{l.series, l.point}};
  if (point_in_rects(chart.legend_entries, x, y)) return HitTarget{HitTarget::Legend{}};
  for (const AnnotationTextBox& a : chart.annotation_boxes)
    if (box_holds(a.box, x, y)) return HitTarget{HitTarget::Annotation{a.annotation}};
  std::vector<const AnnotationLine*> lines;
  for (const AnnotationLine& line : chart.annotation_lines)
    lines.push_back(&line);
  // Among lines within reach the lowest annotation index wins, whatever order they are stored in.
  // The pointers refer into the chart, which stays unchanged during the call.
  std::stable_sort(lines.begin(), lines.end(),
                   [](const auto* a, const auto* b) { return a->annotation < b->annotation; });
  for (const AnnotationLine* line : lines)
    for (std::size_t i = 0; i + 1 < line->points.size(); ++i)
      if (distance_to_segment(x, y, line->points[i], line->points[i + 1]) <= tolerance)
        return HitTarget{HitTarget::Annotation{line->annotation}};
  if (const auto band = value_break_band(chart.outline); band && rect_holds(*band, x, y, tolerance))
    return HitTarget{HitTarget::Break{}};
  for (const std::uint64_t gap : chart.gaps)
    if (const auto box = category_break_box(chart.outline, gap);
        box && rect_holds(*box, x, y, tolerance))
      return HitTarget{HitTarget::Gap{gap}};
  if (auto hit = plot_family_hit(chart, x, y, tolerance)) return hit;
  if (on_category_axis(chart, x, y, tolerance))
    return HitTarget{HitTarget::Axis{AxisKind::category}};
  // Comes after everything drawn in the plot, so it catches only the empty ground between.
  if (rect_holds(plot_box(chart.outline), x, y)) return HitTarget{HitTarget::Plot{}};
  if (!slices_kind(chart.kind)) {
    if (chart.category_band && box_holds(*chart.category_band, x, y)) {
      // With x and y points there are no categories to pick, so the band stands for the axis as a
      // whole.
      if (chart.xy_points) return HitTarget{HitTarget::Axis{AxisKind::category}};
      return HitTarget{HitTarget::Category{category_at(chart.outline.frame, x, y)}};
    }
    if ((chart.value_axis || chart.xy_points) && point_in_rects(chart.value_label_boxes, x, y))
      return HitTarget{HitTarget::Axis{AxisKind::value}};
  }
  if (chart.legend_shown) {
    // With no box known for a shown legend, everything above the plot frame counts as legend.
    const bool in_legend =
        chart.legend_box ? box_holds(*chart.legend_box, x, y) : y < chart.outline.frame.top;
    if (in_legend) return HitTarget{HitTarget::Legend{}};
  }
  // Blank ground still gives a hit. A plain click there clears the selection, because
  // overlay_select_element adds nothing for the whole chart.
  return HitTarget{HitTarget::Chart{}};
}

// ---- the kinds' lists ----

std::vector<HitTarget> series_targets(const OverlayChart& chart) {
  // The set drops the repeats from bars, points, areas and markers, and gives the list in
  // ascending series order, which is also the order Tab follows.
  std::set<std::uint64_t> series;
  for (const auto& category : chart.outline.drawn.bars)
    for (const GeometryBar& bar : category)
      series.insert(bar.series);
  for (std::uint64_t s = 0; s < chart.series_points.size(); ++s)
    if (!chart.series_points[s].empty()) series.insert(s);
  for (std::uint64_t s = 0; s < chart.outline.drawn.areas.size(); ++s)
    if (!chart.outline.drawn.areas[s].points.empty()) series.insert(s);
  for (const OverlayMarker& m : chart.markers)
    series.insert(m.series);
  if (slices_kind(chart.kind) && !chart.pie.slices.empty()) series.insert(0);
  std::vector<HitTarget> out;
  for (const std::uint64_t s : series)
    out.push_back(HitTarget{HitTarget::Series{s}});
  return out;
}

std::vector<HitTarget> point_targets(const OverlayChart& chart) {
  // Sorted by series, then by point, so Tab goes through one series before it enters the next.
  // Areas add no points here, though they do count in series_targets.
  std::set<std::pair<std::uint64_t, std::uint64_t>> points;
  const auto& bars = chart.outline.drawn.bars;
  for (std::uint64_t k = 0; k < bars.size(); ++k)
    for (const GeometryBar& bar : bars[k])
      points.insert({bar.series, k});
  for (std::uint64_t s = 0; s < chart.series_points.size(); ++s)
    for (std::uint64_t j = 0; j < chart.series_points[s].size(); ++j)
      points.insert({s, j});
  for (const OverlayMarker& m : chart.markers)
    points.insert({m.series, m.point});
  if (slices_kind(chart.kind))
    for (std::uint64_t k = 0; k < chart.pie.slices.size(); ++k)
      points.insert({0, k});
  std::vector<HitTarget> out;
  for (const auto& [s, k] : points)
    out.push_back(HitTarget{HitTarget::Point{s, k}});
  return out;
}

// Kinds that carry no series fall back to series 0. The three kinds read here are the ones
// value_line_kind accepts, so a nudged line keeps its own series.
std::uint64_t series_of_annotation(const Annotation& a) {
  if (const auto* level = std::get_if<Annotation::Level>(&a.kind)) return level->series;
  if (const auto* value = std::get_if<Annotation::Value>(&a.kind)) return value->series;
  if (const auto* average = std::get_if<Annotation::Average>(&a.kind)) return average->series;
  return 0;
}

bool value_line_kind(const Annotation& a) {
  return std::holds_alternative<Annotation::Level>(a.kind) ||
         std::holds_alternative<Annotation::Value>(a.kind) ||
         std::holds_alternative<Annotation::Average>(a.kind);
}

// ---- nudging a value line ----

std::array<double, 4> value_scale_numbers(const HandleModel& layout) {
  // A snapshot of both value ranges, stored with each nudge and later compared for exact equality
  // to see whether the scale has changed.
  const PlotFrame& f = layout.frame;
  return {f.value_min, f.value_max, f.second_range[0], f.second_range[1]};
}

// The value the line shows now: a value line's own value, else where its line stands.
std::optional<double> shown_line_value(const HandleModel& layout, std::uint64_t index) {
  // The index is not checked here; nudge_value_line has done so before it calls.
  const Annotation& a = layout.chart.style.annotations[index];
  if (const auto* value = std::get_if<Annotation::Value>(&a.kind)) return value->value;
  for (const AnnotationSegment& s : layout.segments)
    if (s.annotation == index)
      return axis_position(layout.frame, (s.x0 + s.x1) / 2, (s.y0 + s.y1) / 2).second;
  return std::nullopt;
}

// Tells whether the stored nudge may be built on. It must be for the same annotation and made
// under the same scale_check setting, and with the check on the scale must not have changed. Reads
// overlay.layout, which must be set.
bool nudge_fits(const OverlayModel& overlay, std::uint64_t index) {
  if (!overlay.nudge || overlay.nudge->annotation != index) return false;
  const NudgeState& n = *overlay.nudge;
  if (n.scale_check) return overlay.scale_check && n.scale == value_scale_numbers(*overlay.layout);
  return !overlay.scale_check;
}

// One step up or down from `base`, on the step's grid, with the decimals the step has.
double stepped_value(double base, double step, bool up) {
  // Decimals of the step: 0.01 gives 2, while 1 and 1000 give 0. The step must be above zero for
  // the logarithm.
  const double k = std::max(0.0, -std::floor(std::log10(step)));
  const double scale = std::pow(10.0, k + 1);
  // The base is snapped before the step is added. With step 0.01, going up from 3.14159 snaps to
  // 3.14 and gives 3.15; with step 1, 12.6 becomes 13 and then 14. The later roundings remove the
  // binary residue that these products leave.
  const double snapped = std::round(base / step) * step;
  const double v = std::round(snapped * scale);
  const double n = std::round(((up ? step : -step) + v / scale) / step);
  return std::round(n * step * scale) / scale;
}

// Moves the single selected value line by one step, and returns false without any change when the
// selection, the annotation's kind or a missing segment rules that out. The segment check means
// that a line not laid out cannot be moved.
bool nudge_value_line(OverlayModel& overlay, bool up) {
  if (overlay.selection.size() != 1) return false;
  const auto* target = std::get_if<HitTarget::Annotation>(&overlay.selection.front().target);
  if (!target) return false;
  const HandleModel& layout = *overlay.layout;
  const std::uint64_t index = target->index;
  if (index >= layout.chart.style.annotations.size()) return false;
  const Annotation& annotation = layout.chart.style.annotations[index];
  if (!value_line_kind(annotation)) return false;
  if (std::none_of(layout.segments.begin(), layout.segments.end(),
                   [&](const AnnotationSegment& s) { return s.annotation == index; }))
    return false;
  const double now = selection_now(overlay);
  const bool fits = nudge_fits(overlay, index);
  std::optional<double> base;
  // The layout may still show the value from before the last key press, so for 1.5 seconds the
  // next step builds on the value sent last. Two quick presses up from 12 with step 1 thus send 13
  // and 14, not 13 twice.
  if (fits && overlay.nudge->waiting && now - overlay.nudge->time < 1.5)
    base = overlay.nudge->value;
  else
    base = shown_line_value(layout, index);
  if (!base) return false;
  const double value = stepped_value(*base, nudge_step(layout.chart.style), up);
  // The result is a plain value line whatever it was before: a level or average line loses its tie
  // to the data when nudged.
  const ChartCommand command{ChartCommand::Replace{
      Annotation{Annotation::Value{value, series_of_annotation(annotation)}}, index}};
  // Marks this edit as carrying on the last one, which takes a press within 0.6 seconds and an
  // unchanged chart version.
  const bool continues = fits && now - overlay.nudge->time < 0.6 &&
                         overlay.nudge->chart_version == overlay.chart_version;
  // Stored before the event goes out, so a listener that reacts at once already finds the new
  // value and time.
  overlay.nudge = NudgeState{
      index, value, now, overlay.chart_version, overlay.scale_check, value_scale_numbers(layout),
      true};
  raise_selection_event(
      overlay, {OverlayEvent::FlaggedAction{MenuAction{MenuAction::Edit{command}}, continues}});
  overlay.drag_shown.reset();
  return true;
}

bool delete_selected(OverlayModel& overlay) {
  std::vector<ChartCommand> commands;
  // Descending order matters because each removal moves the later annotations down by one. For 1
  // and 3, removing 3 first leaves 1 in place, while the other order would take the wrong one
  // second. The set also drops duplicates.
  std::set<std::uint64_t, std::greater<>> annotations;
  for (const HitTarget& t : overlay.selection)
    if (const auto* a = std::get_if<HitTarget::Annotation>(&t.target)) annotations.insert(a->index);
  for (const std::uint64_t index : annotations)
    commands.push_back({ChartCommand::RemoveAnnotation{index}});
  if (hit_list_contains(HitTarget{HitTarget::Break{}}, overlay.selection))
    commands.push_back({ChartCommand::Break{std::nullopt}});
  for (const HitTarget& t : overlay.selection)
    if (const auto* gap = std::get_if<HitTarget::Gap>(&t.target))
      commands.push_back({ChartCommand::CategoryBreak{gap->after, false}});
  // With nothing deletable selected, the key counts as unused and the selection stays as it was.
  if (commands.empty()) return false;
  for (ChartCommand& command : commands)
    raise_command(overlay, std::move(command));
  // The removed elements' indexes no longer mean the same things, so the whole selection is
  // dropped, including any targets that were not deleted.
  set_overlay_selection(overlay, {});
  return true;
}

// One Escape step: several elements shrink to the first, a point widens to its series, and
// anything else clears. Three selected points thus need three presses to reach a series and then
// nothing. The selection must not be empty.
std::vector<HitTarget> stepped_back(const std::vector<HitTarget>& selection) {
  if (selection.size() > 1) return {selection.front()};
  if (const auto* point = std::get_if<HitTarget::Point>(&selection.front().target))
    return {HitTarget{HitTarget::Series{point->series}}};
  return {};
}

// ---- text sizes ----

constexpr float font_size_ladder[] = {7,  8,  9,  10, 10.5, 11, 12, 14, 16,
                                      18, 20, 24, 28, 32,   36, 40, 44, 48};

// Goes to the next rung of the ladder, also from sizes between or beyond the rungs: 13 grows to 14
// and shrinks to 12, and 60 shrinks to 48. The 0.01 slack keeps a size that is a hair off its rung
// from stepping to that same rung.
std::optional<float> next_size(float size, bool grow) {
  if (grow) {
    if (size + 0.01f >= 48) return std::nullopt;
    for (const float s : font_size_ladder)
      if (s > size + 0.01f) return s;
    return std::nullopt;
  }
  if (size - 0.01f <= 7) return std::nullopt;
  for (auto it = std::rbegin(font_size_ladder); it != std::rend(font_size_ladder); ++it)
    if (*it < size - 0.01f) return *it;
  return std::nullopt;
}

std::optional<float> format_size(const Formats& formats, const Element& element) {
  // The first entry for the element decides. An entry without a font size gives none, just like a
  // missing entry, and the caller puts in its own fallback.
  for (const auto& [e, format] : formats)
    if (e == element) return format.font && format.font->size ? format.font->size : std::nullopt;
  return std::nullopt;
}

// The annotation families formatted as one, by annotation kind in its numbered order.
constexpr AnnotationKind annotation_groups[] = {
    AnnotationKind::totals,     AnnotationKind::cagr,      AnnotationKind::difference,
    AnnotationKind::line,       AnnotationKind::line,      AnnotationKind::line,
    AnnotationKind::difference, AnnotationKind::connector, AnnotationKind::connector,
    AnnotationKind::cagr,       AnnotationKind::hundred,   AnnotationKind::line,
    AnnotationKind::line,       AnnotationKind::line,      AnnotationKind::line,
    AnnotationKind::names};
// The table is read by the index of the annotation's kind, so a new kind needs its entry at the
// matching place. This check catches a missing entry, but not a wrong order.
static_assert(std::size(annotation_groups) == annotation_kind_count);

// Text is formatted by group, not by single item: a point or label stands for all labels of its
// series, and a category for the whole category axis. Targets without text of their own, such as
// breaks and gaps, give none.
std::optional<Element> text_element_of(const HitTarget& target, const Style& style) {
  return std::visit(
      [&](const auto& t) -> std::optional<Element> {
        using T = std::decay_t<decltype(t)>;
        if constexpr (std::is_same_v<T, HitTarget::Series>)
          return Element{Element::Labels{t.series}};
        else if constexpr (std::is_same_v<T, HitTarget::Point> ||
                           std::is_same_v<T, HitTarget::Label>)
          return Element{Element::Labels{t.series}};
        else if constexpr (std::is_same_v<T, HitTarget::Category>)
          return Element{Element::Axis{AxisKind::category}};
        else if constexpr (std::is_same_v<T, HitTarget::Axis>)
          return Element{Element::Axis{t.axis}};
        else if constexpr (std::is_same_v<T, HitTarget::Annotation>) {
          // A selection can outlive the annotation it names, so the index is checked against the
          // style at hand.
          if (t.index >= style.annotations.size()) return std::nullopt;
          return Element{
              Element::Annotation{annotation_groups[style.annotations[t.index].kind.index()]}};
        } else if constexpr (std::is_same_v<T, HitTarget::Plot> ||
                             std::is_same_v<T, HitTarget::Legend>)
          return Element{Element::Chart{}};
        else
          return std::nullopt;
      },
      target.target);
}

}  // namespace

bool point_in_rects(const std::vector<TextBox>& boxes, double x, double y) {
  return std::any_of(boxes.begin(), boxes.end(),
                     [&](const TextBox& b) { return box_holds(b, x, y); });
}

// Outside the chart's box only legend entries and annotation texts can be hit, and with no
// tolerance. Returns none elsewhere, unlike blank ground inside the box, which gives the chart.
std::optional<HitTarget> hit_test(const OverlayChart& chart, double x, double y, double tolerance) {
  if (box_holds(chart.box, x, y)) return hit_inside_chart(chart, x, y, tolerance);
  if (point_in_rects(chart.legend_entries, x, y)) return HitTarget{HitTarget::Legend{}};
  for (const AnnotationTextBox& a : chart.annotation_boxes)
    if (box_holds(a.box, x, y)) return HitTarget{HitTarget::Annotation{a.annotation}};
  return std::nullopt;
}

bool hit_list_contains(const HitTarget& target, const std::vector<HitTarget>& list) {
  return std::find(list.begin(), list.end(), target) != list.end();
}

// Changes of selection in this code end here. The whole chart is never kept as a selected element.
// The new list is stored before the event, which goes out even when nothing changed; the redraw
// follows only a real change, and a different order counts as one.
void set_overlay_selection(OverlayModel& overlay, std::vector<HitTarget> targets) {
  std::erase_if(targets, [](const HitTarget& t) {
    return std::holds_alternative<HitTarget::Chart>(t.target);
  });
  const bool changed = targets != overlay.selection;
  overlay.selection = targets;
  raise_selection_event(overlay, {OverlayEvent::Selection{std::move(targets)}});
  if (changed) redraw_selection(overlay);
}

// With extend, a selected element is taken out and a new one is added, but only elements of its
// kind stay: adding a label to two points leaves just the label. The plot and the whole chart are
// never added; they clear the selection, or with extend leave it alone.
void overlay_select_element(OverlayModel& overlay, const HitTarget& target, bool extend) {
  const bool whole = std::holds_alternative<HitTarget::Chart>(target.target) ||
                     std::holds_alternative<HitTarget::Plot>(target.target);
  const bool was_selected = hit_list_contains(target, overlay.selection);
  std::vector<HitTarget> next;
  if (whole) {
    if (extend) next = overlay.selection;
  } else if (extend && !overlay.selection.empty()) {
    if (was_selected) {
      for (const HitTarget& t : overlay.selection)
        if (!(t == target)) next.push_back(t);
    } else {
      for (const HitTarget& t : overlay.selection)
        if (same_kind(t, target)) next.push_back(t);
      next.push_back(target);
    }
  } else {
    next = {target};
  }
  // A plain press on an element already selected keeps a multiple selection for its drag.
  if (extend || !was_selected) set_overlay_selection(overlay, std::move(next));
}

void overlay_select_at(OverlayModel& overlay, PixelPoint at) {
  if (overlay.slot_mode || !overlay.layout || !overlay.geometry) return;
  // The view's scale divides the point below, so a zero scale is replaced by 1.
  const double sx = overlay.view.scale_x != 0 ? overlay.view.scale_x : 1;
  const double sy = overlay.view.scale_y != 0 ? overlay.view.scale_y : 1;
  const double x = (at.x - overlay.view.origin_x) / sx;
  const double y = (at.y - overlay.view.origin_y) / sy;
  // Points in these boxes leave the selection alone. The right and bottom edges are left out, so
  // boxes side by side share no point.
  for (const TextBox& b : overlay.pass_through)
    if (b.left <= x && x < b.right && b.top <= y && y < b.bottom) return;
  const std::optional<HitTarget> hit =
      hit_test(*overlay.geometry, x, y, 4 / std::max(std::abs(overlay.view.scale_x), 0.01));
  if (hit) overlay_select_element(overlay, *hit, false);
}

void overlay_set_frame_rect(OverlayModel& overlay, const std::optional<TextBox>& frame) {
  // During a press the new frame is ignored and not remembered, so the caller has to pass it again
  // after the release.
  if (frame == overlay.chart_frame || overlay.pressed) return;
  overlay.chart_frame = frame;
  // The hover was found against the old frame, so it is dropped before the redraw.
  overlay.hover.reset();
  redraw_selection(overlay);
}

// Lists everything of the same kind as the given target; its indexes matter only for kinds that
// have no list. The order of the list is the order in which Tab steps.
std::vector<HitTarget> targets_of_kind(const OverlayChart& chart, const HitTarget& like) {
  std::vector<HitTarget> out;
  std::visit(
      [&](const auto& t) {
        using T = std::decay_t<decltype(t)>;
        if constexpr (std::is_same_v<T, HitTarget::Series>) {
          out = series_targets(chart);
        } else if constexpr (std::is_same_v<T, HitTarget::Point>) {
          out = point_targets(chart);
        } else if constexpr (std::is_same_v<T, HitTarget::Category>) {
          if (slices_kind(chart.kind) || chart.xy_points) return;
          for (std::uint64_t k = 0; k < category_total(chart.outline.frame); ++k)
            out.push_back(HitTarget{HitTarget::Category{k}});
        } else if constexpr (std::is_same_v<T, HitTarget::Label>) {
          for (const OverlayLabelBox& l : chart.labels)
            out.push_back(HitTarget{HitTarget::Label{l.series, l.point}});
        } else if constexpr (std::is_same_v<T, HitTarget::Axis>) {
          if (slices_kind(chart.kind)) return;
          out.push_back(HitTarget{HitTarget::Axis{AxisKind::category}});
          if (chart.value_axis) out.push_back(HitTarget{HitTarget::Axis{AxisKind::value}});
        } else if constexpr (std::is_same_v<T, HitTarget::Annotation>) {
          for (std::uint64_t i = 0; i < chart.annotation_count; ++i)
            out.push_back(HitTarget{HitTarget::Annotation{i}});
        } else {
          // Kinds such as the legend or the plot have a single member or no list here, so the
          // target stands alone and Tab stays on it.
          out.push_back(like);
        }
      },
      like.target);
  return out;
}

std::vector<HitTarget> select_everything(const OverlayChart& chart) {
  // Only the kind of this label is read, so its default indexes have no effect.
  std::vector<HitTarget> out = targets_of_kind(chart, HitTarget{HitTarget::Label{}});
  out.push_back(HitTarget{HitTarget::Axis{AxisKind::category}});
  if (chart.value_axis) out.push_back(HitTarget{HitTarget::Axis{AxisKind::value}});
  if (chart.legend_shown || !chart.legend_entries.empty() || chart.legend_box)
    out.push_back(HitTarget{HitTarget::Legend{}});
  for (const AnnotationTextBox& a : chart.annotation_boxes) {
    const HitTarget t{HitTarget::Annotation{a.annotation}};
    // An annotation may have several text boxes but should be selected once.
    if (!hit_list_contains(t, out)) out.push_back(t);
  }
  return out;
}

// Widens the selection with each press. Labels go from their series to all labels and then to
// everything; points of one series become that series, and points of several become all series. A
// mixed selection goes straight to everything.
std::vector<HitTarget> select_all_targets(const OverlayChart& chart,
                                          const std::vector<HitTarget>& selection) {
  if (selection.empty()) return {};
  const HitTarget& first = selection.front();
  if (!std::all_of(selection.begin(), selection.end(),
                   [&](const HitTarget& t) { return same_kind(t, first); }))
    return select_everything(chart);
  if (const auto* label = std::get_if<HitTarget::Label>(&first.target)) {
    std::vector<HitTarget> of_series;
    for (const OverlayLabelBox& l : chart.labels)
      if (l.series == label->series)
        of_series.push_back(HitTarget{HitTarget::Label{l.series, l.point}});
    // An empty list counts as fully selected, so the widening moves on instead of selecting
    // nothing.
    const auto unselected = [&](const std::vector<HitTarget>& list) {
      return std::any_of(list.begin(), list.end(),
                         [&](const HitTarget& t) { return !hit_list_contains(t, selection); });
    };
    if (unselected(of_series)) return of_series;
    std::vector<HitTarget> all = targets_of_kind(chart, first);
    if (unselected(all)) return all;
    return select_everything(chart);
  }
  if (const auto* point = std::get_if<HitTarget::Point>(&first.target)) {
    const bool one_series =
        std::all_of(selection.begin(), selection.end(), [&](const HitTarget& t) {
          // The get cannot throw, because the check at the top has shown that all targets are of
          // the first one's kind.
          return std::get<HitTarget::Point>(t.target).series == point->series;
        });
    if (one_series) return {HitTarget{HitTarget::Series{point->series}}};
    return series_targets(chart);
  }
  return targets_of_kind(chart, first);
}

// Returns whether the key was used, so the caller can pass on the rest. Needs a selection and a
// layout, which the functions called below take for granted.
bool overlay_key_command(OverlayModel& overlay, std::uint32_t code) {
  if (overlay.selection.empty() || !overlay.layout) return false;
  // Stands in for missing geometry, so the lists come out empty instead of a null pointer being
  // read. It must live as long as the reference below.
  const OverlayChart none;
  const OverlayChart& chart = overlay.geometry ? *overlay.geometry : none;
  switch (code) {
    case overlay_key::tab:
    case overlay_key::shift_tab: {
      const HitTarget last = overlay.selection.back();
      const std::vector<HitTarget> list = targets_of_kind(chart, last);
      HitTarget next = last;
      if (!list.empty()) {
        const auto at = std::find(list.begin(), list.end(), last);
        if (at == list.end()) {
          // An element no longer in its list restarts the round at the first one.
          next = list.front();
        } else {
          const std::size_t i = static_cast<std::size_t>(at - list.begin());
          const std::size_t n = list.size();
          // Wraps at both ends. Adding n before taking 1 keeps the unsigned index from going below
          // zero: with four elements, stepping back from 0 gives 7 % 4 = 3.
          next = list[code == overlay_key::tab ? (i + 1) % n : (i + n - 1) % n];
        }
      }
      set_overlay_selection(overlay, {next});
      return true;
    }
    case overlay_key::select_all:
      set_overlay_selection(overlay, select_all_targets(chart, overlay.selection));
      return true;
    case overlay_key::escape:
      set_overlay_selection(overlay, stepped_back(overlay.selection));
      return true;
    case overlay_key::remove:
      return delete_selected(overlay);
    case overlay_key::up:
    case overlay_key::down:
      return nudge_value_line(overlay, code == overlay_key::up);
    default:
      return false;
  }
}

bool overlay_step_text_size(OverlayModel& overlay, bool grow) {
  if (!overlay.layout || !overlay.targets_on) return false;
  const LoadedChart& chart = overlay.layout->chart;
  const Formats& formats = chart.style.formats;
  // Elements without a size of their own start from the chart's size, or from the label size when
  // the chart has none either.
  const float fallback =
      format_size(formats, Element{Element::Chart{}}).value_or(chart.label_font_size);
  std::vector<std::pair<Element, float>> elements;
  const auto add = [&](const Element& e) {
    // Several selected points of a series lead to the same label element, which must step only
    // once.
    if (std::any_of(elements.begin(), elements.end(), [&](const auto& p) { return p.first == e; }))
      return;
    elements.emplace_back(e, format_size(formats, e).value_or(fallback));
  };
  bool any_target = false;
  for (const HitTarget& t : overlay.selection) {
    if (std::holds_alternative<HitTarget::Chart>(t.target)) continue;
    // Set even for a target without text. A selected break thus changes nothing, instead of
    // resizing the whole chart.
    any_target = true;
    if (const std::optional<Element> e = text_element_of(t, chart.style)) add(*e);
  }
  if (!any_target) {
    add(Element{Element::Chart{}});
    // With nothing selected, the elements that have their own size step too; the chart's size
    // alone would not reach them.
    for (const auto& [e, format] : formats)
      if (format.font && format.font->size) add(e);
  }
  std::vector<ChartCommand> commands;
  for (const auto& [element, size] : elements)
    if (const std::optional<float> next = next_size(size, grow)) {
      Format format;
      format.font = Font{};
      format.font->size = *next;
      commands.push_back({ChartCommand::Format{element, format}});
    }
  if (commands.empty()) return false;
  if (commands.size() == 1)
    raise_command(overlay, std::move(commands.front()));
  else
    raise_command(overlay, {ChartCommand::Each{std::move(commands)}});
  return true;
}

// One unit of the last decimal shown, at the chart's magnitude: millions with 1 decimal give 10^5
// = 100000, and percent with none gives 0.01. More than 3 decimals count as 3. The result is
// always above zero, as stepped_value needs.
double nudge_step(const Style& style) {
  int magnitude = 0;
  switch (style.magnitude) {
    case Magnitude::percent:
      magnitude = -2;
      break;
    case Magnitude::one:
      magnitude = 0;
      break;
    case Magnitude::thousands:
      magnitude = 3;
      break;
    case Magnitude::millions:
      magnitude = 6;
      break;
    case Magnitude::billions:
      magnitude = 9;
      break;
  }
  return std::pow(10.0, magnitude - std::min<int>(style.decimals, 3));
}

std::string date_step_caption(std::uint8_t unit, std::uint64_t count) {
  // Units other than 1, 2 and 3 read as days. Unit 1 with count 2 gives "Every 2 weeks", while
  // three months have a wording of their own.
  const char* name = unit == 1 ? "week" : unit == 2 ? "month" : unit == 3 ? "year" : "day";
  if (count == 1) return std::string("Each ") + name;
  if (unit == 2 && count == 3) return "Each quarter";
  return "Every " + std::to_string(count) + " " + name + "s";
}

}  // namespace chart
