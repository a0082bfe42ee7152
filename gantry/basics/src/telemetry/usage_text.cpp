// The text forms of usage figures.
#include <limits>

#include <fmt/format.h>

#include "gantry/basics/telemetry/usage.h"
#include "saturating.h"

namespace gantry_basics::telemetry::usage {

namespace {

// Ceiling that saturating_mul returns in place of a wrapped product.
constexpr std::uint64_t most = std::numeric_limits<std::uint64_t>::max();

using detail::saturating_add;

// Stops at 0, because an unsigned difference below zero would wrap to a huge count.
std::uint64_t saturating_sub(std::uint64_t a, std::uint64_t b) {
  return b > a ? 0 : a - b;
}

// Tests the overflow by division before multiplying, since the product itself would already have
// wrapped; the a != 0 test also guards that division.
std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
  if (a != 0 && b > most / a) return most;
  return a * b;
}

}  // namespace

// The unit and number of decimals are chosen from n itself, before rounding: 9,500 gives 9.5k,
// 45,200 gives 45k and 1,250,000 gives 1.2M.
std::string format_token_count(std::uint64_t n) {
  // fmt rounds the exact binary value to nearest, an exact half to the even digit.
  const double value = static_cast<double>(n);
  if (n < 1'000) return fmt::format("{}", n);
  if (n < 10'000) return fmt::format("{:.1f}k", value / 1'000.0);
  if (n < 1'000'000) return fmt::format("{:.0f}k", value / 1'000.0);
  if (n < 10'000'000) return fmt::format("{:.1f}M", value / 1'000'000.0);
  return fmt::format("{:.0f}M", value / 1'000'000.0);
}

std::optional<std::string> format_cost(const UsageTotals& totals) {
  return gantry_core::completion::cost_text(
      gantry_core::completion::UsageTotal{totals.cost, totals.unpriced, totals.calls});
}

std::string format_spent(const UsageTotals& totals) {
  // A cost text wins when there is one; otherwise the input and output tokens are added, with a
  // missing figure counting as 0.
  if (auto cost = format_cost(totals)) return *std::move(cost);
  const std::uint64_t tokens = saturating_add(totals.tokens.input_tokens.value_or(0),
                                              totals.tokens.output_tokens.value_or(0));
  return format_token_count(tokens) + " tokens";
}

std::string format_call_summary(const UsageTotals& totals) {
  if (totals.calls == 1) return format_spent(totals) + ", 1 call";
  return fmt::format("{}, {} calls", format_spent(totals), totals.calls);
}

std::string format_usage_summary(const UsageTotals& totals) {
  const Usage& tokens = totals.tokens;
  std::string out =
      totals.calls == 1 ? std::string("1 model call") : fmt::format("{} model calls", totals.calls);

  // Cache reads and writes are taken out of the input because they get figures of their own below.
  // Input 12,000 with 9,000 read and 1,000 written gives "2.0k in, 9.0k cache read, 1.0k cache
  // written". If the cache figures exceed the input, it reads 0.
  std::uint64_t input = tokens.input_tokens.value_or(0);
  if (tokens.cached_input_tokens) input = saturating_sub(input, *tokens.cached_input_tokens);
  if (tokens.cache_creation_input_tokens) {
    input = saturating_sub(input, *tokens.cache_creation_input_tokens);
  }
  out += ": " + format_token_count(input) + " in";
  if (tokens.cached_input_tokens.value_or(0) != 0) {
    out += ", " + format_token_count(*tokens.cached_input_tokens) + " cache read";
  }
  if (tokens.cache_creation_input_tokens.value_or(0) != 0) {
    out += ", " + format_token_count(*tokens.cache_creation_input_tokens) + " cache written";
  }
  out += ", " + format_token_count(tokens.output_tokens.value_or(0)) + " out";
  if (tokens.reasoning_tokens.value_or(0) != 0) {
    out += " (" + format_token_count(*tokens.reasoning_tokens) + " reasoning)";
  }
  auto cost = format_cost(totals);
  out += "; " + (cost ? *cost : std::string("cost unknown"));
  return out;
}

std::string format_context_figure(std::uint64_t tokens, std::optional<std::uint64_t> limit) {
  // A limit of 0 is handled like no limit, which also keeps it out of the division below.
  if (!limit || *limit == 0) return format_token_count(tokens);
  // Multiplying first keeps the fraction that integer division would lose; the result is cut, not
  // rounded. 45,200 of 200,000 gives 22, and tokens above the limit give more than 100.
  const std::uint64_t percent = saturating_mul(tokens, 100) / *limit;
  return fmt::format("{}/{} ({}%)", format_token_count(tokens), format_token_count(*limit),
                     percent);
}

}  // namespace gantry_basics::telemetry::usage
