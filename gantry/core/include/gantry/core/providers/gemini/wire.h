// The Gemini wire as a connection drives it: the wire object's answers to the driver, the
// writer of each call's HTTP request, the reader of its reply, and the model connection the
// registry hands out.
#pragma once

#include <chrono>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "gantry/core/driver/operation.h"
#include "gantry/core/providers/gemini/request.h"

namespace gantry_core::providers::gemini {

// Whether the wire can send a user part: images of the types the API takes as base64 or by url,
// audio and video with a type, a video on the YouTube website, plain-text documents, and other
// documents by url or as inline PDF.
bool gemini_accepts_part(const completion::message::UserContent& part);

class GeminiWire final : public driver::WireDriver {
 public:
  explicit GeminiWire(std::shared_ptr<const GenerateContent> wire) : wire_(std::move(wire)) {}
  const GenerateContent& generate_content() const { return *wire_; }

  bool debug_text(std::string& out) const override;
  std::string_view wire_name() const override { return "gemini.generate_content"; }
  std::string_view provider_id() const override;
  std::string_view model_id() const override { return wire_->model; }
  driver::ModelTraits model_traits(std::string_view model) const override;
  completion::Mapping map_option(completion::OptionKind kind,
                                 const completion::CompletionRequest& request) const override;
  const catalog::ModelFacts& facts() const override { return wire_->facts; }
  bool accepts_part(const completion::message::UserContent& part) const override {
    return gemini_accepts_part(part);
  }
  std::string wire_tool_name(std::string_view name) const override;
  bool uses_tools(const completion::CompletionRequest& request) const override;
  std::string_view call_id_pointer() const override { return "/functionCall/id"; }
  std::vector<std::string_view> signature_pointers() const override {
    return {"/thoughtSignature"};
  }
  bool catalog_priced() const override { return true; }
  bool later_system(std::string_view) const override { return true; }

  std::function<std::uint8_t(bool)> wire_function() const override {
    return [](bool) -> std::uint8_t { return 1; };
  }

  std::expected<driver::WrittenRequest, completion::CompletionError> write_request(
      const completion::CompletionRequest& prepared, bool stream) const override;
  std::unique_ptr<driver::ReplyReader> open_reader(bool stream) const override;

 private:
  std::shared_ptr<const GenerateContent> wire_;
};

// The connection for `model` over the Gemini wire, with the registry's defaults (no cached
// content, every replayed thought signature kept), over the HTTP client and with the stall rule of
// `settings`.
std::shared_ptr<const driver::DynModel> gemini_connection(const catalog::GeminiConfig& config,
                                                          std::string model,
                                                          catalog::ModelFacts facts,
                                                          driver::ConnectionSettings settings);

// Registers the Gemini wire with the catalog's wire registry (catalog/wires.h).
void register_gemini_wire();

}  // namespace gantry_core::providers::gemini
