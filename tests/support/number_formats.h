// Numbers as users write them in their number formats, and each format's own reading of a text,
// made apart from the program's reader: the table is written from the formats' published
// definitions and held against the platform's locale data (ICU's), which also writes the texts.
//
//   const test_support::NumberFormat& de = test_support::number_format("de-DE");
//   test_support::reference_reading(de, "1.234,5");  // 1234.5; "1.5" is none
//   test_support::platform_written(de, 1234.5, 1, true);  // "1.234,5", as ICU writes it
//
// Link ICU::i18n and ICU::uc.
#pragma once

#include <unicode/dcfmtsym.h>
#include <unicode/decimfmt.h>
#include <unicode/locid.h>
#include <unicode/numfmt.h>
#include <unicode/unistr.h>

#include <cstdlib>
#include <iterator>
#include <memory>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace test_support {

// A number format: the decimal and group separators, the group sizes (the one before the
// decimal point, then the others) and the digits. `platform` names the locale whose data the
// row is (empty for a row the platform's data doesn't hold).
struct NumberFormat {
  const char* name;
  std::string decimal, group;
  int first, next;
  char32_t zero = U'0';
  const char* platform = nullptr;
};
inline const NumberFormat number_formats[] = {
    {"en-US", ".", ",", 3, 3, U'0', "en-US"},
    {"de-DE", ",", ".", 3, 3, U'0', "de-DE"},
    {"fr-FR", ",", "\u202F", 3, 3, U'0', "fr-FR"},  // narrow no-break space
    {"es-ES", ",", ".", 3, 3, U'0', "es-ES"},
    {"it-IT", ",", ".", 3, 3, U'0', "it-IT"},
    {"pt-BR", ",", ".", 3, 3, U'0', "pt-BR"},
    {"de-CH", ".", "\u2019", 3, 3, U'0', "de-CH"},  // right single quotation mark
    {"de-CH'", ".", "'", 3, 3},                     // the apostrophe older systems give de-CH
    {"hi-IN", ".", ",", 3, 2, U'0', "hi-IN"},       // lakh groups: 12,34,567
    {"ar-EG", "\u066B", "\u066C", 3, 3, U'\u0660', "ar-EG"},  // Arabic-Indic digits
};

inline const NumberFormat& number_format(std::string_view name) {
  for (const NumberFormat& f : number_formats)
    if (name == f.name) return f;
  throw std::invalid_argument(std::string(name));
}

inline std::string utf8(char32_t c) {
  std::string out;
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xC0 | (c >> 6));
    out += char(0x80 | (c & 0x3F));
  } else {
    out += char(0xE0 | (c >> 12));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
  return out;
}

// The format's own reading of a text: a sign, whole digits (grouped as the format groups them,
// or not at all), the decimal separator and more digits; the number, or none when the text is
// not written so. Arabic-Indic digits read as digits under every format.
inline std::optional<double> reference_reading(const NumberFormat& f, std::string text) {
  for (int d = 0; d < 10; ++d) {
    const std::string arabic = utf8(U'\u0660' + char32_t(d));
    for (std::size_t at; (at = text.find(arabic)) != std::string::npos;)
      text.replace(at, arabic.size(), std::string(1, char('0' + d)));
  }
  auto quoted = [](const std::string& literal) {
    std::string out;
    for (char c : literal) {
      if (std::string_view(".^$|()[]{}*+?\\").find(c) != std::string_view::npos) out += '\\';
      out += c;
    }
    return out;
  };
  const std::string g = "(?:" + quoted(f.group) + ")";
  const std::string whole = "(?:\\d{1," + std::to_string(f.next) + "}(?:" + g + "\\d{" +
                            std::to_string(f.next) + "})*" + g + "\\d{" + std::to_string(f.first) +
                            "}|\\d+)";
  const std::regex shape("-?" + whole + "(?:" + quoted(f.decimal) + "\\d+)?");
  if (!std::regex_match(text, shape)) return std::nullopt;
  std::string plain;
  for (std::size_t i = 0; i < text.size();) {
    if (text.compare(i, f.group.size(), f.group) == 0) {
      i += f.group.size();
    } else if (text.compare(i, f.decimal.size(), f.decimal) == 0) {
      plain += '.';
      i += f.decimal.size();
    } else {
      plain += text[i++];
    }
  }
  return std::strtod(plain.c_str(), nullptr);
}

