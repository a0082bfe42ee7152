// What the menu reads of an item's value field: whether it holds a text or a number with
// stepper arrows, its step, and the action a typed text gives.
#include "chart/text_fields.h"
#include "pane_ui/chart_menu.h"

namespace pane_ui {

bool text_like_field(const chart::EditField& field) {
  using chart::FieldKind;
  return field.kind >= FieldKind::axis_title && field.kind <= FieldKind::typed_text;
}

bool number_field(const chart::EditField& field) {
  return field.number_valid;
}

double field_step(const chart::EditField& field) {
  return field.step;
}

std::optional<chart::MenuAction> typed_value_action(const chart::EditField& field,
                                                    std::string_view text) {
  auto command = chart::text_field_command(field.target, text);
  if (!command) return std::nullopt;
  return chart::MenuAction{chart::MenuAction::Edit{std::move(*command)}};
}

}  // namespace pane_ui
