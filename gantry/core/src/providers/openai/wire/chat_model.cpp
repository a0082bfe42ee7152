/*
 * Answers what a chat model can take and how its options, parts and replayed items are expressed.
 * The ChatWireModel methods read the settings behind chat_ and hand most work to chat helpers.
 * Image support is decided here, by a catalog entry first and a rule on the model id second.
 */
#include "gantry/core/providers/openai/wire/chat_model.h"

#include <fmt/format.h>

#include "gantry/core/providers/openai/options_openai_chat.h"
#include "gantry/core/providers/openai/wire/chat_parts.h"

namespace gantry_core::providers::openai {

namespace message = completion::message;

bool chat_model_takes_images(const Chat& chat, std::string_view model) {
  const auto& dialect = chat.provider.dialect;
  const bool router = dialect.name == "openrouter" ||
                      dialect.quirks.rewrite == catalog::openai::Rewrite::open_router;
  auto slash = model.find('/');
  if (slash != std::string_view::npos && router) {
    if (auto entry = catalog::catalog_entry(chat.facts, dialect.name, model)) {
      return entry->input.image;
    }
    // For `acme/vision-1` the rule of `acme` judges `vision-1`; with no such rule the answer is
    // no.
    auto rule = image_input_rule(model.substr(0, slash));
    return rule && rule->accepts(model.substr(slash + 1));
  }
  auto rule = image_input_rule(dialect.name);
  // A dialect without a rule takes no images, and the catalog is not asked.
  if (!rule) return false;
  if (auto entry = catalog::catalog_entry(chat.facts, rule->catalog_provider, model)) {
    return entry->input.image;
  }
  return rule->accepts(model);
}

bool ChatWireModel::debug_text(std::string& out) const {
  const auto& p = chat_->provider;
  // The key is replaced by a fixed marker and api_version shows only as set or unset, so neither
  // value reaches the text.
  out += fmt::format(
      "Chat {{ provider: OpenAIConfig {{ api_key: [redacted], base_url: {:?}, dialect: {:?}, "
      "api_version: {} }}, model: {:?}, strict_tools: {}, tool_result_array_content: {} }}",
      p.base_url, std::string(p.dialect.name), p.api_version ? "Some(..)" : "None", chat_->model,
      chat_->strict_tools, chat_->tool_result_array_content);
  return true;
}

driver::ModelTraits ChatWireModel::model_traits(std::string_view model) const {
  const auto& quirks = chat_->provider.dialect.quirks;
  driver::ModelTraits traits;
  const bool images = chat_model_takes_images(*chat_, model);
  traits.images = images;
  traits.image_tool_results = images && quirks.supports_image_tool_results;
  traits.tools = quirks.supports_tools;
  traits.fifth = chat_reasoning_field(*chat_, model).has_value();
  return traits;
}

completion::Mapping ChatWireModel::map_option(completion::OptionKind kind,
                                              const completion::CompletionRequest& request) const {
  const auto index = static_cast<std::size_t>(kind);
  // Guards the index below: kinds 0 to 8 have an answer in the table.
  if (index >= 9) return completion::Mapping::nothing();
  return chat_->map_options(request, request.options)[index];
}

bool ChatWireModel::accepts_part(const message::UserContent& part) const {
  if (std::holds_alternative<message::ToolResult>(part)) return true;
  // Other parts are accepted exactly when they can be lowered; the lowered result is discarded.
  return lower_chat_user_part(part).has_value();
}

json::Value ChatWireModel::native_item_fields(const json::Value& item) const {
  return chat_replay_item(item);
}

bool ChatWireModel::keeps_reply_item(const message::AssistantContent& item) const {
  return chat_carries_item(item);
}

}  // namespace gantry_core::providers::openai
