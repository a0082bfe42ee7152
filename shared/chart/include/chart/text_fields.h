// The typed values of the chart menus: reading a typed number, writing one back, the command a
// committed field text gives, the stepper arrows beside a number field, and the sample number a
// sign setting shows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "chart/command.h"
#include "chart/menu.h"
#include "chart/model.h"

namespace chart {

// A typed decimal number: white space trimmed at both ends, "," read as "."; none when the rest
// is no number or not finite ("1,5" and " 1.5 " give 1.5).
std::optional<double> parse_decimal(std::string_view text);

// A number with exactly three decimals, then trailing zeros and a trailing point removed
// (2.5 "2.5", 3 "3", 0.1234 "0.123", 0.0004 "0").
std::string short_number_text(double value);

// The command a committed field text gives, or none when the text is not acceptable: font
// sizes 1 to 400 to the half point, line weights 0 to 20 to the quarter point, any rule value,
// trimmed titles and typed texts, and number samples with a "1".
std::optional<ChartCommand> text_field_command(const EditTarget& target, std::string_view text);

// The number samples: the signs and decimals a sample such as "$1.00" or "(1.0)" sets, or none
// without a "1".
struct SampleSigns {
  Signs signs;
  std::uint8_t decimals = 0;
  bool operator==(const SampleSigns&) const = default;
};
std::optional<SampleSigns> parse_number_sample(std::string_view text);

// One stepper arrow: the field's text read (0 when it does not read), rounded to a multiple of
// `step`, one step added (`up`) or taken away, kept at one step at least, written back.
std::string stepped_field_text(std::string_view text, double step, bool up);

// The sample number of a sign setting: prefix, "+" when set, "1" with `decimals` zeros after a
// point, wrapped in brackets or after an en dash, then the suffix.
std::string signs_sample_text(const Signs& signs, std::uint8_t decimals);

}  // namespace chart
