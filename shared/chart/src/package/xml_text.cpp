// Texts, numbers, caches and the small tables of the chart part writer.
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include "chart/chart_xml.h"
#include "chart/clean_text.h"
#include "chart/worksheet.h"

namespace chart::xml {

// Escapes text for element content and for attributes in double quotes. Apostrophes pass through,
// which such attributes allow.
std::string escape(std::string_view raw) {
  // Most texts need no cleaning: they are escaped as they are, without a copy.
  const bool clean = is_clean_text(raw);
  // Has to stay a named variable until the end, as text may be a view into it.
  const std::string cleaned = clean ? std::string() : clean_text(raw);
  const std::string_view text = clean ? raw : std::string_view(cleaned);
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Reads the input once from left to right and does not look at its own output again, so an escaped
// entity is undone by one level: &amp;lt; becomes &lt; and not a bare less-than sign. Numeric
// references and unknown entities are copied unchanged.
std::string unescape(std::string_view text) {
  static constexpr std::pair<std::string_view, char> entities[] = {
      {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    bool replaced = false;
    if (text[i] == '&') {
      for (const auto& [entity, c] : entities) {
        if (text.substr(i).starts_with(entity)) {
          out += c;
          i += entity.size();
          replaced = true;
          break;
        }
      }
    }
    if (!replaced) out += text[i++];
  }
  return out;
}

// Turns line breaks into DrawingML breaks. At each newline it closes the current run, adds a:br
// and opens the next run with run_open, which must therefore reach up to and include the opening
// a:t. The caller opens the first run and closes the last one. Empty text gives an empty result.
std::string run_text(std::string_view text, std::string_view run_open) {
  const std::string cleaned = clean_text(text);
  std::string out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = cleaned.find('\n', start);
    std::string_view line = std::string_view(cleaned).substr(
        start, end == std::string::npos ? std::string::npos : end - start);
    // A Windows line end leaves its carriage return at the end of the line; without this step it
    // would end up in the run text.
    if (line.ends_with('\r')) line.remove_suffix(1);
    out += escape(line);
    if (end == std::string::npos) return out;
    out += "</a:t></a:r><a:br/>";
    out += run_open;
    start = end + 1;
  }
}

namespace {

// A template so that a float keeps its own shortest digits: 0.1F gives 0.1, while the same value
// widened to double would print as 0.10000000149011612.
template <typename F>
std::string shortest_fixed(F value) {
  // The longest fixed form of a double is below 330 characters.
  std::array<char, 400> buffer{};
  const auto result =
      std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed);
  // A fixed form longer than this (1e-320, 1e308: hundreds of digits) is written in the
  // shortest round-trip form, with an exponent.
  constexpr std::ptrdiff_t longest_fixed = 32;
  // The limit is on the length of the text, not on the size of the value: 1e20 has 21 characters
  // and stays in fixed form.
  if (result.ptr - buffer.data() > longest_fixed) {
    const auto shortest = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    return std::string(buffer.data(), shortest.ptr);
  }
  return std::string(buffer.data(), result.ptr);
}

}  // namespace

// Text of a number as the caches and axis ranges need it. NaN and infinities give an empty text,
// which the callers in this file take as a sign to leave out the whole element.
std::string number_text(double value) {
  if (!std::isfinite(value)) return {};
  if (value == 0) return "0";  // negative zero too
  // Whole numbers below 1e15 are held exactly by a double and fit easily in 64 bits, so the cast
  // loses nothing.
  if (std::fabs(value) < 1e15 && std::trunc(value) == value) {
    return std::to_string(static_cast<std::int64_t>(value));
  }
  return shortest_fixed(value);
}

// The float counterpart of number_text, with the same treatment of zero and of non-finite values.
std::string float_text(float value) {
  if (!std::isfinite(value)) return {};
  if (value == 0) return "0";
  return shortest_fixed(value);
}

// Converting a float outside the integer's range is undefined in C++, so NaN and both limits are
// handled before the cast. Halves round away from zero: 2.5 gives 3 and -2.5 gives -3.
std::int64_t round_saturated(float value) {
  if (std::isnan(value)) return 0;
  // 2^63 as a float; anything at or beyond it saturates.
  constexpr float limit = 9223372036854775808.0F;
  if (value >= limit) return std::numeric_limits<std::int64_t>::max();
  if (value <= -limit) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(std::round(value));
}

// A point is 12700 EMU, the length unit of DrawingML: 0.75 points give 9525. Extreme inputs
// saturate instead of overflowing.
std::int64_t emu_of_points(float points) {
  const float emu = points * 12700.0F;
  return round_saturated(emu);
}

// DrawingML states font sizes in hundredths of a point, so 10.5 points become 1050.
std::int64_t hundredths_of_points(float points) {
  const float hundredths = points * 100.0F;
  return round_saturated(hundredths);
}

namespace {

// The value is inserted as it is, without escaping, so it must be number text or already escaped.
void append_point(std::string& out, std::uint64_t index, const std::string& value) {
  out += "<c:pt idx=\"";
  out += std::to_string(index);
  out += "\"><c:v>";
  out += value;
  out += "</c:v></c:pt>";
}

// Leaves the c:numCache element open; the caller appends its points and closes it. The count
// covers gaps too, so it can exceed the number of points written.
std::string cache_head(std::uint64_t count) {
  return "<c:numCache><c:formatCode>General</c:formatCode><c:ptCount val=\"" +
         std::to_string(count) + "\"/>";
}

}  // namespace

std::string write_num_cache(std::span<const double> values) {
  std::string out = cache_head(values.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    const std::string text = number_text(values[i]);
    // A skipped value does not shift the ones after it: 1, NaN, 3 gives a count of 3 with points
    // at index 0 and 2.
    if (!text.empty()) append_point(out, i, text);
  }
  out += "</c:numCache>";
  return out;
}

// The count is given separately and written unchecked, so values must not be longer than it;
// otherwise points would have indices beyond the stated count.
std::string write_optional_num_cache(std::uint64_t count,
                                     std::span<const std::optional<double>> values) {
  std::string out = cache_head(count);
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (!values[i]) continue;
    const std::string text = number_text(*values[i]);
    if (!text.empty()) append_point(out, i, text);
  }
  out += "</c:numCache>";
  return out;
}

