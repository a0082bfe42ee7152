#include "agent/harness/reporting.h"

#include <array>
#include <utility>

#include <unicode/unistr.h>

#include "agent/wake/pane_wake_hook.h"

namespace corvella::agent::harness {
namespace {

// Lower-cased by Unicode's own mapping, so that "UNAUTHORIZED" and accented capitals both match.
std::string lowered(std::string_view text) {
  std::string out;
  icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))
      .toLower()
      .toUTF8String(out);
  return out;
}

constexpr std::array<std::string_view, 9> sign_in_words = {
    "login",        "log in",          "not logged in", "not authenticated",
    "unauthorized", "invalid api key", "oauth",         "authentication",
    "401"};

constexpr std::array<std::string_view, 11> usage_words = {"usage limit",
                                                          "rate limit",
                                                          "rate_limit",
                                                          "free-limit",
                                                          "quota",
                                                          "premium request",
                                                          "insufficient credits",
                                                          "too many requests",
                                                          "429",
                                                          "overloaded",
                                                          "529"};

template <std::size_t N>
bool contains_any(std::string_view text, const std::array<std::string_view, N>& words) {
  for (auto word : words) {
    if (text.find(word) != std::string_view::npos) return true;
  }
  return false;
}

}  // namespace

bool send_event(const async::Sender<HarnessEvent>& events, HarnessEvent event) {
  if (!events.send(std::move(event))) return false;
  // After the send, so that the pump the wake-up triggers finds the event.
  wake_pane_now();
  return true;
}

bool forward_harness_update(LoopContext& context, HarnessEvent event) {
  if (std::holds_alternative<HarnessEvent::Summarized>(event.value)) context.summarized = true;
  return send_event(context.events, std::move(event));
}

std::string_view harness_display_name(std::uint8_t kind) {
  switch (kind) {
    case 0:
      return "Corvella";
    case 1:
      return "OpenRouter";
    case 2:
      return "Claude Code";
    case 3:
      return "Codex";
    case 4:
      return "GitHub Copilot";
    default:
      return "OpenCode";
  }
}

std::string classify_agent_failure(std::string_view agent_text,
                                   std::optional<std::string_view> sign_in_message,
                                   std::string_view usage_message, std::string_view other_message) {
  const std::string lower = lowered(agent_text);
  std::string_view chosen = other_message;
  if (sign_in_message && contains_any(lower, sign_in_words)) {
    chosen = *sign_in_message;
  } else if (contains_any(lower, usage_words)) {
    chosen = usage_message;
  }
  std::string text(chosen);
  text += '\n';
  text += agent_text;
  return text;
}

std::string append_paragraph(AnswerFlags& flags, std::string_view chunk) {
  std::string text;
  if (flags.has_text && flags.tool_since_text) text = "\n\n";
  text += chunk;
  flags.has_text = true;
  flags.has_output = true;
  flags.tool_since_text = false;
  return text;
}

}  // namespace corvella::agent::harness
