// Judging failed model calls: overflow phrases, the waits a provider asks for, computed waits.
#include "gantry/ecs/turn/retry.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <random>
#include <string>

#include "gantry/http/headers.h"
#include "gantry/http/random.h"

namespace gantry_ecs::turn {

namespace serve = gantry_core::serve;

namespace {

constexpr std::array<std::string_view, 26> overflow_phrases = {
    "prompt is too long",
    "prompt too long",
    "prompt exceeds max length",
    "request_too_large",
    "input is too long for requested model",
    "exceeds the context window",
    "maximum context length",
    "maximum prompt length is",
    "reduce the length of the messages",
    "maximum allowed input length",
    "than the model's context length",
    "than the models context length",
    "greater than the context length",
    "exceeds the limit of ",
    "exceeds the available context size",
    "context window exceeds limit",
    "exceeded model token limit",
    "but the configured context size is",
    "model_context_window_exceeded",
    "exceeded context length",
    "exceeded max context length",
    "range of input length should be",
    "context_length_exceeded",
    "context length exceeded",
    "too many tokens",
    "token limit exceeded",
};

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
bool is_alpha(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

std::string_view trim(std::string_view text) {
  constexpr std::string_view blank = " \t\r\n\f\v";
  const auto first = text.find_first_not_of(blank);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(blank) - first + 1);
}

// A decimal floating-point number making up the whole text (an optional sign, "inf" and "nan"
// included; no hexadecimal form).
std::optional<double> read_number(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.front() == '+') return std::nullopt;
  double value = 0;
  const auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::general);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Seconds as a wait: negative and not-a-number count as zero; 2^64 seconds and more do not fit.
std::optional<AskedWait> wait_of_seconds(double seconds) {
  if (std::isnan(seconds) || seconds <= 0) return AskedWait{};
  if (!(seconds < 18446744073709551616.0)) return std::nullopt;
  double whole = std::floor(seconds);
  // Rounded half up by hand: the C library's llround was the one function the program took from
  // the maths library, which then cost every process its loading. The fraction is exact.
  const double fraction = (seconds - whole) * 1e9;
  auto nanos = static_cast<std::uint64_t>(fraction);
  if (fraction - static_cast<double>(nanos) >= 0.5) ++nanos;
  if (nanos >= 1'000'000'000) {
    whole += 1;
    nanos -= 1'000'000'000;
    if (!(whole < 18446744073709551616.0)) return std::nullopt;
  }
  return AskedWait{static_cast<std::uint64_t>(whole), static_cast<std::uint32_t>(nanos)};
}

bool is_visible_text(std::string_view bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](char c) {
    return gantry_http::is_visible_ascii(static_cast<unsigned char>(c));
  });
}

// What a header yields: nothing usable (the next source is tried), a wait, or the end of the
// search with no wait (a number too large, or "retry-after" that is neither number nor date).
struct HeaderRead {
  enum class Kind { next, wait, stop } kind = Kind::next;
  AskedWait wait;
};

HeaderRead read_retry_after_ms(std::string_view value) {
  if (!is_visible_text(value)) return {};
  const auto number = read_number(trim(value));
  if (!number) return {};
  const auto wait = wait_of_seconds(*number / 1000.0);
  if (!wait) return {HeaderRead::Kind::stop, {}};
  return {HeaderRead::Kind::wait, *wait};
}

HeaderRead read_retry_after(std::string_view value, std::chrono::system_clock::time_point now) {
  if (!is_visible_text(value)) return {};
  const std::string_view text = trim(value);
  if (const auto number = read_number(text)) {
    const auto wait = wait_of_seconds(*number);
    if (!wait) return {HeaderRead::Kind::stop, {}};
    return {HeaderRead::Kind::wait, *wait};
  }
  const auto date = parse_http_date(text);
  if (!date) return {HeaderRead::Kind::stop, {}};
  const auto now_ms = std::chrono::floor<std::chrono::milliseconds>(now);
  if (*date <= now_ms) return {HeaderRead::Kind::wait, {}};
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(*date - now_ms).count();
  return {HeaderRead::Kind::wait, AskedWait{static_cast<std::uint64_t>(ms / 1000),
                                            static_cast<std::uint32_t>(ms % 1000) * 1'000'000}};
}

