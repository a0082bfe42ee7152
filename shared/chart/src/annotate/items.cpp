// Annotation items: which annotations a chart shows, in what order, and each one's points, text
// and label in data coordinates.
//
// Growth rates and differences are stacked in lanes: each one laid out remembers its span and
// the heights of its line ends, and a later one whose span overlaps is lifted clear of it.
// Shorter spans are laid out first, so they sit nearest the data.
#include <algorithm>
#include <cmath>
#include <map>
#include <type_traits>

#include "chart/annotate.h"
#include "chart/family.h"
#include "chart/numbers.h"
#include "chart/values.h"

namespace chart {

namespace {

// Gives null when the annotation holds another kind, so the result serves both as a test and as
// access to the fields.
template <class T>
const T* as(const Annotation& annotation) {
  return std::get_if<T>(&annotation.kind);
}

// The series an annotation is about, and its second one (the far end's).
std::pair<std::uint64_t, std::uint64_t> annotation_series(const Annotation& annotation) {
  // Kinds that name no series report 0 for both, which callers cannot tell apart from a real
  // reference to series 0.
  return std::visit(
      [](const auto& a) -> std::pair<std::uint64_t, std::uint64_t> {
        using T = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<T, Annotation::Cagr> ||
                      std::is_same_v<T, Annotation::Difference> ||
                      std::is_same_v<T, Annotation::Level> ||
                      std::is_same_v<T, Annotation::Value> ||
                      std::is_same_v<T, Annotation::Average> ||
                      std::is_same_v<T, Annotation::SeriesConnector>)
          return {a.series, a.series};
        else if constexpr (std::is_same_v<T, Annotation::LevelDifference> ||
                           std::is_same_v<T, Annotation::Connector>)
          return {a.from_series, a.to_series};
        else
          return {0, 0};
      },
      annotation.kind);
}

// These kinds share one rule for their series index in annotation_applies_to. SeriesConnector also
// has a single series but is checked in its own branch there.
bool one_of_series_kinds(const Annotation& a) {
  return as<Annotation::Cagr>(a) || as<Annotation::Difference>(a) || as<Annotation::Level>(a) ||
         as<Annotation::Value>(a) || as<Annotation::Average>(a);
}

bool drawn_by_family(ChartKind kind) {
  const FamilyKind family = family_of(kind).family();
  return family == FamilyKind::column_bar || family == FamilyKind::line ||
         family == FamilyKind::waterfall;
}

ItemLine arrows(bool start, bool end) {
  return {ItemLine::Arrows{start, end}};
}

// The head sits at the end whose value is being compared with the other: percent measures the far
// end against the start, percent_back the start against the far end. This must stay in step with
// difference_text.
ItemLine arrows_for(DifferenceMode mode) {
  switch (mode) {
    case DifferenceMode::percent:
      return arrows(false, true);
    case DifferenceMode::percent_back:
      return arrows(true, false);
    case DifferenceMode::absolute:
      return arrows(true, true);
  }
  // Reached when mode holds a value outside the enumerators, which the switch lets through.
  return arrows(true, true);
}

// The index refers to the item's own xs and ys, so it must change along with the points a fill
// method writes.
ItemLabel at_point(std::size_t index, std::uint8_t placement) {
  return {ItemLabel::AtPoint{index, placement}};
}

// Compound growth per category step: 100 to 121 over two steps gives the square root of 1.21 minus
// 1, or 10 percent. The negated comparisons reject zero, negative and NaN values alike, for which
// a growth rate has no meaning.
std::string growth_text(std::optional<double> start, std::optional<double> end, std::size_t a,
                        std::size_t b) {
  if (a == b || !start || !end || !(*start > 0) || !(*end > 0)) return "n/a";
  const double periods = static_cast<double>(b > a ? b - a : a - b);
  return percent_text(std::pow(*end / *start, 1 / periods) - 1, 1);
}

// The space one laid out annotation takes up: a straight line from y0 at category lower to y1 at
// category upper, with lower not above upper.
struct Lane {
  bool growth = false;
  std::uint64_t series = 0;
  std::size_t lower = 0;
  std::size_t upper = 0;
  double y0 = 0;
  double y1 = 0;

