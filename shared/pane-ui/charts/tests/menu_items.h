// Hand-made menu items for the chart menu's tests.
#pragma once

#include <string>
#include <vector>

#include "chart/menu.h"
#include "pane_ui/chart_menu.h"

namespace chart_menu_tests {

using chart::ChartMenuItem;
using chart::MenuAction;

// An action that names the row it came from (a chart command whose text is the name).
inline MenuAction named(const std::string& name) {
  // The name becomes the axis title's text, so actions made from different names compare unequal.
  return MenuAction{MenuAction::Edit{chart::ChartCommand{chart::ChartCommand::AxisTitle{name}}}};
}

// The action is built from the caption, so a test can rebuild the expected one with
// named(caption).
inline ChartMenuItem row(const std::string& caption, bool enabled = true) {
  ChartMenuItem item;
  item.text = caption;
  item.action = named(caption);
  item.enabled = enabled;
  return item;
}

// Takes over the children and clears the action that row() set, so the parent has a submenu but
// nothing to run.
inline ChartMenuItem with_children(ChartMenuItem item, std::vector<ChartMenuItem> children) {
  item.children = std::move(children);
  item.action = MenuAction{};
  return item;
}

inline ChartMenuItem separated(ChartMenuItem item) {
  item.separator_before = true;
  return item;
}

inline std::vector<ChartMenuItem> swatches(std::size_t count) {
  std::vector<ChartMenuItem> items;
  for (std::size_t i = 0; i < count; ++i) {
    ChartMenuItem item = row("Swatch " + std::to_string(i));
    // The index is the red channel, cast to eight bits, so index 256 would repeat the colour of
    // index 0.
    item.swatch = corvella::core::Rgb{static_cast<std::uint8_t>(i), 0, 0};
    items.push_back(item);
  }
  return items;
}

// Captions count from zero: the child at index 4 is "Row 4", which lets a test predict its action.
inline std::vector<ChartMenuItem> plain_rows(std::size_t count) {
  std::vector<ChartMenuItem> items;
  for (std::size_t i = 0; i < count; ++i)
    items.push_back(row("Row " + std::to_string(i)));
  return items;
}

// A text-size field: a number with stepper arrows.
inline ChartMenuItem size_row(const std::string& caption, const std::string& value) {
  ChartMenuItem item = row(caption);
  item.field = chart::make_edit_field(
      chart::EditTarget{chart::EditTarget::TextSize{chart::Element{chart::Element::Chart{}}}},
      value, "pt", 1);
  // The text is held twice, in the field and in the item, and stepping is expected to update both.
  item.value = value;
  item.action = MenuAction{};
  return item;
}

// An axis-title field: a text.
inline ChartMenuItem title_row(const std::string& caption, const std::string& value) {
  ChartMenuItem item = row(caption);
  // Without the unit and number that size_row() passes, this field is treated as text and refuses
  // stepping.
  item.field = chart::make_edit_field(chart::EditTarget{chart::EditTarget::AxisTitle{}}, value);
  item.value = value;
  item.action = MenuAction{};
  return item;
}

inline const pane_ui::MenuOutcome none{};

inline pane_ui::MenuOutcome run(const MenuAction& action) {
  return {pane_ui::MenuOutcome::Run{action}};
}

}  // namespace chart_menu_tests
