// Debug texts of the OpenAI-format dialect records and of the wire family around a dialect.
#include "gantry/core/providers/dialect_debug.h"

#include <fmt/format.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace gantry_core::providers {

namespace {

namespace openai = catalog::openai;

// Turns an enumerator into its name by using its numeric value as the index. A value past the end,
// including a negative one once converted to an unsigned size, gives "?" instead of reading
// outside the array.
template <std::size_t N>
std::string_view variant(const std::array<std::string_view, N>& names, auto value) {
  const auto index = static_cast<std::size_t>(value);
  return index < N ? names[index] : std::string_view("?");
}

// Position is meaning in these tables: entry 0 names the enumerator with value 0, and so on.
// Reordering an enum without its table would print wrong names with no compile error, and a new
// enumerator without an entry prints "?".
constexpr std::array<std::string_view, 3> auth_names = {"Bearer", "OptionalBearer", "ApiKeyHeader"};
constexpr std::array<std::string_view, 2> routing_names = {"Path", "AzureDeployment"};
constexpr std::array<std::string_view, 2> route_names = {"Chat", "Responses"};
constexpr std::array<std::string_view, 2> strict_names = {"OpenAi", "DeepSeek"};
constexpr std::array<std::string_view, 3> later_system_names = {"InPlace", "Leading", "UserText"};
constexpr std::array<std::string_view, 3> string_content_names = {"None", "System", "Text"};
constexpr std::string_view messages_streaming_names[] = {"Eager", "BetaHeader", "Off"};
constexpr std::string_view messages_auth_names[] = {"ApiKey", "OptionalBearer"};
constexpr std::array<std::string_view, 2> output_cap_names = {"Legacy", "OpenAiReasoningFamilies"};
constexpr std::array<std::string_view, 10> rewrite_names = {
    "None",    "HuggingFaceRouter", "DeepSeek", "Mira",       "Perplexity",
    "Mistral", "LlamaCpp",          "Moonshot", "OpenRouter", "Ollama"};
constexpr std::array<std::string_view, 6> image_body_names = {"OpenAi", "Xai",         "Hyperbolic",
                                                              "Venice", "HuggingFace", "MiniMax"};
constexpr std::array<std::string_view, 2> transcription_names = {"Multipart", "InputAudioJson"};
constexpr std::array<std::string_view, 4> speech_names = {"OpenAi", "Xai", "Hyperbolic", "MiniMax"};
constexpr std::array<std::string_view, 3> instructions_names = {"Instructions", "AllInstructions",
                                                                "InputSystemMessages"};
constexpr std::array<std::string_view, 3> contract_names = {"OpenAi", "Xai", "Codex"};
constexpr std::array<std::string_view, 3> dimensions_names = {"Dimensions", "OutputDimension",
                                                              "Ignored"};
constexpr std::array<std::string_view, 5> finish_names = {"Stop", "Length", "ToolCalls",
                                                          "ContentFilter", "Other"};

// The debug format adds the quotes and escapes quotes, backslashes and control characters inside,
// so a value holding a quote or a newline cannot be mistaken for the end of its field.
std::string quoted(std::string_view text) {
  return fmt::format("{:?}", text);
}

// Keeps an absent text apart from an empty one: the first prints None, the second Some("").
std::string optional_text(std::optional<std::string_view> text) {
  return text ? "Some(" + quoted(*text) + ")" : std::string("None");
}

// A present zero prints Some(0), which differs from None.
std::string optional_count(std::optional<std::uint64_t> count) {
  return count ? fmt::format("Some({})", *count) : std::string("None");
}

// An operation of the hooks record: present or not (a function has no text of its own).
std::string operation(bool present) {
  return present ? "Some(..)" : "None";
}

// A null record prints None, while a record whose operations are all null still prints in full
// with None for each. The doubled braces in this and the other format strings are fmt's escape for
// one literal brace.
std::string hooks_text(const openai::DialectHooks* hooks) {
  if (hooks == nullptr) return "None";
  return fmt::format(
      "Some(DialectHooks {{ default_endpoint: {}, model_route: {}, completion_envelope: {}, "
      "modality_envelope: {} }})",
      operation(hooks->default_endpoint != nullptr), operation(hooks->model_route != nullptr),
      operation(hooks->completion_envelope != nullptr),
      operation(hooks->modality_envelope != nullptr));
}

// A list as "[a, b]", each item written by `item`.
template <class Items, class Item>
std::string list_text(const Items& items, Item item) {
  std::string out = "[";
  for (const auto& each : items) {
    // A size of 1 means only the opening bracket is there, so the first item gets no comma. An
    // empty list comes out as "[]".
    if (out.size() > 1) out += ", ";
    out += item(each);
  }
  return out + "]";
}

// Each pair shows the wire text quoted and the reason as a bare variant name, for example ("stop",
// Stop), so the two sides stay distinguishable.
std::string finishes_text(std::span<const openai::FinishPair> finishes) {
  return list_text(finishes, [](const openai::FinishPair& pair) {
    return fmt::format("({}, {})", quoted(pair.text), variant(finish_names, pair.reason));
  });
}

std::string texts_text(std::span<const std::string_view> texts) {
  // The function name is passed directly as the item writer. This works while `quoted` has a
  // single overload; a second one would leave the template argument impossible to deduce. The same
  // holds for width_text in the embedding text.
  return list_text(texts, quoted);
}

std::string width_text(const openai::ModelWidth& width) {
  // "Fixed" stands unless a range is present, in which case it is replaced, for example by Range {
  // min: 256, max: 1024 }.
  std::string accepted = "Fixed";
  if (width.accepted.range) {
    accepted = fmt::format("Range {{ min: {}, max: {} }}", width.accepted.range->min,
                           width.accepted.range->max);
  }
  return fmt::format("ModelWidth {{ model: {}, default: {}, accepted: {} }}", quoted(width.model),
                     optional_count(width.default_width), accepted);
}

// The widths list is rendered first because each entry is a nested record of its own. The booleans
// go straight to fmt, which prints them as true or false.
std::string embedding_text(const openai::EmbeddingQuirks& e) {
  const std::string widths = list_text(e.widths, width_text);
  return fmt::format(
      "EmbeddingQuirks {{ max_documents: {}, requires_usage: {}, supports_encoding_format: {}, "
      "supports_user: {}, sends_model_field: {}, dimensions: {}, widths: {}, "
      "refuse_zero_width: {} }}",
      e.max_documents, e.requires_usage, e.supports_encoding_format, e.supports_user,
      e.sends_model_field, variant(dimensions_names, e.dimensions), widths,
      optional_text(e.refuse_zero_width));
}

std::string rerank_text(const openai::RerankQuirks& r) {
  return fmt::format("RerankQuirks {{ max_documents: {}, sends_model_field: {} }}", r.max_documents,
                     r.sends_model_field);
}

// An absent identity prints None. When it is present, its three texts are quoted even if empty, so
// a blank setting stays visible as "".
std::string identity_text(const std::optional<openai::Identity>& identity) {
  if (!identity) return "None";
  return fmt::format("Some(Identity {{ originator: {}, originator_env: {}, user_agent_env: {} }})",
                     quoted(identity->originator), quoted(identity->originator_env),
                     quoted(identity->user_agent_env));
}

// The path and the system role are free text and therefore quoted, whereas the instructions mode
// and the contract are enumerators and print as bare names.
std::string responses_text(const openai::ResponsesQuirks& r) {
  return fmt::format(
      "ResponsesQuirks {{ path: {}, system_instructions: {}, system_role: {}, contract: {}, "
      "strict_tools_by_default: {}, reasoning_ciphertext: {} }}",
      quoted(r.path), variant(instructions_names, r.system_instructions), quoted(r.system_role),
      variant(contract_names, r.contract), r.strict_tools_by_default, r.reasoning_ciphertext);
}

// The alternative's auth goes through the same name table as the main auth setting, so both read
// alike.
std::string alternate_text(const std::optional<openai::AuthAlternative>& alternate) {
  if (!alternate) return "None";
  return fmt::format("Some(AuthAlternative {{ api_key_env: {}, auth: {} }})",
                     quoted(alternate->api_key_env), variant(auth_names, alternate->auth));
}

}  // namespace