  // Interpolates along the line: from 10 at category 1 to 14 at category 3, category 2 gives 12.
  // Converting to double before subtracting avoids unsigned wraparound, and the early return
  // avoids dividing by zero.
  double height_at(std::size_t k) const {
    if (lower == upper) return y0;
    return y0 + (static_cast<double>(k) - static_cast<double>(lower)) * (y1 - y0) /
                    (static_cast<double>(upper) - static_cast<double>(lower));
  }
};

// The pointers refer to elements of the vector that was searched, so they must be used before
// another lane is added to it. While nothing overlaps, top and bottom are infinite, hence the
// any() checks in the callers.
struct Overlap {
  std::vector<const Lane*> lanes;
  double top = -INFINITY;
  double bottom = INFINITY;
  bool any() const { return !lanes.empty(); }
};

Overlap overlapping(const std::vector<Lane>& lanes, bool growth, std::uint64_t series,
                    std::size_t a, std::size_t b) {
  Overlap out;
  for (const auto& lane : lanes) {
    // Growth rates of the same series may meet at a category: 0 to 2 and 2 to 4 do not collide, so
    // they can form one chain. For other pairs a shared end category already counts as an overlap.
    const bool hit = lane.growth && growth && lane.series == series
                         ? lane.lower < b && a < lane.upper
                         : lane.lower <= b && a <= lane.upper;
    if (!hit) continue;
    out.lanes.push_back(&lane);
    // A lane is a straight line, so its extremes lie at its two ends.
    out.top = std::max({out.top, lane.y0, lane.y1});
    out.bottom = std::min({out.bottom, lane.y0, lane.y1});
  }
  return out;
}

// What every item of one chart shares.
class ItemBuilder {
 public:
  ItemBuilder(const ChartData& data, const Style& style, const std::vector<Annotation>& list)
      : data_(data),
        style_(style),
        list_(list),
        layout_(value_layout(data.kind)),
        categories_(data.categories.size()),
        series_count_(data.series.size()),
        geometry_(series_geometry(data, style, {})) {
    const std::vector<double>& positions = geometry_.positions;
    const bool dates = !date_positions(data, style.axes.date.off).empty();
    // On a date axis the last category may lie far beyond the category count, so the right end
    // follows its position instead.
    right_end_ = dates && !positions.empty() ? std::max(1.0, std::round(positions.back()))
                                             : static_cast<double>(categories_);
    // The values must be loaded before the maximum is taken, as the loop below sees just what is
    // in the cache. Series 0 is loaded regardless, because Totals reads it.
    values_for(0);
    for (const auto& annotation : list)
      values_for(annotation_series(annotation).first);
    // Starting at 0 and skipping NaN keeps the spacing unit from turning negative or undefined. If
    // no top is above zero, the unit and all spacing derived from it are 0.
    double highest = 0;
    for (const auto& [series, values] : values_)
      for (double top : values.tops)
        if (!std::isnan(top)) highest = std::max(highest, top);
    u_ = 0.07 * highest;
    const bool totals = std::ranges::any_of(
        list, [](const Annotation& a) { return as<Annotation::Totals>(a) != nullptr; });
    const bool labelled =
        (layout_ == ValueLayout::clustered || layout_ == ValueLayout::line) && style.labels;
    // Texts on the data need room, so annotations start higher when there are any. With a highest
    // top of 100 the unit is 7: the lift is 16.8 with texts and 11.2 without, the gap 14 and 4.2.
    lift_ = totals || labelled ? 2.4 * u_ : 1.6 * u_;
    gap_ = totals || labelled ? 2 * u_ : 0.6 * u_;

    const std::optional<double> gap = column_gap(style, data.kind);
    // Share of the category width taken by its columns. Families without a gap use 5/9, which is
    // what a gap of 80 would give.
    const double group = gap ? 1 / (1 + *gap / 100) : 5.0 / 9.0;
    const double shown = static_cast<double>(std::max<std::size_t>(series_count_, 1));
    column_width_ = group / shown;
    // Distance from the category centre to the centre of its first column. Two series with a gap
    // of 100 give a group of 0.5, columns of 0.25 and an offset of 0.125.
    column_offset_ = (shown - 1) * 0.5 * column_width_;
  }

  // Calls must follow the order of the list, since growth rates and differences add lanes that
  // later ones have to avoid. No value means the annotation found nothing to attach to.
  std::optional<AnnotationItem> make(const Annotation& annotation) {
    AnnotationItem item;
    item.annotation = annotation;
    // Overload resolution picks the fill method for the kind held; a kind without its own overload
    // ends in the template at the end, which declines it.
    const bool made = std::visit([&](const auto& a) { return fill(a, item); }, annotation.kind);
    if (!made) return std::nullopt;
    return item;
  }

