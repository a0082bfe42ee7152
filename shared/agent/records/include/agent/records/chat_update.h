// One streamed change of the running chat turn, as the chat session hands it to the pane.
//
// The chat run produces these while a turn streams; the pane applies them in order to its message
// rows. Variant order is the order of the chat view's updates: compaction started and finished, a
// limit reached, the turn started, a piece of the answer, a piece of the reasoning, the last
// pieces taken back (their model call tried again), a tool line
// added or changed, the turn ended, stopped, or failed; last a notice beside the turn (about the
// chat's storage, or a model call's retry that waits), which neither starts nor ends one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "agent/records/shown_turn.h"

namespace corvella::agent {

struct ChatUpdate {
  struct CompactionStarted {
    bool operator==(const CompactionStarted&) const = default;
  };
  struct CompactionFinished {
    bool ok = false;
    bool operator==(const CompactionFinished&) const = default;
  };
  struct Limit {
    std::optional<std::string> text;
    bool operator==(const Limit&) const = default;
  };
  struct TurnStarted {
    bool operator==(const TurnStarted&) const = default;
  };
  struct Words {
    std::string text;  // a piece of the answer
    bool operator==(const Words&) const = default;
  };
  // A piece of the answer that ended last, which came after its end: it lengthens that answer.
  // `turns_after` is how many turns began after it (the running one counted): a message stopped
  // before its prompt was written stands between that answer and the end of the chat.
  struct LateWords {
    std::string text;
    std::uint32_t turns_after = 0;
    bool operator==(const LateWords&) const = default;
  };
  struct Reasoning {
    std::string text;  // a piece of the reasoning
    bool operator==(const Reasoning&) const = default;
  };
  // The last bytes of the answer and of the reasoning are taken back: the model call that
  // streamed them failed and is tried again.
  struct Withdrawn {
    std::size_t words = 0;
    std::size_t reasoning = 0;
    bool operator==(const Withdrawn&) const = default;
  };
  struct Tool {
    ToolLine line;
    // For a running line: the title it takes should the turn end before the call does.
    std::string failed_title;
    bool operator==(const Tool&) const = default;
  };
  struct TurnEnded {
    bool operator==(const TurnEnded&) const = default;
  };
  struct Stopped {
    // Stopped before its prompt reached the agent: the answer before it keeps taking its rest.
    bool before_prompt = false;
    bool operator==(const Stopped&) const = default;
  };
  struct Failed {
    std::string text;    // the failure's first line
    std::string detail;  // the rest
    // What the notice offers: 0 retry, 1 continue, 2 sign in (the row's action is one more).
    std::uint8_t action = 0;
    bool special = false;  // a limit or other special notice rather than an error
    bool operator==(const Failed&) const = default;
  };
  struct Notice {
    std::string text;
    // The notice of this text shown last is taken back (the chat it said can't be saved was
    // saved after all, the model call's retry it told of runs) rather than a new one shown.
    bool taken_back = false;
    // Of something passing (a model call's retry waiting), shown as a notice, not as an error.
    bool passing = false;
    bool operator==(const Notice&) const = default;
  };
  using Value =
      std::variant<CompactionStarted, CompactionFinished, Limit, TurnStarted, Words, LateWords,
                   Reasoning, Withdrawn, Tool, TurnEnded, Stopped, Failed, Notice>;

  Value value;
  bool operator==(const ChatUpdate&) const = default;
};

}  // namespace corvella::agent
