// Preparing one Responses call.
#include "gantry/core/providers/openai/responses_api/prepare.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "gantry/core/completion/native_text.h"
#include "gantry/core/events.h"
#include "gantry/core/providers/body_edits.h"
#include "gantry/core/providers/json_support.h"
#include "gantry/core/providers/openai/options.h"
#include "gantry/core/providers/openai/request_headers.h"
#include "gantry/core/providers/openai/responses_api/options.h"
#include "gantry/core/providers/openai/responses_api/request.h"
#include "trace/span.h"

namespace gantry_core::providers::openai {

using completion::CompletionError;
using json::Value;

namespace {

// Keys the request writer owns: the additional parameters never take them over.
constexpr std::string_view owned_keys[] = {"input", "max_output_tokens"};

}  // namespace

completion::OptionAnswers ResponsesOptionWire::map_options(
    const completion::CompletionRequest& request,
    const completion::CompletionOptions& options) const {
  return map_openai_options(wire_, request, options);
}

namespace {

using LeftOutTexts = std::vector<std::pair<std::size_t, const std::string*>>;
using WrittenItems = std::vector<std::pair<std::size_t, std::string_view>>;
using WrittenHoles = std::vector<WrittenHole>;

// The body, with the input items that leave their message text out listed in `left_out`. Given
// the connection's kept items, the input items taken from them are listed in `written` (their
// texts held by `kept`) and stand as nulls in the body.
std::expected<Value, CompletionError> build_body(
    const Responses& wire, const completion::CompletionRequest& request, bool stream,
    LeftOutTexts& left_out, ResponsesInputCache* cache = nullptr, WrittenItems* written = nullptr,
    std::shared_ptr<const KeptMessages>* kept = nullptr, WrittenHoles* holes = nullptr) {
  using catalog::openai::Contract;
  const auto& quirks = wire.quirks();
  const bool codex = quirks.contract == Contract::codex;

  std::vector<BodyEdit> directives;
  directives.push_back(stream ? BodyEdit{BodyEdit::StreamFlag{true}}
                              : BodyEdit{BodyEdit::DropStream{}});
  if (codex) directives.push_back({BodyEdit::StoreOff{}});
  if (quirks.reasoning_ciphertext)
    directives.push_back({BodyEdit::IncludeEncryptedReasoning{codex}});

  const ResponsesOptionWire options(wire);
  auto answered = completion::answer_request_options(options, request);
  if (!answered) return std::unexpected(std::move(answered.error()));
  auto& [mapped, merged_section] = *answered;

  auto params = read_additional_params(request);
  if (!params) return std::unexpected(params.error());
  ResponsesBodyContext context;
  context.tools = take_member(*params, "tools");
  for (const auto& fragment : mapped.objects) {
    if (fragment.is_object()) deep_merge(context.merged, fragment);
  }
  context.section = merged_section.object;
  context.cache = mapped.cache;
  context.input_cache = cache;

  auto built = build_responses_request(wire, request, codex, context);
  if (!built) return std::unexpected(built.error());
  left_out = std::move(context.left_out_texts);
  for (const auto& key : context.consumed)
    merged_section.object.erase(key);
  for (auto key : owned_keys) {
    merged_section.object.erase(std::string(key));
    params->erase(std::string(key));
  }

  Body body{std::move(*built), {}};
  // The input, which holds the whole conversation, waits outside while members are added: an
  // object copies its members each time it grows. No merged fragment names it.
  Value input;
  const bool input_aside =
      std::ranges::none_of(mapped.objects,
                           [](const Value& fragment) {
                             return fragment.is_object() && fragment.contains("input");
                           }) &&
      body.object.contains("input");
  if (input_aside) input.swap(body.object["input"]);
  // A fragment that names the input takes its place: the kept items are then not in the body.
  if (written && input_aside) {
    *written = std::move(context.written_items);
    *kept = std::move(context.kept_messages);
    if (holes) *holes = std::move(context.written_holes);
  }
  for (const auto& fragment : mapped.objects) {
    if (fragment.is_object()) deep_merge(body.object, fragment);
  }
  deep_merge(body.object, merged_section.object);
  deep_merge(body.object,
             place_additional_params(std::move(*params), AdditionalPolicy::top_level()));

  const BodyEditFacts facts{[](std::string_view) { return false; }};
  for (const auto& directive : directives) {
    if (auto error = apply_body_edit(directive, facts, body, {})) return std::unexpected(*error);
  }
  if (input_aside) input.swap(body.object["input"]);
  if (auto merged = merge_reasoning_effort(options, wire.facts, request, body.object); !merged) {
    return std::unexpected(std::move(merged.error()));
  }
  return std::move(body.object);
}

}  // namespace

std::expected<Value, CompletionError> build_responses_body(
    const Responses& wire, const completion::CompletionRequest& request, bool stream) {
  LeftOutTexts left_out;
  auto body = build_body(wire, request, stream, left_out);
  if (!body || left_out.empty()) return body;
  auto input = body->find("input");
  if (input == body->end() || !input->is_array()) return body;
  for (const auto& [index, text] : left_out) {
    if (index < input->size()) completion::message::restore_native_text((*input)[index], *text);
  }
  return body;
}

std::expected<PreparedResponsesRequest, CompletionError> prepare_responses_request(
    const Responses& wire, const completion::CompletionRequest& request, bool stream,
    ResponsesInputCache* cache) {
  const auto& quirks = wire.quirks();
  PreparedResponsesRequest prepared;
  prepared.url = catalog::openai::responses_url(wire.provider.dialect, wire.provider.base_url);
  prepared.path = std::string(quirks.path);
  prepared.codex = quirks.contract == catalog::openai::Contract::codex;
  prepared.streamed = stream || prepared.codex;

  // The upstream's headers are the same for both of its wires.
  if (auto headers = openai_request_headers(wire.provider, request, prepared.headers); !headers) {
    return std::unexpected(headers.error());
  }

  LeftOutTexts left_out;
  WrittenItems written;
  WrittenHoles holes;
  std::shared_ptr<const KeptMessages> kept;
  auto body =
      build_body(wire, request, prepared.streamed, left_out, cache, &written, &kept, &holes);
  if (!body) return std::unexpected(body.error());
  (void)prepared.headers.append("content-type", "application/json");
  // A replayed item's long text is written from the conversation, not copied into the body;
  // the items kept from earlier calls are written as they were written then.
  prepared.body = serialize_with_texts(*body, "input", left_out, written, holes);
  if (trace::enabled(trace::Level::trace)) {
    events::emit({events::Level::trace,
                  "gantry_core::providers::openai",
                  "Responses completion request",
                  {{"body", prepared.body}}});
  }
  return prepared;
}

}  // namespace gantry_core::providers::openai