 private:
  // Values are computed once per series. Elements of a std::map stay in place when others are
  // inserted, so callers may hold the returned reference across later calls.
  const AnnotationValues& values_for(std::uint64_t series) {
    auto it = values_.find(series);
    if (it == values_.end()) it = values_.emplace(series, annotation_values(data_, series)).first;
    return it->second;
  }

  double pos(std::size_t k) const {
    return k < geometry_.positions.size() ? geometry_.positions[k] : static_cast<double>(k) + 1;
  }

  // Columns of different series stand side by side in the clustered layout alone; elsewhere a
  // series shares the category's centre.
  double x_of(std::uint64_t series, std::size_t k) const {
    if (layout_ == ValueLayout::clustered && series_count_ >= 2)
      return pos(k) - column_offset_ + static_cast<double>(series) * column_width_;
    return pos(k);
  }

  // An index past the end reads as 0, so the layout code needs no bounds checks of its own.
  static double at(const std::vector<double>& list, std::size_t k) {
    return k < list.size() ? list[k] : 0.0;
  }

  // Level lines run half a category past the first and last centres: four evenly spaced categories
  // give 0.5 to 4.5.
  std::vector<double> level_xs() const { return {0.5, right_end_ + 0.5}; }

  bool fill(const Annotation::Totals&, AnnotationItem& item) {
    const AnnotationValues& v = values_for(0);
    const Signs signs = label_number_format(style_, SignsScope::all_series(series_count_));
    ItemLabel::PerCategory texts;
    for (std::size_t k = 0; k < categories_; ++k) {
      item.xs.push_back(x_of(0, k));
      // The text shows the total, but it is placed at the top of the data, which can differ from
      // the total when values are negative.
      item.ys.push_back(at(v.tops, k));
      texts.texts.push_back(format_value_label(style_, signs, at(v.totals, k)));
    }
    item.text = "Totals";
    item.label = {std::move(texts)};
    return true;
  }

  // Height at category k of the straight line joining the tops at p and q. The two must differ;
  // the callers' loops, which visit just the categories strictly between them, ensure that.
  double chord(const std::vector<double>& t, std::size_t p, std::size_t q, std::size_t k) const {
    return at(t, p) + (static_cast<double>(k) - static_cast<double>(p)) * (at(t, q) - at(t, p)) /
                          (static_cast<double>(q) - static_cast<double>(p));
  }

  // On a line chart, a growth line goes beneath its series when another series lies higher at
  // either end, where a line above would run into that one. An end with no value of its own does
  // not count.
  bool runs_below(const Annotation::Cagr& cagr, std::size_t a, std::size_t b) const {
    if (layout_ != ValueLayout::line) return false;
    const auto under_another = [&](std::size_t k) {
      const std::optional<double> own = series_value(data_, cagr.series, k);
      if (!own) return false;
      for (std::size_t s = 0; s < series_count_; ++s) {
        if (s == cagr.series) continue;
        const std::optional<double> other = series_value(data_, s, k);
        if (other && *other > *own) return true;
      }
      return false;
    };
    return under_another(a) || under_another(b);
  }

  // The spans of the growth rates of one series chained end to end with [a, b].
  std::vector<std::pair<std::size_t, std::size_t>> chain(std::uint64_t series, std::size_t a,
                                                         std::size_t b) const {
    std::vector<std::pair<std::size_t, std::size_t>> spans{{a, b}};
    std::vector<std::pair<std::size_t, std::size_t>> others;
    for (const auto& annotation : list_) {
      const auto* other = as<Annotation::Cagr>(annotation);
      if (!other || other->series != series) continue;
      const std::size_t lo = std::min(other->from, other->to);
      const std::size_t hi = std::max(other->from, other->to);
      // The list also holds the annotation being laid out, so its own span is skipped here, along
      // with any duplicates.
      if (lo == a && hi == b) continue;
      others.emplace_back(lo, hi);
    }
    // Passes repeat until none adds a span, because a late addition can connect one that was
    // rejected earlier. Starting from 0 to 2 with 4 to 6 and 2 to 4 listed, the first pass takes 2
    // to 4 and the second takes 4 to 6. Accepted spans are erased, so the loop ends.
    for (bool grew = true; grew;) {
      grew = false;
      for (auto it = others.begin(); it != others.end();) {
        const auto [lo, hi] = *it;
        const bool joins = std::ranges::any_of(spans, [&](const auto& span) {
          const bool shares_end = lo == span.second || hi == span.first;
          const bool overlaps = lo < span.second && span.first < hi;
          return shares_end && !overlaps;
        });
        if (!joins) {
          ++it;
          continue;
        }
        spans.emplace_back(lo, hi);
        it = others.erase(it);
        grew = true;
      }
    }
    return spans;
  }

