// Catalog-driven routines of the OpenAI-compatible wires: the Chat Completions option answers
// of OpenAI and Azure OpenAI (with the gate of old Azure API versions), which catalog section and
// name test decide whether an upstream's model takes images. The Responses wire's model
// capabilities are in responses_api/model_caps.h, the Chat wire's test of which assistant items
// it can carry in wire/chat_parts.h.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "gantry/core/catalog/lookup.h"
#include "gantry/core/completion/options.h"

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
// The OpenAI and the xAI model rules for images, which both OpenAI wires apply.
bool openai_takes_images(std::string_view name);
bool xai_takes_images(std::string_view name);

}  // namespace gantry_core::providers::openai