// Appends one field at a time, so the order of the calls is the order in the text, beginning like
// "Quirks { hooks: None, auth: Bearer, ". A member added to the record does not show up until a
// call for it is added here.
std::string debug_text(const openai::Quirks& q) {
  std::string out = "Quirks { ";
  auto field = [&](std::string_view name, const std::string& value) {
    // 9 is the length of the opening "Quirks { ", so a longer text means a field has already been
    // written and needs a comma before the next. Changing the opening text means changing this
    // number too.
    if (out.size() > 9) out += ", ";
    out += name;
    out += ": ";
    out += value;
  };
  // `field` takes a std::string, so booleans are spelled out here instead of being left to fmt.
  auto flag = [](bool on) { return std::string(on ? "true" : "false"); };
  // Copies a variant name without quotes, which sets enumerators apart from text values in the
  // output.
  auto name = [](std::string_view text) { return std::string(text); };
  field("hooks", hooks_text(q.hooks));
  field("auth", name(variant(auth_names, q.auth)));
  field("routing", name(variant(routing_names, q.routing)));
  field("completion_route", name(variant(route_names, q.completion_route)));
  field("routes_by_catalog", flag(q.routes_by_catalog));
  field("completion_path", quoted(q.completion_path));
  field("embeddings_path", quoted(q.embeddings_path));
  field("models_path", quoted(q.models_path));
  field("verify_path", quoted(q.verify_path));
  field("transcription_path", quoted(q.transcription_path));
  field("image_generation_path", quoted(q.image_generation_path));
  field("audio_generation_path", quoted(q.audio_generation_path));
  field("supports_tools", flag(q.supports_tools));
  // Optional texts keep None and Some("") apart, so a prefix that is set but empty can be told
  // from one that is not set.
  field("strict_tools_prefix", optional_text(q.strict_tools_prefix));
  field("strict_schema", name(variant(strict_names, q.strict_schema)));
  field("supports_response_format", flag(q.supports_response_format));
  field("response_format_with_tools", flag(q.response_format_with_tools));
  field("supports_image_tool_results", flag(q.supports_image_tool_results));
  field("later_system", name(variant(later_system_names, q.later_system)));
  field("string_content", name(variant(string_content_names, q.string_content)));
  field("stream_include_usage", flag(q.stream_include_usage));
  field("done_without_finish_reason", flag(q.done_without_finish_reason));
  field("output_cap", name(variant(output_cap_names, q.output_cap)));
  field("native_finish_reason", flag(q.native_finish_reason));
  field("finishes", finishes_text(q.finishes));
  field("reasoning_field", optional_text(q.reasoning_field));
  field("reliable_reasoning_count", flag(q.reliable_reasoning_count));
  field("accepts_bare_string_reply", flag(q.accepts_bare_string_reply));
  field("accepts_file_ids", flag(q.accepts_file_ids));
  field("short_lived_key", flag(q.short_lived_key));
  field("rewrite", name(variant(rewrite_names, q.rewrite)));
  field("root_relative_routes", texts_text(q.root_relative_routes));
  field("model_is_modality_path", flag(q.model_is_modality_path));
  field("image_body", name(variant(image_body_names, q.image_body)));
  field("transcription_body", name(variant(transcription_names, q.transcription_body)));
  field("speech_body", name(variant(speech_names, q.speech_body)));
  // The embedding, rerank and responses groups print as nested records with their own type name
  // and braces.
  field("embedding", embedding_text(q.embedding));
  field("rerank", rerank_text(q.rerank));
  field("base_url_env_alias", optional_text(q.base_url_env_alias));
  field("account_id_env", optional_text(q.account_id_env));
  field("default_instructions", optional_text(q.default_instructions));
  field("instructions_env", optional_text(q.instructions_env));
  field("identity", identity_text(q.identity));
  field("session_header", optional_text(q.session_header));
  field("responses", responses_text(q.responses));
  field("catalog_priced", flag(q.catalog_priced));
  return out + " }";
}

