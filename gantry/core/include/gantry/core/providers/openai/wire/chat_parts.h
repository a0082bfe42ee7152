// Single content parts on the Chat Completions wire: the parts of a user message, the content of
// a tool message and the image part both use, and the JSON merge that folds replayed provider
// fields (and streamed reply deltas) into a message object.
//
// A form this wire cannot carry ends the request with a RequestError naming the kind of content;
// media a model cannot take at all was already turned into a note by history lowering.
#pragma once

#include <expected>
#include <string_view>
#include <vector>

#include "gantry/core/completion/error.h"
#include "gantry/core/completion/message.h"
#include "json/json.h"

namespace gantry_core::providers::openai {

using PartResult = std::expected<json::Value, completion::CompletionError>;

// "Chat Completions cannot carry <what> in this form".
completion::CompletionError chat_form_error(std::string_view what);
json::Value chat_image_detail(completion::message::ImageDetail detail);
PartResult chat_image_part(const completion::message::Image& image, bool always_detail);
// A user part other than a tool result.
PartResult lower_chat_user_part(const completion::message::UserContent& part);
// A string joined by line feeds, or an array of parts when `array` is set or an image is among
// the items.
PartResult lower_chat_tool_content(const std::vector<completion::message::ToolResultContent>& items,
                                   bool array);
// Merges `source` into `target` the way streamed deltas grow a message: text keys append,
// content blocks merge with the last block of their type, nulls never overwrite.
void merge_json_delta(json::Value& target, const json::Value& source);

// Whether the Chat wire can carry an assistant item of the conversation.
bool chat_carries_item(const completion::message::AssistantContent& item);

}  // namespace gantry_core::providers::openai
