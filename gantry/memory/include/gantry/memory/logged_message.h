// Messages and authors in the memory log's records.
//
// The log keeps each conversation as JSON lines, so a message must stay on one line: it is
// written as compact JSON in exactly the form of the message encoding (control characters
// escaped, other characters as UTF-8), and read back with that encoding's rules, except that the
// role is a name only (never a position) and citations or a native record that fail to read fail
// their part instead of being dropped.
#pragma once

#include <string>
#include <string_view>

#include "gantry/core/completion/message.h"
#include "json/json.h"

namespace gantry_memory {

using gantry_core::completion::message::Author;
using gantry_core::completion::message::Message;

// Appends the message's JSON text to the record being written.
void write_logged_message(const Message& message, json::Writer& out);
std::string logged_message_text(const Message& message);

// Reads the JSON text of one message value inside a record.
json::Result<Message> read_logged_message(std::string_view text);

// Appends the author object: "kind" first, then "from", "request" and "title" when present.
void write_author_kind(const Author& author, json::Writer& out);

json::Result<Author> read_logged_author_text(std::string_view text);
json::Result<Author> read_logged_author(const json::Value& value);

}  // namespace gantry_memory
