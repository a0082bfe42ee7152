// Fuzz entry for the Messages stream's event classification and message-object reading: any
// bytes as one event's data; no crash and no escaping exception.
#include <cstdint>
#include <string_view>
#include <variant>

#include "gantry/core/providers/messages_events.h"

namespace providers = gantry_core::providers;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto event = providers::classify_messages_event(text);
  if (!event) return 0;
  providers::MessagesReplyState state;
  if (const auto* known = std::get_if<providers::MessagesEvent::Known>(&event->value)) {
    const json::Value& value = known->value;
    if (value.is_object() && value.contains("message")) {
      providers::absorb_message_object(state, value["message"]);
    }
    providers::absorb_message_object(state, value);
  }
  return 0;
}
