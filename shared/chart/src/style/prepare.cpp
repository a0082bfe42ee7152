// The commands that change a chart's kind or rearrange its data, prepared before the model-side
// half of a command runs: `Kind`, `CategoryOrder`, `Swap`, `Order`, `Hole` and `MoveToOther`.
#include <algorithm>
#include <cmath>
#include <numeric>
#include <utility>

#include "chart/apply.h"
#include "chart/family.h"
#include "chart/interpreter.h"
#include "chart/layout.h"
#include "chart/numbers.h"
#include "chart/sheet.h"
#include "chart/values.h"
#include "chart/worksheet.h"

namespace chart {
namespace {

std::uint8_t upright_of(ChartKind kind) {
  return family_of(kind).value_layout();
}

// Only value layouts 1 and 2 count as stacked; the "Other" series and MoveToOther depend on this
// test.
bool stacked_layout(ChartKind kind) {
  const std::uint8_t upright = upright_of(kind);
  return upright == 1 || upright == 2;
}

// The boundary of the chart's "Other" series, when it has one.
std::optional<std::uint64_t> other_boundary(const ChartData& data, const Style& style) {
  // The boundary must leave at least one series on each side: with five series, 1 to 4 are valid,
  // while 0 and 5 count as having no "Other" at all.
  if (style.other && stacked_layout(data.kind) && *style.other > 0 &&
      *style.other < data.series.size())
    return style.other;
  return std::nullopt;
}

// The series position of a series-based element, when it is one.
std::uint64_t* element_series(Element& element) {
  // Returns a pointer into the element itself, so callers can rewrite the position in place; null
  // means the element belongs to no series, which prepare_swap uses as a plain test.
  if (auto* s = std::get_if<Element::Series>(&element.kind)) return &s->series;
  if (auto* p = std::get_if<Element::Point>(&element.kind)) return &p->series;
  if (auto* l = std::get_if<Element::Labels>(&element.kind)) return &l->series;
  return nullptr;
}

// Every series position the style names (formats, label texts, secondary axis, annotations that
// name series by themselves) mapped through `to`.
template <class Map>
void remap_series(Style& style, Map to, bool annotations) {
  // `to` takes an old position and gives the new one, and is applied once to each stored position.
  // Running this twice for one change would move everything twice.
  for (auto& [element, format] : style.formats)
    if (std::uint64_t* s = element_series(element)) *s = to(*s);
  for (TypedText& typed : style.typed)
    if (auto* label = std::get_if<TextAt::Label>(&typed.at.kind)) label->series = to(label->series);
  for (std::uint64_t& s : style.axes.second)
    s = to(s);
  // Mapping can break the ascending order: [0, 1] sent to 2 and 0 becomes [2, 0], so the list is
  // sorted again.
  std::sort(style.axes.second.begin(), style.axes.second.end());
  if (!annotations) return;
  for (Annotation& annotation : style.annotations) {
    // Only the kinds holding a series position are listed; their category positions are handled by
    // remap_category_positions.
    if (auto* d = std::get_if<Annotation::LevelDifference>(&annotation.kind)) {
      d->from_series = to(d->from_series);
      d->to_series = to(d->to_series);
    } else if (auto* c = std::get_if<Annotation::SeriesConnector>(&annotation.kind)) {
      c->series = to(c->series);
    } else if (auto* k = std::get_if<Annotation::Connector>(&annotation.kind)) {
      k->from_series = to(k->from_series);
      k->to_series = to(k->to_series);
    } else if (auto* g = std::get_if<Annotation::Cagr>(&annotation.kind)) {
      g->series = to(g->series);
    }
  }
}

// Category positions of the style follow their categories: `from_new[i]` is the old display
// position shown at new position i.
void remap_category_positions(Style& style, const std::vector<std::uint64_t>& from_new) {
  // Inverts `from_new`, since the style needs the way from old to new: [2, 0, 1] becomes [1, 2,
  // 0]. Starting from the identity lets an old position that `from_new` never names keep its
  // place.
  std::vector<std::uint64_t> to_new(from_new.size());
  std::iota(to_new.begin(), to_new.end(), 0);
  for (std::size_t i = 0; i < from_new.size(); ++i)
    if (from_new[i] < to_new.size()) to_new[from_new[i]] = i;
  // A position beyond the categories passes through unchanged instead of reading outside the
  // table.
  auto to = [&](std::uint64_t old) { return old < to_new.size() ? to_new[old] : old; };
  for (auto& [element, format] : style.formats)
    if (auto* point = std::get_if<Element::Point>(&element.kind))
      point->category = to(point->category);
  for (TypedText& typed : style.typed)
    if (auto* label = std::get_if<TextAt::Label>(&typed.at.kind))
      label->category = to(label->category);
  for (MovedLabel& moved : style.moved)
    moved.category = to(moved.category);
  for (std::uint64_t& out : style.pie.out)
    out = to(out);
  for (Annotation& annotation : style.annotations) {
    std::visit(
        [&](auto& a) {
          using A = std::decay_t<decltype(a)>;
          // The branch is chosen by which fields a kind has: two category ends, or the single `at`
          // of a level. Other kinds are left alone, so a new kind that holds category positions
          // has to be added here.
          if constexpr (std::is_same_v<A, Annotation::Cagr> ||
                        std::is_same_v<A, Annotation::Difference> ||
                        std::is_same_v<A, Annotation::LevelDifference> ||
                        std::is_same_v<A, Annotation::Connector> ||
                        std::is_same_v<A, Annotation::SeriesCagr>) {
            a.from = to(a.from);
            a.to = to(a.to);
          } else if constexpr (std::is_same_v<A, Annotation::Level>) {
            a.at = to(a.at);
          }
        },
        annotation.kind);
  }
}

// The sheet-order data put in display order `rows`.
ChartData data_in_rows(const ChartData& sheet, const std::vector<std::uint64_t>& rows) {
  // Starts from a full copy, so kind and series names carry over, and reads only from `sheet`, so
  // a row already overwritten in `out` is never used as a source. The entries of `rows` must be
  // valid category indexes.
  ChartData out = clone_chart_data(sheet);
  for (std::size_t i = 0; i < rows.size() && i < sheet.categories.size(); ++i) {
    const std::size_t from = static_cast<std::size_t>(rows[i]);
    out.categories[i] = sheet.categories[from];
    // A series may hold fewer values than there are categories, and it is lengthened only when a
    // value has to land further out. With one value and rows [2, 1, 0], position 1 is skipped,
    // then position 2 grows the series to three and receives the old first value.
    for (std::size_t s = 0; s < sheet.series.size(); ++s)
      if (i < out.series[s].values.size() || from < sheet.series[s].values.size()) {
        out.series[s].values.resize(std::max(out.series[s].values.size(), i + 1));
        out.series[s].values[i] = value_at(sheet.series[s].values, from);
      }
  }
  return out;
}

void prepare_kind(ChartData& data, Style& style, ChartKind to) {
  // A waterfall can be neither the source nor the target, and choosing the current kind must not
  // reset the style below.
  if (data.kind == ChartKind::waterfall || to == ChartKind::waterfall || to == data.kind) return;
  const std::uint8_t g = family_of(data.kind).family_group();
  const std::uint8_t h = family_of(to).family_group();
  // A change is allowed within the pie group, within the scatter group, or among the kinds in
  // neither. Line to scatter, for instance, is refused because their data is built differently.
  const bool same_shape =
      (g == group_pie && h == group_pie) ||
      (g != group_pie && h != group_pie && (g == group_scatter) == (h == group_scatter));
  if (!same_shape) return;
  // The points are rebuilt while `data` still has its old content, and the result replaces it
  // whole.
  if (h == group_scatter) data = convert_scatter_data(data, to);
  data.kind = to;
  // The axis settings, gap and moved labels do not carry over to the new kind; colors, formats and
  // annotations do.
  style.axis.reset();
  style.gap.reset();
  style.moved.clear();
  // Only a line chart keeps its secondary axis, so both the series list and the scale go together.
  if (to != ChartKind::line) {
    style.axes.second.clear();
    style.axes.second_scale.reset();
  }
  const std::uint8_t upright = upright_of(to);
  // The cut survives for value layouts 0, 1 and 6, the "Other" boundary for 1 and 2. Layout 1
  // therefore keeps both, and layout 2 loses the cut but keeps the boundary.
  if (upright != 0 && upright != 1 && upright != 6) style.axes.cut.reset();
  if (upright != 1 && upright != 2) style.other.reset();
}

void prepare_category_order(ChartData& data, Style& style, CategorySort order) {
  if (data.kind == ChartKind::waterfall || family_of(data.kind).family_group() == group_scatter)
    return;
  if (detect_date_axis(data, false)) return;
  if (order == style.axes.order) return;
  const std::size_t count = data.categories.size();
  // Sorting starts from the sheet's order and not from the order on display, so the new `rows`
  // name sheet rows however the chart was sorted before.
  const ChartData sheet = data_in_sheet_order(data, style.axes.rows);
  std::vector<std::uint64_t> rows = category_sort_order(order, sheet);
  // Stored rows that are no valid order for this number of categories are replaced by an empty
  // list, which order_permutation reads as the sheet's order.
  const std::vector<std::uint64_t> current =
      is_category_order(style.axes.rows, count) ? style.axes.rows : std::vector<std::uint64_t>{};
  // This needs the old rows, so it must come before `style.axes.rows` is replaced below.
  remap_category_positions(style, order_permutation(current, rows, count));
  data = data_in_rows(sheet, rows);
  style.axes.order = order;
  // Back in the sheet's order the chart draws from its table again: no order of its own, so no
  // helper block drawing it (and the one written for the last order goes from the workbook).
  if (order == CategorySort::sheet)
    style.axes.rows.clear();
  else
    style.axes.rows = std::move(rows);
}

void prepare_swap(ChartData& data, Style& style) {
  // A pie or doughnut draws one series: swapped, all values but the first would be lost (its
  // toolbar offers no swap either).
  if (data.kind == ChartKind::waterfall || data.kind == ChartKind::pie ||
      data.kind == ChartKind::doughnut)
    return;
  std::vector<ChartSeries> series;
  // Each category becomes a series with one value per old series: two series over three categories
  // turn into three series over two categories. Going through value_at keeps the values aligned
  // when an old series is short.
  for (std::size_t k = 0; k < data.categories.size(); ++k) {
    ChartSeries one{data.categories[k], {}};
    for (const ChartSeries& old : data.series)
      one.values.push_back(value_at(old.values, k));
    series.push_back(std::move(one));
  }
  // The old series names are collected before `data.series` is overwritten.
  std::vector<std::string> categories;
  for (const ChartSeries& old : data.series)
    categories.push_back(old.name);
  data.categories = std::move(categories);
  data.series = std::move(series);
  data.totals.clear();
  data.scatter.reset();
  // Positions stored in the style now point at something else, as series and categories have
  // changed places, so these settings are dropped and not remapped.
  style.axes.order = CategorySort::sheet;
  style.axes.rows.clear();
  style.axes.gaps.clear();
  style.colors.clear();
  // Formats of elements without a series position stay.
  std::erase_if(style.formats, [](auto& entry) { return element_series(entry.first) != nullptr; });
  style.annotations.clear();
  style.moved.clear();
  style.typed.clear();
  style.axes.second.clear();
  style.axes.second_scale.reset();
  style.other.reset();
  // Computed from the swapped series, so it must follow their assignment; decimals the user chose
  // are kept.
  if (!style.decimals_chosen) style.decimals = auto_decimals(data.series, style.magnitude);
}

void prepare_order(ChartData& data, Style& style, std::uint64_t s, bool later) {
  if (data.kind == ChartKind::waterfall) return;
  // Without this check, `s - 1` would wrap around for the first series.
  if (!later && s == 0) return;
  const std::uint64_t t = later ? s + 1 : s - 1;
  const std::uint64_t count = data.series.size();
  if (s >= count || t >= count) return;
  // Series inside "Other" cannot be reordered, nor can one cross the boundary. With a boundary of
  // 3, moving series 2 later would reach 3 and is refused.
  if (const auto boundary = other_boundary(data, style);
      boundary && (s >= *boundary || t >= *boundary))
    return;
  std::swap(data.series[s], data.series[t]);
  // Both positions must exist before the swap; a series without a color of its own passes on an
  // empty entry.
  if (style.colors.size() < count) style.colors.resize(count);
  std::swap(style.colors[s], style.colors[t]);
  // Exchanges the two positions and leaves the rest as they are, so stored references follow their
  // series.
  auto to = [&](std::uint64_t p) { return p == s ? t : p == t ? s : p; };
  for (auto& [element, format] : style.formats)
    if (std::uint64_t* p = element_series(element)) *p = to(*p);
  for (std::uint64_t& p : style.axes.second)
    p = to(p);
  std::sort(style.axes.second.begin(), style.axes.second.end());
  style.moved.clear();
  for (TypedText& typed : style.typed)
    if (auto* label = std::get_if<TextAt::Label>(&typed.at.kind)) label->series = to(label->series);
}

// Uses the same threshold as the model-side half: 10 gives a doughnut, 9 a pie. Charts outside the
// pie group are ignored.
void prepare_hole(ChartData& data, std::uint8_t percent) {
  if (family_of(data.kind).family_group() != group_pie) return;
  data.kind = percent > 9 ? ChartKind::doughnut : ChartKind::pie;
}

void prepare_move_to_other(ChartData& data, Style& style, const std::vector<std::uint64_t>& list) {
  if (!stacked_layout(data.kind)) return;
  const std::uint64_t count = data.series.size();
  const std::optional<std::uint64_t> boundary = other_boundary(data, style);
  // Series from `last` on are in "Other" already, so listing them has no effect.
  const std::uint64_t last = boundary.value_or(count);
  std::vector<std::uint64_t> moved;
  std::vector<std::uint64_t> kept;
  // Walking the positions instead of `list` keeps both groups in chart order and makes duplicate
  // or out-of-range entries harmless.
  for (std::uint64_t p = 0; p < last; ++p)
    (std::find(list.begin(), list.end(), p) != list.end() ? moved : kept).push_back(p);
  // At least one series has to move and at least one has to stay outside "Other".
  if (moved.empty() || kept.empty()) return;
  // The new order is the kept series, then those already in "Other", then the newly moved ones.
  // With six series, boundary 4 and list {1}, it is [0, 2, 3, 4, 5, 1] and the new boundary is 3.
  std::vector<std::uint64_t> order = kept;
  for (std::uint64_t p = last; p < count; ++p)
    order.push_back(p);
  order.insert(order.end(), moved.begin(), moved.end());

  std::vector<ChartSeries> series;
  std::vector<std::optional<Paint>> colors;
  std::vector<std::uint64_t> new_position(count);
  for (std::size_t i = 0; i < order.size(); ++i) {
    // `order` names each position exactly once, so no series is moved from twice.
    series.push_back(std::move(data.series[order[i]]));
    colors.push_back(order[i] < style.colors.size() ? style.colors[order[i]] : std::nullopt);
    // The inverse of `order`, needed to remap stored positions; in the same example old position 1
    // maps to 5.
    new_position[order[i]] = i;
  }
  data.series = std::move(series);
  // Trailing empty entries are trimmed, as a missing color and an empty one are read alike above.
  while (!colors.empty() && !colors.back())
    colors.pop_back();
  style.colors = std::move(colors);
  // Here annotations follow their series too. Positions past the last series are kept as they are.
  remap_series(
      style, [&](std::uint64_t p) { return p < count ? new_position[p] : p; }, true);
  style.moved.clear();
  const std::uint64_t k = kept.size();
  // Runs after the remapping, so both settings are given with the new boundary `k`; they differ
  // only when the chart had no "Other" before.
  reindex_for_other(style, OtherSetting{boundary.has_value(), k}, OtherSetting{true, k}, k);
  style.other = k;
  style.axes.cut.reset();
}

}  // namespace

// For each new display position, finds the old display position of the same sheet row. Old rows
// [2, 0, 1] and new rows [0, 1, 2] give [1, 2, 0], the form remap_category_positions expects.
std::vector<std::uint64_t> order_permutation(const std::vector<std::uint64_t>& old_rows,
                                             const std::vector<std::uint64_t>& new_rows,
                                             std::size_t count) {
  std::vector<std::uint64_t> out(count);
  for (std::size_t i = 0; i < count; ++i) {
    // Rows missing from either list stand for themselves, so an empty list means the sheet's
    // order.
    const std::uint64_t wanted = i < new_rows.size() ? new_rows[i] : i;
    // Fallback when the old rows do not contain the wanted one.
    out[i] = i;
    for (std::size_t a = 0; a < count; ++a) {
      const std::uint64_t old = a < old_rows.size() ? old_rows[a] : a;
      if (old == wanted) {
        out[i] = a;
        break;
      }
    }
  }
  return out;
}

bool category_order_offered(const ChartTarget& target, const LoadedChart& chart) {
  // The order is offered on the whole chart, on a category or on the category axis, but not on a
  // value axis.
  const bool on_categories =
      std::holds_alternative<ChartTarget::Chart>(target.target) ||
      std::holds_alternative<ChartTarget::Category>(target.target) ||
      (std::holds_alternative<ChartTarget::Axis>(target.target) &&
       std::get<ChartTarget::Axis>(target.target).axis == AxisKind::category);
  if (!on_categories || !chart.has_tag) return false;
  if (chart.kind == ChartKind::waterfall || family_of(chart.kind).family_group() == group_scatter)
    return false;
  return !detect_date_axis(chart.data, chart.style.axes.date.off);
}

// Entry i of the result is the row of `data` to show at position i, so `data` has to be in the
// sheet's order for the rows to name sheet rows.
std::vector<std::uint64_t> category_sort_order(CategorySort order, const ChartData& data) {
  const std::size_t count = data.categories.size();
  std::vector<std::uint64_t> rows(count);
  std::iota(rows.begin(), rows.end(), 0);
  switch (order) {
    case CategorySort::sheet:
      break;
    case CategorySort::reverse:
      std::reverse(rows.begin(), rows.end());
      break;
    case CategorySort::largest:
    case CategorySort::smallest: {
      const std::vector<double> sums = category_sums(data, 0, count);
      // A row without a sum counts as zero.
      auto sum = [&](std::uint64_t row) { return row < sums.size() ? sums[row] : 0.0; };
      // The sort is stable, so equal sums keep the sheet's order: sums 5, 9, 5 give [1, 0, 2] for
      // largest and [0, 2, 1] for smallest.
      if (order == CategorySort::largest)
        std::stable_sort(rows.begin(), rows.end(), [&](auto a, auto b) { return sum(a) > sum(b); });
      else
        std::stable_sort(rows.begin(), rows.end(), [&](auto a, auto b) { return sum(a) < sum(b); });
      break;
    }
  }
  return rows;
}

ChartData convert_scatter_data(const ChartData& data, ChartKind kind) {
  std::vector<ScatterPoint> points = scatter_points(data);
  // A bubble needs a size, so points without one get 1.0 and existing sizes stay. For other kinds
  // scatter_data_from_points leaves sizes out.
  if (kind == ChartKind::bubble)
    for (ScatterPoint& point : points)
      if (!point.size) point.size = 1.0;
  // The names stay in series order because a point's group is an index into them.
  std::vector<std::string> names;
  for (const ChartSeries& series : data.series)
    names.push_back(series.name);
  return scatter_data_from_points(kind, points, names);
}

// Commands without a branch here leave data and style untouched. The command is only read, so the
// same one can be handed on to the model-side half, where `Hole` also has its percentage stored.
void prepare_command(ChartData& data, Style& style, const ChartCommand& command) {
  std::visit(
      [&](const auto& c) {
        using C = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<C, ChartCommand::Kind>) {
          prepare_kind(data, style, c.kind);
        } else if constexpr (std::is_same_v<C, ChartCommand::CategoryOrder>) {
          prepare_category_order(data, style, c.order);
        } else if constexpr (std::is_same_v<C, ChartCommand::Swap>) {
          prepare_swap(data, style);
        } else if constexpr (std::is_same_v<C, ChartCommand::Order>) {
          prepare_order(data, style, c.series, c.later);
        } else if constexpr (std::is_same_v<C, ChartCommand::Hole>) {
          prepare_hole(data, c.percent);
        } else if constexpr (std::is_same_v<C, ChartCommand::MoveToOther>) {
          prepare_move_to_other(data, style, c.series);
        }
      },
      command.command);
}

}  // namespace chart
