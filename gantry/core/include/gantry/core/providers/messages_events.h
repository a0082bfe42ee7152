// The two small routines of the Messages stream reader that need only the format's event names
// and its message object: sorting one server-sent event's data into a known event, another
// event or a failure, and taking a message object's usage, id, model and container into the
// reply state the Messages wire keeps for one call.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "json/json.h"

namespace gantry_core::providers {

// One data payload of a Messages stream.
struct MessagesEvent {
  // "ping", "error", "message", "message_start", "message_delta", "message_stop",
  // "content_block_start", "content_block_delta" or "content_block_stop".
  struct Known {
    std::string_view type;  // one of the names above, in storage that outlives the event
    json::Value value;
    std::optional<std::string> raw;  // the payload text, kept for "error" only
  };
  // Any other type, or none.
  struct Other {
    std::optional<std::string> type;
    json::Value value;
  };
  std::variant<Known, Other> value;
};

// The data is read as UTF-8 with each invalid sequence replaced; text that is not JSON fails.
std::expected<MessagesEvent, json::Error> classify_messages_event(std::string_view data);

// A message's token counts; a count that is no non-negative integer stays absent.
struct MessagesUsage {
  std::optional<std::uint64_t> input_tokens;
  std::optional<std::uint64_t> output_tokens;
  std::optional<std::uint64_t> cache_creation_input_tokens;
  std::optional<std::uint64_t> cache_read_input_tokens;
  bool operator==(const MessagesUsage&) const = default;
};

// The code-execution container a reply runs in.
struct MessagesContainer {
  std::string id;
  std::optional<std::string> expires_at;
  bool operator==(const MessagesContainer&) const = default;
};

// What a Messages call keeps of its reply's message beside the reply items.
struct MessagesReplyState {
  MessagesUsage usage;
  std::optional<std::string> message_id;
  std::optional<std::string> model;
  std::optional<MessagesContainer> container;
  bool operator==(const MessagesReplyState&) const = default;
};

// Reads a "usage" object into the state; an absent or malformed one gives an empty usage.
void read_messages_usage(MessagesReplyState& state, const json::Value* usage);
// Reads a "container" object into the state; an absent one (or one without a string "id")
// clears it.
void read_messages_container(MessagesReplyState& state, const json::Value* container);

// Takes a message object (of "message_start" or a whole reply) into the state.
void absorb_message_object(MessagesReplyState& state, const json::Value& message);

}  // namespace gantry_core::providers
