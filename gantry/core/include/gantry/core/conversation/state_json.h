// The saved form of a whole conversation (`State`), shared by the agent component's saved state
// and the memory log's reset records:
//
//   {"messages": [...], "meta": [...], "asides": [[id, aside], ...], "halted": "kept",
//    "next_id": 3, "next_aside": 1}
//
// messages in the message encoding, meta and asides in the forms of records_json.h, only the
// asides that are saved, "halted" only when the conversation holds a halt. Reading takes that
// object (keys in any order, unknown keys skipped, "halted" absent for no halt, every other key
// required) or the six values as an array, then checks the ids before the conversation is built
// from them.
#pragma once

#include "gantry/core/completion/message_json.h"
#include "gantry/core/conversation/conversation.h"
#include "json/json.h"

namespace gantry_core::conversation {

void write_state(json::Writer& out, const Conversation& conversation);
void write_state(json::ValueWriter& out, const Conversation& conversation);
json::Value state_value(const Conversation& conversation);
// The memory log's form of the state: each message in the log's form of a message (a stored item
// keeps out the text its part holds), so that a long text is written once; `read_state` with the
// logged reading takes it back as the conversation held it.
void write_logged_state(json::Writer& out, const Conversation& conversation);

// Failures carry the reader's texts ("struct State with 6 elements", ...) or the id checks'
// reasons. `mode` is how messages, meta and asides inside are read.
json::Result<Conversation> read_state(
    const json::Value& value,
    completion::message::ReadMode mode = completion::message::ReadMode::general());

}  // namespace gantry_core::conversation
