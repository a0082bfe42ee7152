// Catalog-driven routines of the OpenAI-compatible wires: the Chat Completions option answers
// of OpenAI and Azure OpenAI (with the gate of old Azure API versions), which catalog section and
// name test decide whether an upstream's model takes images, the Responses wire's model
// capabilities and media acceptance, and the Chat wire's test of which assistant items it can
// carry.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "gantry/core/catalog/lookup.h"
#include "gantry/core/completion/message.h"
#include "gantry/core/completion/options.h"
#include "gantry/core/driver/wire_model.h"
#include "gantry/core/providers/openai/responses_api/wire.h"
#include "json/json.h"

namespace gantry_core::providers::openai {

// Plain OpenAI, or Azure OpenAI with the connection's `api-version` when it names one.
struct ChatDeployment {
  bool azure = false;
  std::optional<std::string> api_version;
};

completion::OptionAnswers map_openai_chat_options(const catalog::ModelFacts& facts,
                                                  std::string_view model,
                                                  const completion::CompletionOptions& options,
                                                  const ChatDeployment& deployment);

struct ImageInputRule {
  std::string catalog_provider;
  std::function<bool(std::string_view name)> accepts;
};
// Nothing for upstreams whose models never take images on this basis.
std::optional<ImageInputRule> image_input_rule(std::string_view upstream);
bool groq_image_input(std::string_view name);

// The Responses wire's capabilities of a model and its acceptance of a media part.
driver::ModelTraits responses_model_caps(const Responses& wire, std::string_view model);
enum class ImagePlacement : std::uint8_t { user, tool_result, other };
bool responses_media_test(const Responses& wire, const completion::message::UserContent& part,
                          ImagePlacement placement = ImagePlacement::user);
// The member of a Responses input item whose content the writer rewrites.
std::optional<std::string_view> item_content_key(const json::Value& item);

// Whether the Chat wire can carry an assistant item of the conversation.
bool chat_carries_item(const completion::message::AssistantContent& item);

}  // namespace gantry_core::providers::openai
