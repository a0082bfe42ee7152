// The Responses wire's model capabilities and its acceptance of media parts, by the catalog and
// the OpenAI and xAI model rules (options_openai_chat.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "gantry/core/completion/message.h"
#include "gantry/core/driver/wire_model.h"
#include "gantry/core/providers/openai/responses_api/wire.h"
#include "json/json.h"

namespace gantry_core::providers::openai {

// The Responses wire's capabilities of a model and its acceptance of a media part.
driver::ModelTraits responses_model_caps(const Responses& wire, std::string_view model);
enum class ImagePlacement : std::uint8_t { user, tool_result, other };
bool responses_media_test(const Responses& wire, const completion::message::UserContent& part,
                          ImagePlacement placement = ImagePlacement::user);
// The member of a Responses input item whose content the writer rewrites.
std::optional<std::string_view> item_content_key(const json::Value& item);

}  // namespace gantry_core::providers::openai
