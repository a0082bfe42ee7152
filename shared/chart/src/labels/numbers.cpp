// Label number texts and format codes.
#include "chart/numbers.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace chart {

namespace {

// Turns values into label text and into the number format codes that describe such text.
// label_number_format picks the signs for a series or the chart, format_value_label sets them
// around digits from format_number, and number_format_sections writes the same choices as code
// sections. label_text_for_value joins the two: it compares a given code with the one the style
// yields and, when they differ, reads the sign from the code. The date helpers at the end count
// calendar units between serial days. Nothing here keeps state between calls.
constexpr std::string_view en_dash = "\xE2\x80\x93";

bool has_nonzero_digit(std::string_view text) {
  return text.find_first_of("123456789") != std::string_view::npos;
}

// |q| in plain decimal notation with `places` decimals; printf rounds the exact binary value
// to nearest with ties to even.
std::string fixed_digits(double magnitude_value, int places) {
  char buffer[400];
  const int n = std::snprintf(buffer, sizeof buffer, "%.*f", places, magnitude_value);
  // snprintf returns the length it needed, so a result as long as the buffer means the text was
  // cut. The largest double takes 309 digits, which fits with the 3 decimals callers ask for at
  // most.
  if (n < 0 || n >= static_cast<int>(sizeof buffer)) return "inf";
  return std::string(buffer, static_cast<std::size_t>(n));
}

std::string group_thousands(std::string_view digits) {
  std::string out;
  out.reserve(digits.size() + digits.size() / 3);
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in where the digits left are a multiple of three: 1234567 gets one before the 2
    // and one before the 5.
    if (i != 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
    out.push_back(digits[i]);
  }
  return out;
}

std::optional<Signs> signs_of(const Formats& formats, const Element& element) {
  auto format = format_for_element(formats, element);
  if (!format || !format->signs) return std::nullopt;
  return format->signs;
}

Signs series_signs(const Style& style, std::size_t series) {
  // A series without signs of its own takes the chart's, then the default signs.
  if (auto signs = signs_of(style.formats, Element{Element::Labels{series}})) return *signs;
  return signs_of(style.formats, Element{Element::Chart{}}).value_or(Signs{});
}

// A prefix or suffix as a quoted literal of the code; nothing when empty.
std::string quoted_literal(std::string_view text) {
  if (text.empty()) return {};
  std::string out = "\"";
  // A quote inside the text would end the literal early, so it is dropped.
  for (char c : text)
    if (c != '"') out.push_back(c);
  out.push_back('"');
  return out;
}

std::string bare_label_number(const Style& style, double value) {
  // The sign is taken off here because the callers add their own. format_number groups thousands
  // in every case, so the commas come out again when the style has no separator.
  std::string s = format_number(std::fabs(value), style.decimals, style.magnitude);
  if (!style.separator) std::erase(s, ',');
  return s;
}

}  // namespace

double magnitude_divisor(Magnitude magnitude) {
  switch (magnitude) {
    case Magnitude::percent:
      // Dividing by 0.01 scales a fraction up: 0.25 becomes 25.
      return 0.01;
    case Magnitude::one:
      return 1;
    case Magnitude::thousands:
      return 1e3;
    case Magnitude::millions:
      return 1e6;
    case Magnitude::billions:
      return 1e9;
  }
  return 1;
}

std::optional<Format> format_for_element(const Formats& formats, const Element& element) {
  for (const auto& [key, format] : formats)
    if (key == element) return format;
  return std::nullopt;
}

Format merge_formats(const Format& base, const Format& over) {
  // Line and font are merged field by field, so an override that sets only the font size keeps the
  // base's family and color. The other members are replaced whole.
  Format out = base;
  if (over.fill) out.fill = over.fill;
  if (over.line) {
    if (!base.line) {
      out.line = over.line;
    } else {
      Line line = *base.line;
      if (over.line->paint) line.paint = over.line->paint;
      if (over.line->weight) line.weight = over.line->weight;
      if (over.line->dash) line.dash = over.line->dash;
      out.line = line;
    }
  }
  if (over.font) {
    if (!base.font) {
      out.font = over.font;
    } else {
      Font font = *base.font;
      if (over.font->family) font.family = over.font->family;
      if (over.font->size) font.size = over.font->size;
      if (over.font->color) font.color = over.font->color;
      if (over.font->bold) font.bold = over.font->bold;
      if (over.font->italic) font.italic = over.font->italic;
      out.font = font;
    }
  }
  if (over.label_box) out.label_box = over.label_box;
  if (over.fill_style) out.fill_style = over.fill_style;
  if (over.rule) out.rule = over.rule;
  if (over.turned) out.turned = over.turned;
  if (over.content) out.content = over.content;
  if (over.signs) out.signs = over.signs;
  return out;
}