// Same calendar arithmetic as civil_day_from_serial, reduced to the year; the two must stay in
// step. Years start in March here, so January and February add one at the end. Serial 25569 gives
// 1969 from the era and, with month 1, the result 1970.
std::int64_t year_of_serial(std::int64_t day) {
  // Days from 1970-01-01, then the civil year over 400-year eras.
  const std::int64_t z = day - 25569 + 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
  return yoe + era * 400 + (month <= 2 ? 1 : 0);
}

// The unit decides first: months and years have fixed formats. Days and weeks show the year just
// when the first and last day lie in different years. Only the two ends are compared, so the days
// must be in ascending order.
DateFormat default_date_format(std::span<const std::int64_t> days, DateUnit every) {
  switch (every) {
    case DateUnit::months:
      return DateFormat::month_year;
    case DateUnit::years:
      return DateFormat::year;
    case DateUnit::days:
    case DateUnit::weeks:
      break;
  }
  // The test for an empty list has to come first, as front and back need at least one element.
  if (days.empty() || year_of_serial(days.front()) == year_of_serial(days.back())) {
    return DateFormat::day_month;
  }
  return DateFormat::day_month_year;
}

std::string_view date_format_code(DateFormat format) {
  switch (format) {
    case DateFormat::year:
      return "yyyy";
    case DateFormat::short_year:
      // The doubled backslash is C++ escaping; the format code holds one, which makes the
      // apostrophe a literal character, so 2024 shows as '24.
      return "\\'yy";
    case DateFormat::month_year:
      return "mmm yy";
    case DateFormat::month_long_year:
      return "mmm yyyy";
    case DateFormat::month:
      return "mmm";
    case DateFormat::day_month:
      return "d mmm";
    case DateFormat::day_month_year:
      return "d mmm yy";
    case DateFormat::numeric:
      return "m/d/yyyy";
  }
  // Reached just by a value outside the enumeration, which then gets the day and month format.
  return "d mmm";
}

