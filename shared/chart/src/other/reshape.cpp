// Category dates, the Other series values, the value-axis squeeze and its undoing, and the size
// legend command.
#include "chart/reshape.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "chart/axis.h"
#include "chart/family.h"
#include "chart/values.h"
#include "chart/waterfall.h"

namespace chart {

namespace {

// ---- dates ----

// Unicode White_Space, read from UTF-8: the code point's length when text[i] starts one.
std::size_t white_space_at(std::string_view text, std::size_t i) {
  // Reads past the end give 0, which matches none of the bytes tested below, so a sequence cut off
  // by the end of the text is not taken for white space.
  const auto byte = [&](std::size_t k) {
    return k < text.size() ? static_cast<unsigned char>(text[k]) : 0u;
  };
  const unsigned char c = byte(i);
  if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
  if (c == 0xC2 && (byte(i + 1) == 0x85 || byte(i + 1) == 0xA0)) return 2;
  if (c == 0xE1 && byte(i + 1) == 0x9A && byte(i + 2) == 0x80) return 3;  // U+1680
  if (c == 0xE2 && byte(i + 1) == 0x80) {
    const unsigned char d = byte(i + 2);
    if ((d >= 0x80 && d <= 0x8A) || d == 0xA8 || d == 0xA9 || d == 0xAF)
      return 3;  // U+2000..200A, 2028, 2029, 202F
  }
  if (c == 0xE2 && byte(i + 1) == 0x81 && byte(i + 2) == 0x9F) return 3;  // U+205F
  if (c == 0xE3 && byte(i + 1) == 0x80 && byte(i + 2) == 0x80) return 3;  // U+3000
  return 0;
}

// The result is a view into text, so it is valid only as long as text's bytes are. Text that is
// all white space gives an empty view, because start reaches the end and last stays there.
std::string_view trim(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t n = white_space_at(text, start);
    if (n == 0) break;
    start += n;
  }
  std::size_t end = text.size();
  // Trailing white space: walk forward and remember where the last non-space ended.
  std::size_t last = start;
  for (std::size_t i = start; i < end;) {
    const std::size_t n = white_space_at(text, i);
    if (n == 0) {
      // Stepping one byte at a time is enough inside a multi-byte character: continuation bytes
      // lie in 0x80 to 0xBF, and white_space_at matches none of them as a first byte.
      ++i;
      last = i;
    } else {
      i += n;
    }
  }
  return text.substr(start, last - start);
}

// Reads a plain decimal number with at most one leading plus. Leading zeros are allowed, so "03"
// gives 3; an empty piece, a lone plus, any other character or a value above 4294967295 gives
// none.
std::optional<std::uint32_t> number_rule(std::string_view piece) {
  if (piece.starts_with('+')) piece.remove_prefix(1);
  if (piece.empty()) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : piece) {
    if (c < '0' || c > '9') return std::nullopt;
    // The step is computed in 64 bits so that the range test runs before narrowing: 429496729
    // followed by 6 makes 4294967296, which is refused instead of wrapping to 0.
    const std::uint64_t next = std::uint64_t{value} * 10 + static_cast<std::uint64_t>(c - '0');
    if (next > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    value = static_cast<std::uint32_t>(next);
  }
  return value;
}

// Drops leading apostrophes and then wants exactly two or four bytes. Two digits count from 2000,
// so "'24" gives 2024 and "99" gives 2099, while "1999" stays as it is.
std::optional<std::int64_t> year_rule(std::string_view piece) {
  while (piece.starts_with('\''))
    piece.remove_prefix(1);
  if (piece.size() != 2 && piece.size() != 4) return std::nullopt;
  std::string_view digits = piece;
  // from_chars does not take a leading plus, so it is removed here. The length test above and the
  // century choice below still use piece, with the plus counted.
  if (digits.starts_with('+')) digits.remove_prefix(1);
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // from_chars stops quietly at the first character it cannot use, so the end is compared too;
  // otherwise "20a4" would pass as 20.
  if (error != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
  return piece.size() == 2 ? 2000 + value : value;
}

// Compares the first three letters and ignores the rest, so "mar", "march" and "mar." all give 3.
// The names are lower case, which relies on parse_category_date having lowered the text.
std::optional<std::int64_t> month_name_rule(std::string_view token) {
  // Three whole characters: bytes that start no multi-byte sequence inside the first three.
  if (token.size() < 3) return std::nullopt;
  for (std::size_t i = 0; i < 3; ++i)
    if (static_cast<unsigned char>(token[i]) >= 0x80) return std::nullopt;
  static constexpr std::string_view names[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                               "jul", "aug", "sep", "oct", "nov", "dec"};
  for (std::size_t m = 0; m < 12; ++m)
    if (token.substr(0, 3) == names[m]) return static_cast<std::int64_t>(m + 1);
  return std::nullopt;
}

bool leap(std::int64_t year) {
  return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

// The last step of both date readers. The parts arrive as optionals so that callers can hand over
// the rules' results unchecked; one missing part makes the whole date none.
std::optional<std::int64_t> valid_date(std::optional<std::int64_t> year,
                                       std::optional<std::int64_t> month,
                                       std::optional<std::int64_t> day) {
  if (!year || !month || !day) return std::nullopt;
  // The month must be checked before it indexes the table of lengths below.
  if (*month < 1 || *month > 12 || *year < 1900 || *year > 9999) return std::nullopt;
  static constexpr int lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // February has 29 days in a leap year, so 29 February is accepted for 2000 and 2024 and refused
  // for 1900 and 2023.
  const std::int64_t length = *month == 2 && leap(*year) ? 29 : lengths[*month - 1];
  if (*day < 1 || *day > length) return std::nullopt;
  return serial_day(*year, *month, *day);
}

std::optional<std::int64_t> as_int(std::optional<std::uint32_t> value) {
  if (!value) return std::nullopt;
  return static_cast<std::int64_t>(*value);
}

// Keeps empty pieces: "1//2" gives "1", "" and "2", and text without the separator gives one
// piece. The callers' rules then refuse the empty ones.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  for (;;) {
    const std::size_t at = text.find(separator, start);
    pieces.push_back(text.substr(start, at == std::string_view::npos ? at : at - start));
    if (at == std::string_view::npos) return pieces;
    start = at + 1;
  }
}

// One separator is chosen for the whole text, dash before slash before dot. With mixed separators
// the others stay inside a piece, so in "2024-1/5" the piece "1/5" fails number_rule and there is
// no date.
std::optional<std::int64_t> numeric_date(std::string_view text) {
  const char separator = text.find('-') != std::string_view::npos   ? '-'
                         : text.find('/') != std::string_view::npos ? '/'
                                                                    : '.';
  const std::vector<std::string_view> pieces = split(text, separator);
  if (pieces.size() == 2) {
    // Two pieces mean year and month, with the first of the month as the day: "2024-03" is 1 March
    // 2024. With dots, two pieces are not a date.
    if (separator == '.' || pieces[0].size() != 4) return std::nullopt;
    return valid_date(year_rule(pieces[0]), as_int(number_rule(pieces[1])), 1);
  }
  if (pieces.size() != 3) return std::nullopt;
  // The length of the first piece decides the order for dashes and slashes; dotted dates below do
  // not look at it.
  const bool year_first = pieces[0].size() == 4;
  switch (separator) {
    case '-':
      // Dashed dates must start with the year, so "05-03-2024" is refused.
      if (!year_first) return std::nullopt;
      [[fallthrough]];
    case '/':
      if (year_first)
        return valid_date(year_rule(pieces[0]), as_int(number_rule(pieces[1])),
                          as_int(number_rule(pieces[2])));
      // Slashes without a leading year read month, day, year: "3/5/2024" is 5 March.
      return valid_date(year_rule(pieces[2]), as_int(number_rule(pieces[0])),
                        as_int(number_rule(pieces[1])));
    default:
      // Dots read day, month, year: "3.5.2024" is 3 May.
      return valid_date(year_rule(pieces[2]), as_int(number_rule(pieces[1])),
                        as_int(number_rule(pieces[0])));
  }
}

// Splits on dashes and white space, then reads month and year, day month year, or month day year.
// Other token counts give none.
std::optional<std::int64_t> word_date(std::string_view text) {
  std::vector<std::string_view> tokens;
  std::size_t start = 0;
  const auto flush = [&](std::size_t end) {
    // Runs of separators add no empty token. "may 3, 2024" arrives with its comma turned into a
    // space, so two spaces in a row, and still gives three tokens.
    if (end > start) tokens.push_back(text.substr(start, end - start));
  };
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t n = text[i] == '-' ? 1 : white_space_at(text, i);
    if (n == 0) {
      ++i;
      continue;
    }
    flush(i);
    i += n;
    start = i;
  }
  flush(text.size());
  if (tokens.size() == 2) return valid_date(year_rule(tokens[1]), month_name_rule(tokens[0]), 1);
  if (tokens.size() != 3) return std::nullopt;
  // A number in front means the day comes first, as in "3 may 2024"; otherwise the first token has
  // to be the month name, as in "may 3 2024".
  if (auto day = number_rule(tokens[0]))
    return valid_date(year_rule(tokens[2]), month_name_rule(tokens[1]), as_int(day));
  return valid_date(year_rule(tokens[2]), month_name_rule(tokens[0]),
                    as_int(number_rule(tokens[1])));
}

