#pragma once
// A stored message item whose one text part holds the same text as its neutral Text part keeps
// that text once: the item's copy is left out (the part's "text" holds null) and put back when a
// request replays the item or the session log writes it, so requests and logs read as before.

#include <optional>
#include <string>
#include <string_view>

#include "json/json.h"

namespace gantry_core::completion::message {

// Leaves the item's text out when it equals `text`; answers whether it did.
bool elide_native_text(json::Value& item, std::string_view text);
// Puts `text` back into an item whose text was left out.
void restore_native_text(json::Value& item, const std::string& text);
// The text of the item's one "output_text" part (held or left out), when it has exactly one.
json::Value* native_output_text(json::Value& item);
// The item's left-out text (its one "output_text" part's null "text"), when it left it out.
const json::Value* left_out_native_text(const json::Value& item);
// A reasoning item's own copy of its text: the "text" of a Responses reasoning item's one
// "summary_text" part, or the "thinking" of a thinking block; none for other items. The session
// log writes it left out (null) when it equals the part's text, and its reader puts it back.
const json::Value* native_reasoning_text(const json::Value& item);
// Puts `text` back into a reasoning item whose own copy of it was left out.
void restore_native_reasoning_text(json::Value& item, const std::string& text);
// A copy of the item with its text put back, when it was left out; nothing otherwise.
std::optional<json::Value> native_item_whole(const json::Value& item, const std::string& text);

}  // namespace gantry_core::completion::message
