// The inbox entry of a waiting message and the JSON form of its parts.
//
// While a message waits in a busy agent's inbox, the agent's conversation holds it as a saved
// aside "gantry.inbox" anchored to the conversation's last entry, so that a resumed session still
// finds and delivers it (`record_in_inbox`). A part is an object of one key naming its kind:
//
//   {"text": "look at this"}
//   {"attachment": {"label": "a.png", "content": {"type": "image", ...}}}
//
// and is read back by kind (`read_message_part`); an attachment may also come as the array
// [label, content]. A tool call's id is written under "call" as {"local": uuid} or
// {"provider": id} (`write_call_id`).
#pragma once

#include <cstdint>
#include <string_view>

#include "gantry/core/completion/message.h"
#include "gantry/core/conversation/conversation.h"
#include "gantry/ecs/inbox/inbox.h"
#include "json/json.h"

namespace gantry_ecs::inbox {

// Adds the message's JSON form to the conversation as a saved "gantry.inbox" aside after its last
// entry (none for an empty conversation) and gives the aside's id. A message that cannot be
// written is still recorded, with a null value.
std::uint64_t record_in_inbox(gantry_core::conversation::Conversation& conversation,
                              const Incoming& message);

// One part from its kind name and value (null when the part was written as the bare kind name).
json::Result<MessagePart> read_message_part(std::string_view kind, const json::Value* value);

// An attachment from {"label", "content"} (each required and once, other keys skipped) or from
// the array [label, content].
json::Result<Attachment> read_attachment(const json::Value& value);

// Adds "call" with the id's form to the object being written.
json::Result<void> write_call_id(json::Value& object,
                                 const gantry_core::completion::message::CallId& id);
void write_call_id(json::Writer& out, const gantry_core::completion::message::CallId& id);

}  // namespace gantry_ecs::inbox
