// The operations behind clicks on rows and submenu rows, typed values and the stepper arrows.
#include <cmath>

#include "chart/text_fields.h"
#include "pane_ui/chart_menu.h"

namespace pane_ui {

namespace {

using chart::ChartMenuItem;

// The text a value field starts to be typed from: a text field's own text, else nothing.
std::string typing_start(const chart::EditField& field) {
  return text_like_field(field) ? field.text : std::string();
}

// The first enabled row; 0 when none is.
std::size_t first_enabled_row(std::span<const ChartMenuItem> list) {
  for (std::size_t i = 0; i < list.size(); ++i)
    if (list[i].enabled) return i;
  return 0;
}

// The row a shown row number stands for, or none.
ChartMenuItem* shown_item(ChartMenuModel& model, bool in_submenu, std::size_t shown_row) {
  const std::size_t index = shown_row + row_offset(model, in_submenu);
  if (!in_submenu) return index < model.items.size() ? &model.items[index] : nullptr;
  if (!model.open_submenu || *model.open_submenu >= model.items.size()) return nullptr;
  std::vector<ChartMenuItem>& list = model.items[*model.open_submenu].children;
  return index < list.size() ? &list[index] : nullptr;
}

}  // namespace

MenuOutcome activate_row(ChartMenuModel& model, std::size_t index) {
  if (index >= model.items.size() || !model.items[index].enabled) return {};
  const ChartMenuItem& row = model.items[index];
  if (!row.field && row.children.empty()) return {MenuOutcome::Run{row.action}};
  if (!row.field) {
    std::size_t sub = first_enabled_row(row.children);
    model.highlight = index;
    if (model.open_submenu != index) {
      model.sub_scroll = 0;
    } else if (model.sub_highlight) {
      sub = *model.sub_highlight;
    }
    model.open_submenu = index;
    model.focus_in_submenu = true;
    model.sub_highlight = sub;
    return {};
  }
  model.highlight = index;
  model.focus_in_submenu = false;
  if (!row.children.empty()) {
    if (model.open_submenu != index) {
      model.sub_highlight.reset();
      model.sub_scroll = 0;
    }
    model.open_submenu = index;
  } else {
    model.open_submenu.reset();
  }
  model.typed = typing_start(*row.field);
  model.typed_row = index;
  model.typed_in_submenu = false;
  model.typed_invalid = false;
  return {};
}

MenuOutcome activate_sub_row(ChartMenuModel& model, std::size_t index) {
  const std::span<const ChartMenuItem> list = open_submenu_items(model);
  if (index >= list.size() || !list[index].enabled) return {};
  const ChartMenuItem& row = list[index];
  if (!row.field) return {MenuOutcome::Run{row.action}};
  model.focus_in_submenu = true;
  model.sub_highlight = index;
  model.typed = typing_start(*row.field);
  model.typed_row = index;
  model.typed_in_submenu = true;
  model.typed_invalid = false;
  return {};
}

void set_typed_text(ChartMenuModel& model, bool in_submenu, std::size_t shown_row,
                    std::string text) {
  const std::size_t index = shown_row + row_offset(model, in_submenu);
  if (!model.typed || model.typed_in_submenu != in_submenu || model.typed_row != index) return;
  model.typed = std::move(text);
  model.typed_invalid = false;
}

MenuOutcome step_row_value(ChartMenuModel& model, bool in_submenu, std::size_t shown_row, bool up) {
  ChartMenuItem* row = shown_item(model, in_submenu, shown_row);
  if (row == nullptr || !row->enabled || !row->field || !number_field(*row->field)) return {};
  // A step that is not a positive number would step nowhere or to no number at all.
  const double step = field_step(*row->field);
  if (!(step > 0) || !std::isfinite(step)) return {};
  const std::string text = chart::stepped_field_text(row->field->text, step, up);
  auto action = typed_value_action(*row->field, text);
  if (!action) return {};
  row->field->text = text;
  row->value = text;
  model.typed.reset();
  return {MenuOutcome::RunAndStay{std::move(*action)}};
}

}  // namespace pane_ui