// ---- squeeze ----

bool stacks(ChartKind kind) {
  return family_of(kind).stacked();
}

bool takes_other(ChartKind kind) {
  const ValueLayout layout = value_layout(kind);
  return layout == ValueLayout::stacked || layout == ValueLayout::percent;
}

}  // namespace

// Counts days so that 30 December 1899 is 0 and 1 January 2024 is 45292. It does not check its
// input; valid_date does that before calling it.
std::int64_t serial_day(std::int64_t year, std::int64_t month, std::int64_t day) {
  // The year is taken to start in March, so January and February belong to the year before and the
  // leap day falls at the very end.
  std::int64_t y = month < 3 ? year - 1 : year;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  // Days before the month, counted from March, plus the day: 1 March gives 2 / 5 + 1 = 1 and 1
  // April gives 155 / 5 + 1 = 32. The integer division produces the pattern of 30 and 31 day
  // months.
  const std::int64_t doy = (153 * ((month + 9) % 12) + 2) / 5 + day;
  return era * 146097 + yoe * 365 + yoe / 4 - yoe / 100 + doy - 693900;
}

// Lowers ASCII letters and turns commas into spaces, then picks the reader by the characters
// present. Empty text counts as numeric, splits into one piece and gives none.
std::optional<std::int64_t> parse_category_date(std::string_view text) {
  std::string prepared(trim(text));
  for (char& c : prepared) {
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
    else if (c == ',')
      c = ' ';
  }
  const bool numeric = prepared.find_first_not_of("0123456789-/.") == std::string::npos;
  return numeric ? numeric_date(prepared) : word_date(prepared);
}