// The array order is the numbering of the positions, so entries must not be reordered: 0 is
// outEnd, 5 is r. Numbers from 7 up have no value.
std::optional<std::string_view> label_position_value(std::uint8_t position) {
  static constexpr std::array<std::string_view, 7> values{"outEnd", "ctr", "t", "b",
                                                          "inEnd",  "r",   "l"};
  if (position >= values.size()) return std::nullopt;
  return values[position];
}

// Tells whether a label position fits the chart kind. Bars take positions relative to their ends,
// points take sides, and outEnd is missing for stacked bars because the next segment begins there.
bool label_position_allowed(ChartKind kind, std::string_view value) {
  auto one_of = [&](std::initializer_list<std::string_view> allowed) {
    return std::find(allowed.begin(), allowed.end(), value) != allowed.end();
  };
  switch (kind) {
    case ChartKind::pie:
      return one_of({"bestFit", "outEnd", "inEnd", "ctr"});
    case ChartKind::clustered:
    case ChartKind::bar_clustered:
      return one_of({"inBase", "inEnd", "outEnd", "ctr"});
    case ChartKind::stacked:
    case ChartKind::stacked100:
    case ChartKind::bar_stacked:
    case ChartKind::bar_stacked100:
    case ChartKind::waterfall:  // its bars stand stacked
      return one_of({"inBase", "inEnd", "ctr"});
    case ChartKind::line:
    case ChartKind::scatter:
    case ChartKind::bubble:
      return one_of({"l", "r", "t", "b", "ctr"});
    case ChartKind::area:
    case ChartKind::area100:
    case ChartKind::doughnut:
      // These kinds take no position at all, so their labels stay at the default place.
      return false;
  }
  return false;
}

// Gives an empty text for an unknown position or one the kind does not take, so callers can append
// the result without a test. Position 0, outEnd, yields an element for a clustered chart and
// nothing for a stacked one.
std::string label_position_xml(ChartKind kind, std::uint8_t position) {
  const std::optional<std::string_view> value = label_position_value(position);
  if (!value || !label_position_allowed(kind, *value)) return {};
  std::string out = "<c:dLblPos val=\"";
  out += *value;
  out += "\"/>";
  return out;
}

// Writes out all six flags, with the ones not wanted set to 0, in the order the chart schema
// requires. The results are views of string literals or of a shared constant, so they stay valid
// after the call.
std::string_view show_flags(LabelContent content) {
  switch (content) {
    case LabelContent::value:
    // The combined content has the same flags as the plain value, so showPercent remains 0 for it.
    case LabelContent::value_and_share:
      return R"(<c:showLegendKey val="0"/><c:showVal val="1"/><c:showCatName val="0"/>)"
             R"(<c:showSerName val="0"/><c:showPercent val="0"/><c:showBubbleSize val="0"/>)";
    case LabelContent::share:
      return R"(<c:showLegendKey val="0"/><c:showVal val="0"/><c:showCatName val="0"/>)"
             R"(<c:showSerName val="0"/><c:showPercent val="1"/><c:showBubbleSize val="0"/>)";
    case LabelContent::series:
      return R"(<c:showLegendKey val="0"/><c:showVal val="0"/><c:showCatName val="0"/>)"
             R"(<c:showSerName val="1"/><c:showPercent val="0"/><c:showBubbleSize val="0"/>)";
    case LabelContent::category:
      return R"(<c:showLegendKey val="0"/><c:showVal val="0"/><c:showCatName val="1"/>)"
             R"(<c:showSerName val="0"/><c:showPercent val="0"/><c:showBubbleSize val="0"/>)";
  }
  return no_show_flags;
}

