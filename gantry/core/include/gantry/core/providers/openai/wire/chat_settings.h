// Small answers of the Chat Completions wire: the reasoning field a replayed assistant item
// carries, where a native call item keeps its id, and the default image-input rules for OpenAI
// and xAI model ids that apply when the catalog has no entry for a model.
#pragma once

#include <string_view>

#include "json/json.h"

namespace gantry_core::providers::openai {

inline constexpr std::string_view chat_wire_name = "openai.chat";
inline constexpr std::string_view chat_call_id_pointer = "/id";

// The object naming the field that carries an item's reasoning on replay: {"type": ...} for a
// custom or thinking item, else {"<reasoning field>": ""}, else {}.
json::Value chat_reasoning_replay_fields(const json::Value& item);

// Whether a model takes image input, by its id (compared lower-cased).
bool openai_image_rule(std::string_view model);
bool xai_image_rule(std::string_view model);

}  // namespace gantry_core::providers::openai