  bool fill(const Annotation::Cagr& cagr, AnnotationItem& item) {
    // The ends are put in ascending order, so the arrow points to the later category however the
    // annotation was entered.
    const std::size_t a = std::min(cagr.from, cagr.to);
    const std::size_t b = std::max(cagr.from, cagr.to);
    const AnnotationValues& v = values_for(cagr.series);
    const std::vector<double>& t = v.tops;
    const double xa = x_of(cagr.series, a), xb = x_of(cagr.series, b);
    item.xs = {xa, (xa + xb) / 2, xb};
    item.text = growth_text(at(v.values, a), at(v.values, b), a, b);
    item.label = at_point(1, 1);
    item.line = arrows(false, true);

    if (runs_below(cagr, a, b)) {
      // The line is parallel to the one joining the two tops, and depth is how far it is moved
      // down. It has to clear the lowest dip of the data between the ends, then a margin.
      double depth = 0;
      for (std::size_t k = a + 1; k < b; ++k)
        depth = std::max(depth, chord(t, a, b, k) - at(t, k));
      depth += 1.6 * u_;
      const Overlap below = overlapping(below_, true, cagr.series, a, b);
      // Even the higher end of the new line must stay 2.6 units under the lowest point of the
      // lanes it overlaps.
      if (below.any())
        depth = std::max(depth, std::max(at(t, a), at(t, b)) - (below.bottom - 2.6 * u_));
      // The lower position is taken only if both ends stay at or above zero. Nothing is stored
      // before this test, so a failed attempt falls through to the placement above the data with
      // no lane left behind.
      if (std::min(at(t, a), at(t, b)) - depth >= 0) {
        item.ys = {at(t, a) - depth, (at(t, a) + at(t, b)) / 2 - depth, at(t, b) - depth};
        item.below = true;
        below_.push_back({true, cagr.series, a, b, item.ys[0], item.ys[2]});
        return true;
      }
    }
    // The clearance is taken over the whole chain, not just this span. Chained growth rates thus
    // start from the same lift and meet at their shared category, unless an overlapping lane
    // pushes one of them higher.
    double excess = 0;
    for (const auto& [p, q] : chain(cagr.series, a, b))
      for (std::size_t k = p + 1; k < q; ++k)
        excess = std::max(excess, at(t, k) - chord(t, p, q, k));
    double h = excess + lift_;
    const Overlap above = overlapping(above_, true, cagr.series, a, b);
    // The lower end of the new line must clear the highest point of the overlapped lanes. With
    // that point at 20, a unit of 1 and tops of 10 and 14, h is at least 12.6 and the line runs
    // from 22.6 to 26.6.
    if (above.any()) h = std::max(h, above.top + 2.6 * u_ - std::min(at(t, a), at(t, b)));
    item.ys = {at(t, a) + h, (at(t, a) + at(t, b)) / 2 + h, at(t, b) + h};
    above_.push_back({true, cagr.series, a, b, item.ys[0], item.ys[2]});
    return true;
  }

