// The kind table and the answers every family gives from it.
#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include "chart/family.h"
#include "kinds/families.h"

namespace chart {

namespace {

using F = FamilyKind;
using K = ChartKind;
using G = Grouping;

// Answers questions about a chart kind from its row in one constant table. family_of picks the row
// and wraps it in a PlotFamily, whose methods switch on the row's family, grouping or flags and
// pass the larger jobs, such as plots, XML and icons, to kinds_detail. The rows must stand in the
// order of ChartKind's values, because family_of uses the value as an index; kind_by_id searches
// by id instead. Nothing here changes at run time, so the answers depend only on the kind and the
// arguments.
constexpr std::array<KindInfo, chart_kind_count> kinds{{
    {"clustered", "Clustered column", 51, K::clustered, F::column_bar, K::clustered, G::clustered,
     false, false, false},
    {"stacked", "Stacked column", 52, K::stacked, F::column_bar, K::stacked, G::stacked, false,
     false, false},
    {"stacked100", "100% column", 53, K::stacked100, F::column_bar, K::stacked100,
     G::percent_stacked, false, false, false},
    {"bar_clustered", "Clustered bar", 57, K::bar_clustered, F::column_bar, K::clustered,
     G::clustered, true, false, false},
    {"bar_stacked", "Stacked bar", 58, K::bar_stacked, F::column_bar, K::stacked, G::stacked, true,
     false, false},
    {"bar_stacked100", "100% bar", 59, K::bar_stacked100, F::column_bar, K::stacked100,
     G::percent_stacked, true, false, false},
    {"line", "Line", 4, K::line, F::line, K::line, G::clustered, false, false, false},
    {"waterfall", "Waterfall", 52, K::waterfall, F::waterfall, K::waterfall, G::clustered, false,
     false, false},
    {"area", "Stacked area", 76, K::area, F::area, K::area, G::clustered, false, false, false},
    {"area100", "100% area", 77, K::area100, F::area, K::area100, G::clustered, false, true, false},
    {"pie", "Pie", 5, K::pie, F::pie, K::pie, G::clustered, false, false, false},
    {"doughnut", "Doughnut", -4120, K::doughnut, F::pie, K::doughnut, G::clustered, false, false,
     true},
    {"scatter", "Scatter", -4169, K::scatter, F::scatter, K::scatter, G::clustered, false, false,
     false},
    {"bubble", "Bubble", 15, K::bubble, F::scatter, K::bubble, G::clustered, false, false, false},
}};

// The ids each family refuses; every other id is supported.
constexpr std::array<std::string_view, 2> line_refused{"gap", "totals"};
// The array's length is written out, so it has to follow each change to the list: too many ids
// don't compile, and too few leave blank entries at the end.
constexpr std::array<std::string_view, 7> waterfall_refused{
    "kind", "swap", "value_axis", "category_order", "legend", "order_earlier", "order_later"};
constexpr std::array<std::string_view, 9> area_refused{
    "gap",        "totals",      "add_break",   "remove_break",     "date_axis",
    "date_every", "date_format", "conditional", "conditional_color"};
// Besides what has to do with axes, time and breaks, this covers gridlines, ticks, axis titles and
// series selection, which scatter keeps.
constexpr std::array<std::string_view, 26> pie_refused{"add_break",
                                                       "add_gap",
                                                       "annotate",
                                                       "axis_right",
                                                       "axis_title",
                                                       "conditional",
                                                       "conditional_color",
                                                       "connector_color",
                                                       "connectors",
                                                       "date_axis",
                                                       "date_every",
                                                       "date_format",
                                                       "gap",
                                                       "gridlines",
                                                       "hundred",
                                                       "names_upright",
                                                       "order_earlier",
                                                       "order_later",
                                                       "remove_break",
                                                       "remove_gap",
                                                       "second_axis",
                                                       "select_series",
                                                       "swap",
                                                       "ticks",
                                                       "totals",
                                                       "value_axis"};
// Shares many ids with the pie list but also refuses some that pies accept, such as pull_out,
// centre_title and category_order, so the two can't be merged.
constexpr std::array<std::string_view, 28> scatter_refused{"add_break",       "add_gap",
                                                           "annotate",        "axis_right",
                                                           "category_order",  "centre_title",
                                                           "conditional",     "conditional_color",
                                                           "connector_color", "connectors",
                                                           "date_axis",       "date_every",
                                                           "date_format",     "gap",
                                                           "hundred",         "keep_plot_width",
                                                           "label_box",       "label_box_color",
                                                           "names_upright",   "order_earlier",
                                                           "order_later",     "pull_out",
                                                           "remove_break",    "remove_gap",
                                                           "second_axis",     "swap",
                                                           "totals",          "value_axis"};

// A template because each list has its own length. The match is exact, so an id in another
// spelling or case counts as not listed.
template <std::size_t N>
bool listed(const std::array<std::string_view, N>& ids, std::string_view id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

}  // namespace

// True for stacked columns and bars, lines and areas; clustered, waterfall, pie, doughnut, scatter
// and bubble kinds take the default. A new kind gets false too, without a compiler warning, until
// it is added here.
bool names_beside_kind(ChartKind kind) {
  switch (kind) {
    case ChartKind::stacked:
    case ChartKind::stacked100:
    case ChartKind::bar_stacked:
    case ChartKind::bar_stacked100:
    case ChartKind::line:
    case ChartKind::area:
    case ChartKind::area100:
      return true;
    default:
      return false;
  }
}

// column_plot_xml writes these words straight into the grouping element, so they must keep the
// chart format's spelling, such as percentStacked in camel case.
std::string_view grouping_name(Grouping grouping) {
  switch (grouping) {
    case Grouping::clustered:
      return "clustered";
    case Grouping::stacked:
      return "stacked";
    case Grouping::percent_stacked:
      return "percentStacked";
  }
  // Reached only by a value outside the enumeration.
  return "clustered";
}

// Never fails: a value beyond the table falls back to the first row, clustered column. A negative
// value turns into a very large index in the cast and ends there as well.
PlotFamily family_of(ChartKind kind) {
  auto index = static_cast<std::size_t>(kind);
  return PlotFamily(kinds[index < kinds.size() ? index : 0]);
}

// Unlike family_of, this has no fallback: an unknown id gives an empty result, so the caller can
// tell it from a real clustered chart.
std::optional<ChartKind> kind_by_id(std::string_view id) {
  for (const auto& info : kinds) {
    if (info.id == id) return info.kind;
  }
  return std::nullopt;
}

std::string no_chart_text(std::string_view id) {
  return "there is no chart " + std::string(id);
}

// Horizontal is a matter of the bar kinds alone; the family test keeps the answer false for the
// others whatever their row says.
bool PlotFamily::horizontal() const {
  return info_->family == F::column_bar && info_->horizontal;
}

// For columns the grouping decides, but waterfall and area are stacked by nature. Their rows say
// clustered, so reading the grouping directly would give the wrong answer for them.
bool PlotFamily::stacked() const {
  switch (info_->family) {
    case F::column_bar:
      return info_->grouping != G::clustered;
    case F::waterfall:
    case F::area:
      return true;
    default:
      return false;
  }
}

// The fact is kept in two places: columns and bars have it in the grouping, areas in the percent
// flag. The flag is false even in the 100% column row, so callers should ask here instead of
// reading the row.
bool PlotFamily::percent() const {
  switch (info_->family) {
    case F::column_bar:
      return info_->grouping == G::percent_stacked;
    case F::area:
      return info_->percent;
    default:
      return false;
  }
}

// The column kind with the same grouping for a bar kind, for example stacked for bar_stacked;
// other kinds give themselves.
ChartKind PlotFamily::upright_kind() const {
  return info_->upright;
}

// A waterfall counts as bars like a column chart. The switch has no default, so the compiler can
// warn when a family is added without a case.
PlotShape PlotFamily::shape() const {
  switch (info_->family) {
    case F::column_bar:
    case F::waterfall:
      return PlotShape::bars;
    case F::line:
      return PlotShape::lines;
    case F::area:
      return PlotShape::areas;
    case F::pie:
      return PlotShape::slices;
    case F::scatter:
      return PlotShape::points;
  }
  return PlotShape::bars;
}

// Works both ways: stacked gives stacked100 and stacked100 gives stacked, so applying it twice
// returns to the start. Direction is kept, as bars pair with bars. Clustered kinds and lines have
// no twin.
std::optional<ChartKind> PlotFamily::percent_twin() const {
  switch (info_->kind) {
    case K::stacked:
      return K::stacked100;
    case K::stacked100:
      return K::stacked;
    case K::bar_stacked:
      return K::bar_stacked100;
    case K::bar_stacked100:
      return K::bar_stacked;
    case K::area:
      return K::area100;
    case K::area100:
      return K::area;
    default:
      return std::nullopt;
  }
}

// False only for the waterfall, which is also the only family with helper series.
bool PlotFamily::plain_series() const {
  return info_->family != F::waterfall;
}

// Clustered kinds get the wider 80, stacked ones and the waterfall 50; families without bars have
// no gap at all, which is different from a gap of 0. column_plot_xml falls back to 80 for any
// grouping, so the 50 has to reach it through the plot's gap.
std::optional<std::int32_t> PlotFamily::default_gap() const {
  if (info_->family == F::column_bar) return info_->grouping == G::clustered ? 80 : 50;
  if (info_->family == F::waterfall) return 50;
  return std::nullopt;
}

std::uint32_t PlotFamily::helper_series() const {
  return info_->family == F::waterfall ? 2 : 0;
}

// The three families that draw along a category axis with bars or a line. The pie and scatter
// lists refuse the annotate id to match.
bool PlotFamily::takes_annotations() const {
  return info_->family == F::column_bar || info_->family == F::line ||
         info_->family == F::waterfall;
}

// Percent kinds answer false because their values are shares of a fixed hundred, and pies because
// they have no value axis. So stacked gives true, stacked100 and area100 false.
bool PlotFamily::free_value_scale() const {
  switch (info_->family) {
    case F::column_bar:
      return info_->grouping != G::percent_stacked;
    case F::line:
    case F::waterfall:
    case F::scatter:
      return true;
    case F::area:
      return !info_->percent;
    case F::pie:
      return false;
  }
  return true;
}

// Coarser than the family: a waterfall falls into the same group as columns and bars, while the
// other families each have a group of their own.
std::uint8_t PlotFamily::family_group() const {
  switch (info_->family) {
    case F::column_bar:
    case F::waterfall:
      return group_bars;
    case F::line:
      return group_line;
    case F::area:
      return group_area;
    case F::pie:
      return group_pie;
    case F::scatter:
      return group_scatter;
  }
  return group_bars;
}

// Works by exclusion: columns and bars accept each id, and the other families accept what their
// list doesn't name. An unknown or misspelt id therefore counts as supported, and a new id is open
// to all families until it is listed.
bool PlotFamily::supports(std::string_view id) const {
  switch (info_->family) {
    case F::column_bar:
      return true;
    case F::line:
      return !listed(line_refused, id);
    case F::waterfall:
      return !listed(waterfall_refused, id);
    case F::area:
      return !listed(area_refused, id);
    case F::pie:
      return !listed(pie_refused, id);
    case F::scatter:
      return !listed(scatter_refused, id);
  }
  return true;
}

// Families with several kinds are told which one, so that the sheet comes back marked with it;
// line and waterfall have just one.
ChartData PlotFamily::sample_sheet() const {
  switch (info_->family) {
    case F::column_bar:
      return kinds_detail::column_sample(info_->kind);
    case F::line:
      return kinds_detail::line_sample();
    case F::area:
      return kinds_detail::area_sample(info_->kind);
    case F::pie:
      return kinds_detail::pie_sample(info_->kind);
    case F::scatter:
      return kinds_detail::scatter_sample(info_->kind);
    case F::waterfall:
      return kinds_detail::waterfall_sample();
  }
  // For a family outside the switch: an empty sheet that still carries its kind.
  ChartData data;
  data.kind = info_->kind;
  return data;
}

// The shared builders get this object so that they can tell their two families apart.
ChartPlot PlotFamily::plot(const ChartData& data, const ThemePalette& theme, const Style& style,
                           float font_size) const {
  switch (info_->family) {
    case F::column_bar:
    case F::line:
      return kinds_detail::column_line_plot(*this, data, theme, style, font_size);
    case F::area:
    case F::scatter:
      return kinds_detail::area_scatter_plot(*this, data, theme, style, font_size);
    case F::pie:
      return kinds_detail::pie_plot(*this, data, theme, style, font_size);
    case F::waterfall:
      return kinds_detail::waterfall_plot(data, theme, style, font_size);
  }
  // An empty plot, given only for a family value outside the enumeration.
  return {};
}

std::string PlotFamily::plot_xml(const ChartData& data, const ChartPlot& plot,
                                 const PlotParts& parts) const {
  switch (info_->family) {
    case F::column_bar:
      return kinds_detail::column_plot_xml(*info_, plot, parts);
    case F::line:
      return kinds_detail::line_plot_xml(parts);
    case F::area:
      return kinds_detail::area_plot_xml(*info_, parts);
    case F::pie:
      return kinds_detail::pie_plot_xml(plot, parts);
    case F::waterfall:
      return kinds_detail::waterfall_plot_xml(data, plot, parts);
    // Scatter and bubble end here with an empty string, so a caller can't take this text as the
    // plot element for them.
    default:
      return {};
  }
}

// The row goes along where a family's icon varies by kind, as with clustered and stacked columns.
// Line needs none, and the waterfall always asks for its rising form.
std::string PlotFamily::icon() const {
  switch (info_->family) {
    case F::column_bar:
      return kinds_detail::column_icon(*info_);
    case F::line:
      return kinds_detail::line_icon();
    case F::area:
      return kinds_detail::area_icon(*info_);
    case F::scatter:
      return kinds_detail::scatter_icon(*info_);
    case F::pie:
      return kinds_detail::pie_icon(*info_);
    case F::waterfall:
      return kinds_detail::waterfall_icon(true);
    default:
      return {};
  }
}

// Only lines and scatter points use the tolerance, since a thin line or small dot is hard to hit
// exactly; the other tests ignore it.
std::optional<PointHit> PlotFamily::point_at(const ChartPlot& plot, const ChartData& data, double x,
                                             double y, double tolerance) const {
  switch (info_->family) {
    case F::line:
      return kinds_detail::line_point_at(plot, data, x, y, tolerance);
    case F::area:
      return kinds_detail::area_point_at(plot, data, x, y);
    case F::scatter:
      return kinds_detail::scatter_point_at(plot, tolerance, x, y);
    case F::pie:
      return kinds_detail::pie_point_at(plot, data, x, y);
    // Columns, bars and waterfalls share the bar test.
    default:
      return kinds_detail::bar_point_at(plot, data, x, y);
  }
}

}  // namespace chart
