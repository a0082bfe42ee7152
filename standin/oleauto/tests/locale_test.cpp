/*
 * Checks GetLocaleInfoEx, first for the user and system defaults, which follow the locale
 * variables of the environment, and then for locales given by name. ScopedEnv sets LC_ALL,
 * LC_NUMERIC and LANG for one table row and restores them afterwards, so the rows don't affect
 * each other or later tests. The info helper turns the counted buffer into a string for the
 * comparisons.
 */
#include <cstdlib>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "oleauto/locale.h"

namespace {

// Sets an environment variable for the test's length (unset when `value` is null) and puts the
// old value back after.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old value is copied into a string before anything changes, because setenv and unsetenv
    // may invalidate the pointer from getenv.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  // A copy would restore the variable a second time, possibly after someone else had set it.
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  // Only the pointer is kept, so the name must outlive the object. The tests pass string literals.
  const char* name_;
  // Empty when the variable wasn't set, which is different from set to an empty string: the
  // destructor unsets it in the first case only.
  std::optional<std::string> old_;
};

std::u16string info(LPCWSTR name, LCTYPE item) {
  WCHAR buffer[LOCALE_NAME_MAX_LENGTH] = {};
  const int n = GetLocaleInfoEx(name, item, buffer, LOCALE_NAME_MAX_LENGTH);
  // The returned count includes the terminator, which is dropped here: "3;0" comes back as 4 and
  // gives 3 characters. The marker text makes a failed call differ from an empty value.
  return n > 0 ? std::u16string(buffer, static_cast<std::size_t>(n - 1)) : u"<failed>";
}

TEST(Locale, user_separators_follow_lc_all_then_lc_numeric_then_lang) {
  struct Case {
    const char* lc_all;
    const char* lc_numeric;
    const char* lang;
    std::u16string decimal;
    std::u16string thousands;
  };
  const Case cases[] = {
      {nullptr, nullptr, "de_DE.UTF-8", u",", u"."},
      {nullptr, nullptr, "en_US.UTF-8", u".", u","},
      {nullptr, nullptr, "C", u".", u","},
      {nullptr, nullptr, "C.UTF-8", u".", u","},
      {nullptr, nullptr, nullptr, u".", u","},
      {nullptr, nullptr, "fr_FR@euro", u",", u"\u202F"},
      {nullptr, nullptr, "de_CH", u".", u"\u2019"},
      {nullptr, nullptr, "de_LI", u",", u"."},   // its language's first locale
      {nullptr, nullptr, "xx_YY", u".", u","},   // a language the table doesn't hold
      {nullptr, "de_DE", "en_US", u",", u"."},   // LC_NUMERIC before LANG
      {"en_US", "de_DE", "de_DE", u".", u","},   // LC_ALL before both
      {"", "de_DE.UTF-8", "en_US", u",", u"."},  // an empty one is skipped
  };
  for (const Case& c : cases) {
    // Null unsets a variable, so a value from the machine running the test can't decide the
    // result. The guards end with each pass of the loop, and the answers must follow the
    // environment as it is at the call.
    const ScopedEnv all("LC_ALL", c.lc_all);
    const ScopedEnv numeric("LC_NUMERIC", c.lc_numeric);
    const ScopedEnv lang("LANG", c.lang);
    const std::string which = c.lang != nullptr ? c.lang : "(none)";
    EXPECT_EQ(info(LOCALE_NAME_USER_DEFAULT, LOCALE_SDECIMAL), c.decimal) << which;
    EXPECT_EQ(info(LOCALE_NAME_USER_DEFAULT, LOCALE_STHOUSAND), c.thousands) << which;
    EXPECT_EQ(info(LOCALE_NAME_SYSTEM_DEFAULT, LOCALE_SDECIMAL | LOCALE_NOUSEROVERRIDE), c.decimal)
        << which;
  }
}

TEST(Locale, named_locales_and_failures) {
  EXPECT_EQ(info(u"de-DE", LOCALE_SDECIMAL), u",");
  EXPECT_EQ(info(u"en-us", LOCALE_STHOUSAND), u",");
  EXPECT_EQ(info(LOCALE_NAME_INVARIANT, LOCALE_SDECIMAL), u".");
  // A trailing 0 repeats the group before it: 3;0 splits 1234567 into 1 234 567, and 3;2;0 splits
  // it into 12 34 567.
  EXPECT_EQ(info(u"de-DE", LOCALE_SGROUPING), u"3;0");
  EXPECT_EQ(info(u"hi-IN", LOCALE_SGROUPING), u"3;2;0");  // lakh groups

  WCHAR buffer[4] = {u'x', u'x', u'x', u'x'};
  EXPECT_EQ(GetLocaleInfoEx(u"de-DE", LOCALE_SDECIMAL, nullptr, 0), 2);  // the size needed
  // One unit has no room for the comma and its terminator.
  EXPECT_EQ(GetLocaleInfoEx(u"de-DE", LOCALE_SDECIMAL, buffer, 1), 0);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(GetLocaleInfoEx(u"de-DE", LOCALE_SDECIMAL, buffer, 4), 2);
  EXPECT_EQ(buffer[0], u',');
  EXPECT_EQ(buffer[1], u'\0');
  // An unknown locale and an unknown item are told apart by the error code: invalid parameter for
  // the first, invalid flags for the second.
  EXPECT_EQ(GetLocaleInfoEx(u"zz-ZZ", LOCALE_SDECIMAL, buffer, 4), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(GetLocaleInfoEx(u"de-DE", 0x7777, buffer, 4), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_FLAGS);
  EXPECT_EQ(GetLocaleInfoEx(u"de-DE", LOCALE_SDECIMAL, buffer, -1), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(GetLocaleInfoEx(u"de-DE", LOCALE_SDECIMAL, nullptr, 4), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

}  // namespace
