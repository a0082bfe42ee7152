// Small pure helpers that every wire and its option answers share; they keep the `openai`
// namespace of the OpenAI-compatible model ids most of them read.
//
// Most guess a model's abilities from its id when the catalog has no entry for it; the exact
// prefix rules matter because option refusals and image handling depend on them. Beside them:
// the replay of a provider's stored item, the answers that refuse every option with one reason,
// and the reading of a Messages-format usage object.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "gantry/core/completion/message.h"
#include "gantry/core/completion/options.h"
#include "json/json.h"

namespace gantry_core::providers::openai {

std::string_view base_name(std::string_view model);

struct GptVersion {
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  bool operator==(const GptVersion&) const = default;
};
std::optional<GptVersion> gpt_version(std::string_view model);
bool o_series_model(std::string_view base);

enum class ReasoningGuess : std::uint8_t { yes, no, unknown };
ReasoningGuess openai_model_reasons(std::string_view model);

enum class MiniMaxKind : std::uint8_t { m3_1, m3, other };
MiniMaxKind minimax_model_kind(std::string_view model);
bool copilot_model_route(std::string_view model);

// A fresh identifier of 21 characters from "_-", digits and ASCII letters, for the session
// header of upstreams that want one per request.
std::string session_identifier();

bool glm_takes_images(std::string_view model);
bool mimo_takes_images(std::string_view model);
bool minimax_takes_images(std::string_view model);
bool moonshot_takes_images(std::string_view model);

// None for an id that is not a Gemini id; `gemini_unknown_generation` when it is one without a
// readable generation (it compares above every real one).
inline constexpr std::uint32_t gemini_unknown_generation = 0xFFFFFFFFu;
std::optional<std::uint32_t> gemini_generation(std::string_view model);
bool gemini3_class_model(std::string_view model);
json::Value gemini_text_part(std::string text);

// What a stored provider item gives a request that replays an assistant part.
struct ReplayNative {
  enum class Kind : std::uint8_t { none, whole, hints };
  Kind kind = Kind::none;
  json::Value value;
  // The part's text, for a whole item that leaves it out: the request's writer puts it in place.
  const std::string* left_out = nullptr;
};
// `salvage` picks the fields a stale item still lends; `wire_id` is the call's wire id, when the
// call-id table holds one. A whole item whose text was left out gets it back, or with
// `keep_left_out` keeps it out and names the part's text in `left_out` (a long text is then not
// copied into the request's tree).
ReplayNative replay_native(const completion::message::AssistantContent& part,
                           const std::function<json::Value(const json::Value&)>& salvage,
                           std::string_view call_id_pointer,
                           std::optional<std::string_view> wire_id, bool keep_left_out = false);

completion::OptionAnswers refuse_all_options(const completion::CompletionRequest& request,
                                             std::string_view reason);
completion::OptionAnswers refuse_all_options(const completion::CompletionOptions& options,
                                             std::string_view reason);

struct MessagesUsage {
  std::optional<std::uint64_t> input_tokens;
  std::optional<std::uint64_t> output_tokens;
  std::optional<std::uint64_t> cache_read_input_tokens;
  std::optional<std::uint64_t> cache_creation_input_tokens;
  std::optional<std::uint64_t> thinking_tokens;
  std::optional<json::Value> cache_creation;
  bool operator==(const MessagesUsage&) const = default;
};
MessagesUsage read_messages_usage(const json::Value* usage);
std::optional<std::uint64_t> json_count(const json::Value& value);

}  // namespace gantry_core::providers::openai
