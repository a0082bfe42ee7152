// Harness events as one line of text each, so that tests compare lists of them.
#pragma once

#include <string>
#include <variant>
#include <vector>

#include "agent/harness/harness.h"
#include "async/channel.h"
#include "json/json.h"

namespace corvella::agent::harness::transport::acp::testing {

// Turns an event into its text by visiting the variant with `Text`, which has an overload for each
// kind; a kind added to `HarnessEvent::Value` without a fitting overload here stops the build.
// Tests compare these strings whole, so a changed word or space breaks their expectations.
inline std::string event_text(const HarnessEvent::Value& event) {
  struct Text {
    std::string operator()(const HarnessEvent::TurnStarted&) const { return "TurnStarted"; }
    std::string operator()(const HarnessEvent::CompactStarted&) const { return "CompactStarted"; }
    std::string operator()(const HarnessEvent::Summarized& e) const {
      return e.done ? "Summarized true" : "Summarized false";
    }
    // No text gives the bare name; a text that is present but empty still adds the space after it.
    std::string operator()(const HarnessEvent::CompactResult& e) const {
      return e.text ? "CompactResult " + *e.text : "CompactResult";
    }
    std::string operator()(const HarnessEvent::Words& e) const { return "Words " + e.text; }
    std::string operator()(const HarnessEvent::LateWords& e) const { return "LateWords " + e.text; }
    std::string operator()(const HarnessEvent::Thinking& e) const { return "Thinking " + e.text; }
    std::string operator()(const HarnessEvent::Withdrawn& e) const {
      return "Withdrawn " + std::to_string(e.words) + " " + std::to_string(e.reasoning);
    }
    // Just the name is kept. A test that has to answer the call must receive the event itself,
    // since its reply does not survive the change to text.
    std::string operator()(const HarnessEvent::ToolCall& e) const { return "ToolCall " + e.name; }
    std::string operator()(const HarnessEvent::ToolLine& e) const {
      const char* state = e.state == ToolLineState::Running ? "running"
                          : e.state == ToolLineState::Done  ? "done"
                                                            : "failed";
      // A finished call "c1" of kind "read" with output "ok" and input {"a":1} reads `ToolLine
      // done c1 read [ok] {"a":1}`.
      return std::string("ToolLine ") + state + " " + e.call_id + " " + e.kind + " [" + e.output +
             "] " + json::write(e.input);
    }
    std::string operator()(const HarnessEvent::Done&) const { return "Done"; }
    std::string operator()(const HarnessEvent::Stopped&) const { return "Stopped"; }
    std::string operator()(const HarnessEvent::Failed& e) const {
      return std::string("Failed ") + (e.steps_limit ? "steps " : "") + (e.kept ? "kept " : "") +
             e.text;
    }
    std::string operator()(const HarnessEvent::Log& e) const { return "Log " + e.text; }
    std::string operator()(const HarnessEvent::Notice& e) const {
      // `taken_back` is asked first, so a passing notice that is withdrawn reads "Notice gone".
      return (e.taken_back ? "Notice gone " : e.passing ? "Notice passing " : "Notice ") + e.text;
    }
    std::string operator()(const HarnessEvent::AnswerRest& e) const {
      return e.coming ? "AnswerRest coming" : "AnswerRest settled";
    }
  };
  return std::visit(Text{}, event);
}

// The events waiting, as text; without `rest`, the answers' rest signals (`AnswerRest`) left out.
inline std::vector<std::string> drain_events(async::Receiver<HarnessEvent>& events,
                                             bool rest = false) {
  std::vector<std::string> texts;
  // Takes what is queued and does not wait for more. The events are used up, so a second call
  // returns just what arrived in between.
  while (auto event = events.try_receive()) {
    if (!rest && std::holds_alternative<HarnessEvent::AnswerRest>(event->value)) continue;
    texts.push_back(event_text(event->value));
  }
  return texts;
}

}  // namespace corvella::agent::harness::transport::acp::testing
