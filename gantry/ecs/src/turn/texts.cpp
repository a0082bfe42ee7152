/*
 * Builds the sentences that explain a call that did not finish or a turn that failed, and sorts
 * the stop of a reply for that purpose. The functions keep no state and depend on their arguments
 * alone. finish_class and finish_reason read the same stop from two sides, one for failure and one
 * for the kind of ending, and turn_failed_feedback takes both results together with the reply's
 * content. An empty optional from it means there is nothing to report.
 */
#include "gantry/ecs/turn/texts.h"

#include <algorithm>

#include "fmt/format.h"
#include "gantry/ecs/prompt/prompt.h"
#include "json/utf8.h"

namespace gantry_ecs::turn {

namespace msg = gantry_core::completion::message;

// The reason is trimmed and loses its final dots because each sentence adds its own: "Out of
// time.." gives "Not run: Out of time." When started is false, may_change has no effect.
std::string not_finished(std::string_view reason, bool started, bool may_change) {
  std::string_view text = prompt::trim_white_space(reason);
  while (!text.empty() && text.back() == '.')
    text.remove_suffix(1);
  if (!started) return fmt::format("Not run: {}.", text);
  if (may_change) {
    return fmt::format("Stopped: {}. It may have partly run; check before running it again.", text);
  }
  return fmt::format("Stopped: {}. It only read; run it again if you still need it.", text);
}

std::string output_limit_feedback(std::string_view tool, std::string_view arguments) {
  constexpr std::size_t quoted = 200;
  std::size_t at = 0;
  std::size_t count = 0;
  std::size_t cut = arguments.size();
  while (at < arguments.size()) {
    // The byte offset where character 201 begins, so the quote never splits a UTF-8 sequence. With
    // 250 ASCII characters cut is 200 and the note says 50 more; with exactly 200 the loop ends
    // first and the text is quoted whole.
    if (count == quoted) cut = at;
    json::utf8::next_code_point(arguments, at);
    ++count;
  }
  std::string beginning;
  if (count <= quoted) {
    beginning = std::string(arguments);
  } else {
    beginning = fmt::format("{}… ({} more characters)", arguments.substr(0, cut), count - quoted);
  }
  return fmt::format(
      "Not run: your reply reached the output limit before `{}`'s arguments ended. Send less in "
      "one call: split the work into smaller calls, such as writing part of a file and adding the "
      "rest with edits. The arguments began: {}",
      tool, beginning);
}

std::string_view name(FinishReason reason) {
  // Indexed by the enumerator's value, so the order here must follow FinishReason.
  static constexpr std::string_view names[] = {"Stop", "Length", "ToolCalls", "ContentFilter",
                                               "Other"};
  return names[std::size_t(reason)];
}

FinishClass finish_class(const gantry_core::completion::CompletionReply& reply) {
  if (!reply.stop) return {};
  switch (reply.stop->kind) {
    case msg::StopReason::Kind::error:
      return {FinishClass::Kind::provider_failed, reply.stop->text};
    case msg::StopReason::Kind::aborted:
      return {FinishClass::Kind::failed, reply.stop->text};
    default:
      return {};
  }
}

// Errors and aborts become Other here; finish_class is what tells them apart.
std::optional<FinishReason> finish_reason(const gantry_core::completion::CompletionReply& reply) {
  if (!reply.stop) return std::nullopt;
  switch (reply.stop->kind) {
    case msg::StopReason::Kind::stop:
      return FinishReason::Stop;
    case msg::StopReason::Kind::length:
      return FinishReason::Length;
    case msg::StopReason::Kind::tool_use:
      return FinishReason::ToolCalls;
    default:
      return FinishReason::Other;
  }
}

std::optional<std::string> turn_failed_feedback(std::span<const msg::AssistantContent> items,
                                                const FinishClass& finish,
                                                std::optional<FinishReason> reason) {
  const bool has_call = std::ranges::any_of(
      items, [](const auto& item) { return std::holds_alternative<msg::ToolCall>(item); });
  // Reasoning and blank text do not count as an answer, so a reply holding just those is treated
  // as empty below.
  const bool has_answer = has_call || std::ranges::any_of(items, [](const auto& item) {
                            if (std::holds_alternative<msg::Image>(item)) return true;
                            const auto* text = std::get_if<msg::Text>(&item);
                            return text && !prompt::trim_white_space(text->text).empty();
                          });
  const bool failed = finish.kind != FinishClass::Kind::normal;
  const bool provider = finish.kind == FinishClass::Kind::provider_failed;
  // Must come before the has_answer test: a call also sets has_answer, and an aborted turn with
  // calls would then return nothing.
  if (failed && has_call) {
    return "the turn failed, so none of its tool calls ran: " + finish.failure;
  }
  if (failed && has_answer) {
    if (provider) return "the provider failed the turn: " + finish.failure;
    return std::nullopt;
  }
  // Checked ahead of the provider failure, so an empty reply that hit the limit gets the advice on
  // max_tokens.
  if (!has_answer && reason == FinishReason::Length) {
    return "the model produced no answer and stopped with finish_reason=Length; the turn ran out "
           "of output budget before producing one — raise max_tokens for this request";
  }
  if (!has_answer && reason == FinishReason::ContentFilter) {
    return "the model produced no answer and stopped with finish_reason=ContentFilter; the "
           "provider filtered the response — the content, not the budget, is what it objected to";
  }
  if (!has_answer && provider) {
    return "the provider failed the turn without an answer: " + finish.failure;
  }
  return std::nullopt;
}

}  // namespace gantry_ecs::turn