// Gives one entry for each category: the sum of the series from index shown onwards. A row where
// all of those series are blank stays blank instead of becoming 0.
std::vector<std::optional<double>> other_series_values(const ChartData& data, std::size_t shown) {
  std::vector<std::optional<double>> values;
  values.reserve(data.categories.size());
  for (std::size_t row = 0; row < data.categories.size(); ++row) {
    std::optional<double> sum;
    // The sum starts at -0.0 because adding it changes no value, not even -0.0, whose sign a start
    // at +0.0 would lose.
    for (std::size_t s = shown; s < data.series.size(); ++s)
      if (auto value = value_at(data.series[s].values, row)) sum = sum.value_or(-0.0) + *value;
    values.push_back(sum);
  }
  return values;
}

// Shrinks the stretch between from and to down to room and moves everything above it down. With
// from 100, to 500 and room 20, 50 stays 50, 300 becomes 110 and 600 becomes 220.
double squeeze_value(const Squeeze& q, double v) {
  if (v <= q.from) return v;
  if (v >= q.to) return v - (q.to - q.from) + q.room;
  return q.from + (v - q.from) * q.room / (q.to - q.from);
}

// The inverse of squeeze_value: with from 100, to 500 and room 20, 110 goes back to 300 and 220 to
// 600. With a room of 0 the dividing branch is not reached.
double unsqueeze_value(const Squeeze& q, double v) {
  if (v <= q.from) return v;
  if (v >= q.from + q.room) return v + (q.to - q.from) - q.room;
  return q.from + (v - q.from) * (q.to - q.from) / q.room;
}

// Rounds to twelve significant digits to remove the noise of floating-point steps:
// 0.30000000000000004 has k = -1, is scaled by 10^12, rounded and divided back to 0.3.
double round_twelve_digits(double v) {
  if (v == 0 || !std::isfinite(v)) return v;
  const double k = std::clamp(std::floor(std::log10(std::fabs(v))), -2147483648.0, 2147483647.0);
  const double p = std::pow(10.0, 11 - k);
  const double scaled = std::round(v * p);
  // Tiny and huge magnitudes overflow the scale; such values keep their own digits.
  if (!std::isfinite(p) || !std::isfinite(scaled) || p == 0) return v;
  return scaled / p;
}

