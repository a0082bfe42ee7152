// The annotation menu: proposals of annotations the chart does not have yet, and the arrow modes
// of a difference.
#include "chart/annotation_menu.h"

#include <algorithm>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "chart/annotate.h"
#include "chart/annotation_names.h"
#include "chart/family.h"
#include "entry_support.h"

namespace chart {

namespace {

using entry_detail::choice_item;
using entry_detail::edit_action;
using entry_detail::target_as;

using A = Annotation;

// Series-bound proposals follow the target's series only where series stand side by side.
bool proposals_follow_series(ChartKind kind) {
  return kind == ChartKind::clustered || kind == ChartKind::bar_clustered ||
         kind == ChartKind::line;
}

// A point implies its category; other targets, such as a whole series, give none.
std::optional<std::uint64_t> target_category(const MenuTarget& target) {
  if (const auto* p = target_as<HitTarget::Point>(target)) return p->category;
  if (const auto* c = target_as<HitTarget::Category>(target)) return c->category;
  return std::nullopt;
}

// Builds the full list in menu order without asking whether the chart supports or already has an
// entry; annotation_proposals filters it afterwards and keeps the order.
std::vector<Annotation> proposal_candidates(const MenuTarget& target, const StyledChart& chart) {
  const std::uint64_t n = chart.data.categories.size();
  // Without categories there is no last index, and n - 1 would wrap around to a huge unsigned
  // number.
  if (n == 0) return {};
  const std::uint64_t last = n - 1;
  const auto* point = target_as<HitTarget::Point>(target);
  const auto target_series = entry_detail::series_or_point_of(target);
  // Where series do not stand side by side, the proposals are bound to series 0 whatever series
  // was hit.
  const std::uint64_t s =
      target_series && proposals_follow_series(chart.data.kind) ? *target_series : std::uint64_t{0};
  const auto d = target_category(target);
  // The span runs from the target to the last category, or from the first to the target when the
  // target is the last. With 5 categories, target 2 gives 2 to 4, and target 4 gives 0 to 4, as
  // does no target.
  std::uint64_t from = 0;
  std::uint64_t to = last;
  if (d && *d + 1 < n) {
    from = *d;
  } else if (d) {
    to = *d;
  }
  std::vector<Annotation> list;
  list.push_back(A{A::Cagr{from, to, s}});
  list.push_back(A{A::Difference{from, to, DifferenceMode::absolute, s}});
  list.push_back(A{A::Difference{from, to, DifferenceMode::percent, s}});
  if (d) list.push_back(A{A::Level{*d, s}});
  if (target_series) {
    const std::uint64_t u = chart.data.kind == ChartKind::waterfall ? 0 : s;
    if (point != nullptr) {
      const std::uint64_t c = point->category;
      // The point is compared with the last category, or with the first if it is itself the last:
      // of 5 categories, 1 pairs with 4, and 4 pairs with 0. The smaller index is stored first.
      const std::uint64_t w = c + 1 < n ? last : 0;
      list.push_back(
          A{A::LevelDifference{std::min(c, w), std::max(c, w), u, u, DifferenceMode::absolute}});
      // A connector needs a neighbour. With a single category, c - 1 would wrap below zero.
      if (n > 1) {
        const std::uint64_t other = c + 1 < n ? c + 1 : c - 1;
        // Ordering the two categories lets the connector leave the right corner of the earlier one
        // and reach the left corner of the later one, whichever was hit.
        list.push_back(A{A::Connector{std::min(c, other), u, Corner::right, std::max(c, other), u,
                                      Corner::left}});
      }
    }
    // This takes the series that was hit rather than s, so it also follows the target in stacked
    // charts.
    list.push_back(A{A::SeriesConnector{*target_series}});
  }
  // Spans all categories, unlike the Cagr entry above, whose span depends on the target.
  if (target_series || d) list.push_back(A{A::SeriesCagr{0, last}});
  list.push_back(A{A::Average{s}});
  list.push_back(A{A::Totals{}});
  list.push_back(A{A::Hundred{}});
  return list;
}

// The annotation an arrow mode entry stands on, or null.
const Annotation* arrow_annotation(const MenuTarget& target, const StyledChart& chart) {
  const auto* a = target_as<HitTarget::Annotation>(target);
  // An index past the end of the list counts as no annotation. The returned pointer refers into
  // the chart's own list, so it holds only while that list is unchanged.
  if (a == nullptr || a->index >= chart.style.annotations.size()) return nullptr;
  const Annotation& annotation = chart.style.annotations[a->index];
  if (std::holds_alternative<A::Difference>(annotation.kind) ||
      std::holds_alternative<A::LevelDifference>(annotation.kind)) {
    return &annotation;
  }
  return nullptr;
}

// Yields a mode for exactly the two kinds arrow_annotation lets through, which is why its callers
// dereference the result unchecked.
std::optional<DifferenceMode> arrow_mode_of(const Annotation& annotation) {
  if (const auto* d = std::get_if<A::Difference>(&annotation.kind)) return d->mode;
  if (const auto* l = std::get_if<A::LevelDifference>(&annotation.kind)) return l->mode;
  return std::nullopt;
}

// Takes the annotation by value, so the chart's own entry is not touched. Kinds without a mode
// come back unchanged.
Annotation with_mode(Annotation annotation, DifferenceMode mode) {
  if (auto* d = std::get_if<A::Difference>(&annotation.kind)) d->mode = mode;
  if (auto* l = std::get_if<A::LevelDifference>(&annotation.kind)) l->mode = mode;
  return annotation;
}

// An index past the end gives an empty name, so a label can still be built from it.
std::string name_in(const std::vector<std::string>& names, std::uint64_t index) {
  return index < names.size() ? names[index] : std::string();
}

std::vector<std::string> series_names(const ChartData& data) {
  std::vector<std::string> names;
  for (const auto& series : data.series)
    names.push_back(series.name);
  return names;
}

}  // namespace

// The views point to string literals and stay valid without an owner. The lambda has no fallback
// return, so a kind added to Annotation needs its own branch here.
std::string_view annotation_icon(const Annotation& annotation) {
  return std::visit(
      [](const auto& a) -> std::string_view {
        using T = std::decay_t<decltype(a)>;
        if constexpr (std::is_same_v<T, A::Totals>) return "annotate-totals";
        if constexpr (std::is_same_v<T, A::Cagr>) return "annotate-cagr";
        if constexpr (std::is_same_v<T, A::Difference>) {
          // Both percent modes share one icon.
          return a.mode == DifferenceMode::absolute ? "annotate-difference" : "annotate-percent";
        }
        if constexpr (std::is_same_v<T, A::Level> || std::is_same_v<T, A::Value>) {
          return "annotate-level";
        }
        if constexpr (std::is_same_v<T, A::Average>) return "annotate-average";
        if constexpr (std::is_same_v<T, A::LevelDifference>) return "annotate-level-difference";
        if constexpr (std::is_same_v<T, A::SeriesConnector>) return "annotate-connectors";
        if constexpr (std::is_same_v<T, A::Connector>) return "annotate-connector";
        if constexpr (std::is_same_v<T, A::SeriesCagr>) return "annotate-series-cagr";
        if constexpr (std::is_same_v<T, A::Hundred>) return "annotate-hundred";
        if constexpr (std::is_same_v<T, A::Break>) return "axis-break";
        if constexpr (std::is_same_v<T, A::Gap>) return "category-break";
        if constexpr (std::is_same_v<T, A::Partition>) return "scatter-partition";
        if constexpr (std::is_same_v<T, A::SizeLegend>) return "scatter-size-legend";
        if constexpr (std::is_same_v<T, A::Names>) return "chart-legend";
      },
      annotation.kind);
}

// An annotation as the target is excluded here, while the arrow mode entry requires one, so the
// two entries do not apply to the same target.
bool annotate_applies(const MenuTarget& target, const StyledChart& chart) {
  return chart.has_model && target_as<HitTarget::Annotation>(target) == nullptr &&
         family_of(chart.data.kind).takes_annotations();
}

// The hint is the number of annotations the chart holds, and it stays unset when there are none.
EntryState annotate_state(const MenuTarget&, const StyledChart& chart) {
  EntryState state;
  if (!chart.style.annotations.empty()) {
    state.hint = std::to_string(chart.style.annotations.size());
    state.text2 = state.hint;
  }
  state.text3 = "Totals, CAGR, differences, lines and connectors";
  return state;
}

std::vector<Annotation> annotation_proposals(const MenuTarget& target, const StyledChart& chart) {
  std::vector<Annotation> kept;
  // The temporary list lives until the loop ends, so its elements can be moved out.
  for (Annotation& candidate : proposal_candidates(target, chart)) {
    if (!annotation_applies_to(candidate, chart.data)) continue;
    const auto& held = chart.style.annotations;
    // A candidate equal to one the chart already holds is dropped, so the menu does not offer a
    // duplicate.
    if (std::find(held.begin(), held.end(), candidate) != held.end()) continue;
    kept.push_back(std::move(candidate));
  }
  return kept;
}

std::vector<ChartMenuItem> annotate_items(const MenuTarget& target, const StyledChart& chart) {
  std::vector<ChartMenuItem> items;
  for (Annotation& proposal : annotation_proposals(target, chart)) {
    // The item starts with an empty action because the label and icon must be read from the
    // proposal before it is moved into the command.
    ChartMenuItem item = choice_item(annotation_label(proposal, chart.data), MenuAction{});
    item.icon = std::string(annotation_icon(proposal));
    item.action = edit_action(ChartCommand::Annotate{std::move(proposal)});
    items.push_back(std::move(item));
  }
  return items;
}

std::string arrow_mode_text(const Annotation& annotation, const ChartData& data,
                            std::uint8_t mode) {
  // The mode arrives as the numeric value of DifferenceMode: 1 is the absolute one, 0 names the
  // start of the arrow and any other value its end. From North to South, 0 gives "In % of North"
  // and 2 gives "In % of South".
  if (mode == 1) return "Absolute";
  std::string first;
  std::string second;
  if (const auto* d = std::get_if<A::Difference>(&annotation.kind)) {
    first = name_in(data.categories, d->from);
    second = name_in(data.categories, d->to);
  } else if (const auto* l = std::get_if<A::LevelDifference>(&annotation.kind)) {
    // Within a single category both ends would carry the same category name, so the series names
    // tell them apart.
    if (l->from == l->to) {
      const auto names = series_names(data);
      first = name_in(names, l->from_series);
      second = name_in(names, l->to_series);
    } else {
      first = name_in(data.categories, l->from);
      second = name_in(data.categories, l->to);
    }
  }
  return "In % of " + (mode == 0 ? first : second);
}

bool arrow_mode_applies(const MenuTarget& target, const StyledChart& chart) {
  return arrow_annotation(target, chart) != nullptr;
}

EntryState arrow_mode_state(const MenuTarget& target, const StyledChart& chart) {
  EntryState state;
  if (const Annotation* annotation = arrow_annotation(target, chart)) {
    // The dereference holds because arrow_annotation returns only kinds that have a mode.
    state.hint = arrow_mode_text(*annotation, chart.data,
                                 static_cast<std::uint8_t>(*arrow_mode_of(*annotation)));
  }
  return state;
}

std::vector<ChartMenuItem> arrow_mode_items(const MenuTarget& target, const StyledChart& chart) {
  const Annotation* annotation = arrow_annotation(target, chart);
  if (annotation == nullptr) return {};
  // The target is known to be an annotation here, since arrow_annotation would otherwise have
  // returned null.
  const std::uint64_t index = target_as<HitTarget::Annotation>(target)->index;
  const DifferenceMode current = *arrow_mode_of(*annotation);
  std::vector<ChartMenuItem> items;
  for (const DifferenceMode mode :
       {DifferenceMode::percent, DifferenceMode::absolute, DifferenceMode::percent_back}) {
    // Each entry carries a copy of the annotation in which only the mode differs, along with its
    // index, so that choosing it replaces that annotation instead of adding another.
    items.push_back(choice_item(
        arrow_mode_text(*annotation, chart.data, static_cast<std::uint8_t>(mode)),
        edit_action(ChartCommand::Replace{with_mode(*annotation, mode), index}), mode == current));
  }
  return items;
}

}  // namespace chart
