// The annotate menu's rows, captions and preview, and their writing into the toolbar window.
#include "pane_ui/annotate_menu.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "chart/annotation_menu.h"
#include "chart/annotation_names.h"
#include "chart/family.h"

namespace pane_ui {

namespace {

using chart::Annotation;
using chart::AnnotationItem;
using corvella::core::Rgb;

constexpr double preview_width = 268;
constexpr double preview_height = 108;
constexpr double smallest_range = std::numeric_limits<double>::epsilon();  // 2^-52

std::uint8_t annotate_grouping(const ToolbarChart& chart) {
  return chart::family_of(chart.loaded.kind).value_layout();
}

bool annotate_bar_wording(const ToolbarChart& chart) {
  const chart::ChartKind kind = chart.loaded.kind;
  return kind == chart::ChartKind::bar_clustered || kind == chart::ChartKind::bar_stacked ||
         kind == chart::ChartKind::bar_stacked100;
}

bool annotate_value_tools(const ToolbarChart& chart) {
  return chart.loaded.has_tag && static_cast<std::uint8_t>(chart.loaded.kind) <=
                                     static_cast<std::uint8_t>(chart::ChartKind::waterfall);
}

// Series chips and the dimming of other series apply to clustered columns or bars and lines of
// two or more series.
bool series_picker_applies(const ToolbarChart& chart) {
  const std::uint8_t grouping = annotate_grouping(chart);
  return (grouping == 0 || grouping == 6) && chart.loaded.data.series.size() >= 2;
}

std::string span_category_name(const ToolbarChart& chart, std::uint64_t index) {
  const auto& names = chart.loaded.data.categories;
  return index < names.size() ? names[index] : std::string();
}

std::vector<Rgb> annotate_series_colours(const ToolbarChart& chart) {
  std::vector<Rgb> colours;
  for (const chart::LoadedSeries& series : chart.loaded.series)
    colours.push_back(series.color);
  return colours;
}

// The chart's annotation items with `extra` added unless an equal one is stored (the chart
// engine's `annotation_items_with`, whose header cannot follow the toolkit's).
std::vector<AnnotationItem> annotate_items_with(const chart::LoadedChart& chart,
                                                const std::optional<Annotation>& extra) {
  chart::Style style = chart.style;
  if (extra && !std::ranges::any_of(style.annotations, [&](const Annotation& a) {
        return chart::annotation_eq(a, *extra);
      }))
    style.annotations.push_back(*extra);
  return chart::chart_annotations(chart.data, style);
}

const AnnotationItem* item_for(const std::vector<AnnotationItem>& items,
                               const Annotation& annotation) {
  for (const AnnotationItem& item : items)
    if (annotation_eq(item.annotation, annotation)) return &item;
  return nullptr;
}

bool stored_on_chart(const ToolbarChart& chart, const Annotation& annotation) {
  return std::ranges::any_of(chart.loaded.style.annotations,
                             [&](const Annotation& a) { return annotation_eq(a, annotation); });
}

std::string choice_label(std::uint8_t choice, const AnnotationMenuState& state, bool bars) {
  switch (choice) {
    case 0:
      return "CAGR";
    case 1:
      return "Difference";
    case 2:
      return "Difference in %";
    case 3:
      return "Level difference";
    case 4:
      return "Series CAGRs";
    case 5:
      return "Line at " + span_category_name(*state.chart, state.first_category);
    case 6:
      return std::string("Totals ") + (bars ? "beside bars" : "above columns");
    case 7:
      return "Average line";
    case 8:
      return "100% indicator";
    case 9:
      return "Series connectors";
    default:
      return {};
  }
}

std::string choice_note(std::uint8_t choice, const AnnotationMenuState& state, bool on_chart,
                        const std::string& singular) {
  if (choice <= 4) {
    if (state.first_category == state.last_category)
      return "Click a second " + singular + " for the span";
    return on_chart ? "It's on the chart" : "";
  }
  if (choice == 5) return on_chart ? "It's on the chart" : "";
  if (choice == 6) return "One series' values are its totals";
  return {};
}

AnnotationChoiceRow choice_row(const AnnotationMenuState& state, std::uint8_t choice,
                               const std::string& singular, bool bars) {
  const ToolbarChart& chart = *state.chart;
  AnnotationChoiceRow row;
  row.label = choice_label(choice, state, bars);
  row.toggle = choice >= 6;
  const std::optional<Annotation> annotation = choice_annotation(state, choice);
  if (annotation) {
    row.on_chart = stored_on_chart(chart, *annotation);
    const bool applicable = chart::annotation_applies_to(*annotation, chart.loaded.data);
    row.enabled = row.toggle ? row.on_chart || applicable : !row.on_chart && applicable;
    row.icon = std::string(chart::annotation_icon(*annotation));
    const auto items = annotate_items_with(chart.loaded, *annotation);
    if (const AnnotationItem* item = item_for(items, *annotation)) row.value = item->text;
  }
  row.note = choice_note(choice, state, row.on_chart, singular);
  return row;
}

bool single_label(const AnnotationItem& item) {
  return !std::holds_alternative<chart::ItemLabel::PerCategory>(item.label.label) &&
         !std::holds_alternative<chart::ItemLabel::PerBar>(item.label.label);
}

// ---- the preview ----

struct PreviewScale {
  double minimum = 0;
  double top = 0;
  double range = smallest_range;
  double n = 1;
  bool horizontal = false;

