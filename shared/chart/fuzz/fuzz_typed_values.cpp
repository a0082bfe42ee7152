// Fuzz entry for the values typed into the chart menus' fields: any text read as a decimal, a
// font size, a line weight, a rule value, a number sample, a title or a typed label text gives
// a command or none, never a fault; what it gives stays within the field's range.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <variant>

#include "chart/text_fields.h"

namespace {

const chart::Format* format_of(const std::optional<chart::ChartCommand>& command) {
  if (!command) return nullptr;
  const auto* format = std::get_if<chart::ChartCommand::Format>(&command->command);
  if (format == nullptr) std::abort();
  return &format->format;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  using chart::EditTarget;
  const chart::Element element{chart::Element::Labels{size}};

  if (const auto value = chart::parse_decimal(text)) {
    if (!std::isfinite(*value)) std::abort();
    (void)chart::short_number_text(*value);
  }
  const auto size_command =
      chart::text_field_command(EditTarget{EditTarget::TextSize{element}}, text);
  if (const auto* format = format_of(size_command)) {
    const float points = format->font.value().size.value();
    if (!(points >= 1 && points <= 400) || std::fmod(points * 2, 1.0F) != 0) std::abort();
  }
  const auto weight_command =
      chart::text_field_command(EditTarget{EditTarget::LineWeight{element}}, text);
  if (const auto* format = format_of(weight_command)) {
    const float weight = format->line.value().weight.value();
    if (!(weight >= 0 && weight <= 20) || std::fmod(weight * 4, 1.0F) != 0) std::abort();
  }
  const auto rule_command = chart::text_field_command(
      EditTarget{EditTarget::RuleValue{0, true, chart::Paint{5, 0}, 1e6}}, text);
  if (const auto* format = format_of(rule_command)) {
    if (!std::isfinite(format->rule.value().value)) std::abort();
  }
  for (const auto scope :
       {EditTarget::NumberSample::Scope::chart, EditTarget::NumberSample::Scope::labels,
        EditTarget::NumberSample::Scope::totals}) {
    const auto command =
        chart::text_field_command(EditTarget{EditTarget::NumberSample{scope, 1}}, text);
    if (command.has_value() != (text.find('1') != std::string_view::npos)) std::abort();
  }
  if (const auto read = chart::parse_number_sample(text)) {
    if (read->decimals > 3) std::abort();
    (void)chart::signs_sample_text(read->signs, read->decimals);
  }
  for (const EditTarget& target :
       {EditTarget{EditTarget::AxisTitle{}}, EditTarget{EditTarget::CentreTitle{}},
        EditTarget{EditTarget::TypedText{chart::TextAt{chart::TextAt::Annotation{0}}}}}) {
    if (!chart::text_field_command(target, text)) std::abort();
  }
  (void)chart::stepped_field_text(text, 0.25, size % 2 == 0);
  return 0;
}