// A number as a format writes it: `whole` and `fraction` as ASCII digits, grouped or not.
inline std::string written(const NumberFormat& f, bool negative, const std::string& whole,
                           const std::string& fraction, bool grouped) {
  std::vector<std::string> groups;
  std::string rest = whole;
  std::size_t size = std::size_t(f.first);
  while (grouped && rest.size() > size) {
    groups.insert(groups.begin(), rest.substr(rest.size() - size));
    rest.resize(rest.size() - size);
    size = std::size_t(f.next);
  }
  groups.insert(groups.begin(), rest);
  std::string text = negative ? "-" : "";
  for (std::size_t k = 0; k < groups.size(); ++k)
    text += (k ? f.group : "") + groups[k];
  if (!fraction.empty()) text += f.decimal + fraction;
  std::string out;
  for (char c : text)
    out += c >= '0' && c <= '9' ? utf8(f.zero + char32_t(c - '0')) : std::string(1, c);
  return out;
}

// The platform's number format of a locale (ICU's); none when it makes none.
inline std::unique_ptr<icu::DecimalFormat> platform_format(const NumberFormat& f) {
  if (f.platform == nullptr) return nullptr;
  UErrorCode status = U_ZERO_ERROR;
  const icu::Locale locale = icu::Locale::forLanguageTag(f.platform, status);
  std::unique_ptr<icu::NumberFormat> format(icu::NumberFormat::createInstance(locale, status));
  if (U_FAILURE(status)) return nullptr;
  auto* decimal = dynamic_cast<icu::DecimalFormat*>(format.get());
  if (decimal == nullptr) return nullptr;
  format.release();
  return std::unique_ptr<icu::DecimalFormat>(decimal);
}

// The platform's own row for the locale `f` names: its separators, group sizes and zero.
inline std::optional<NumberFormat> platform_row(const NumberFormat& f) {
  const std::unique_ptr<icu::DecimalFormat> format = platform_format(f);
  if (!format) return std::nullopt;
  const icu::DecimalFormatSymbols& symbols = *format->getDecimalFormatSymbols();
  auto symbol = [&](icu::DecimalFormatSymbols::ENumberFormatSymbol which) {
    std::string out;
    symbols.getSymbol(which).toUTF8String(out);
    return out;
  };
  NumberFormat row = f;
  row.decimal = symbol(icu::DecimalFormatSymbols::kDecimalSeparatorSymbol);
  row.group = symbol(icu::DecimalFormatSymbols::kGroupingSeparatorSymbol);
  row.first = format->getGroupingSize();
  const int secondary = format->getSecondaryGroupingSize();
  row.next = secondary > 0 ? secondary : row.first;
  row.zero = symbols.getConstSymbol(icu::DecimalFormatSymbols::kZeroDigitSymbol).char32At(0);
  return row;
}

// `value` as the platform writes it under `f` with `fraction_digits` decimals, grouped or not,
// as a user types it: without the invisible direction marks it sets before a sign (U+061C,
// U+200E, U+200F); none for a row the platform's data doesn't hold.
inline std::optional<std::string> platform_written(const NumberFormat& f, double value,
                                                   int fraction_digits, bool grouped) {
  const std::unique_ptr<icu::DecimalFormat> format = platform_format(f);
  if (!format) return std::nullopt;
  format->setGroupingUsed(grouped);
  format->setMinimumFractionDigits(fraction_digits);
  format->setMaximumFractionDigits(fraction_digits);
  icu::UnicodeString text;
  format->format(value, text);
  for (const char16_t mark : {u'\u061C', u'\u200E', u'\u200F'})
    text.findAndReplace(icu::UnicodeString(mark), icu::UnicodeString());
  std::string out;
  text.toUTF8String(out);
  return out;
}

}  // namespace test_support