Signs label_number_format(const Style& style, const SignsScope& scope) {
  const Element chart_key{Element::Chart{}};
  switch (scope.kind) {
    case SignsScope::Kind::chart:
      break;
    case SignsScope::Kind::series:
      return series_signs(style, scope.index);
    case SignsScope::Kind::all_series: {
      if (auto signs =
              signs_of(style.formats, Element{Element::Annotation{AnnotationKind::totals}}))
        return *signs;
      // Signs shared by all the series stand for the whole set; one series that differs sends the
      // choice back to the chart's signs.
      if (scope.index > 0) {
        const Signs first = series_signs(style, 0);
        bool same = true;
        for (std::size_t i = 1; i < scope.index && same; ++i)
          same = series_signs(style, i) == first;
        if (same) return first;
      }
      break;
    }
  }
  return signs_of(style.formats, chart_key).value_or(Signs{});
}

std::string format_number(double value, std::uint8_t decimals, Magnitude magnitude) {
  const double q = value / magnitude_divisor(magnitude);
  if (std::isnan(q)) return "NaN";
  if (std::isinf(q)) return "inf";
  const int places = std::min<int>(decimals, 3);
  const std::string digits = fixed_digits(std::fabs(q), places);
  const std::size_t point = digits.find('.');
  std::string out;
  // The test is on the rounded digits, so -0.04 at one decimal reads 0.0 and not -0.0.
  if (q < 0 && has_nonzero_digit(digits)) out.push_back('-');
  out += group_thousands(std::string_view(digits).substr(0, point));
  if (point != std::string::npos) out += digits.substr(point);
  if (magnitude == Magnitude::percent) out.push_back('%');
  return out;
}

std::string format_value_label(const Style& style, const Signs& signs, double value) {
  std::string s = bare_label_number(style, value);
  // Text without a nonzero digit gets no sign, which covers values rounded to zero as well as NaN
  // and inf. The prefix stays outside the sign: -1234 with brackets and the prefix $ can read
  // $(1,234).
  if (has_nonzero_digit(s)) {
    if (value < 0) {
      switch (signs.negatives) {
        case Negatives::minus:
          s.insert(0, "-");
          break;
        case Negatives::en_dash:
          s.insert(0, en_dash);
          break;
        case Negatives::brackets:
          s = "(" + s + ")";
          break;
      }
    } else if (signs.plus) {
      s.insert(0, "+");
    }
  }
  return signs.prefix + s + signs.suffix;
}

std::string round_to_step(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return "inf";
  std::string text = fixed_digits(std::fabs(value), 3);
  // Three decimals guarantee a point in the text, so this loop stops there at the latest and
  // 100.000 becomes 100, not 1.
  while (text.back() == '0')
    text.pop_back();
  if (text.back() == '.') text.pop_back();
  if (value < 0 && text != "0") text.insert(0, "-");
  return text;
}

std::string format_percent_text(const Signs& signs, std::uint8_t decimals) {
  Style style;
  style.magnitude = Magnitude::percent;
  style.decimals = decimals;
  constexpr double sample = 0.123456;
  std::string text = format_value_label(style, signs, sample);
  // A negative sample is added only when its sign is not the plain minus: one decimal with
  // brackets gives 12.3%, (12.3%).
  if (signs.negatives != Negatives::minus) text += ", " + format_value_label(style, signs, -sample);
  return text;
}

std::string number_format_code(const Style& style) {
  std::string code = style.separator ? "#,##0" : "0";
  if (style.decimals > 0) code += "." + std::string(std::min<std::size_t>(style.decimals, 3), '0');
  // Each trailing comma in a format code divides by a thousand and % multiplies by 100, matching
  // magnitude_divisor. Grouped millions with one decimal give #,##0.0,,
  switch (style.magnitude) {
    case Magnitude::percent:
      code += "%";
      break;
    case Magnitude::one:
      break;
    case Magnitude::thousands:
      code += ",";
      break;
    case Magnitude::millions:
      code += ",,";
      break;
    case Magnitude::billions:
      code += ",,,";
      break;
  }
  return code;
}

