// How every session step reports: the event send, the failure text of a turn an agent ended
// with an error, the paragraphs of an answer, and the names of the harnesses.
//
//   send_event(context.events, {HarnessEvent::Words{append_paragraph(flags, chunk)}});
//   forward_harness_update(context, {HarnessEvent::Summarized{true}});  // also sets `summarized`
//   classify_agent_failure(text, std::nullopt, spec.busy_text, spec.error_text);
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "agent/harness/harness.h"

namespace corvella::agent::harness {

// The first line of a turn that failed on this computer before the agent could be given the
// slide tools (their pipe not made); what failed follows on the next line.
inline constexpr std::string_view local_fault_title =
    "The slide tools couldn't be offered to the agent.";

// The first words of the notice shown while a failed model call waits for its retry, followed by
// when it runs ("Retrying in 2s (1/4)."); why it failed is the log's.
inline constexpr std::string_view retry_wait_title = "The model's answer didn't come through.";

// Puts the event into the chat's event channel and then wakes the task pane. False when the
// chat's side is gone; the event is dropped then.
bool send_event(const async::Sender<HarnessEvent>& events, HarnessEvent event);

// The send of the session steps: a `Summarized` event sets the context's `summarized` flag
// first.
bool forward_harness_update(LoopContext& context, HarnessEvent event);

// "Corvella", "OpenRouter", "Claude Code", "Codex", "GitHub Copilot", any other kind "OpenCode".
std::string_view harness_display_name(std::uint8_t kind);

// The failure text of a turn: the sign-in message when one is given and the agent's text names
// a sign-in problem, else the usage message when it names a limit, else the other message; then
// a line feed and the agent's text as it came.
std::string classify_agent_failure(std::string_view agent_text,
                                   std::optional<std::string_view> sign_in_message,
                                   std::string_view usage_message, std::string_view other_message);

// What a session step knows of one turn's answer so far; all false at the turn's start.
struct AnswerFlags {
  bool has_text = false;         // answer text was sent
  bool tool_since_text = false;  // an agent tool ran since the last answer text
  bool has_output = false;       // answer text or a tool line was shown
  bool operator==(const AnswerFlags&) const = default;
};

// The text to send for one chunk of the answer: an answer that goes on after a tool call starts
// a new paragraph; chunks of one stretch of text join as they come.
std::string append_paragraph(AnswerFlags& flags, std::string_view chunk);

}  // namespace corvella::agent::harness
