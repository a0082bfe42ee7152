// How each upstream model service is identified and spoken to.
//
// Every upstream is described, per wire family that serves it, by one constant dialect: its
// provider id, default endpoint, key and base-URL variables, and quirks the wires consult on
// every request and reply. The OpenAI-compatible family (`openai::Dialect`, 45 quirks) and the
// Messages family (`anthropic::Dialect`, 9 quirks) have their own types; Gemini has one upstream
// and no dialect record. A model's provider is a `ProviderId`: a registered dialect, a provider
// the catalog lists but this build cannot reach (`CatalogOnly`), or one declared at run time.
//
// All dialect values are program constants: texts are views of static texts, lists are spans of
// static arrays; copies are plain copies of those references.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "gantry/core/completion/request.h"
#include "gantry/http/headers.h"

namespace gantry_core::catalog {

// Why a reply ended, as the completion messages name it; `other` keeps the upstream's text.
struct FinishReason {
  enum class Kind : std::uint8_t { stop, length, tool_calls, content_filter, other };
  Kind kind = Kind::stop;
  std::string text;  // for `other`
  bool operator==(const FinishReason&) const = default;
};

namespace openai {

enum class Auth : std::uint8_t { bearer, optional_bearer, api_key_header };
enum class Routing : std::uint8_t { path, azure_deployment };
enum class CompletionRoute : std::uint8_t { chat, responses };
enum class StrictSchema : std::uint8_t { openai, deepseek };
enum class LaterSystem : std::uint8_t { in_place, leading, user_text };
// Which messages an upstream takes only with a string as content; a message of text alone is
// sent there as one string (its parts joined by line breaks) instead of an array of text parts.
enum class StringContent : std::uint8_t { none, system, text };
enum class OutputCap : std::uint8_t { legacy, openai_reasoning_families };
enum class Rewrite : std::uint8_t {
  none,
  hugging_face_router,
  deepseek,
  mira,
  perplexity,
  mistral,
  llama_cpp,
  moonshot,
  open_router,
  ollama,
};
enum class ImageBody : std::uint8_t { openai, xai, hyperbolic, venice, hugging_face, minimax };
enum class TranscriptionBody : std::uint8_t { multipart, input_audio_json };
enum class SpeechBody : std::uint8_t { openai, xai, hyperbolic, minimax };
enum class SystemInstructions : std::uint8_t {
  instructions,
  all_instructions,
  input_system_messages
};
enum class Contract : std::uint8_t { openai, xai, codex };
enum class DimensionsField : std::uint8_t { dimensions, output_dimension, ignored };

struct AuthAlternative {
  std::string_view api_key_env;
  Auth auth = Auth::bearer;
};

// An upstream finish-reason text and the finish reason it stands for.
struct FinishPair {
  std::string_view text;
  FinishReason::Kind reason = FinishReason::Kind::stop;
};

struct Identity {
  std::string_view originator;
  std::string_view originator_env;
  std::string_view user_agent_env;
};

struct ResponsesQuirks {
  std::string_view path = "/responses";
  SystemInstructions system_instructions = SystemInstructions::instructions;
  std::string_view system_role = "system";
  Contract contract = Contract::openai;
  bool strict_tools_by_default = false;
  bool reasoning_ciphertext = true;
};

// The widths an embedding model returns: only its default, or a range.
struct Accepted {
  struct Range {
    std::uint64_t min = 0;
    std::uint64_t max = 0;
    std::string_view requirement;
  };
  std::optional<Range> range;  // none: `Fixed`
};

struct ModelWidth {
  std::string_view model;
  std::optional<std::uint64_t> default_width;  // `default`
  Accepted accepted;
};

struct EmbeddingQuirks {
  std::uint64_t max_documents = 1024;
  bool requires_usage = true;
  bool supports_encoding_format = true;
  bool supports_user = true;
  bool sends_model_field = true;
  DimensionsField dimensions = DimensionsField::dimensions;
  std::span<const ModelWidth> widths;
  std::optional<std::string_view> refuse_zero_width;
};

struct RerankQuirks {
  std::string_view path;
  std::uint64_t max_documents = 0;
  bool sends_model_field = true;
};

// Functions for what data cannot say (only the copilot dialect has them).
struct DialectHooks {
  // Key text -> base URL, asked before the dialect's `base_url`.
  std::optional<std::string> (*default_endpoint)(std::string_view key) = nullptr;
  // Model id -> whether the model takes the Responses route.
  bool (*model_route)(std::string_view model) = nullptr;
  // Adds the upstream's headers to a completion request's headers (token, request, headers).
  void (*completion_envelope)(std::string_view token, const completion::CompletionRequest& request,
                              gantry_http::HeaderMap& headers) = nullptr;
  // The same for the requests of the other endpoints.
  void (*modality_envelope)(std::string_view token, gantry_http::HeaderMap& headers) = nullptr;
};

struct Quirks {
  const DialectHooks* hooks = nullptr;
  Auth auth = Auth::bearer;
  Routing routing = Routing::path;
  CompletionRoute completion_route = CompletionRoute::chat;
  bool routes_by_catalog = false;
  std::string_view completion_path = "/chat/completions";
  std::string_view embeddings_path = "/embeddings";
  std::string_view models_path = "/models";
  std::string_view verify_path = "/models";
  std::string_view transcription_path = "/audio/transcriptions";
  std::string_view image_generation_path = "/images/generations";
  std::string_view audio_generation_path = "/audio/speech";
  bool supports_tools = true;
  std::optional<std::string_view> strict_tools_prefix;
  StrictSchema strict_schema = StrictSchema::openai;
  bool supports_response_format = true;
  bool response_format_with_tools = false;
  bool supports_image_tool_results = false;
  LaterSystem later_system = LaterSystem::in_place;
  StringContent string_content = StringContent::none;
  bool stream_include_usage = true;
  bool done_without_finish_reason = false;
  OutputCap output_cap = OutputCap::legacy;
  bool native_finish_reason = false;
  std::span<const FinishPair> finishes;
  std::optional<std::string_view> reasoning_field;
  bool reliable_reasoning_count = true;
  bool accepts_bare_string_reply = false;
  bool accepts_file_ids = true;
  bool short_lived_key = false;
  Rewrite rewrite = Rewrite::none;
  std::span<const std::string_view> root_relative_routes;
  bool model_is_modality_path = false;
  ImageBody image_body = ImageBody::openai;
  TranscriptionBody transcription_body = TranscriptionBody::multipart;
  SpeechBody speech_body = SpeechBody::openai;
  EmbeddingQuirks embedding;
  RerankQuirks rerank;
  std::optional<std::string_view> base_url_env_alias;
  std::optional<std::string_view> account_id_env;
  std::optional<std::string_view> default_instructions;
  std::optional<std::string_view> instructions_env;
  std::optional<Identity> identity;
  std::optional<std::string_view> session_header;
  ResponsesQuirks responses;
  bool catalog_priced = true;
};

struct Dialect {
  std::string_view name;
  std::string_view base_url;
  std::string_view api_key_env;
  std::optional<std::string_view> base_url_env;
  std::optional<std::string_view> request_id_header;
  std::optional<AuthAlternative> alternate_auth;
  Quirks quirks;
};

// The request URL of the OpenAI-compatible routes. `model` is given on the Chat route only;
// `strict_tools` is the Chat wire's flag; `api_version` the connection's (Azure).
std::string request_url(const Dialect& dialect, std::string_view base_url, std::string_view path,
                        std::optional<std::string_view> model, bool strict_tools,
                        std::string_view api_version);
// The Chat route's URL for a completion.
std::string chat_url(const Dialect& dialect, std::string_view base_url, std::string_view model,
                     bool strict_tools, std::string_view api_version);
// The Responses route's URL.
std::string responses_url(const Dialect& dialect, std::string_view base_url);

// The finish reason of a Chat reply choice from its "finish_reason" and "native_finish_reason"
// texts; none when the wire's ordinary reading of "finish_reason" applies. `native_table` maps a
// lowercased upstream reason (unknown reasons give `other` with the lowercased text).
std::optional<FinishReason> quirk_finish_reason(
    const Dialect& dialect, std::optional<std::string_view> finish_reason,
    std::optional<std::string_view> native_finish_reason,
    FinishReason (*native_table)(std::string_view lowercased));

}  // namespace openai

namespace anthropic {

enum class ToolInputStreaming : std::uint8_t { eager, beta_header, off };
enum class MessagesAuth : std::uint8_t { api_key, optional_bearer };

// The default output-token cap: from the model's catalog entry (`ByModel`) or a fixed number.
struct MaxTokens {
  std::optional<std::uint64_t> fixed;  // none: `ByModel`
};

struct Quirks {
  MaxTokens max_tokens{4096};
  bool strict_tool_schemas = false;
  bool unsigned_thinking = false;
  ToolInputStreaming tool_input_streaming = ToolInputStreaming::eager;
  MessagesAuth auth = MessagesAuth::api_key;
  std::optional<std::string_view> session_header;
  bool supports_output_format = true;
  bool catalog_priced = true;
  bool cache_ttl_pricing = false;
};

struct Dialect {
  std::string_view name;
  std::string_view base_url;
  std::string_view api_key_env;
  std::optional<std::string_view> base_url_env;
  std::optional<std::string_view> request_id_header;
  Quirks quirks;
};

}  // namespace anthropic

// ---- provider identity ----

struct Gemini {
  bool operator==(const Gemini&) const = default;
};

using RegisteredDialect = std::variant<openai::Dialect, anthropic::Dialect, Gemini>;

struct Registered {
  RegisteredDialect dialect;
};

// A provider the catalog lists whose models only a separately built package serves.
struct CatalogOnly {
  std::string vendor;
  std::string home;  // completes "its models are served by "
  bool credential = false;
};

// A provider declared while the process runs; it brings its own connector.
struct Declared {
  std::string name;
};

using ProviderKind = std::variant<Registered, CatalogOnly, Declared>;

struct ProviderId {
  ProviderKind kind;

  // The dialect's name, "gcp.gemini", the vendor or the declared name.
  std::string_view id() const;
  // Whether connecting needs no key (optional-bearer dialects, catalog-only providers without a
  // credential, declared providers).
  bool takes_no_key() const;

  const openai::Dialect* openai_dialect() const;
  const anthropic::Dialect* anthropic_dialect() const;
  bool is_gemini() const;
};

// The wire shape of a provider key: OpenAI-compatible 0, Messages format 1, Gemini 2; none for
// catalog-only and declared providers.
enum class KeyShape : std::uint8_t { openai, anthropic, gemini };
std::optional<KeyShape> provider_key_shape(const ProviderId& provider);

// Two provider keys are one when their id texts and wire shapes agree.
bool same_provider(const ProviderId& a, const ProviderId& b);

// The debug name of a provider kind's variant, for messages: "OpenAi", "Anthropic", "Gemini",
// "CatalogOnly", "Declared".
std::string_view kind_name(const ProviderId& provider);

}  // namespace gantry_core::catalog