  bool fill(const Annotation::Difference& difference, AnnotationItem& item) {
    const std::size_t a = std::min(difference.from, difference.to);
    const std::size_t b = std::max(difference.from, difference.to);
    const AnnotationValues& v = values_for(difference.series);
    const std::vector<double>& t = v.tops;
    double high = -INFINITY;
    // Both end categories are included, so the crossbar clears the columns it starts and ends on
    // as well as those between.
    for (std::size_t k = a; k <= b; ++k)
      high = std::max(high, at(t, k));
    high += lift_;
    const Overlap above = overlapping(above_, false, difference.series, a, b);
    if (above.any()) high = std::max(high, above.top + 2.6 * u_);
    // A leg stops a gap above its own column, or just above any lane that crosses that category,
    // so it does not cut through a line drawn earlier. The legs must be computed before the new
    // lane is added, which could move the lanes pointed to.
    const auto end_height = [&](std::size_t k) {
      double e = at(t, k) + gap_;
      for (const Lane* lane : above.lanes)
        if (lane->lower <= k && k <= lane->upper) e = std::max(e, lane->height_at(k) + 0.6 * u_);
      return e;
    };
    // The original order is kept for the points and the text, since the sign of the difference and
    // the arrowheads depend on which end is the start. The sorted a and b serve for overlaps.
    const std::size_t from = difference.from, to = difference.to;
    const double xf = x_of(difference.series, from), xt = x_of(difference.series, to);
    item.xs = {xf, xf, (xf + xt) / 2, xt, xt};
    item.ys = {end_height(from), high, high, high, end_height(to)};
    item.text = difference_text(difference.mode, at(v.values, from), at(v.values, to),
                                style_.decimals, style_.magnitude);
    item.label = at_point(2, 0);
    item.line = arrows_for(difference.mode);
    above_.push_back({false, difference.series, a, b, high, high});
    return true;
  }

  // Shared by the level, value and average lines: a horizontal line across the plot with its label
  // at the right end, point 1.
  void level_at(double y, std::string text, AnnotationItem& item) const {
    item.xs = level_xs();
    item.ys = {y, y};
    item.text = std::move(text);
    item.label = at_point(1, 2);
    item.line = {ItemLine::Level{}};
  }

  bool fill(const Annotation::Level& level, AnnotationItem& item) {
    const double y = at(values_for(level.series).values, level.at);
    const Signs signs = label_number_format(style_, SignsScope::series(level.series));
    level_at(y, format_value_label(style_, signs, y), item);
    return true;
  }

  bool fill(const Annotation::Value& value, AnnotationItem& item) {
    const Signs signs = label_number_format(style_, SignsScope::whole_chart());
    level_at(value.value, format_value_label(style_, signs, value.value), item);
    return true;
  }

  bool fill(const Annotation::Average& average, AnnotationItem& item) {
    double y = 0;
    // The two branches divide by different counts. Clustered and line charts average the values
    // that are present, so 2, missing, 4 gives 3; the other layouts divide by the number of
    // categories. Both use at least 1 to avoid dividing by zero.
    if (layout_ != ValueLayout::clustered && layout_ != ValueLayout::line) {
      double sum = -0.0;
      for (double x : values_for(average.series).values)
        sum += x;
      y = sum / static_cast<double>(std::max<std::size_t>(categories_, 1));
    } else {
      std::vector<double> present;
      if (average.series < series_count_)
        present = collect_values(data_.series[average.series].values);
      double sum = -0.0;
      for (double x : present)
        sum += x;
      y = sum / static_cast<double>(std::max<std::size_t>(present.size(), 1));
    }
    level_at(y, "Average " + format_number(y, style_.decimals, style_.magnitude), item);
    return true;
  }

  // Both levels are taken at right edges, and the arrow stands to the right of the later category.
  // Without either anchor there is no item.
  bool fill(const Annotation::LevelDifference& difference, AnnotationItem& item) {
    const auto p = annotation_anchor(geometry_, data_, difference.from, difference.from_series, 2);
    const auto q = annotation_anchor(geometry_, data_, difference.to, difference.to_series, 2);
    if (!p || !q) return false;
    const std::size_t m = std::max(difference.from, difference.to);
    double x = pos(m) + 0.5;
    const auto& bars = geometry_.bars;
    if (m + 1 < bars.size() && !bars[m].empty() && !bars[m + 1].empty()) {
      double right = -INFINITY, left = INFINITY;
      for (const auto& bar : bars[m])
        right = std::max(right, bar.x1);
      for (const auto& bar : bars[m + 1])
        left = std::min(left, bar.x0);
      // Places the arrow a sixth of the way into the gap before the next category's bars: edges at
      // 1.2 and 1.8 give 1.3. When there is no next group, or one of the two is empty, the arrow
      // stays half a category to the right.
      x = right + (left - right) / 6;
    }
    item.xs = {x, x, x};
    item.ys = {p->second, (p->second + q->second) / 2, q->second};
    // Horizontal lines lead from each anchor to the arrow, so its ends can be matched with the
    // bars they measure.
    item.segments = {{{*p, {x, p->second}}, {ItemLine::Level{}}},
                     {{*q, {x, q->second}}, {ItemLine::Level{}}}};
    item.text =
        difference_text(difference.mode, p->second, q->second, style_.decimals, style_.magnitude);
    item.label = at_point(1, 2);
    item.line = arrows_for(difference.mode);
    return true;
  }

