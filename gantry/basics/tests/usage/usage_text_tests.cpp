// The text forms of usage figures.
#include <gtest/gtest.h>

#include <limits>

#include "gantry/basics/telemetry/usage.h"

namespace gantry_basics::telemetry::usage {
namespace {

// The form is chosen from the unrounded number: 9,999 is below 10,000 and keeps one decimal, so it
// prints "10.0k", while 10,000 prints "10k". Exact halves go to the even digit: 1.25 gives 1.2 and
// 12.5 gives 12.
TEST(UsageText, TokenCounts) {
  const std::pair<std::uint64_t, const char*> cases[] = {
      {0, "0"},
      {999, "999"},
      {1'000, "1.0k"},
      {1'250, "1.2k"},
      {1'350, "1.4k"},
      {9'999, "10.0k"},
      {10'000, "10k"},
      {12'500, "12k"},
      {999'999, "1000k"},
      {1'000'000, "1.0M"},
      {9'999'999, "10.0M"},
      {10'000'000, "10M"},
      {std::numeric_limits<std::uint64_t>::max(), "18446744073710M"},
  };
  for (const auto& [n, text] : cases)
    EXPECT_EQ(format_token_count(n), text) << n;
}

// Sets the sums directly instead of through `add`, so a case can combine any counts and cost.
UsageTotals totals(std::uint64_t calls, std::uint64_t unpriced, double cost, Usage tokens = {}) {
  UsageTotals out;
  out.calls = calls;
  out.unpriced = unpriced;
  out.cost = cost;
  out.tokens = tokens;
  return out;
}

TEST(UsageText, CostSpentAndCallSummary) {
  Usage some;
  some.input_tokens = 8'000;
  some.output_tokens = 700;
  struct Case {
    UsageTotals t;
    std::optional<std::string> cost;
    const char* call_summary;
  };
  // A cost is given only if at least one call was priced, so 3 unpriced calls out of 3 give none
  // even with a sum of 4.0, and the summary falls back to tokens (8,000 + 700 = 8.7k). Amounts
  // below 1 get three decimals before rounding, hence "$1.000" for 0.99951.
  const Case cases[] = {
      {totals(0, 0, 0), std::nullopt, "0 tokens, 0 calls"},
      {totals(2, 2, 0, some), std::nullopt, "8.7k tokens, 2 calls"},
      {totals(1, 0, 0.0421), "$0.042", "$0.042, 1 call"},
      {totals(5, 2, 0.0421), "$0.042+", "$0.042+, 5 calls"},
      {totals(3, 0, 0.99951), "$1.000", "$1.000, 3 calls"},
      {totals(3, 0, 1.0), "$1.00", "$1.00, 3 calls"},
      {totals(3, 3, 4.0), std::nullopt, "0 tokens, 3 calls"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(format_cost(c.t), c.cost);
    EXPECT_EQ(format_call_summary(c.t), c.call_summary);
  }
}

TEST(UsageText, UsageSummary) {
  // Both cache counts are taken off the input: 52,000 - 40,000 - 0 = 12k. The cache write of 0 is
  // not mentioned.
  Usage example;
  example.input_tokens = 52'000;
  example.cached_input_tokens = 40'000;
  example.cache_creation_input_tokens = 0;
  example.output_tokens = 1'800;
  example.reasoning_tokens = 600;
  EXPECT_EQ(format_usage_summary(totals(3, 0, 0.0421, example)),
            "3 model calls: 12k in, 40k cache read, 1.8k out (600 reasoning); $0.042");

  // The cache counts add up to 130, more than the 100 input tokens, so the remainder must stop at
  // 0 instead of wrapping.
  Usage cached_over;
  cached_over.input_tokens = 100;
  cached_over.cached_input_tokens = 80;
  cached_over.cache_creation_input_tokens = 50;
  EXPECT_EQ(format_usage_summary(totals(1, 1, 0, cached_over)),
            "1 model call: 0 in, 80 cache read, 50 cache written, 0 out; cost unknown");
}

TEST(UsageText, ContextFigure) {
  constexpr std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
  // 22.5% is shown as 22%. A limit of 0 is treated like no limit, which leaves just the token
  // count and avoids dividing by zero.
  EXPECT_EQ(format_context_figure(45'000, 200'000), "45k/200k (22%)");
  EXPECT_EQ(format_context_figure(45'000, 0), "45k");
  EXPECT_EQ(format_context_figure(45'000, std::nullopt), "45k");
  EXPECT_EQ(format_context_figure(most, most), "18446744073710M/18446744073710M (1%)");
}

}  // namespace
}  // namespace gantry_basics::telemetry::usage
