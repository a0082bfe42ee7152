// The Messages wire as a connection drives it: the wire object's answers to the driver, the
// writer of each call's HTTP request, the recorder of each reply document, and the model
// connection the registry hands out.
//
// `write_messages_request` turns a prepared request into one POST to "{base}/v1/messages": the
// credentials as the upstream's dialect wants them, the version and beta headers, and the body
// with the option fragments, the provider options section and the additional parameters merged
// in, after which the cache markers of the whole body are checked against the budget of four.
#pragma once

#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gantry/core/completion/error.h"
#include "gantry/core/completion/request.h"
#include "gantry/core/driver/exchange.h"
#include "gantry/core/driver/operation.h"
#include "gantry/core/providers/anthropic/messages.h"
#include "gantry/http/headers.h"

namespace gantry_core::providers::anthropic {

// One written Messages call.
struct WrittenMessages {
  std::string url;
  gantry_http::HeaderMap headers;
  std::string body;
  std::optional<std::string> request_id_header;
  bool streamed = false;
};

std::expected<WrittenMessages, completion::CompletionError> write_messages_request(
    const Messages& wire, const completion::CompletionRequest& request, bool stream);

// Records the finish reason, model and id of one reply document (a whole body, or one event's
// data), and the provider error it carries.
bool describe_messages_reply(std::string_view text, driver::ExchangeRecord& record);

// The wire's answers about the models it may carry, as the driver asks them.
class MessagesWire final : public driver::WireDriver {
 public:
  explicit MessagesWire(std::shared_ptr<const Messages> wire) : wire_(std::move(wire)) {}
  const Messages& messages() const { return *wire_; }

  bool debug_text(std::string& out) const override;
  std::string_view wire_name() const override { return "anthropic.messages"; }
  std::string_view provider_id() const override { return wire_->provider.dialect.name; }
  std::string_view model_id() const override { return wire_->model; }
  driver::ModelTraits model_traits(std::string_view model) const override;
  completion::Mapping map_option(completion::OptionKind kind,
                                 const completion::CompletionRequest& request) const override;
  const catalog::ModelFacts& facts() const override { return wire_->facts; }
  bool accepts_part(const completion::message::UserContent& part) const override;
  std::string wire_tool_name(std::string_view name) const override;
  json::Value native_item_fields(const json::Value& item) const override;
  std::string_view call_id_pointer() const override { return "/id"; }
  std::vector<std::string_view> signature_pointers() const override {
    return {"/signature", "/data"};
  }
  bool catalog_priced() const override { return wire_->provider.dialect.quirks.catalog_priced; }
  bool fingerprints_prefix(std::string_view model) const override;
  bool uses_adaptive_thinking(const completion::CompletionRequest& request) const override;
  std::optional<driver::ServerToolId> server_tool_use_id(const json::Value& item) const override;
  bool later_system(std::string_view model) const override;
  bool keeps_reply_item(const completion::message::AssistantContent& item) const override;

  bool wire_flag() const override { return wire_->provider.dialect.quirks.supports_output_format; }
  bool catalog_flag() const override;

  std::expected<driver::WrittenRequest, completion::CompletionError> write_request(
      const completion::CompletionRequest& prepared, bool stream) const override;
  std::unique_ptr<driver::ReplyReader> open_reader(bool stream) const override;

 private:
  std::shared_ptr<const Messages> wire_;
};

// The connection for `model` over the Messages wire, with the registry's defaults, over the HTTP
// client and with the stall rule of `settings`.
std::shared_ptr<const driver::DynModel> messages_connection(const catalog::AnthropicConfig& config,
                                                            std::string model,
                                                            catalog::ModelFacts facts,
                                                            driver::ConnectionSettings settings);

// Whether a Messages-format upstream's model takes images, when the catalog does not say.
bool messages_model_takes_images(const Messages& wire, std::string_view model);

// Registers the Messages wire with the catalog's wire registry (catalog/wires.h).
void register_messages_wire();

}  // namespace gantry_core::providers::anthropic
