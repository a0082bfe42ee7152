// The JSON forms of a conversation's records: `Meta`, `Aside` and `Halt`.
//
// Writers put out one form: a Meta as {"id", "author" (when present), "made"}; an Aside as
// {"kind", "after" (when present), "author", "value" (unless null), "saved" (only when false)};
// a Halt as "stopped", "kept" or "cut". Readers take that form, the positional array form of a record
// (trailing fields with a default may be left off), null for an absent optional, and a halt as
// a one-key object too; with ReadMode::general an unsigned integer also selects a halt or an
// author kind by position. Failures carry the JSON reader's standard texts with "struct Meta",
// "struct Aside", "struct Author", "enum AuthorKind" and "enum Halt" as the expecting texts.
#pragma once

#include "gantry/core/completion/message_json.h"
#include "gantry/core/conversation/conversation.h"
#include "json/json.h"

namespace gantry_core::conversation {

using completion::message::ReadMode;

void write_meta(json::Writer& out, const Meta& meta);
void write_meta(json::ValueWriter& out, const Meta& meta);
json::Result<Meta> read_meta(const json::Value& value, ReadMode mode = ReadMode::general());

void write_aside(json::Writer& out, const Aside& aside);
void write_aside(json::ValueWriter& out, const Aside& aside);
json::Result<Aside> read_aside(const json::Value& value, ReadMode mode = ReadMode::general());

void write_halt(json::Writer& out, Halt halt);
void write_halt(json::ValueWriter& out, Halt halt);
json::Result<Halt> read_halt(const json::Value& value, ReadMode mode = ReadMode::general());

}  // namespace gantry_core::conversation
