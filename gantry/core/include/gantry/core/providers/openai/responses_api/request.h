// The part of a Responses body derived from the request itself: model, input items, top-level
// instructions, output limit, temperature, tool choice, tools and the structured-output format.
// Every other key (reasoning, store, include, service tier, ...) comes from the option layer.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "gantry/core/completion/error.h"
#include "gantry/core/completion/options.h"
#include "gantry/core/completion/request.h"
#include "gantry/core/providers/body_edits.h"
#include "gantry/core/providers/openai/responses_api/input.h"
#include "gantry/core/providers/openai/responses_api/wire.h"
#include "json/json.h"

namespace gantry_core::providers::openai {

// A prompt-cache position: the conversation's start, a message, or a part of a message
// (messages counted among the non-system ones, from 0).
struct CacheBreakpoint {
  enum class Kind : std::uint8_t { none, start, message, part };
  Kind kind = Kind::none;
  std::size_t message = 0;
  std::size_t part = 0;
};

struct ResponsesBodyContext {
  std::vector<std::string> consumed;                // provider-section keys the build took over
  std::optional<json::Value> tools;                 // taken out of the additional parameters
  json::Value merged = json::Value::object();       // the option layer as it reaches the body
  json::Value section = json::Value::object();      // the provider options section
  std::optional<completion::CacheRetention> cache;  // when the cache option placed markers
  std::vector<CacheBreakpoint> breakpoints;
  // The input items whose text the build left out (index, the conversation's text): the body is
  // written with each text in its place.
  std::vector<std::pair<std::size_t, const std::string*>> left_out_texts;
  // The connection's kept input items, when the body is written from them: the input items
  // the build took from it (index, JSON text) stand as nulls in the body, and the kept
  // messages that hold those texts.
  ResponsesInputCache* input_cache = nullptr;
  std::vector<std::pair<std::size_t, std::string_view>> written_items;
  // Those of them kept without their long text, which is written in its place.
  std::vector<WrittenHole> written_holes;
  std::shared_ptr<const KeptMessages> kept_messages;
};

std::expected<ResponsesToolDefinition, std::string> read_responses_tool(const json::Value& value);
json::Value write_responses_tool(const ResponsesToolDefinition& tool);

std::expected<json::Value, completion::CompletionError> build_responses_request(
    const Responses& wire, const completion::CompletionRequest& request, bool codex,
    ResponsesBodyContext& context);

}  // namespace gantry_core::providers::openai
