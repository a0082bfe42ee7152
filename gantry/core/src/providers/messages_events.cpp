/*
 * Sorts the payloads of a Messages event stream into known and other events, and copies fields of
 * the message object into the reply state. classify_messages_event parses and labels one payload
 * without touching any state. The read functions overwrite their part of MessagesReplyState, so a
 * field missing from the new object is cleared and not carried over. absorb_message_object applies
 * them to a whole message.
 */
#include "gantry/core/providers/messages_events.h"

#include <algorithm>
#include <array>

#include "gantry/core/providers/json_support.h"
#include "gantry/http/text.h"

namespace gantry_core::providers {
namespace {

constexpr std::array<std::string_view, 9> known_types = {"ping",
                                                         "error",
                                                         "message",
                                                         "message_start",
                                                         "message_delta",
                                                         "message_stop",
                                                         "content_block_start",
                                                         "content_block_delta",
                                                         "content_block_stop"};

// Stricter than lenient_u64: a float or a numeric string gives none, as does a negative number.
std::optional<std::uint64_t> count(const json::Value* value) {
  if (value == nullptr) return std::nullopt;
  if (value->is_number_unsigned()) return value->get<std::uint64_t>();
  if (value->is_number_integer() && value->get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(value->get<std::int64_t>());
  }
  return std::nullopt;
}

std::optional<std::string> text(const json::Value* value) {
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

}  // namespace

std::expected<MessagesEvent, json::Error> classify_messages_event(std::string_view data) {
  // Nearly every payload is valid UTF-8 already: it is read where it lies, without a copy.
  std::string repaired;
  std::string_view text_form = data;
  if (!gantry_http::is_valid_utf8(data)) text_form = repaired = gantry_http::utf8_lossy(data);
  auto parsed = json::parse(text_form, reply_read_options);
  if (!parsed) return std::unexpected(std::move(parsed.error()));
  json::Value value = std::move(*parsed);
  const json::Value* type = member(&value, "type");
  if (type != nullptr && type->is_string()) {
    // This views a string inside `value`, so it must not be used once `value` has been moved.
    const std::string_view name = type->get_ref<const std::string&>();
    if (auto known_type = std::ranges::find(known_types, name); known_type != known_types.end()) {
      // The name comes from the table, whose text is static, and not from the document being moved
      // beside it.
      MessagesEvent::Known known{*known_type, std::move(value), std::nullopt};
      // Only errors keep their text, and it is the repaired form when the payload was not valid
      // UTF-8.
      if (*known_type == "error") known.raw = std::string(text_form);
      return MessagesEvent{std::move(known)};
    }
  }
  // Copied before `value` is moved, since `type` points into it. A missing type, or one that is
  // not a string, gives none, and the event still counts as other.
  std::optional<std::string> other_type = text(type);
  return MessagesEvent{MessagesEvent::Other{std::move(other_type), std::move(value)}};
}

void read_messages_usage(MessagesReplyState& state, const json::Value* usage) {
  // Reset first, so a missing or malformed usage leaves no counts from an earlier read.
  state.usage = MessagesUsage{};
  if (usage == nullptr || !usage->is_object()) return;
  state.usage.input_tokens = count(member(usage, "input_tokens"));
  state.usage.output_tokens = count(member(usage, "output_tokens"));
  state.usage.cache_creation_input_tokens = count(member(usage, "cache_creation_input_tokens"));
  state.usage.cache_read_input_tokens = count(member(usage, "cache_read_input_tokens"));
}

// The id decides: without a string id the stored container is dropped, even if an expiry is given.
// With one, the expiry may be absent.
void read_messages_container(MessagesReplyState& state, const json::Value* container) {
  auto id = text(member(container, "id"));
  if (!id) {
    state.container.reset();
    return;
  }
  state.container = MessagesContainer{std::move(*id), text(member(container, "expires_at"))};
}

void absorb_message_object(MessagesReplyState& state, const json::Value& message) {
  read_messages_usage(state, member(&message, "usage"));
  state.message_id = text(member(&message, "id"));
  state.model = text(member(&message, "model"));
  read_messages_container(state, member(&message, "container"));
}

}  // namespace gantry_core::providers