// Works on a clone, so the caller's data keeps its values. In stacked kinds the running top is
// squeezed, not the single value: with from 100, to 500 and room 20, values 80 and 520 have tops
// 80 and 600, squeezed to 80 and 220, and become 80 and 140.
ChartData data_with_squeeze(const ChartData& data, const Squeeze& squeeze) {
  ChartData out = clone_chart_data(data);
  const bool stacked = stacks(data.kind);
  for (std::size_t row = 0; row < data.categories.size(); ++row) {
    double top = 0;
    for (auto& series : out.series) {
      if (row >= series.values.size() || !series.values[row]) continue;
      double& v = *series.values[row];
      if (!stacked) {
        v = squeeze_value(squeeze, v);
        continue;
      }
      // Zero, negative and NaN values stay as they are and do not raise the top.
      // normalize_chart_data must skip the same values, or its running sums would no longer match.
      if (!(v > 0)) continue;
      const double new_top = top + v;
      v = squeeze_value(squeeze, new_top) - squeeze_value(squeeze, top);
      top = new_top;
    }
  }
  return out;
}

// Takes the first case that applies: undo a cut, drop the Other series, or read a waterfall's
// steps back. The first two return at once, so the later ones are not tried after them.
std::expected<ChartData, std::string> normalize_chart_data(ChartData data,
                                                           const std::optional<Tag>& tag) {
  if (tag && tag->cut) {
    const Squeeze& squeeze = *tag->cut;
    const bool stacked = stacks(data.kind);
    for (std::size_t row = 0; row < data.categories.size(); ++row) {
      double sum = 0, unsqueezed_top = 0;
      for (auto& series : data.series) {
        if (row >= series.values.size() || !series.values[row]) continue;
        double& v = *series.values[row];
        if (!stacked) {
          v = round_twelve_digits(unsqueeze_value(squeeze, v));
          continue;
        }
        if (!(v > 0)) continue;
        // Rebuilds the squeezed top and maps it back. With from 100, to 500 and room 20, values 80
        // and 140 have sums 80 and 220, which unsqueeze to 80 and 600 and give back 80 and 520.
        sum += v;
        const double m = unsqueeze_value(squeeze, sum);
        v = round_twelve_digits(m - unsqueezed_top);
        // The unrounded top is carried on, so the rounding of one series does not build up in
        // those stacked above it.
        unsqueezed_top = m;
      }
    }
    return data;
  }
  if (tag && tag->style.other && takes_other(data.kind)) {
    const std::uint64_t n = *tag->style.other;
    // At least n + 2 series, written so that a stored count near the largest number cannot wrap.
    if (n < data.series.size() && data.series.size() - n >= 2 && data.series[n].name == "Other")
      data.series.erase(data.series.begin() + static_cast<std::ptrdiff_t>(n));
    return data;
  }
  if (data.kind != ChartKind::waterfall) return data;
  // Without a tag the list of totals is empty. A sheet that cannot be read back as steps becomes
  // an error for the caller instead of a chart with wrong values.
  std::optional<ChartData> steps =
      sheet_to_data(data, tag ? tag->totals : std::vector<TotalPair>{});
  if (!steps)
    return std::unexpected(
        std::string("this waterfall's series have been changed outside Corvella"));
  return std::move(*steps);
}

// Works as a toggle: if the chart has a size legend, the command removes the first one, otherwise
// it adds one.
ChartCommand size_legend_command(const Tag& tag, const ChartData& data) {
  const auto& annotations = tag.style.annotations;
  for (std::size_t i = 0; i < annotations.size(); ++i)
    if (std::holds_alternative<Annotation::SizeLegend>(annotations[i].kind))
      return {ChartCommand::RemoveAnnotation{i}};
  const double half = largest_bubble_size(data) * 0.5;
  // c is the power of ten of half the largest size, so the legend's value gets one significant
  // digit: a largest size of 74 gives half 37, c = 10 and v = round(3.7) * 10 = 40.
  const double c = std::pow(10.0, std::floor(std::log10(half)));
  double v = std::round(half / c) * c;
  if (v < c) v = c;
  return {ChartCommand::Annotate{Annotation{Annotation::SizeLegend{v}}}};
}

}  // namespace chart