NumberSections number_format_sections(const Style& style, const Signs& signs) {
  const std::string code = number_format_code(style);
  const std::string prefix = quoted_literal(signs.prefix);
  const std::string suffix = quoted_literal(signs.suffix);
  NumberSections out;
  // The backslash makes the next character a literal. Each section repeats the prefix and suffix,
  // since a section describes its whole text.
  out.positive = prefix + (signs.plus ? "\\+" : "") + code + suffix;
  switch (signs.negatives) {
    case Negatives::minus:
      out.negative = prefix + "\\-" + code + suffix;
      break;
    case Negatives::en_dash:
      out.negative = prefix + "\"" + std::string(en_dash) + "\"" + code + suffix;
      break;
    case Negatives::brackets:
      out.negative = prefix + "\\(" + code + "\\)" + suffix;
      break;
  }
  // Zero has a section of its own so that it shows no plus, as in format_value_label.
  out.zero = prefix + code + suffix;
  return out;
}

std::string label_format_code(const Style& style, const Signs& signs) {
  // With default signs one section is enough, because a format code with a single section puts a
  // minus before negative values itself.
  if (signs == Signs{}) return number_format_code(style);
  const NumberSections sections = number_format_sections(style, signs);
  return sections.positive + ";" + sections.negative + ";" + sections.zero;
}

std::string label_text_for_value(const Style& style, std::size_t series, std::string_view code,
                                 double value) {
  const Signs signs = label_number_format(style, SignsScope::series(series));
  // A code equal to the style's own needs no parsing. For any other code only the sign is read
  // from it; digits, prefix and suffix still come from the style and its signs.
  if (code == label_format_code(style, signs)) return format_value_label(style, signs, value);

  const std::string s = bare_label_number(style, value);
  const std::size_t first_cut = code.find(';');
  std::string_view section = code.substr(0, first_cut);
  if (value < 0) {
    if (first_cut == std::string_view::npos) {
      // A lone section covers negatives with an implied minus, so a bare - stands in for it below.
      section = "-";
    } else {
      const std::string_view rest = code.substr(first_cut + 1);
      // Cutting at the next semicolon keeps the zero section out of the sign search: 0;\(0\);0
      // leaves \(0\), and -5 reads (5).
      section = rest.substr(0, rest.find(';'));
    }
  }
  std::string text;
  if (section.find("\\(") != std::string_view::npos)
    text = "(" + s + ")";
  else if (section.find(en_dash) != std::string_view::npos)
    text = std::string(en_dash) + s;
  else if (section.starts_with("-") || section.find("\\-") != std::string_view::npos)
    text = "-" + s;
  else if (section.find("\\+") != std::string_view::npos)
    text = "+" + s;
  else
    text = s;
  return signs.prefix + text + signs.suffix;
}

namespace {

struct YearMonth {
  std::int64_t year;
  std::int64_t month;
};

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  // C++ division truncates toward zero; the step down makes -1 / 146097 give -1, so days before
  // the first era still get a day of era from 0 up.
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// Days-to-civil over 400-year eras, for serial days counted from 30 December 1899.
YearMonth civil_of(std::int64_t serial) {
  // Serial 25569 is 1 January 1970: z = 719468, era 4, day of era 135080, year of era 369, day of
  // year 306, mp 10, hence month 1 of 369 + 1600 + 1 = 1970.
  const std::int64_t z = serial - 25569 + 719468;  // days since 0000-03-01
  const std::int64_t era = floor_div(z, 146097);
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Years start in March here, so the leap day falls last; mp 0 is March, and January and February
  // belong to the next calendar year.
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  return {year, month};
}

}  // namespace

std::int64_t date_units_between(std::int64_t from, std::int64_t to, DateUnit unit) {
  switch (unit) {
    case DateUnit::days:
      return to - from;
    case DateUnit::weeks:
      return (to - from) / 7;
    case DateUnit::months: {
      const YearMonth a = civil_of(from);
      const YearMonth b = civil_of(to);
      // Month boundaries are counted, not full months: 31 January to 1 February gives 1.
      return (b.year * 12 + b.month) - (a.year * 12 + a.month);
    }
    case DateUnit::years:
      return civil_of(to).year - civil_of(from).year;
  }
  return 0;
}

}  // namespace chart
