// Turn records: each turn an agent runs leaves one "gantry.turn" aside in its conversation,
// opened when the turn begins (its number and the message it starts at) and closed with how it
// ended. Being ordinary saved asides, they reach the session log and come back on resume.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "gantry/core/completion/message.h"
#include "gantry/core/conversation/conversation.h"
#include "json/json.h"

namespace gantry_core::serve {

using completion::message::CallId;

inline constexpr std::string_view turn_record_kind = "gantry.turn";

struct TurnEnd {
  struct Answered {
    std::optional<std::uint64_t> by;  // the last message, when it is an assistant message
    bool operator==(const Answered&) const = default;
  };
  struct Failed {
    std::string why;
    bool operator==(const Failed&) const = default;
  };
  struct Stopped {
    std::optional<std::string> why;
    std::optional<std::uint64_t> at;
    std::vector<CallId> calls;  // the calls the stopper kept
    bool operator==(const Stopped&) const = default;
  };
  std::variant<Answered, Failed, Stopped> value;
  bool operator==(const TurnEnd&) const = default;
};

struct TurnRecord {
  std::uint64_t index = 0;
  std::uint64_t start = 0;     // the id of the message the turn starts at
  std::optional<TurnEnd> end;  // none while the turn runs
  bool operator==(const TurnRecord&) const = default;
};

json::Result<TurnEnd> read_turn_end(const json::Value& value);
json::Result<TurnRecord> read_turn_record_value(const json::Value& value);
// The record of a "gantry.turn" aside whose value reads; none for every other aside.
std::optional<TurnRecord> read_turn_record(const conversation::Aside& aside);
json::Value write_turn_record(const TurnRecord& record);
json::Value turn_end_value(const TurnEnd& end);

// Appends a new open record after the last one; gives it with its aside id.
std::pair<TurnRecord, std::uint64_t> open_turn_record(conversation::Conversation& conversation);
// Writes the end into the last record when it is open; otherwise drops it.
void record_turn_end(conversation::Conversation& conversation, TurnEnd end);

}  // namespace gantry_core::serve
