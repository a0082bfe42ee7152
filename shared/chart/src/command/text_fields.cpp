// Stub bodies; the real ones follow.
#include "chart/text_fields.h"

namespace chart {

std::optional<double> parse_decimal(std::string_view) {
  return {};
}

std::string short_number_text(double) {
  return {};
}

std::optional<ChartCommand> text_field_command(const EditTarget&, std::string_view) {
  return {};
}

std::optional<SampleSigns> parse_number_sample(std::string_view) {
  return {};
}

std::string stepped_field_text(std::string_view, double, bool) {
  return {};
}

std::string signs_sample_text(const Signs&, std::uint8_t) {
  return {};
}

}  // namespace chart

namespace chart {

FieldKind field_kind_of(const EditTarget&) {
  return {};
}

EditField make_edit_field(EditTarget, std::string, std::string, double) {
  return {};
}

}  // namespace chart
