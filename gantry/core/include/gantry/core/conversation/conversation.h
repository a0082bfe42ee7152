// The record of one agent's exchange with its model: the messages in order with one record each,
// the asides kept beside them under their own ids, and how the last request was halted.
//
// This holds the stored part of a conversation and the rule by which one is rebuilt from stored
// parts; the agent world keeps one in each agent's conversation component and saves it through
// the reflection registry (gantry/ecs/agent/conversation.h). The edits that change a
// conversation and the outbox the session log takes them from are not here yet.
#pragma once

#include <cstdint>
#include <expected>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gantry/core/completion/message.h"
#include "json/json.h"

namespace gantry_core::conversation {

using completion::message::Author;
using completion::message::Message;

// How the last request was halted. Declaration order is the order numeric tags select.
enum class Halt : std::uint8_t {
  stopped,  // the user stopped it; the next push carries a note saying so
  kept,     // a user message stays without an answer
};
inline constexpr std::string_view halt_names[] = {"stopped", "kept"};

// The record kept beside each message.
struct Meta {
  std::uint64_t id = 0;  // unique within the conversation, below its next_id
  std::optional<Author> author;
  std::uint64_t made = 0;  // milliseconds since 1970
  bool operator==(const Meta&) const = default;
};

// A keyed side record that is not a message.
struct Aside {
  std::string kind;                    // what the value holds ("gantry.turn", "gantry.call")
  std::optional<std::uint64_t> after;  // the id of the message it follows
  Author author;
  json::Value value;  // null when there is none
  bool saved = true;  // false: lives only in memory, never in the stored state
  bool operator==(const Aside&) const = default;
};

struct Conversation {
  std::optional<std::uint64_t> clock;  // fixed time for stamping records, when set
  std::vector<std::shared_ptr<const Message>> messages;
  std::vector<Meta> meta;                               // same length and order as messages
  std::vector<std::pair<std::uint64_t, Aside>> asides;  // in insertion order
  std::uint64_t next_id = 0;                            // every id in meta is below it
  std::uint64_t next_aside = 0;                         // every aside id is below it
  std::uint64_t changes = 0;                            // applied edits, saturating
  std::uint64_t mark = 0;
  std::optional<Halt> halted;

  Conversation() = default;
  // A copy shares the messages and everything stored, but not the fixed clock.
  Conversation(const Conversation& other);
  Conversation& operator=(const Conversation& other);
  Conversation(Conversation&&) noexcept = default;
  Conversation& operator=(Conversation&&) noexcept = default;
  ~Conversation() = default;
};

// A conversation from its stored parts, after the checks that keep ids unique: "{} messages but
// {} ids", "message id {} reused", "aside id {} reused". It has no clock, no changes and a mark
// with every bit set.
std::expected<Conversation, std::string> conversation_from_parts(
    std::vector<std::shared_ptr<const Message>> messages, std::vector<Meta> meta,
    std::vector<std::pair<std::uint64_t, Aside>> asides, std::uint64_t next_id,
    std::uint64_t next_aside, std::optional<Halt> halted);

}  // namespace gantry_core::conversation
