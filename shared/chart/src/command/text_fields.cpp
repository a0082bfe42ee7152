// The typed values of the chart menus: numbers read and written back, the commands of committed
// field texts, the stepper arrows and the sample numbers of sign settings.
#include "chart/text_fields.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <string>
#include <system_error>
#include <utility>
#include <variant>

#include "chart/numbers.h"

namespace chart {

namespace {

constexpr std::string_view en_dash_text = "\xE2\x80\x93";     // U+2013
constexpr std::string_view minus_sign_text = "\xE2\x88\x92";  // U+2212

// The length of the Unicode white space character that starts `text`, 0 when none does.
std::size_t space_at_start(std::string_view text) {
  // Returning 0 for empty text also ends the loops in trim_spaces, which run until no space is
  // found.
  if (text.empty()) return 0;
  const auto c = static_cast<unsigned char>(text[0]);
  if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
  // These are whole UTF-8 sequences of two or three bytes. space_at_end tries exactly those tail
  // lengths, so a longer entry here would need its loop extended too.
  static constexpr std::string_view wide_spaces[] = {
      "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81",
      "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86",
      "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8",
      "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"};
  for (const std::string_view space : wide_spaces) {
    if (text.starts_with(space)) return space.size();
  }
  return 0;
}

std::size_t space_at_end(std::string_view text) {
  if (text.empty()) return 0;
  const auto c = static_cast<unsigned char>(text.back());
  if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
  for (std::size_t length = 2; length <= 3 && length <= text.size(); ++length) {
    const std::string_view tail = text.substr(text.size() - length);
    // The match must fill the whole tail. In a tail such as " a" space_at_start finds one byte,
    // not two, so the letter is not cut off as part of a space.
    if (space_at_start(tail) == length) return length;
  }
  return 0;
}

// Returns a view into the caller's bytes, so those must outlive the result. Each round removes at
// least one byte, and text made of spaces alone ends up empty.
std::string_view trim_spaces(std::string_view text) {
  while (const std::size_t n = space_at_start(text))
    text.remove_prefix(n);
  while (const std::size_t n = space_at_end(text))
    text.remove_suffix(n);
  return text;
}

ChartCommand format_command(Element element, Format format) {
  return ChartCommand{ChartCommand::Format{std::move(element), std::move(format)}};
}

std::optional<ChartCommand> font_size_command(const Element& element, std::string_view text) {
  const auto size = parse_decimal(text);
  // The limits are tested on the typed number before rounding. Since 1 and 400 are themselves
  // multiples of a half, rounding cannot carry an accepted size outside them.
  if (!size || *size < 1 || *size > 400) return std::nullopt;
  Font font;
  // Sizes are kept to half units: 10.3 gives round(20.6) / 2 = 10.5.
  font.size = static_cast<float>(std::round(*size * 2) / 2);
  Format format;
  format.font = font;
  return format_command(element, std::move(format));
}

std::optional<ChartCommand> line_weight_command(const Element& element, std::string_view text) {
  const auto weight = parse_decimal(text);
  // Zero is accepted here, unlike for font sizes.
  if (!weight || *weight < 0 || *weight > 20) return std::nullopt;
  Line line;
  // Weights are kept to quarter units: 1.1 gives round(4.4) / 4 = 1.
  line.weight = static_cast<float>(std::round(*weight * 4) / 4);
  Format format;
  format.line = line;
  return format_command(element, std::move(format));
}

std::optional<ChartCommand> rule_value_command(const EditTarget::RuleValue& rule,
                                               std::string_view text) {
  const auto number = parse_decimal(text);
  if (!number) return std::nullopt;
  // The field shows the threshold divided by the multiplier, so with a multiplier of 1000 a typed
  // 5 is stored as 5000.
  const double value = *number * rule.multiplier;
  // A multiplier can carry a typed number out of range; such a threshold cannot be stored.
  if (!std::isfinite(value)) return std::nullopt;
  Format format;
  format.rule = Rule{rule.over, value, rule.paint};
  return format_command(Element{Element::Series{rule.series}}, std::move(format));
}

std::optional<ChartCommand> number_sample_command(const EditTarget::NumberSample& sample,
                                                  std::string_view text) {
  auto read = parse_number_sample(text);
  if (!read) return std::nullopt;
  ChartCommand signs_command;
  using Scope = EditTarget::NumberSample::Scope;
  // The scope decides where the signs go: to the chart as a whole, to one series' labels or to the
  // totals annotation.
  switch (sample.scope) {
    case Scope::chart:
      signs_command = ChartCommand{ChartCommand::ChartSigns{read->signs}};
      break;
    case Scope::labels:
    case Scope::totals: {
      Format format;
      format.signs = read->signs;
      const Element element = sample.scope == Scope::labels
                                  ? Element{Element::Labels{sample.series}}
                                  : Element{Element::Annotation{AnnotationKind::totals}};
      signs_command = format_command(element, std::move(format));
      break;
    }
  }
  // One sample text sets both signs and decimals, so the two commands travel in one Each. The
  // decimals command names no element, whichever scope the signs have.
  ChartCommand::Each each;
  each.commands.push_back(std::move(signs_command));
  each.commands.push_back(ChartCommand{ChartCommand::Decimals{read->decimals}});
  return ChartCommand{std::move(each)};
}

}  // namespace

std::optional<double> parse_decimal(std::string_view text) {
  std::string number(trim_spaces(text));
  // A comma counts as a decimal mark, not as a thousands mark: "1,5" gives 1.5, while "1,234.5"
  // becomes "1.234.5" and is refused because parsing stops at the second point.
  std::replace(number.begin(), number.end(), ',', '.');
  std::string_view digits = number;
  // `from_chars` takes a leading minus but no plus, and reads "inf" and "nan"; neither is typed.
  if (digits.starts_with('+')) {
    digits.remove_prefix(1);
    // Without this test "+-5" would be read as -5 once the plus is gone.
    if (digits.starts_with('+') || digits.starts_with('-')) return std::nullopt;
  }
  double value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value,
                                            std::chars_format::general);
  // The number must use up the whole trimmed text, so "12pt" is refused, as are empty text and
  // values out of range for a double. Exponents do pass: "1e3" gives 1000.
  if (error != std::errc{} || end != digits.data() + digits.size() || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

std::string short_number_text(double value) {
  return round_to_step(value);
}

// Reads a sample such as "+(1.0)%" outwards from its first "1". Here the zeros give one decimal,
// the brackets around the number set the negatives, the "+" before them sets plus, the prefix is
// empty and the suffix is "%". Text without a "1" gives nothing.
std::optional<SampleSigns> parse_number_sample(std::string_view text) {
  const std::size_t one = text.find('1');
  if (one == std::string_view::npos) return std::nullopt;
  SampleSigns read;
  // The number part: the "1" and, when a point and at least one zero follow, those zeros.
  std::size_t end = one + 1;
  // A point counts only with a zero right after it; in "1.5" the ".5" is left for the suffix and
  // the decimals keep their default.
  if (end + 1 < text.size() && text[end] == '.' && text[end + 1] == '0') {
    std::size_t zeros = 0;
    while (end + 1 + zeros < text.size() && text[end + 1 + zeros] == '0')
      ++zeros;
    // The stored count stops at 3, but end still moves past each zero, so "1.00000" gives 3
    // decimals and no stray zeros in the suffix.
    read.decimals = static_cast<std::uint8_t>(std::min<std::size_t>(zeros, 3));
    end += 1 + zeros;
  }
  // The negative mark just before the "1".
  std::size_t mark = one;
  const std::string_view before = text.substr(0, one);
  if (before.ends_with('-')) {
    read.signs.negatives = Negatives::minus;
    mark = one - 1;
  } else if (before.ends_with(en_dash_text) || before.ends_with(minus_sign_text)) {
    read.signs.negatives = Negatives::en_dash;
    // Both marks are three bytes long, so the size of one serves for either.
    mark = one - en_dash_text.size();
  } else if (before.ends_with('(') && end < text.size() && text[end] == ')') {
    read.signs.negatives = Negatives::brackets;
    mark = one - 1;
    ++end;
  }
  std::size_t prefix_end = mark;
  // The plus is looked for before the negative mark, the same order in which signs_sample_text
  // writes them.
  if (mark > 0 && text[mark - 1] == '+') {
    read.signs.plus = true;
    prefix_end = mark - 1;
  }
  read.signs.prefix = std::string(text.substr(0, prefix_end));
  read.signs.suffix = std::string(text.substr(end));
  return read;
}

// Picks the reader by the type of the edited target. Number fields give nothing for text they
// refuse, which lets the caller tell a bad entry from a change; the title and typed-text fields
// yield a command even for empty text.
std::optional<ChartCommand> text_field_command(const EditTarget& target, std::string_view text) {
  using T = EditTarget;
  return std::visit(
      [&](const auto& t) -> std::optional<ChartCommand> {
        using K = std::decay_t<decltype(t)>;
        if constexpr (std::is_same_v<K, T::TextSize>) {
          return font_size_command(t.element, text);
        } else if constexpr (std::is_same_v<K, T::LineWeight>) {
          return line_weight_command(t.element, text);
        } else if constexpr (std::is_same_v<K, T::RuleValue>) {
          return rule_value_command(t, text);
        } else if constexpr (std::is_same_v<K, T::AxisTitle>) {
          return ChartCommand{ChartCommand::AxisTitle{std::string(trim_spaces(text))}};
        } else if constexpr (std::is_same_v<K, T::CentreTitle>) {
          return ChartCommand{ChartCommand::CentreTitle{std::string(trim_spaces(text))}};
        } else if constexpr (std::is_same_v<K, T::NumberSample>) {
          return number_sample_command(t, text);
        } else {
          // Target types not named above end up here and need a member `at`, so a new type without
          // one fails to compile until it has its own branch.
          return ChartCommand{ChartCommand::TypeText{t.at, std::string(trim_spaces(text)), {}}};
        }
      },
      target.target);
}

std::string stepped_field_text(std::string_view text, double step, bool up) {
  // Written as a negated comparison so that a NaN step is caught along with zero and negative
  // ones. make_edit_field gives fields without a number a step of 0, which leaves their text
  // unchanged here.
  if (!(step > 0) || !std::isfinite(step)) return std::string(text);
  const double value = parse_decimal(text).value_or(0);
  // The value is first put on the step's grid and then moved by one step: "10.3" with step 0.5
  // snaps to 10.5 and goes up to 11 or down to 10. Unreadable text counts as 0.
  double stepped = std::round(value / step) * step + (up ? step : -step);
  // One step is the lowest result, so the down arrow stops there and never reaches zero.
  stepped = std::max(stepped, step);
  if (!std::isfinite(stepped)) return std::string(text);
  return short_number_text(stepped);
}

std::string signs_sample_text(const Signs& signs, std::uint8_t decimals) {
  std::string number = "1";
  if (decimals > 0) number += "." + std::string(decimals, '0');
  switch (signs.negatives) {
    case Negatives::minus:
      // The minus style adds no mark, so its sample is just the number.
      break;
    case Negatives::en_dash:
      number = std::string(en_dash_text) + number;
      break;
    case Negatives::brackets:
      number = "(" + number + ")";
      break;
  }
  // The order matches what parse_number_sample expects: with plus, brackets, one decimal and the
  // suffix "%" the text is "+(1.0)%".
  return signs.prefix + (signs.plus ? "+" : "") + number + signs.suffix;
}

FieldKind field_kind_of(const EditTarget& target) {
  using T = EditTarget;
  return std::visit(
      [](const auto& t) {
        using K = std::decay_t<decltype(t)>;
        // There is no fallback return, so a target type missing from this chain makes the
        // visitor's return types differ and stops the build.
        if constexpr (std::is_same_v<K, T::TextSize>) return FieldKind::font_size;
        if constexpr (std::is_same_v<K, T::LineWeight>) return FieldKind::line_weight;
        if constexpr (std::is_same_v<K, T::RuleValue>) return FieldKind::rule_value;
        if constexpr (std::is_same_v<K, T::AxisTitle>) return FieldKind::axis_title;
        if constexpr (std::is_same_v<K, T::CentreTitle>) return FieldKind::centre_title;
        if constexpr (std::is_same_v<K, T::NumberSample>) return FieldKind::number_sample;
        if constexpr (std::is_same_v<K, T::TypedText>) return FieldKind::typed_text;
      },
      target.target);
}

EditField make_edit_field(EditTarget target, std::string text, std::string unit, double step) {
  EditField field;
  // The kind has to be read before the target is moved into the field below.
  field.kind = field_kind_of(target);
  // This compares the enum's numeric values, so the kinds that hold numbers must stay at 0 to 2 in
  // FieldKind; reordering it changes which fields get a step.
  field.number_valid = static_cast<std::uint8_t>(field.kind) <= 2;
  field.step = field.number_valid ? step : 0;
  field.text = std::move(text);
  field.target = std::move(target);
  field.unit = std::move(unit);
  return field;
}

}  // namespace chart
