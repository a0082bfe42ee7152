// Pieces the menu families of the chart catalog share: reading the target and building the
// actions of items.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <variant>

#include "chart/command.h"
#include "chart/label_menu.h"
#include "chart/menu.h"
#include "chart/scatter_menu.h"
#include "chart/styled_chart.h"

namespace chart::entry_detail {

// The hit target of kind T the menu was opened on, or null.
template <typename T>
const T* target_as(const MenuTarget& target) {
  const auto* h = std::get_if<HitTarget>(&target);
  return h == nullptr ? nullptr : std::get_if<T>(&h->target);
}

// The series of a series, point or value-label target.
inline std::optional<std::uint64_t> labels_series_of(const MenuTarget& target) {
  if (const auto* s = target_as<HitTarget::Series>(target)) return s->series;
  if (const auto* p = target_as<HitTarget::Point>(target)) return p->series;
  if (const auto* l = target_as<HitTarget::Label>(target)) return l->series;
  return std::nullopt;
}

// The series of a series or point target.
inline std::optional<std::uint64_t> series_or_point_of(const MenuTarget& target) {
  if (const auto* s = target_as<HitTarget::Series>(target)) return s->series;
  if (const auto* p = target_as<HitTarget::Point>(target)) return p->series;
  return std::nullopt;
}

inline bool chart_or_plot(const MenuTarget& target) {
  return target_as<HitTarget::Chart>(target) != nullptr ||
         target_as<HitTarget::Plot>(target) != nullptr;
}

// The label entries' view of the same chart and target.
inline LabelMenuContext label_context(const MenuTarget& target, const StyledChart& chart) {
  return LabelMenuContext{chart.data, chart.style, chart.plot, target};
}

inline MenuAction edit_action(ChartCommand::Variant command) {
  return MenuAction{MenuAction::Edit{ChartCommand{std::move(command)}}};
}

inline MenuAction edit_action(ChartCommand command) {
  return MenuAction{MenuAction::Edit{std::move(command)}};
}

// An item with a caption, an action and a check mark.
inline ChartMenuItem choice_item(std::string text, MenuAction action, bool checked = false,
                                 bool enabled = true) {
  ChartMenuItem item;
  item.text = std::move(text);
  item.action = std::move(action);
  item.checked = checked;
  item.enabled = enabled;
  return item;
}

}  // namespace chart::entry_detail
