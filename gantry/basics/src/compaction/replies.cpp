// Reading the replies of compaction's own model calls.
#include "gantry/basics/compaction/replies.h"

#include "gantry/ecs/prompt/prompt.h"
#include "gantry/ecs/stage/schedule.h"

namespace gantry_basics::compaction {

namespace {

namespace msg = gantry_core::completion::message;

// Set before the text of a finish reason the wire did not accept: a stop text of "content_filter"
// with an equal note reads "Provider finish_reason: content_filter".
constexpr std::string_view finish_reason_prefix = "Provider finish_reason: ";

}  // namespace

// The stop reason is judged before the content, so a reply cut off at the output limit gives
// OutputLimit even when it holds text. A reply without a stop reason is judged by its content
// alone.
ReplyReading read_reply_text(const gantry_core::completion::CompletionReply& reply) {
  if (reply.stop) {
    switch (reply.stop->kind) {
      case msg::StopReason::Kind::stop:
        break;
      case msg::StopReason::Kind::length:
        return {ReplyReading::OutputLimit{}};
      case msg::StopReason::Kind::tool_use:
        return {ReplyReading::CalledTool{}};
      case msg::StopReason::Kind::error:
      case msg::StopReason::Kind::aborted:
        // The wires carry a finish reason they do not accept (a content filter, or a reason
        // they do not know and were not told to take as a normal stop) as an error whose note
        // repeats its text; any other error is the provider's own failure.
        if (reply.stop->kind == msg::StopReason::Kind::error && reply.stop_note &&
            *reply.stop_note == reply.stop->text) {
          return {ReplyReading::FailedWith{std::string(finish_reason_prefix) + reply.stop->text}};
        }
        // Reached by an aborted reply, and by an error whose note is absent or differs from its
        // text.
        return {ReplyReading::FailedWith{reply.stop->text}};
    }
  }
  std::string text;
  for (const msg::AssistantContent& part : reply.content) {
    // One tool call anywhere in the content discards the text gathered so far, even after a normal
    // stop.
    if (std::holds_alternative<msg::ToolCall>(part)) return {ReplyReading::CalledTool{}};
    if (const auto* piece = std::get_if<msg::Text>(&part)) text += piece->text;
  }
  // The trimmed view points into `text`, so the result has to copy it out before returning. A
  // reply of white space alone counts as Empty.
  const std::string_view trimmed = gantry_ecs::prompt::trim_white_space(text);
  if (trimmed.empty()) return {ReplyReading::Empty{}};
  return {ReplyReading::Text{std::string(trimmed)}};
}

// Turns a settled call into its text or a reason for failing. `reply` is what read_replies stored;
// when it is absent, the completion is read a second time, just to find out why it had no usable
// text.
CompactionReply check_compaction_reply(const gantry_ecs::stage::Outcome& outcome,
                                       const std::optional<std::string>& reply) {
  using Failed = CompactionReply::Failed;
  if (const auto* failure = outcome.as_failure()) return {Failed{failure->message}};
  const auto* completion = outcome.reply();
  if (!completion) return {Failed{std::string(not_completion_reason)}};
  // The stored text wins over the completion, so a change made to it after read_replies is what
  // counts.
  if (reply) return {CompactionReply::Text{*reply}};
  const ReplyReading reading = read_reply_text(*completion);
  return std::visit(
      [](const auto& read) -> CompactionReply {
        using R = std::decay_t<decltype(read)>;
        if constexpr (std::is_same_v<R, ReplyReading::OutputLimit>) {
          return {Failed{std::string(output_limit_reason)}};
        } else if constexpr (std::is_same_v<R, ReplyReading::CalledTool>) {
          return {Failed{std::string(called_tool_reason)}};
        } else if constexpr (std::is_same_v<R, ReplyReading::Empty>) {
          return {Failed{std::string(empty_reason)}};
        } else if constexpr (std::is_same_v<R, ReplyReading::FailedWith>) {
          return {Failed{read.text}};
        } else {
          // Readable, yet never read before the call settled: the call counts as cancelled.
          return {Failed{std::nullopt}};
        }
      },
      reading.value);
}

// Stores the text of each finished call in its Summarizing or Noting. A failed or unusable reply
// stores nullopt, and check_compaction_reply works out the reason later.
void read_replies(UnreadReplies calls, ecs::Commands commands) {
  for (auto [entity, summarizing, noting, outcome] : calls) {
    std::optional<std::string> text;
    if (const auto* completion = outcome.reply()) {
      ReplyReading reading = read_reply_text(*completion);
      if (auto* read = std::get_if<ReplyReading::Text>(&reading.value)) {
        text = std::move(read->text);
      }
    }
    if (summarizing) {
      summarizing->reply = std::move(text);
    } else if (noting) {
      noting->reply = std::move(text);
    }
    // Inserted for unusable replies too: the marker says that the reading was done, not that it
    // gave a text.
    commands.entity(entity).try_insert(SummaryRead{});
  }
}

// The reader runs in the Edit phase of the review, while add_compaction_retry puts the retries in
// Act.
void add_reply_reading(ecs::App& app) {
  app.add_systems(gantry_ecs::stage::AgentPass{},
                  ECS_SYSTEM(gantry_basics::compaction::read_replies)
                      .in_set(gantry_ecs::stage::ReviewPhase::Edit));
  app.add_observer(ecs::observer(
      &provided_by_compaction<Summarizing>,
      "gantry_basics::compaction::provided_by_compaction<gantry_basics::compaction::Summarizing>"));
  app.add_observer(ecs::observer(
      &provided_by_compaction<Noting>,
      "gantry_basics::compaction::provided_by_compaction<gantry_basics::compaction::Noting>"));
}

}  // namespace gantry_basics::compaction
