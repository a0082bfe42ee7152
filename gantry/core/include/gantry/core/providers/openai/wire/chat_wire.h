// The Chat Completions wire as a connection drives it: the wire object's answers, the writer of
// each call's HTTP request, and the reader of each call's reply on the driver's pump.
//
// The reader sorts every frame with `classify_chat_payload`, folds chunks and whole replies into
// the recorded reply JSON, and hands each payload to `read_chat_chunk`; when a payload ends the
// reply it settles the pending calls and finishes the reply (`finish_chat_reply`). A body that
// ends without "[DONE]" still finishes the reply when its finish reason was seen.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "gantry/core/driver/operation.h"
#include "gantry/core/providers/openai/wire/chat.h"
#include "gantry/core/providers/openai/wire/chat_model.h"

namespace gantry_core::providers::openai {

class ChatWire final : public driver::WireDriver {
 public:
  explicit ChatWire(std::shared_ptr<const Chat> chat) : model_(std::move(chat)) {}
  const Chat& chat() const { return model_.chat(); }

  bool debug_text(std::string& out) const override { return model_.debug_text(out); }
  std::string_view wire_name() const override { return model_.wire_name(); }
  std::string_view provider_id() const override { return model_.provider_id(); }
  std::string_view model_id() const override { return model_.model_id(); }
  driver::ModelTraits model_traits(std::string_view model) const override {
    return model_.model_traits(model);
  }
  completion::Mapping map_option(completion::OptionKind kind,
                                 const completion::CompletionRequest& request) const override {
    return model_.map_option(kind, request);
  }
  const catalog::ModelFacts& facts() const override { return model_.facts(); }
  bool accepts_part(const completion::message::UserContent& part) const override {
    return model_.accepts_part(part);
  }
  json::Value native_item_fields(const json::Value& item) const override {
    return model_.native_item_fields(item);
  }
  std::string_view call_id_pointer() const override { return model_.call_id_pointer(); }
  bool catalog_priced() const override { return model_.catalog_priced(); }
  bool tool_result_array_content() const override { return chat().tool_result_array_content; }
  bool keeps_reply_item(const completion::message::AssistantContent& item) const override {
    return model_.keeps_reply_item(item);
  }

  std::expected<driver::WrittenRequest, completion::CompletionError> write_request(
      const completion::CompletionRequest& prepared, bool stream) const override;
  std::unique_ptr<driver::ReplyReader> open_reader(bool stream) const override;

 private:
  ChatWireModel model_;
};

// The Chat reader of one call, for an upstream with these quirks.
std::unique_ptr<driver::ReplyReader> make_chat_reader(const catalog::openai::Quirks& quirks);

// The connection for `model` over the Chat wire, with the configuration and facts a
// registry connection gives, over the HTTP client and with the stall rule of `settings`.
std::shared_ptr<const driver::DynModel> chat_connection(const catalog::OpenAIConfig& config,
                                                        std::string model,
                                                        catalog::ModelFacts facts,
                                                        driver::ConnectionSettings settings);

// Registers the Chat wire with the catalog's wire registry (catalog/wires.h).
void register_chat_wire();

}  // namespace gantry_core::providers::openai