// The nested quirks pick their debug_text overload by type. The *_env members are printed as the
// stored names; nothing here reads the environment, so no variable's value reaches the text.
std::string debug_text(const openai::Dialect& d) {
  return fmt::format(
      "Dialect {{ name: {}, base_url: {}, api_key_env: {}, base_url_env: {}, "
      "request_id_header: {}, alternate_auth: {}, quirks: {} }}",
      quoted(d.name), quoted(d.base_url), quoted(d.api_key_env), optional_text(d.base_url_env),
      optional_text(d.request_id_header), alternate_text(d.alternate_auth), debug_text(d.quirks));
}

std::string debug_text(const catalog::anthropic::Quirks& q) {
  // A fixed cap shows its number, for example Fixed(4096); without one the text is ByModel.
  const std::string max_tokens =
      q.max_tokens.fixed ? fmt::format("Fixed({})", *q.max_tokens.fixed) : std::string("ByModel");
  return fmt::format(
      "Quirks {{ max_tokens: {}, strict_tool_schemas: {}, unsigned_thinking: {}, "
      "tool_input_streaming: {}, auth: {}, session_header: {}, supports_output_format: {}, "
      "catalog_priced: {}, cache_ttl_pricing: {} }}",
      max_tokens, q.strict_tool_schemas, q.unsigned_thinking,
      messages_streaming_names[std::size_t(q.tool_input_streaming)],
      messages_auth_names[std::size_t(q.auth)], optional_text(q.session_header),
      q.supports_output_format, q.catalog_priced, q.cache_ttl_pricing);
}

// Uses fmt's {:?} directly for the required texts, which escapes them just as `quoted` does, and
// goes through the helper for the optional ones.
std::string debug_text(const catalog::anthropic::Dialect& d) {
  return fmt::format(
      "Dialect {{ name: {:?}, base_url: {:?}, api_key_env: {:?}, base_url_env: {}, "
      "request_id_header: {}, quirks: {} }}",
      d.name, d.base_url, d.api_key_env, optional_text(d.base_url_env),
      optional_text(d.request_id_header), debug_text(d.quirks));
}

// Wraps the record in its family name, giving OpenAi(Dialect { ... }) or Anthropic(Dialect { ...
// }).
std::string debug_text(const catalog::RegisteredDialect& family) {
  if (const auto* d = std::get_if<openai::Dialect>(&family))
    return "OpenAi(" + debug_text(*d) + ")";
  if (const auto* d = std::get_if<catalog::anthropic::Dialect>(&family)) {
    return "Anthropic(" + debug_text(*d) + ")";
  }
  // Whatever is neither of the two types above ends here and prints no details, so a further
  // family added to the variant would also read "Gemini" until it gets its own branch.
  return "Gemini";
}

}  // namespace gantry_core::providers
