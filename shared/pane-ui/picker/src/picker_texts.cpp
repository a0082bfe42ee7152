// The picker's short texts: harness names, effort labels, token counts, context and prices.
#include <fmt/format.h>

#include <cmath>

#include "pane_ui/model_picker.hpp"

namespace pane_ui {

namespace {

// One decimal, a trailing ".0" dropped.
std::string token_decimal(double value) {
  // Rounding comes before the test for ".0", so 1.96 becomes "2.0" and then "2".
  std::string text = fmt::format("{:.1f}", value);
  if (text.ends_with(".0")) text.resize(text.size() - 2);
  return text;
}

}  // namespace

std::string_view harness_name(HarnessKind kind) {
  switch (kind) {
    case harness::own_agent:
      return "Corvella";
    case harness::openrouter:
      return "OpenRouter";
    case harness::claude_code:
      return "Claude Code";
    case harness::codex:
      return "Codex";
    case harness::copilot:
      return "GitHub Copilot";
    case harness::opencode:
      return "OpenCode";
    default:
      return {};
  }
}

std::string effort_label(std::string_view id) {
  if (id.empty()) return "Auto";
  if (id == "minimal") return "Min";
  if (id == "low") return "Low";
  if (id == "medium") return "Med";
  if (id == "high") return "High";
  if (id == "xhigh") return "X-high";
  if (id == "max") return "Max";
  return std::string(id);
}

std::string context_text(std::uint32_t tokens) {
  constexpr std::uint32_t mebi = 1'048'576;
  // Exact multiples of 1,048,576 are tried first: 2,097,152 gives "2M" here, where the decimal
  // line below would give "2.1M".
  if (tokens >= mebi && tokens % mebi == 0) return token_decimal(tokens / double(mebi)) + "M";
  if (tokens >= 1'000'000) return token_decimal(tokens / 1e6) + "M";
  if (tokens >= 1'000) return fmt::format("{}K", std::llround(tokens / 1e3));
  return std::to_string(tokens);
}

std::string price_text(double price) {
  if (price <= 0) return "Free";
  // Three decimals keep small prices apart: 0.075 stays "$0.075/M", while 0.05 is formatted as
  // "0.050" and loses its last zero.
  if (price < 0.1) {
    std::string digits = fmt::format("{:.3f}", price);
    while (digits.ends_with('0'))
      digits.pop_back();
    if (digits.ends_with('.')) digits.pop_back();
    return "$" + digits + "/M";
  }
  if (price < 10) return fmt::format("${:.2f}/M", price);
  return fmt::format("${:.0f}/M", price);
}

std::string credits_text(double price, double basis) {
  const double ratio = price / basis;
  // From 9.95 up, one decimal would round to 10.0, so whole numbers take over: 9.8 stays "9.8" and
  // 12 gives "12".
  const std::string number = ratio < 9.95 ? token_decimal(ratio) : fmt::format("{:.0f}", ratio);
  // The two escaped bytes are the UTF-8 form of the multiplication sign; the space after them also
  // ends the hex escape, which would take in any hex digit that followed.
  return number + "\xC3\x97 credits";
}

}  // namespace pane_ui