  bool fill(const Annotation::SeriesConnector& connector, AnnotationItem& item) {
    // Guards against unsigned wraparound when there are no categories.
    const std::size_t end = categories_ == 0 ? 0 : categories_ - 1;
    const auto pairs = connector_pairs(geometry_, data_, connector.series, 0, end);
    if (pairs.empty()) return false;
    // The first pair becomes the item's own line and the rest become segments, so the loop below
    // starts at 1.
    item.xs = {pairs[0].first.first, pairs[0].second.first};
    item.ys = {pairs[0].first.second, pairs[0].second.second};
    for (std::size_t i = 1; i < pairs.size(); ++i)
      item.segments.push_back({{pairs[i].first, pairs[i].second}, arrows(false, false)});
    item.line = arrows(false, false);
    return true;
  }

  bool fill(const Annotation::Connector& connector, AnnotationItem& item) {
    // The corner is passed on as a plain number, so the enumerators must agree with the side
    // values annotation_anchor expects.
    const auto side = [](Corner corner) { return static_cast<std::uint8_t>(corner); };
    const auto p = annotation_anchor(geometry_, data_, connector.from, connector.from_series,
                                     side(connector.from_corner));
    const auto q = annotation_anchor(geometry_, data_, connector.to, connector.to_series,
                                     side(connector.to_corner));
    if (!p || !q) return false;
    item.xs = {p->first, q->first};
    item.ys = {p->second, q->second};
    item.line = arrows(false, false);
    return true;
  }

  bool fill(const Annotation::SeriesCagr& cagr, AnnotationItem& item) {
    const std::size_t a = std::min(cagr.from, cagr.to);
    const std::size_t b = std::max(cagr.from, cagr.to);
    ItemLabel::PerBar bars;
    bars.placement = 2;
    if (b < geometry_.bars.size()) {
      for (const auto& bar : geometry_.bars[b]) {
        // Bars without height get no text. Points, texts and series are added together below this
        // test and must stay the same length, because they are matched by index.
        if (!(bar.high > bar.low)) continue;
        item.xs.push_back(bar.x1);
        item.ys.push_back((bar.low + bar.high) / 2);
        const std::string text = cagr.from == cagr.to
                                     ? "n/a"
                                     : growth_text(series_value(data_, bar.series, a),
                                                   series_value(data_, bar.series, b), a, b);
        bars.texts.push_back(text);
        bars.series.push_back(bar.series);
      }
    }
    item.label = {std::move(bars)};
    return true;
  }

  bool fill(const Annotation::Hundred&, AnnotationItem& item) {
    // Shares are drawn on a scale where the full height is 1, so the label sits at y = 1 on the
    // left edge of the first category.
    item.xs = {0.5};
    item.ys = {1};
    item.text = "100%";
    item.label = at_point(0, 3);
    return true;
  }

  // Catches the kinds with no overload of their own and declines them. A newly added kind also
  // lands here and yields no item until it gets a fill method.
  template <class Other>
  bool fill(const Other&, AnnotationItem&) {
    return false;
  }

  // The data, style and list are held by reference, so all three must outlive the builder.
  const ChartData& data_;
  const Style& style_;
  const std::vector<Annotation>& list_;
  ValueLayout layout_;
  std::size_t categories_;
  std::size_t series_count_;
  SeriesGeometry geometry_;
  std::map<std::uint64_t, AnnotationValues> values_;
  double right_end_ = 0;
  double u_ = 0;
  double lift_ = 0;
  double gap_ = 0;
  double column_width_ = 0;
  double column_offset_ = 0;
  // Lanes laid out so far, kept apart for lines above and below the data. They grow with each make
  // call, so one builder serves a single pass over the list.
  std::vector<Lane> above_;
  std::vector<Lane> below_;
};

}  // namespace

// With one series a stacked total would just repeat the value, so at least two are needed there.
// Percent charts qualify with any number.
bool totals_allowed(std::size_t series_count, ChartKind kind) {
  const ValueLayout layout = value_layout(kind);
  if (layout == ValueLayout::percent) return true;
  return (layout == ValueLayout::stacked || layout == ValueLayout::waterfall) && series_count > 1;
}

