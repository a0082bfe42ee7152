// Neutral content as Gemini "parts": one user part, the parts of one assistant message (with
// the replay of stored native parts), and media as inline data or a file reference.
//
// Keys are written in the order the wire expects them. A part that cannot travel ends the
// request build with a request error; nothing else is refused here.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gantry/core/completion/error.h"
#include "gantry/core/completion/message.h"
#include "gantry/core/providers/call_ids.h"
#include "json/json.h"

namespace gantry_core::providers::gemini {

namespace message = completion::message;

using LoweredPart = std::expected<json::Value, completion::CompletionError>;

// The media type texts of each kind ("image/jpeg", "audio/wav", ...).
std::string_view media_type_text(message::ImageMediaType type);
std::string_view media_type_text(message::AudioMediaType type);
std::string_view media_type_text(message::VideoMediaType type);
std::string_view media_type_text(message::DocumentMediaType type);

// {"fileData": ...} for a url, {"inlineData": ...} for base64 (which needs a media type),
// followed by "thought": false when `with_thought_flag` is set.
LoweredPart gemini_media_part(std::optional<std::string_view> media_type,
                              const message::DocumentSourceKind& data, bool with_thought_flag);

LoweredPart lower_gemini_user_part(const message::UserContent& part, const WireCallIds& table,
                                   bool gemini3_class);

// Standard padded base64: a length that is a multiple of four, at most two "=" at the end, at
// least one other character, and only letters, digits, "+" and "/" before them.
bool is_padded_base64(std::string_view text);

// The parts of one assistant message, in order; parts that lower to nothing are left out.
std::expected<std::vector<json::Value>, completion::CompletionError> lower_gemini_assistant_parts(
    const std::vector<message::AssistantContent>& parts, const WireCallIds& table,
    bool gemini3_class, bool generation3);

}  // namespace gantry_core::providers::gemini
