// The chart menu's items made from the catalog's rows for a target.
#include <algorithm>

#include "pane_ui/chart_menu.h"

namespace pane_ui {

namespace {

using chart::ActionKind;
using chart::ChartMenuItem;

bool offers_nothing(const ChartMenuItem& item, ActionKind kind) {
  const bool choice_kind =
      kind == ActionKind::choices || kind == ActionKind::colour || kind == ActionKind::number;
  return choice_kind && item.children.empty() && !item.field &&
         std::holds_alternative<chart::MenuAction::Nothing>(item.action.action);
}

ChartMenuItem item_of(const chart::ChartMenuRow& row, const chart::MenuTarget& target,
                      const chart::StyledChart& chart) {
  ChartMenuItem item;
  item.action = chart::entry_command_by_id(row.id, target, chart);
  item.text = row.caption;
  item.icon = row.icon;
  item.value = row.state.hint;
  item.enabled = row.state.enabled;
  item.checked = row.kind == ActionKind::toggle && row.state.pressed;
  item.separator_before = row.separator_before;
  if (row.kind != ActionKind::number) item.children = row.choices;
  if (row.state.field) {
    item.field = row.state.field;
    item.value = row.state.field->text;
  }
  if (row.kind == ActionKind::colour) item.swatch = row.state.swatch;
  return item;
}

// A row whose choices hold choices of their own becomes one main row per choice.
void spread_into(std::vector<ChartMenuItem>& items, const ChartMenuItem& row) {
  bool first = true;
  for (const ChartMenuItem& choice : row.children) {
    ChartMenuItem spread;
    spread.text = row.text + ": " + choice.text;
    spread.icon = choice.icon;
    spread.action = choice.action;
    spread.swatch = choice.swatch;
    spread.children = choice.children;
    spread.enabled = row.enabled && choice.enabled;
    spread.separator_before = first && row.separator_before;
    first = false;
    items.push_back(std::move(spread));
  }
}

}  // namespace

std::vector<ChartMenuItem> menu_items_from_rows(std::span<const chart::ChartMenuRow> rows,
                                                const chart::MenuTarget& target,
                                                const chart::StyledChart& chart) {
  std::vector<ChartMenuItem> items;
  for (const chart::ChartMenuRow& row : rows) {
    ChartMenuItem item = item_of(row, target, chart);
    if (offers_nothing(item, row.kind)) continue;
    const bool nested = std::any_of(item.children.begin(), item.children.end(),
                                    [](const ChartMenuItem& c) { return !c.children.empty(); });
    if (nested) {
      spread_into(items, item);
    } else {
      items.push_back(std::move(item));
    }
  }
  return items;
}

std::vector<ChartMenuItem> chart_menu_items_for(
    const chart::MenuTarget& target, const chart::StyledChart& chart,
    const std::optional<corvella::core::ThemePalette>& theme) {
  const std::vector<chart::ChartMenuRow> rows = chart::chart_menu_rows(target, chart);
  std::vector<ChartMenuItem> items = menu_items_from_rows(rows, target, chart);
  if (theme) fill_theme_swatches(items, *theme);
  return items;
}

}  // namespace pane_ui