// Index checks belong here: the builder reads out-of-range entries as 0 instead of rejecting them,
// so a bad index would still draw something.
bool annotation_applies_to(const Annotation& annotation, const ChartData& data) {
  const std::size_t c = data.categories.size();
  const std::size_t s = data.series.size();
  if (const auto* legend = as<Annotation::SizeLegend>(annotation))
    return data.kind == ChartKind::bubble && legend->value > 0 && std::isfinite(legend->value);
  // Handled before the family test below, which turns away the scatter charts that partitions
  // belong to. The two ends must be finite and distinct, as one point defines no line.
  if (const auto* partition = as<Annotation::Partition>(annotation)) {
    const bool scatter = family_of(data.kind).family() == FamilyKind::scatter;
    const bool finite = std::isfinite(partition->from[0]) && std::isfinite(partition->from[1]) &&
                        std::isfinite(partition->to[0]) && std::isfinite(partition->to[1]);
    return scatter && finite && partition->from != partition->to;
  }
  if (!drawn_by_family(data.kind)) return false;
  const ValueLayout layout = value_layout(data.kind);
  const bool percent = layout == ValueLayout::percent;
  if (one_of_series_kinds(annotation)) {
    const std::uint64_t series = annotation_series(annotation).first;
    // Series 0 passes in each of the drawn layouts, but other indices need a layout where a series
    // has its own columns or line. In a stacked chart a level for series 1 is therefore refused.
    if (series != 0 &&
        !((layout == ValueLayout::clustered || layout == ValueLayout::line) && series < s))
      return false;
  }
  return std::visit(
      [&](const auto& a) -> bool {
        using T = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<T, Annotation::Totals>) {
          return totals_allowed(s, data.kind);
        } else if constexpr (std::is_same_v<T, Annotation::Cagr> ||
                             std::is_same_v<T, Annotation::Difference>) {
          return a.from < c && a.to < c && a.from != a.to;
        } else if constexpr (std::is_same_v<T, Annotation::Level>) {
          return a.at < c && !percent;
        } else if constexpr (std::is_same_v<T, Annotation::Value>) {
          return std::isfinite(a.value) && !percent;
        } else if constexpr (std::is_same_v<T, Annotation::Average>) {
          return !percent && layout != ValueLayout::waterfall && c >= 2;
        } else if constexpr (std::is_same_v<T, Annotation::LevelDifference>) {
          if (percent || a.from >= c || a.to >= c) return false;
          // Waterfall anchors use the running total and ignore the series, so two different
          // categories are required; elsewhere two series within one category will do.
          if (layout == ValueLayout::waterfall)
            return a.from_series == 0 && a.to_series == 0 && a.from != a.to;
          return a.from_series < s && a.to_series < s &&
                 (a.from != a.to || a.from_series != a.to_series);
        } else if constexpr (std::is_same_v<T, Annotation::SeriesConnector>) {
          return (layout == ValueLayout::clustered || layout == ValueLayout::stacked || percent) &&
                 a.series < s && c >= 2;
        } else if constexpr (std::is_same_v<T, Annotation::Connector>) {
          // Two corners of the same bar may be joined, but a connector from a corner to itself
          // would have no length.
          return layout != ValueLayout::waterfall && a.from < c && a.to < c && a.from_series < s &&
                 a.to_series < s &&
                 (a.from != a.to || a.from_series != a.to_series || a.from_corner != a.to_corner);
        } else if constexpr (std::is_same_v<T, Annotation::SeriesCagr>) {
          return layout == ValueLayout::stacked && a.from < c && a.to < c && a.from != a.to;
        } else if constexpr (std::is_same_v<T, Annotation::Hundred>) {
          return percent;
        } else {
          return false;
        }
      },
      annotation.kind);
}

bool annotation_eq(const Annotation& a, const Annotation& b) {
  // The records compare numbers as floating-point values (a NaN equals nothing), which is the
  // equality asked for every variant.
  return a == b;
}

bool on_second_axis(ChartKind kind, const std::vector<std::uint64_t>& second,
                    const Annotation& annotation) {
  const ValueLayout layout = value_layout(kind);
  const bool pairwise =
      as<Annotation::LevelDifference>(annotation) || as<Annotation::SeriesConnector>(annotation) ||
      as<Annotation::Connector>(annotation) || as<Annotation::SeriesCagr>(annotation);
  // Outside the clustered and line layouts, only the kinds that attach to particular bars are
  // tested. The others pass as belonging to the first axis, whatever series they name.
  if (layout != ValueLayout::clustered && layout != ValueLayout::line && !pairwise) return false;
  const auto [first, other] = annotation_series(annotation);
  const auto listed = [&](std::uint64_t s) { return std::ranges::find(second, s) != second.end(); };
  // One end on the second axis is enough, since the two ends would then be measured on different
  // scales.
  return listed(first) || listed(other);
}