// Charts whose values are parts of 100 percent label shares by default, which matches the
// family.percent() choice in the worksheet's label formulas.
LabelContent default_label_content(ChartKind kind) {
  switch (kind) {
    case ChartKind::stacked100:
    case ChartKind::bar_stacked100:
    case ChartKind::area100:
      return LabelContent::share;
    default:
      return LabelContent::value;
  }
}

// Bars, columns and lines can have a second axis group. The default branch answers no, so a new
// chart kind is left out until it is listed here.
bool writes_second_axis_group(ChartKind kind) {
  switch (kind) {
    case ChartKind::clustered:
    case ChartKind::stacked:
    case ChartKind::stacked100:
    case ChartKind::bar_clustered:
    case ChartKind::bar_stacked:
    case ChartKind::bar_stacked100:
    case ChartKind::line:
      return true;
    default:
      return false;
  }
}

// The first axis takes the side given by far, the second the opposite one, and the last field of
// the second is the negation of the first's. With far and reversed both false the sides are {1,
// false, false} and {2, true, true}; with reversed true the last fields swap.
std::vector<ValueAxisSide> value_axis_sides(bool second_axis, bool far, bool reversed) {
  std::vector<ValueAxisSide> sides{ValueAxisSide{1, far, far != reversed}};
  if (second_axis) sides.push_back(ValueAxisSide{2, !far, far == reversed});
  return sides;
}

std::string range_xml(double min, double max) {
  std::string out;
  const std::string max_text = number_text(max);
  const std::string min_text = number_text(min);
  // The schema puts max before min. A NaN or infinite limit leaves its element out, and that end
  // of the axis is then scaled automatically.
  if (!max_text.empty()) out += "<c:max val=\"" + max_text + "\"/>";
  if (!min_text.empty()) out += "<c:min val=\"" + min_text + "\"/>";
  return out;
}

// Writes one value axis with its children in schema order. The position, format code, line and
// text properties are inserted as given, so they must already be valid XML.
std::string write_scatter_value_axis(const ScatterAxisArgs& args) {
  std::string out = "<c:valAx><c:axId val=\"" + std::to_string(args.id) +
                    "\"/><c:scaling><c:orientation val=\"minMax\"/>";
  out += range_xml(args.min, args.max);
  out += "</c:scaling><c:delete val=\"0\"/><c:axPos val=\"";
  out += args.position;
  out += "\"/>";
  if (args.gridlines) out += "<c:majorGridlines/>";
  out += "<c:numFmt formatCode=\"";
  out += args.format_code;
  out += R"(" sourceLinked="0"/><c:majorTickMark val="out"/><c:minorTickMark val="none"/>)"
         R"(<c:tickLblPos val="nextTo"/><c:spPr>)";
  out += args.line;
  out += "</c:spPr>";
  out += args.text_properties;
  // Crossing at the minimum keeps each axis at the edge of the plot; crossing at zero would move
  // it into the middle when there are negative values.
  out += "<c:crossAx val=\"" + std::to_string(args.cross_id) +
         R"("/><c:crosses val="min"/><c:crossBetween val="midCat"/></c:valAx>)";
  return out;
}

// The user's fixed range comes before the computed one, and the default range applies when neither
// is there.
ValueRange scatter_y_range(const std::optional<ValueRange>& fixed,
                           const std::optional<ValueRange>& computed) {
  if (fixed) return *fixed;
  if (computed) return *computed;
  return ValueRange{};
}

// Takes the number of data rows, unlike column_range_text, which takes the last row. The header
// adds one: column 3 with 4 rows gives $C$2:$C$5.
std::string column_range(std::uint64_t column, std::uint64_t rows) {
  const std::string col = column_letters(column);
  return "$" + col + "$2:$" + col + "$" + std::to_string(rows + 1);
}

}  // namespace chart::xml