  std::pair<double, double> map(double c, double v) const {
    if (horizontal) return {(v - minimum) / range * 232 + 6, (c - 0.5) / n * preview_height};
    return {(c - 0.5) / n * preview_width, std::max((top - v) / range * 86 + 16, 1.0)};
  }
};

PreviewScale preview_scale(const ToolbarChart& facts, const chart::SeriesGeometry& geometry,
                           bool horizontal) {
  double low = 0;
  double high = 0;
  const auto widen = [&](double v) {
    if (!std::isfinite(v)) return;
    low = std::min(low, v);
    high = std::max(high, v);
  };
  for (const auto& group : geometry.bars)
    for (const chart::GeometryBar& bar : group) {
      widen(bar.low);
      widen(bar.high);
    }
  for (const chart::GeometryLine& line : geometry.lines)
    for (const chart::DataPoint& point : line.points)
      widen(point.second);
  // The scale is the chart's own: the annotation being previewed never rescales it.
  for (const AnnotationItem& item : annotate_items_with(facts.loaded, std::nullopt)) {
    for (double v : item.ys)
      widen(v);
    for (const chart::ItemSegment& segment : item.segments)
      for (const chart::DataPoint& point : segment.points)
        widen(point.second);
  }
  PreviewScale scale;
  scale.minimum = low;
  scale.top = high + 0.25 * (high - low);
  scale.range = std::max(scale.top - low, smallest_range);
  scale.n = static_cast<double>(std::max<std::size_t>(facts.loaded.data.categories.size(), 1));
  scale.horizontal = horizontal;
  return scale;
}

double bar_opacity(const AnnotationMenuState& state, std::uint64_t category) {
  if (state.range_started) return category == state.first_category ? 1.0 : 0.35;
  if (state.chosen >= 6 && state.chosen <= 9) return 1.0;
  if (state.chosen == 5) return category == state.first_category ? 1.0 : 0.35;
  return category >= state.first_category && category <= state.last_category ? 1.0 : 0.35;
}

std::vector<PreviewBar> preview_bars_of(const AnnotationMenuState& state,
                                        const chart::SeriesGeometry& geometry,
                                        const PreviewScale& scale, bool picker) {
  std::vector<PreviewBar> bars;
  for (std::size_t k = 0; k < geometry.bars.size(); ++k) {
    for (const chart::GeometryBar& bar : geometry.bars[k]) {
      const auto [ax, ay] = scale.map(bar.x0, bar.low);
      const auto [bx, by] = scale.map(bar.x1, bar.high);
      PreviewBar out;
      out.color = bar.color;
      out.x = std::min(ax, bx);
      out.y = std::min(ay, by);
      out.width = std::abs(bx - ax);
      out.height = std::abs(by - ay);
      out.opacity = bar_opacity(state, k);
      if (picker && bar.series != state.series) out.opacity *= 0.4;
      bars.push_back(out);
    }
  }
  return bars;
}

std::vector<PreviewSlot> preview_slots_of(const AnnotationMenuState& state,
                                          const ToolbarChart& facts, const PreviewScale& scale) {
  std::vector<PreviewSlot> zones;
  const auto n = static_cast<std::size_t>(scale.n);
  const double band = (scale.horizontal ? preview_height : preview_width) / scale.n;
  for (std::size_t i = 0; i < n; ++i) {
    PreviewSlot slot;
    slot.name = span_category_name(facts, i);
    if (scale.horizontal) {
      slot.y = static_cast<double>(i) * band;
      slot.width = preview_width;
      slot.height = band;
    } else {
      slot.x = static_cast<double>(i) * band;
      slot.width = band;
      slot.height = preview_height;
    }
    slot.selected = i == state.first_category || (i == state.last_category && !state.range_started);
    zones.push_back(std::move(slot));
  }
  return zones;
}

using PreviewPoint = std::pair<double, double>;

void append_polyline(std::string& path, const std::vector<PreviewPoint>& points) {
  for (std::size_t i = 0; i < points.size(); ++i)
    path += path_command(i == 0 ? 'M' : 'L', points[i].first, points[i].second);
}

void append_dashes(std::string& path, const std::vector<PreviewPoint>& points) {
  for (std::size_t i = 0; i + 1 < points.size(); ++i) {
    const auto [ax, ay] = points[i];
    const auto [bx, by] = points[i + 1];
    const double length = std::hypot(bx - ax, by - ay);
    if (!(length > 0)) continue;
    const double ux = (bx - ax) / length;
    const double uy = (by - ay) / length;
    for (double d = 0; d < length; d += 7) {
      const double end = std::min(d + 4, length);
      path += path_command('M', ax + ux * d, ay + uy * d);
      path += path_command('L', ax + ux * end, ay + uy * end);
    }
  }
}

// A filled head at `tip`, pointing away from `from`: its base 6 back, its corners 3.2 aside.
void append_arrowhead(std::string& path, PreviewPoint tip, PreviewPoint from) {
  const double dx = tip.first - from.first;
  const double dy = tip.second - from.second;
  const double length = std::max(std::hypot(dx, dy), smallest_range);
  const double ux = dx / length;
  const double uy = dy / length;
  const double bx = tip.first - 6 * ux;
  const double by = tip.second - 6 * uy;
  path += path_command('M', tip.first, tip.second);
  path += path_command('L', bx - 3.2 * uy, by + 3.2 * ux);
  path += path_command('L', bx + 3.2 * uy, by - 3.2 * ux);
  path += "Z ";
}

struct PreviewInk {
  std::string& strokes;
  std::string& arrows;
};

void draw_item_line(PreviewInk ink, const std::vector<PreviewPoint>& points,
                    const chart::ItemLine& line) {
  if (std::holds_alternative<chart::ItemLine::None>(line.line) || points.empty()) return;
  if (std::holds_alternative<chart::ItemLine::Level>(line.line)) {
    append_dashes(ink.strokes, points);
    return;
  }
  const auto& arrows = std::get<chart::ItemLine::Arrows>(line.line);
  append_polyline(ink.strokes, points);
  if (points.size() < 2) return;
  if (arrows.end_arrow) append_arrowhead(ink.arrows, points.back(), points[points.size() - 2]);
  if (arrows.start_arrow) append_arrowhead(ink.arrows, points.front(), points[1]);
}

PreviewPoint label_offset(PreviewPoint at, std::uint8_t code, bool horizontal) {
  const auto [x, y] = at;
  switch (code) {
    case 1:
      return at;
    case 2:
      return horizontal ? PreviewPoint{x + 14, 102} : PreviewPoint{preview_width, y - 8};
    case 3:
      return horizontal ? PreviewPoint{x - 14, y + 8} : PreviewPoint{x + 14, y - 8};
    default:
      return horizontal ? PreviewPoint{x + 14, y} : PreviewPoint{x, y - 8};
  }
}

void label_item(std::vector<PreviewLabel>& labels, const AnnotationItem& item,
                const std::vector<PreviewPoint>& points, const PreviewScale& scale) {
  const auto per_point = [&](const std::vector<std::string>& texts, std::uint8_t code) {
    if (scale.n > 8) return;
    for (std::size_t i = 0; i < std::min(texts.size(), points.size()); ++i) {
      const PreviewPoint at = label_offset(points[i], code, scale.horizontal);
      labels.push_back({texts[i], at.first, at.second, false});
    }
  };
  if (const auto* at = std::get_if<chart::ItemLabel::AtPoint>(&item.label.label)) {
    if (at->index >= points.size()) return;
    const PreviewPoint place = label_offset(points[at->index], at->placement, scale.horizontal);
    labels.push_back({item.text, place.first, place.second, at->placement == 1});
  } else if (const auto* texts = std::get_if<chart::ItemLabel::PerCategory>(&item.label.label)) {
    per_point(texts->texts, 0);
  } else if (const auto* bars = std::get_if<chart::ItemLabel::PerBar>(&item.label.label)) {
    per_point(bars->texts, bars->placement == 2 ? 2 : 0);
  }
}

std::vector<PreviewPoint> mapped_points(const std::vector<chart::DataPoint>& points,
                                        const PreviewScale& scale) {
  std::vector<PreviewPoint> out;
  for (const chart::DataPoint& point : points)
    out.push_back(scale.map(point.first, point.second));
  return out;
}

ToolbarMenuEntry choice_entry(const AnnotationChoiceRow& row) {
  ToolbarMenuEntry entry;
  entry.label = QString::fromStdString(row.label);
  entry.reason = QString::fromStdString(row.note);
  entry.side_text = QString::fromStdString(row.value);
  entry.icon = QString::fromStdString(row.icon);
  entry.switch_on = row.on_chart;
  entry.enabled = row.enabled;
  entry.alternate = row.toggle;
  return entry;
}

QColor annotate_qcolor(Rgb rgb) {
  return QColor(rgb.red, rgb.green, rgb.blue);
}

void write_preview(ChartToolbarWindow& window, const AnnotationPreview& preview) {
  std::vector<PreviewBarData> zones;
  for (const PreviewSlot& slot : preview.slot_rows)
    zones.push_back({QString::fromStdString(slot.name), slot.x, slot.y, slot.width, slot.height,
                     slot.selected});
  std::vector<PreviewRectData> rects;
  for (const PreviewBar& bar : preview.bars)
    rects.push_back({annotate_qcolor(bar.color), bar.opacity, bar.x, bar.y, bar.width, bar.height});
  std::vector<PreviewLabelData> labels;
  for (const PreviewLabel& label : preview.labels)
    labels.push_back({QString::fromStdString(label.text), label.x, label.y, label.on_point});
  window.set_preview_bars_horizontal(preview.horizontal);
  window.set_preview_bars(std::move(zones));
  window.set_preview_rects(std::move(rects));
  window.set_preview_labels(std::move(labels));
  // The other series lie under the measured one, so that the measured series stays on top.
  window.set_preview_path(1, QString::fromStdString(preview.other_series_path));
  window.set_preview_path(2, QString::fromStdString(preview.series_path));
  window.set_preview_path_2_color(annotate_qcolor(preview.series_color));
  window.set_preview_path(3, QString::fromStdString(preview.strokes));
  window.set_preview_path(4, QString::fromStdString(preview.arrows));
  window.set_preview_path(5, QString::fromStdString(preview.highlight_strokes));
  window.set_preview_path(6, QString::fromStdString(preview.highlight_arrows));
}

}  // namespace

std::string path_command(char letter, double x, double y) {
  const auto number = [](double v) {
    std::string text = fmt::format("{:.1f}", std::isfinite(v) ? v : 0.0);
    return text == "-0.0" ? std::string("0.0") : text;
  };
  return fmt::format("{} {} {} ", letter, number(x), number(y));
}

std::optional<Annotation> choice_annotation(const AnnotationMenuState& state, std::uint8_t choice) {
  if (!state.chart) return std::nullopt;
  const ToolbarChart& chart = *state.chart;
  const std::uint8_t grouping = annotate_grouping(chart);
  const std::uint64_t s = state.series;
  // Level differences and connectors of stacked charts measure the last series, the one on top.
  std::uint64_t l = s;
  if (grouping != 0 && grouping != 6 && grouping != 7) {
    const std::uint64_t count = chart.loaded.data.series.size();
    l = count == 0 ? 0 : count - 1;
  }
  const std::uint64_t q = state.first_category;
  const std::uint64_t r = state.last_category;
  switch (choice) {
    case 0:
      return Annotation{Annotation::Cagr{q, r, s}};
    case 1:
      return Annotation{Annotation::Difference{q, r, chart::DifferenceMode::absolute, s}};
    case 2:
      return Annotation{Annotation::Difference{q, r, chart::DifferenceMode::percent, s}};
    case 3:
      return Annotation{Annotation::LevelDifference{q, r, l, l, chart::DifferenceMode::absolute}};
    case 4:
      return Annotation{Annotation::SeriesCagr{q, r}};
    case 5:
      return Annotation{Annotation::Level{q, s}};
    case 6:
      return Annotation{Annotation::Totals{}};
    case 7:
      return Annotation{Annotation::Average{s}};
    case 8:
      return Annotation{Annotation::Hundred{}};
    case 9:
      return Annotation{Annotation::SeriesConnector{l}};
    default:
      return std::nullopt;
  }
}

std::optional<Annotation> preview_annotation(const AnnotationMenuState& state) {
  if (!state.chart) return std::nullopt;
  std::optional<Annotation> annotation = choice_annotation(state, state.chosen);
  if (annotation && stored_on_chart(*state.chart, *annotation)) return std::nullopt;
  return annotation;
}

AnnotationPreview annotation_preview(const AnnotationMenuState& state, const ToolbarChart& facts,
                                     const std::vector<AnnotationItem>& items,
                                     const std::optional<Annotation>& preview) {
  AnnotationPreview out;
  out.horizontal = annotate_bar_wording(facts);
  const chart::SeriesGeometry geometry =
      chart::series_geometry(facts.loaded.data, facts.loaded.style, annotate_series_colours(facts));
  const PreviewScale scale = preview_scale(facts, geometry, out.horizontal);
  out.bars = preview_bars_of(state, geometry, scale, series_picker_applies(facts));
  out.slot_rows = preview_slots_of(state, facts, scale);

  for (std::size_t s = 0; s < geometry.lines.size(); ++s) {
    const auto points = mapped_points(geometry.lines[s].points, scale);
    if (s == state.series) {
      out.series_path.clear();
      append_polyline(out.series_path, points);
      out.series_color = geometry.lines[s].color;
    } else {
      append_polyline(out.other_series_path, points);
    }
  }

  const auto& stored = facts.loaded.style.annotations;
  const Annotation* hovered = state.hovered && *state.hovered >= 0 &&
                                      static_cast<std::size_t>(*state.hovered) < stored.size()
                                  ? &stored[static_cast<std::size_t>(*state.hovered)]
                                  : nullptr;
  for (const AnnotationItem& item : items) {
    const bool highlighted = (preview && annotation_eq(item.annotation, *preview)) ||
                             (hovered != nullptr && annotation_eq(item.annotation, *hovered));
    PreviewInk ink = highlighted ? PreviewInk{out.highlight_strokes, out.highlight_arrows}
                                 : PreviewInk{out.strokes, out.arrows};
    std::vector<chart::DataPoint> data_points;
    for (std::size_t i = 0; i < std::min(item.xs.size(), item.ys.size()); ++i)
      data_points.emplace_back(item.xs[i], item.ys[i]);
    const auto points = mapped_points(data_points, scale);
    draw_item_line(ink, points, item.line);
    for (const chart::ItemSegment& segment : item.segments)
      draw_item_line(ink, mapped_points(segment.points, scale), segment.line);
    if (highlighted) label_item(out.labels, item, points, scale);
  }
  return out;
}

AnnotateMenuView annotate_menu_view(const AnnotationMenuState& state) {
  AnnotateMenuView view;
  if (!state.chart) return view;
  const ToolbarChart& chart = *state.chart;
  view.value_tools = annotate_value_tools(chart);
  const bool bars = annotate_bar_wording(chart);
  const std::string singular = bars ? "bar" : "column";
  const std::string plural = bars ? "bars" : "columns";

  const std::optional<Annotation> preview = preview_annotation(state);
  const std::vector<AnnotationItem> items = annotate_items_with(chart.loaded, preview);

  for (std::uint8_t choice : state.choices)
    view.rows.push_back(choice_row(state, choice, singular, bars));

  for (const Annotation& annotation : chart.loaded.style.annotations) {
    ChartAnnotationRow row;
    row.icon = std::string(chart::annotation_icon(annotation));
    row.label = chart::annotation_label(annotation, chart.loaded.data);
    const AnnotationItem* item = item_for(items, annotation);
    if (item != nullptr && single_label(*item)) row.value = item->text;
    view.chart_rows.push_back(std::move(row));
  }

  if (series_picker_applies(chart)) {
    const auto& series = chart.loaded.data.series;
    for (std::size_t s = 0; s < series.size(); ++s) {
      SeriesChoiceRow row;
      row.name = series[s].name;
      if (s < chart.loaded.series.size()) row.color = chart.loaded.series[s].color;
      view.series_rows.push_back(std::move(row));
    }
  }
  view.series = state.series;

  const std::string first = span_category_name(chart, state.first_category);
  if (state.range_started) {
    view.span_caption = "From " + first;
    view.span_hint = "Now click the last " + singular;
  } else if (state.first_category == state.last_category) {
    view.span_caption = first;
    view.span_hint = "Click a second " + singular + " for a span";
  } else {
    view.span_caption = first + " to " + span_category_name(chart, state.last_category);
    view.span_hint = "Click two " + plural + " to change";
  }

  view.preview = annotation_preview(state, chart, items, preview);
  return view;
}

void annotate_menu_model(const AnnotationMenuState& state, ChartToolbarWindow& window) {
  if (!state.chart) return;
  const AnnotateMenuView view = annotate_menu_view(state);
  window.set_value_tools(view.value_tools);
  std::vector<ToolbarMenuEntry> choices;
  for (const AnnotationChoiceRow& row : view.rows)
    choices.push_back(choice_entry(row));
  window.set_annotate_choices(std::move(choices));
  std::vector<OnChartItem> on_chart;
  for (const ChartAnnotationRow& row : view.chart_rows)
    on_chart.push_back({QString::fromStdString(row.icon), QString::fromStdString(row.label),
                        QString::fromStdString(row.value)});
  window.set_annotations_on_chart(std::move(on_chart));
  std::vector<MeasureChoice> measures;
  for (const SeriesChoiceRow& row : view.series_rows)
    measures.push_back({annotate_qcolor(row.color), QString::fromStdString(row.name)});
  window.set_measure_choices(std::move(measures));
  window.set_measure_index(static_cast<int>(view.series));
  window.set_annotate_title(QString::fromStdString(view.span_caption));
  window.set_annotate_hint(QString::fromStdString(view.span_hint));
  write_preview(window, view.preview);
}

void draw_annotation_preview(const AnnotationMenuState& state, ChartToolbarWindow& window,
                             const ToolbarChart& facts, const std::vector<AnnotationItem>& items,
                             const std::optional<Annotation>& preview) {
  write_preview(window, annotation_preview(state, facts, items, preview));
}

}  // namespace pane_ui