std::vector<Annotation> annotation_list(const ChartData& data, const Style& style) {
  std::optional<Annotation> totals;
  std::vector<Annotation> middle;
  std::vector<Annotation> spans;
  for (const auto& annotation : style.annotations) {
    if (!annotation_applies_to(annotation, data) ||
        on_second_axis(data.kind, style.axes.second, annotation))
      continue;
    if (as<Annotation::Totals>(annotation)) {
      // The first Totals wins; later ones are dropped, as they would draw the same texts again.
      if (!totals) totals = annotation;
    } else if (as<Annotation::Cagr>(annotation) || as<Annotation::Difference>(annotation)) {
      spans.push_back(annotation);
    } else {
      middle.push_back(annotation);
    }
  }
  const auto span = [](const Annotation& a) -> std::uint64_t {
    const auto [from, to] = std::visit(
        [](const auto& x) -> std::pair<std::uint64_t, std::uint64_t> {
          using T = std::decay_t<decltype(x)>;
          if constexpr (std::is_same_v<T, Annotation::Cagr> ||
                        std::is_same_v<T, Annotation::Difference>)
            return {x.from, x.to};
          else
            return {0, 0};
        },
        a.kind);
    // Subtracting the smaller from the larger keeps the unsigned result from wrapping when an
    // annotation runs backwards.
    return from > to ? from - to : to - from;
  };
  // Shorter spans must come first for the lanes to nest. The sort is stable, so spans of equal
  // length keep their order from the style and the layout does not change between runs.
  std::ranges::stable_sort(spans, {}, span);
  std::vector<Annotation> out;
  if (totals) out.push_back(*totals);
  out.insert(out.end(), middle.begin(), middle.end());
  out.insert(out.end(), spans.begin(), spans.end());
  return out;
}

std::vector<AnnotationItem> chart_annotations(const ChartData& data, const Style& style) {
  std::vector<Annotation> list = annotation_list(data, style);
  // These two kinds can pass annotation_applies_to but have no fill method, so they are removed
  // before any geometry is computed.
  std::erase_if(list, [](const Annotation& a) {
    return as<Annotation::Partition>(a) || as<Annotation::SizeLegend>(a);
  });
  std::vector<AnnotationItem> items;
  if (list.empty()) return items;
  // The builder keeps a reference to the list, which must therefore not change until the loop is
  // done.
  ItemBuilder builder(data, style, list);
  for (const auto& annotation : list)
    if (auto item = builder.make(annotation)) items.push_back(std::move(*item));
  return items;
}

// Takes a ratio, so 0.125 is formatted as 12.5 percent. Zero gets a plus sign too.
std::string percent_text(double ratio, std::uint8_t decimals) {
  const double n = ratio * 100;
  std::string text = format_number(n, decimals, Magnitude::one);
  if (n >= 0) text.insert(0, "+");
  return text + "%";
}

std::string difference_text(DifferenceMode mode, double from, double to, std::uint8_t decimals,
                            Magnitude magnitude) {
  // From 80 to 100, percent gives 100 / 80 - 1, a rise of 25 percent, and percent_back gives 80 /
  // 100 - 1, a fall of 20 percent. A zero base gives "n/a" instead of a division by zero. The
  // absolute mode goes on to the plain difference, here 20 with a plus sign.
  switch (mode) {
    case DifferenceMode::percent:
      return from == 0 ? "n/a" : percent_text(to / from - 1, 0);
    case DifferenceMode::percent_back:
      return to == 0 ? "n/a" : percent_text(from / to - 1, 0);
    case DifferenceMode::absolute:
      break;
  }
  const double change = to - from;
  std::string text = format_number(change, decimals, magnitude);
  if (change >= 0) text.insert(0, "+");
  return text;
}

std::vector<double> collect_values(const std::vector<std::optional<double>>& values) {
  std::vector<double> out;
  for (const auto& value : values)
    if (value) out.push_back(*value);
  return out;
}

}  // namespace chart
