// Pieces the chart-menu entries of labels, formats and axes share.
#pragma once

#include <utility>
#include <variant>

#include "chart/command.h"
#include "chart/menu.h"

namespace chart::menu_detail {

// The hit target of kind T a menu context points at, or null when it points at another.
template <typename T, typename Context>
const T* hit(const Context& c) {
  const auto* h = std::get_if<HitTarget>(&c.target);
  return h == nullptr ? nullptr : std::get_if<T>(&h->target);
}

// The menu action that applies `command` to the chart.
inline MenuAction edit(ChartCommand::Variant command) {
  return MenuAction{MenuAction::Edit{ChartCommand{std::move(command)}}};
}

}  // namespace chart::menu_detail
