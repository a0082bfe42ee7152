// The Chat Completions wire object as the completion driver sees it: its identity, its answers
// about models and options, and how its native reply items replay.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "gantry/core/driver/wire_model.h"
#include "gantry/core/providers/openai/wire/chat.h"

namespace gantry_core::providers::openai {

class ChatWireModel : public driver::WireModel {
 public:
  explicit ChatWireModel(std::shared_ptr<const Chat> chat) : chat_(std::move(chat)) {}
  const Chat& chat() const { return *chat_; }

  bool debug_text(std::string& out) const override;
  std::string_view wire_name() const override { return "openai.chat"; }
  std::string_view provider_id() const override { return chat_->provider.dialect.name; }
  std::string_view model_id() const override { return chat_->model; }
  driver::ModelTraits model_traits(std::string_view model) const override;
  completion::Mapping map_option(completion::OptionKind kind,
                                 const completion::CompletionRequest& request) const override;
  const catalog::ModelFacts& facts() const override { return chat_->facts; }
  bool accepts_part(const completion::message::UserContent& part) const override;
  json::Value native_item_fields(const json::Value& item) const override;
  std::string_view call_id_pointer() const override { return "/id"; }
  bool catalog_priced() const override { return chat_->provider.dialect.quirks.catalog_priced; }
  bool keeps_reply_item(const completion::message::AssistantContent& item) const override;

 private:
  std::shared_ptr<const Chat> chat_;
};

// Whether a model takes images on the Chat route: the catalog entry first, then the upstream's
// name rule (the vendor before the first "/" on routers that name it).
bool chat_model_takes_images(const Chat& chat, std::string_view model);

}  // namespace gantry_core::providers::openai
