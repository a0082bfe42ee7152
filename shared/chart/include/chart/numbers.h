// How chart values become label texts: the chart's number settings (decimals, magnitude,
// thousands separator), the sign settings of an element's format (plus sign, the form of
// negative numbers, prefix and suffix), the number format code written into the chart part for
// data labels, and reading such a code back to write a value as the presentation shows it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "chart/model.h"

namespace chart {

// Which labels' sign settings are asked for: the chart's, one series' value labels, or the
// totals over all `index` series.
struct SignsScope {
  enum class Kind : std::uint8_t { chart, series, all_series };
  Kind kind = Kind::chart;
  std::size_t index = 0;  // the series, or the series count for all series

  static SignsScope whole_chart() { return {Kind::chart, 0}; }
  static SignsScope series(std::size_t series) { return {Kind::series, series}; }
  static SignsScope all_series(std::size_t count) { return {Kind::all_series, count}; }
  bool operator==(const SignsScope&) const = default;
};

// The format of the first entry whose element equals `element`; none without one.
std::optional<Format> format_for_element(const Formats& formats, const Element& element);

// `over` laid on `base`: each field from `over` where set, the font and line field by field.
Format merge_formats(const Format& base, const Format& over);

// The signs in force for a scope.
Signs label_number_format(const Style& style, const SignsScope& scope);

// The bare number: the value divided by the magnitude, min(decimals, 3) decimals rounded to even,
// digits grouped by "," in threes, a leading "-" only when a non-zero digit shows, "%" for
// percent. Infinity is written "inf" and a NaN "NaN", both without sign.
// What a value is divided by to be shown in `magnitude` (percent 0.01, thousands 1000, ...).
double magnitude_divisor(Magnitude magnitude);

std::string format_number(double value, std::uint8_t decimals, Magnitude magnitude);

// The finished label text of a value under the chart's number settings and these signs.
std::string format_value_label(const Style& style, const Signs& signs, double value);

// A number with three decimals, trailing zeros and then a trailing point removed: 2.5 "2.5",
// 3.0 "3", 0.1234 "0.123". A value that rounds to zero is "0" (never "-0"); infinity "inf" and
// a NaN "NaN".
std::string round_to_step(double value);

// The sample a number-format menu entry shows for these signs: 12.3 % written with
// min(decimals, 3) decimals and the signs' prefix, plus sign and suffix ("+12.3%"), followed, when
// negatives are not written with a minus sign, by ", " and the negative sample ("(12.3%)").
std::string format_percent_text(const Signs& signs, std::uint8_t decimals);

// The plain code of the chart's number settings: "#,##0" or "0", the decimals, then "%" or
// one to three "," for the magnitude.
std::string number_format_code(const Style& style);

struct NumberSections {
  std::string positive;
  std::string negative;
  std::string zero;
  bool operator==(const NumberSections&) const = default;
};

// The three sections of a code that carries these signs.
NumberSections number_format_sections(const Style& style, const Signs& signs);

// The code of labels with these signs: the plain code for the default signs, else the three
// sections joined by ";".
std::string label_format_code(const Style& style, const Signs& signs);

// A value written under a code the presentation holds for the labels of `series`.
std::string label_text_for_value(const Style& style, std::size_t series, std::string_view code,
                                 double value);

// Whole date units from one serial day number to another (days from 30 December 1899).
std::int64_t date_units_between(std::int64_t from, std::int64_t to, DateUnit unit);

}  // namespace chart
