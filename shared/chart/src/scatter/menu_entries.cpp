// The scatter and bubble rows of the chart menu.
#include <array>
#include <cmath>
#include <utility>

#include "chart/family.h"
#include "chart/layout.h"
#include "chart/scatter_menu.h"

namespace chart {

// The entry operations the action catalog calls (chart/src/command/entry_ops.h).
inline namespace scatter_entry_ops {

// A name's position is the numeric value of its Marker, since marker_name and marker_items cast
// between the two. The length is also the period of the automatic shapes, so changing the list
// changes which shape a series without a stored marker gets.
constexpr std::array<std::string_view, 7> marker_names{"Circle", "Square", "Diamond", "Triangle",
                                                       "Cross",  "Plus",   "Dash"};

// Gives null when the menu was opened on something other than a HitTarget, such as gridlines. The
// pointer refers into the context and lives no longer than it.
const HitTarget* hit_of(const MenuContext& context) {
  return std::get_if<HitTarget>(&context.target);
}

// The partition annotation the menu was opened on, with its index.
std::optional<std::pair<std::uint64_t, Annotation::Partition>> target_partition(
    const MenuContext& context) {
  const HitTarget* hit = hit_of(context);
  if (hit == nullptr) return std::nullopt;
  const auto* at = std::get_if<HitTarget::Annotation>(&hit->target);
  // The index is checked against the current annotations before it is used. The partition is
  // returned as a copy, so shade_items can alter it without touching the style.
  if (at == nullptr || at->index >= context.style.annotations.size()) return std::nullopt;
  const auto* partition =
      std::get_if<Annotation::Partition>(&context.style.annotations[at->index].kind);
  if (partition == nullptr) return std::nullopt;
  return std::pair{at->index, *partition};
}

// The names of shade 1 and shade 2 for a line from `from` to `to`.
std::array<std::string_view, 2> shade_sides(const Annotation::Partition& partition) {
  const double dx = partition.to[0] - partition.from[0];
  const double dy = partition.to[1] - partition.from[1];
  // The first name is the side on the left hand when going from `from` to `to`, with y growing
  // upwards. From (0, 0) to (4, 1) that is "Above"; the same line drawn the other way gives
  // "Below". Lines steeper than 45 degrees are named Left and Right, and a line without length
  // counts as running right.
  if (std::abs(dx) >= std::abs(dy)) {
    if (dx >= 0) return {"Above", "Below"};
    return {"Below", "Above"};
  }
  if (dy >= 0) return {"Left", "Right"};
  return {"Right", "Left"};
}

// The series of a series or point target.
std::optional<std::uint64_t> target_series(const MenuContext& context) {
  const HitTarget* hit = hit_of(context);
  if (hit == nullptr) return std::nullopt;
  if (const auto* s = std::get_if<HitTarget::Series>(&hit->target)) return s->series;
  if (const auto* p = std::get_if<HitTarget::Point>(&hit->target)) return p->series;
  return std::nullopt;
}

// A series without a usable stored marker gets the shape at its index modulo seven, so series 9 is
// drawn as number 2, "Diamond". A stored value outside the list is treated like a missing one.
Marker marker_of(const Style& style, std::uint64_t series) {
  const auto& markers = style.scatter.markers;
  if (series < markers.size() && static_cast<std::size_t>(markers[series]) < marker_names.size()) {
    return markers[series];
  }
  return static_cast<Marker>(series % marker_names.size());
}

bool shade_shown(const MenuContext& context) {
  return target_partition(context).has_value();
}

// The stored shade is relative to the line's direction, so the same shade can read "Above" on one
// line and "Below" on another.
std::string shade_value(const MenuContext& context) {
  const auto found = target_partition(context);
  if (!found) return "None";
  const auto sides = shade_sides(found->second);
  switch (found->second.shade) {
    case Shade::left:
      return std::string(sides[0]);
    case Shade::right:
      return std::string(sides[1]);
    default:
      return "None";
  }
}

std::vector<ChartMenuItem> shade_items(const MenuContext& context) {
  const auto found = target_partition(context);
  if (!found) return {};
  const auto sides = shade_sides(found->second);
  const std::array<std::pair<std::string_view, Shade>, 3> choices{
      std::pair{std::string_view("None"), Shade::none}, std::pair{sides[0], Shade::left},
      std::pair{sides[1], Shade::right}};
  std::vector<ChartMenuItem> items;
  for (const auto& [text, shade] : choices) {
    // Each choice starts from a fresh copy of the partition and changes just its shade, because
    // the command replaces the whole annotation at that index.
    Annotation::Partition partition = found->second;
    partition.shade = shade;
    ChartMenuItem item;
    item.text = std::string(text);
    item.checked = found->second.shade == shade;
    item.action.action =
        MenuAction::Edit{ChartCommand{ChartCommand::Replace{Annotation{partition}, found->first}}};
    items.push_back(std::move(item));
  }
  return items;
}

// The series is tested before it is dereferenced, and its index must exist in the data. Bubble
// charts don't get this entry.
bool marker_shown(const MenuContext& context) {
  const auto series = target_series(context);
  return context.data.kind == ChartKind::scatter && series && *series < context.data.series.size();
}

std::string marker_value(const MenuContext& context) {
  const auto series = target_series(context);
  if (!series) return {};
  return std::string(marker_name(marker_of(context.style, *series)));
}

std::vector<ChartMenuItem> marker_items(const MenuContext& context) {
  const auto series = target_series(context);
  if (!series) return {};
  const Marker current = marker_of(context.style, *series);
  std::vector<ChartMenuItem> items;
  for (std::size_t shape = 0; shape < marker_names.size(); ++shape) {
    // The command carries the complete scatter settings, so each item needs its own copy with the
    // other settings kept.
    Scatter scatter = context.style.scatter;
    // The stored list has no automatic value: the series before this one that had no entry get
    // the shape they were drawn with.
    while (scatter.markers.size() <= *series) {
      // With an empty list and series 2 this stores shapes 0, 1 and 2, and the last is then
      // overwritten by the chosen one. Series 0 and 1 keep their look.
      scatter.markers.push_back(static_cast<Marker>(scatter.markers.size() % marker_names.size()));
    }
    scatter.markers[*series] = static_cast<Marker>(shape);
    ChartMenuItem item;
    item.text = std::string(marker_names[shape]);
    // The tick compares with the marker in effect, so an automatic shape is ticked as well.
    item.checked = static_cast<Marker>(shape) == current;
    item.action.action = MenuAction::Edit{ChartCommand{ChartCommand::Scatter{std::move(scatter)}}};
    items.push_back(std::move(item));
  }
  return items;
}

bool label_first_shown(const MenuContext& context) {
  if (family_of(context.data.kind).family_group() != group_scatter) return false;
  // Gridlines have to be answered before the std::get below, which throws when the target isn't a
  // HitTarget.
  if (std::holds_alternative<Element::Gridlines>(context.target)) return true;
  const HitTarget& hit = std::get<HitTarget>(context.target);
  return std::holds_alternative<HitTarget::Chart>(hit.target) ||
         std::holds_alternative<HitTarget::Series>(hit.target) ||
         std::holds_alternative<HitTarget::Point>(hit.target);
}

std::string label_first_value(const MenuContext& context) {
  return std::string(label_content_name(context.style.scatter.labels[0]));
}

}  // namespace scatter_entry_ops

std::string_view marker_name(Marker marker) {
  // A value outside the list gives an empty name instead of reading past the array. The returned
  // view refers to a string literal and stays valid.
  const auto index = static_cast<std::size_t>(marker);
  return index < marker_names.size() ? marker_names[index] : std::string_view{};
}

std::string_view label_content_name(std::optional<LabelColumn> content) {
  if (!content) return "None";
  switch (*content) {
    case LabelColumn::label:
      return "Label";
    case LabelColumn::second:
      return "Label 2";
    case LabelColumn::x:
      return "X value";
    case LabelColumn::y:
      return "Y value";
    case LabelColumn::size:
      return "Size";
  }
  // Reached for a value that matches none of the enumerators.
  return "None";
}

SheetCells scatter_family_sheet(const ChartData& data) {
  // The cells take their number format and drawn label texts from a plot, so one is laid out here
  // with the default style and fixed sizes.
  const ChartPlot plot = layout_with_default_style(data, ThemePalette{}, LayoutSizes{720, 400, 14});
  return scatter_sheet_cells(data, plot);
}

}  // namespace chart
