/*
 * Prepares an OpenAI request body: for the Responses API it moves a loose reasoning_effort to its
 * nested place, then has either kind of body checked. The move comes first so that the check sees
 * the final shape.
 */
#include "gantry/core/providers/openai/options.h"

#include <utility>

#include "gantry/core/catalog/option_answers.h"

namespace gantry_core::providers::openai {

using json::Value;

std::expected<void, completion::CompletionError> merge_reasoning_effort(
    const completion::OptionWire& wire, const catalog::ModelFacts& facts,
    const completion::CompletionRequest& request, Value& body) {
  const bool responses = wire.api_name() == "openai.responses";
  if (responses && body.is_object()) {
    auto loose = body.find("reasoning_effort");
    const bool placed = body.contains(Value::json_pointer("/reasoning/effort"));
    auto reasoning = body.find("reasoning");
    const bool room = reasoning == body.end() || reasoning->is_object() || reasoning->is_null();
    // {"reasoning_effort":"low"} becomes {"reasoning":{"effort":"low"}}. An effort already in
    // place wins, and a `reasoning` of another type is left untouched.
    if (loose != body.end() && loose->is_string() && !placed && room) {
      // Moved out before the erase destroys it; `reasoning` is looked up afresh afterwards because
      // the erase may invalidate iterators.
      Value effort = std::move(*loose);
      body.erase("reasoning_effort");
      if (!body.contains("reasoning") || body["reasoning"].is_null()) {
        body["reasoning"] = Value::object();
      }
      body["reasoning"]["effort"] = std::move(effort);
    }
  }
  auto checked = completion::check_openai_body(
      wire, facts, request, std::move(body),
      responses ? completion::OpenAiApi::responses : completion::OpenAiApi::chat);
  // On failure `body` has already been given away and is not restored.
  if (!checked) return std::unexpected(std::move(checked.error()));
  body = std::move(*checked);
  return {};
}

}  // namespace gantry_core::providers::openai
