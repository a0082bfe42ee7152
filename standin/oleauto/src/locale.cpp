#include "oleauto/locale.h"

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace {

struct LocaleFacts {
  std::u16string_view name;  // as the platform writes it: "de-DE"
  std::u16string_view decimal;
  std::u16string_view thousands;
  // The digit groups from the decimal point, as the platform writes them ("3;0": threes; "3;2;0":
  // three, then twos).
  std::u16string_view grouping = u"3;0";
};

// U+00A0 no-break space, U+202F narrow no-break space, U+2019 right single quotation mark.
constexpr std::u16string_view nbsp = u"\u00A0";
constexpr std::u16string_view narrow_nbsp = u"\u202F";
constexpr std::u16string_view apostrophe = u"\u2019";

constexpr LocaleFacts invariant{u"", u".", u","};

// The platform's default separators of common locales. A name with a language alone ("de")
// answers as the first entry of that language.
constexpr LocaleFacts known_locales[] = {
    {u"en-US", u".", u","},           {u"en-GB", u".", u","},
    {u"en-AU", u".", u","},           {u"en-CA", u".", u","},
    {u"en-IE", u".", u","},           {u"en-IN", u".", u",", u"3;2;0"},
    {u"en-NZ", u".", u","},           {u"de-DE", u",", u"."},
    {u"de-AT", u",", u"."},           {u"de-CH", u".", apostrophe},
    {u"de-LU", u",", u"."},           {u"fr-FR", u",", narrow_nbsp},
    {u"fr-BE", u",", narrow_nbsp},    {u"fr-CA", u",", nbsp},
    {u"fr-CH", u",", narrow_nbsp},    {u"it-IT", u",", u"."},
    {u"it-CH", u".", apostrophe},     {u"es-ES", u",", u"."},
    {u"es-MX", u".", u","},           {u"es-AR", u",", u"."},
    {u"pt-BR", u",", u"."},           {u"pt-PT", u",", nbsp},
    {u"nl-NL", u",", u"."},           {u"nl-BE", u",", u"."},
    {u"da-DK", u",", u"."},           {u"sv-SE", u",", nbsp},
    {u"nb-NO", u",", nbsp},           {u"fi-FI", u",", nbsp},
    {u"pl-PL", u",", nbsp},           {u"cs-CZ", u",", nbsp},
    {u"ru-RU", u",", nbsp},           {u"tr-TR", u",", u"."},
    {u"el-GR", u",", u"."},           {u"ja-JP", u".", u","},
    {u"zh-CN", u".", u","},           {u"ko-KR", u".", u","},
    {u"hi-IN", u".", u",", u"3;2;0"},
};

bool same_letters(std::u16string_view a, std::u16string_view b) {
  auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c; };
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(),
                    [&](char16_t x, char16_t y) { return lower(x) == lower(y); });
}

// The facts of a locale named as the platform names them ("de-DE", "de"): a name the table
// doesn't hold answers as the table's first locale of its language; none for another language.
std::optional<LocaleFacts> named_locale(std::u16string_view name) {
  if (name.empty()) return invariant;
  for (const LocaleFacts& facts : known_locales) {
    if (same_letters(facts.name, name)) return facts;
  }
  const std::u16string_view language = name.substr(0, name.find(u'-'));
  for (const LocaleFacts& facts : known_locales) {
    if (same_letters(facts.name.substr(0, facts.name.find(u'-')), language)) return facts;
  }
  return std::nullopt;
}

// The user's locale from the environment: "de_DE.UTF-8@euro" is de-DE; a language the table
// doesn't hold, "C" and "POSIX" are the invariant locale.
LocaleFacts user_locale() {
  std::string_view chosen;
  for (const char* variable : {"LC_ALL", "LC_NUMERIC", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') {
      chosen = value;
      break;
    }
  }
  chosen = chosen.substr(0, chosen.find_first_of(".@"));
  std::u16string name;
  for (char c : chosen) {
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (!letter && c != '_' && c != '-') return invariant;
    name.push_back(c == '_' ? u'-' : static_cast<char16_t>(c));
  }
  if (same_letters(name, u"C") || same_letters(name, u"POSIX")) return invariant;
  return named_locale(name).value_or(invariant);
}

}  // namespace

int GetLocaleInfoEx(LPCWSTR lpLocaleName, LCTYPE LCType, LPWSTR lpLCData, int cchData) {
  if (cchData < 0 || (lpLCData == nullptr && cchData != 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::optional<LocaleFacts> facts;
  if (lpLocaleName == LOCALE_NAME_USER_DEFAULT ||
      std::u16string_view(lpLocaleName) == LOCALE_NAME_SYSTEM_DEFAULT) {
    facts = user_locale();
  } else {
    facts = named_locale(lpLocaleName);
  }
  if (!facts) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::u16string_view item;
  switch (LCType & ~LOCALE_NOUSEROVERRIDE) {
    case LOCALE_SDECIMAL:
      item = facts->decimal;
      break;
    case LOCALE_STHOUSAND:
      item = facts->thousands;
      break;
    case LOCALE_SGROUPING:
      item = facts->grouping;
      break;
    default:
      SetLastError(ERROR_INVALID_FLAGS);
      return 0;
  }
  const int needed = static_cast<int>(item.size()) + 1;
  if (cchData == 0) return needed;
  if (cchData < needed) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::copy(item.begin(), item.end(), lpLCData);
  lpLCData[item.size()] = u'\0';
  return needed;
}
