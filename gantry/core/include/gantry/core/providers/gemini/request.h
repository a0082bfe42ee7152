// The Gemini wire object, the body of one generateContent call, and the request writer.
//
// `write_gemini_request` turns a prepared request into one POST to
// "{base}/v1beta/models/<model>:generateContent?key=<key>" (streamed:
// ":streamGenerateContent?alt=sse&key=<key>"). The URL carries the key: every text recorded
// for a call must pass through `telemetry::redact_secrets`.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gantry/core/catalog/connect.h"
#include "gantry/core/catalog/lookup.h"
#include "gantry/core/completion/error.h"
#include "gantry/core/completion/options.h"
#include "gantry/core/completion/request.h"
#include "gantry/http/headers.h"
#include "json/json.h"

namespace gantry_core::providers::gemini {

using catalog::GeminiConfig;

// Which replayed thought signatures stay in the body.
enum class ThoughtReplay : std::uint8_t { all, current_turn };

struct GenerateContent {
  GeminiConfig provider;
  std::string model;                          // used when a request names none
  std::optional<std::string> cached_content;  // "cachedContents/<id>"
  ThoughtReplay thought_replay = ThoughtReplay::all;
  catalog::ModelFacts facts;
};

std::string debug_text(const GeminiConfig& config);  // the key reads "[redacted]"
std::string debug_text(const GenerateContent& wire);

// The Gemini wire as the option protocol sees it.
class GeminiOptionWire final : public completion::OptionWire {
 public:
  explicit GeminiOptionWire(const GenerateContent& wire) : wire_(wire) {}
  std::string provider_id() const override;
  std::string model_id() const override { return wire_.model; }
  std::string api_name() const override { return "gemini.generate_content"; }
  completion::OptionAnswers map_options(
      const completion::CompletionRequest& request,
      const completion::CompletionOptions& options) const override;

 private:
  const GenerateContent& wire_;
};

// What the writer hands the body builder besides the request.
struct GeminiCallContext {
  std::optional<json::Value> tools;            // the "tools" of the additional parameters
  json::Value extras = json::Value::object();  // option fragments, section and parameters merged
};

std::expected<json::Value, completion::CompletionError> build_gemini_request(
    const completion::CompletionRequest& request, std::string_view model,
    const GeminiCallContext& context);

// Drops the "thoughtSignature" of every part before the latest user content that holds text
// and no function response.
void trim_thought_signatures(json::Value& body);

// "<base>/v1beta/models/<model>:<method>?key=<key>" ("&key=" when streamed).
std::string gemini_url(const GeminiConfig& config, std::string_view model, bool stream);

struct WrittenGemini {
  std::string url;  // holds the key
  gantry_http::HeaderMap headers;
  std::string body;
  bool streamed = false;
};

std::expected<WrittenGemini, completion::CompletionError> write_gemini_request(
    const GenerateContent& wire, const completion::CompletionRequest& request, bool stream);

}  // namespace gantry_core::providers::gemini