// The wait after a marker of the lower-cased failure text, when it names one in s or ms.
std::optional<AskedWait> wait_after_marker(std::string_view text, std::string_view marker) {
  const auto at = text.find(marker);
  if (at == std::string_view::npos) return std::nullopt;
  std::size_t i = at + marker.size();
  while (i < text.size() && (text[i] == ':' || text[i] == ' ' || text[i] == '"'))
    ++i;
  const std::size_t number_start = i;
  while (i < text.size() && (is_digit(text[i]) || text[i] == '.'))
    ++i;
  const auto number = read_number(text.substr(number_start, i - number_start));
  if (!number) return std::nullopt;
  const std::size_t unit_start = i;
  while (i < text.size() && (is_digit(text[i]) || is_alpha(text[i])))
    ++i;
  const std::string_view unit = text.substr(unit_start, i - unit_start);
  if (unit == "s") return wait_of_seconds(*number);
  if (unit == "ms") return wait_of_seconds(*number / 1000.0);
  return std::nullopt;
}

// ---- HTTP dates ----

constexpr std::array<std::string_view, 12> month_names = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr std::array<std::string_view, 7> day_names = {"Mon", "Tue", "Wed", "Thu",
                                                       "Fri", "Sat", "Sun"};
constexpr std::array<std::string_view, 7> full_day_names = {
    "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};

template <std::size_t N>
bool is_one_of(std::string_view text, const std::array<std::string_view, N>& names) {
  return std::find(names.begin(), names.end(), text) != names.end();
}

std::optional<int> month_of(std::string_view text) {
  const auto it = std::find(month_names.begin(), month_names.end(), text);
  if (it == month_names.end()) return std::nullopt;
  return static_cast<int>(it - month_names.begin()) + 1;
}

// Exactly `width` digits.
std::optional<int> digits(std::string_view text, std::size_t width) {
  if (text.size() != width || !std::all_of(text.begin(), text.end(), is_digit)) return std::nullopt;
  int value = 0;
  for (const char c : text)
    value = value * 10 + (c - '0');
  return value;
}

// Days since 1970-01-01 of a proleptic Gregorian date.
std::int64_t days_from_civil(std::int64_t year, int month, int day) {
  year -= month <= 2;
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const auto year_of_era = static_cast<unsigned>(year - era * 400);
  const unsigned day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const unsigned day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + static_cast<std::int64_t>(day_of_era) - 719468;
}

bool is_leap(int year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

std::optional<std::chrono::system_clock::time_point> time_of(int year, int month, int day,
                                                             std::string_view clock) {
  // "hh:mm:ss"
  if (clock.size() != 8 || clock[2] != ':' || clock[5] != ':') return std::nullopt;
  const auto hour = digits(clock.substr(0, 2), 2);
  const auto minute = digits(clock.substr(3, 2), 2);
  const auto second = digits(clock.substr(6, 2), 2);
  if (!hour || !minute || !second || *hour > 23 || *minute > 59 || *second > 60) {
    return std::nullopt;
  }
  constexpr int month_days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const int last = month_days[month - 1] + (month == 2 && is_leap(year) ? 1 : 0);
  if (day < 1 || day > last) return std::nullopt;
  const std::int64_t seconds =
      days_from_civil(year, month, day) * 86400 + *hour * 3600 + *minute * 60 + *second;
  // The clock holds about 292 years either side of 1970; a date beyond that saturates.
  using Clock = std::chrono::system_clock;
  constexpr auto latest = std::chrono::duration_cast<std::chrono::seconds>(Clock::duration::max());
  constexpr auto earliest =
      std::chrono::duration_cast<std::chrono::seconds>(Clock::duration::min());
  if (seconds >= latest.count()) return Clock::time_point::max();
  if (seconds <= earliest.count()) return Clock::time_point::min();
  return Clock::time_point(std::chrono::seconds(seconds));
}

// "Sun, 06 Nov 1994 08:49:37 GMT"
std::optional<std::chrono::system_clock::time_point> fixed_date(std::string_view text) {
  if (text.size() != 29 || text.substr(3, 2) != ", " || text[7] != ' ' || text[11] != ' ' ||
      text[16] != ' ' || text.substr(25) != " GMT" || !is_one_of(text.substr(0, 3), day_names)) {
    return std::nullopt;
  }
  const auto day = digits(text.substr(5, 2), 2);
  const auto month = month_of(text.substr(8, 3));
  const auto year = digits(text.substr(12, 4), 4);
  if (!day || !month || !year) return std::nullopt;
  return time_of(*year, *month, *day, text.substr(17, 8));
}

// "Sunday, 06-Nov-94 08:49:37 GMT"; a two-digit year below 70 is of the 2000s.
std::optional<std::chrono::system_clock::time_point> obsolete_date(std::string_view text) {
  const auto comma = text.find(", ");
  if (comma == std::string_view::npos || !is_one_of(text.substr(0, comma), full_day_names)) {
    return std::nullopt;
  }
  const std::string_view rest = text.substr(comma + 2);  // "06-Nov-94 08:49:37 GMT"
  if (rest.size() != 22 || rest[2] != '-' || rest[6] != '-' || rest[9] != ' ' ||
      rest.substr(18) != " GMT") {
    return std::nullopt;
  }
  const auto day = digits(rest.substr(0, 2), 2);
  const auto month = month_of(rest.substr(3, 3));
  const auto year = digits(rest.substr(7, 2), 2);
  if (!day || !month || !year) return std::nullopt;
  return time_of(*year < 70 ? 2000 + *year : 1900 + *year, *month, *day, rest.substr(10, 8));
}

// "Sun Nov  6 08:49:37 1994"
std::optional<std::chrono::system_clock::time_point> c_library_date(std::string_view text) {
  if (text.size() != 24 || text[3] != ' ' || text[7] != ' ' || text[10] != ' ' || text[19] != ' ' ||
      !is_one_of(text.substr(0, 3), day_names)) {
    return std::nullopt;
  }
  const auto month = month_of(text.substr(4, 3));
  const std::string_view day_text = text.substr(8, 2);
  const auto day = day_text[0] == ' ' ? digits(day_text.substr(1), 1) : digits(day_text, 2);
  const auto year = digits(text.substr(20, 4), 4);
  if (!day || !month || !year) return std::nullopt;
  return time_of(*year, *month, *day, text.substr(11, 8));
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool within_asked_limit(const AskedWait& wait) {
  const auto limit = static_cast<std::uint64_t>(RETRY_POLICY.max_asked_wait.count());
  return wait.seconds < limit || (wait.seconds == limit && wait.nanos == 0);
}

}  // namespace

bool shows_overflow(std::string_view text) {
  const std::string lower = ascii_lower(text);
  const bool phrase =
      std::any_of(overflow_phrases.begin(), overflow_phrases.end(),
                  [&](std::string_view p) { return contains(lower, p); }) ||
      (contains(lower, "input token count") && contains(lower, "exceeds the maximum"));
  if (!phrase) return false;
  const std::string_view view = lower;
  return !(view.starts_with("throttling error:") || view.starts_with("service unavailable:") ||
           contains(view, "rate limit") || contains(view, "too many requests"));
}

std::optional<std::chrono::system_clock::time_point> parse_http_date(std::string_view text) {
  if (auto date = fixed_date(text)) return date;
  if (auto date = obsolete_date(text)) return date;
  return c_library_date(text);
}

std::optional<AskedWait> asked_wait(const serve::ServeFailure& failure,
                                    std::chrono::system_clock::time_point now) {
  const auto* reply = failure.provider_response.get();
  if (reply && reply->headers) {
    if (const auto* value = reply->headers->find("retry-after-ms")) {
      const HeaderRead read = read_retry_after_ms(value->bytes);
      if (read.kind == HeaderRead::Kind::wait) return read.wait;
      if (read.kind == HeaderRead::Kind::stop) return std::nullopt;
    }
    if (const auto* value = reply->headers->find("retry-after")) {
      const HeaderRead read = read_retry_after(value->bytes, now);
      if (read.kind == HeaderRead::Kind::wait) return read.wait;
      if (read.kind == HeaderRead::Kind::stop) return std::nullopt;
    }
  }
  const std::string text =
      ascii_lower(reply ? std::string_view(reply->body) : std::string_view(failure.message));
  for (const std::string_view marker :
       {std::string_view("\"retrydelay\""), std::string_view("try again in ")}) {
    if (auto wait = wait_after_marker(text, marker)) return wait;
  }
  return std::nullopt;
}

std::chrono::nanoseconds computed_wait(std::uint32_t retries, std::uint32_t jitter) {
  // Past the retry budget no wait is computed; the cap keeps the shift defined.
  const std::uint32_t k = std::min<std::uint32_t>(retries, RETRY_POLICY.max_retries - 1);
  const std::int64_t doubled = std::int64_t{1} << k;
  const std::chrono::nanoseconds base = RETRY_POLICY.base_wait * doubled;
  const auto wait = base - std::chrono::milliseconds(std::int64_t{jitter} * 2 * doubled);
  return std::max(wait, std::chrono::nanoseconds(0));
}

std::uint32_t draw_jitter() {
  gantry_http::SharedRandom random;
  std::uniform_int_distribution<std::uint32_t> draw(0, 249);
  return draw(random);
}

RetryVerdict judge_failure(const serve::ServeFailure& failure, std::uint32_t retries,
                           std::chrono::system_clock::time_point now, std::uint32_t jitter) {
  if (failure.code && *failure.code == "context_length_exceeded") {
    return RetryVerdict{RetryVerdict::Overflow{}};
  }
  if (!failure.retryable) {
    if (failure.http_status == 413) return RetryVerdict{RetryVerdict::Overflow{}};
    if (shows_overflow(failure.message) ||
        (failure.provider_response && shows_overflow(failure.provider_response->body))) {
      return RetryVerdict{RetryVerdict::Overflow{}};
    }
    return RetryVerdict{RetryVerdict::Permanent{}};
  }
  if (failure.kind == serve::FailureKind::cancelled) return RetryVerdict{RetryVerdict::Permanent{}};
  if (retries >= RETRY_POLICY.max_retries) {
    return RetryVerdict{RetryVerdict::GiveUp{
        "it failed " + std::to_string(std::uint64_t{retries} + 1) + " times in a row"}};
  }
  if (const auto wait = asked_wait(failure, now)) {
    if (!within_asked_limit(*wait)) {
      return RetryVerdict{RetryVerdict::GiveUp{
          "the provider asks to wait " + std::to_string(wait->seconds) + "s before the next call"}};
    }
    return RetryVerdict{RetryVerdict::Retry{std::chrono::seconds(wait->seconds) +
                                            std::chrono::nanoseconds(wait->nanos)}};
  }
  return RetryVerdict{RetryVerdict::Retry{computed_wait(retries, jitter)}};
}

void judge_failures(ecs::Commands commands,
                    ecs::Query<ecs::Entity, const stage::Effect&, const stage::Outcome&,
                               ecs::Opt<const agent::CallOf&>, ecs::With<ModelRequest>,
                               ecs::Added<stage::Outcome>, ecs::Without<stage::Settled>>
                        failed,
                    ecs::Query<const Recovery&> turns) {
  for (auto [call, effect, outcome, call_of] : failed) {
    (void)effect;
    const serve::ServeFailure* failure = outcome.as_failure();
    if (!failure) continue;
    std::uint32_t retries = 0;
    if (call_of) {
      if (auto recovery = turns.get(call_of->turn)) retries = recovery->retries;
    }
    commands.entity(call).try_insert(
        judge_failure(*failure, retries, std::chrono::system_clock::now(), draw_jitter()));
  }
}

}  // namespace gantry_ecs::turn
