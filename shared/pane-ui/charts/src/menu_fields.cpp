// What the menu reads of an item's value field: whether it holds a text or a number with
// stepper arrows, its step, and the action a typed text gives.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "pane_ui/chart_menu.h"

namespace pane_ui {

namespace {

std::string trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return std::string(text.substr(first, last - first + 1));
}

}  // namespace

std::optional<double> typed_number(std::string_view text) {
  std::string number = trimmed(text);
  for (char& c : number)
    if (c == ',') c = '.';
  if (number.empty()) return std::nullopt;
  char* end = nullptr;
  const double value = std::strtod(number.c_str(), &end);
  if (end != number.c_str() + number.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

std::string field_number_text(double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.3f", value);
  std::string text = buffer;
  text.erase(text.find_last_not_of('0') + 1);
  if (!text.empty() && text.back() == '.') text.pop_back();
  if (text == "-0") text = "0";
  return text;
}

bool text_like_field(const chart::EditField& field) {
  return !std::holds_alternative<chart::EditTarget::TextSize>(field.target.target);
}

bool number_field(const chart::EditField& field) {
  return std::holds_alternative<chart::EditTarget::TextSize>(field.target.target);
}

double field_step(const chart::EditField&) {
  return 1;
}

std::optional<chart::MenuAction> typed_value_action(const chart::EditField& field,
                                                    std::string_view text) {
  using chart::ChartCommand;
  const auto edit = [](ChartCommand command) {
    return chart::MenuAction{chart::MenuAction::Edit{std::move(command)}};
  };
  if (const auto* size = std::get_if<chart::EditTarget::TextSize>(&field.target.target)) {
    const auto value = typed_number(text);
    if (!value || *value < 1 || *value > 400) return std::nullopt;
    chart::Format patch;
    patch.font = chart::Font{};
    patch.font->size = static_cast<float>(std::round(*value * 2) / 2);
    return edit(ChartCommand{ChartCommand::Format{size->element, patch}});
  }
  if (std::holds_alternative<chart::EditTarget::AxisTitle>(field.target.target))
    return edit(ChartCommand{ChartCommand::AxisTitle{trimmed(text)}});
  return edit(ChartCommand{ChartCommand::CentreTitle{trimmed(text)}});
}

}  // namespace pane_ui
