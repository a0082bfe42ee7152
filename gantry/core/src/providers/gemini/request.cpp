// The Gemini request: the body builder and the request writer.
#include "gantry/core/providers/gemini/request.h"

#include <fmt/format.h>

#include <cmath>
#include <utility>

#include "gantry/core/catalog/providers.h"
#include "gantry/core/completion/options.h"
#include "gantry/core/events.h"
#include "gantry/core/providers/body_edits.h"
#include "gantry/core/providers/call_ids.h"
#include "gantry/core/providers/gemini/options.h"
#include "gantry/core/providers/gemini/parts.h"
#include "gantry/core/providers/helpers.h"
#include "gantry/core/providers/json_support.h"

namespace gantry_core::providers::gemini {

namespace {

using completion::CompletionError;
using completion::CompletionRequest;
using completion::ToolChoice;
using json::Value;
namespace message = completion::message;

// Only the bound id is printed, quoted and escaped by {:?}. A catalog entry is reduced to
// "Some(..)", so this text shows whether one is present but not what it holds.
std::string facts_text(const catalog::ModelFacts& facts) {
  std::string bound = "None";
  if (facts.bound) bound = fmt::format("Some(Bound {{ id: {:?}, .. }})", facts.bound->id);
  return fmt::format("ModelFacts {{ bound: {}, catalog: {} }}", bound,
                     facts.catalog ? "Some(..)" : "None");
}

// JSON has no NaN or infinity, so a non-finite number becomes null. A NaN temperature therefore
// still leaves a "temperature" key in the generation config, with null as its value.
Value json_float(double value) {
  return std::isfinite(value) ? Value(value) : Value(nullptr);
}

// The first of the keys the extras hold with a value other than null.
const char* set_key(const Value& extras, std::initializer_list<const char*> keys) {
  if (!extras.is_object()) return nullptr;
  for (const char* key : keys) {
    auto found = extras.find(key);
    // A key holding null counts as unset, so the search goes on to the next spelling. With
    // {"toolConfig": null, "tool_config": {}} the result is "tool_config", and that is the name
    // the error text quotes.
    if (found != extras.end() && !found->is_null()) return key;
  }
  return nullptr;
}

// Yields an error only when the request sets the value itself and the extras hold it under one of
// the given spellings. write_gemini_request later merges those same extras over the body, so
// without this check the two settings would meet in one object.
std::optional<CompletionError> refuse_twice(const Value& extras, bool request_side,
                                            std::initializer_list<const char*> keys,
                                            std::string_view description) {
  if (!request_side) return std::nullopt;
  const char* key = set_key(extras, keys);
  if (key == nullptr) return std::nullopt;
  return CompletionError::request_error(fmt::format(
      "a Gemini request set the {} and as `additional_params.{}`. Set it one way or the other",
      description, key));
}

Value tool_config(const ToolChoice& choice) {
  Value config = Value::object();
  switch (choice.mode) {
    case ToolChoice::Mode::automatic:
      config["mode"] = "AUTO";
      break;
    case ToolChoice::Mode::none:
      config["mode"] = "NONE";
      break;
    case ToolChoice::Mode::required:
      config["mode"] = "ANY";
      break;
    // `required` and `one_of` both write mode ANY, and the name list is what tells them apart.
    // Names {"a", "b"} give {"functionCallingConfig": {"mode": "ANY", "allowed_function_names":
    // ["a", "b"]}}.
    case ToolChoice::Mode::one_of: {
      config["mode"] = "ANY";
      Value names = Value::array();
      for (const auto& name : choice.names)
        names.push_back(name);
      config["allowed_function_names"] = std::move(names);
      break;
    }
  }
  return Value{{"functionCallingConfig", std::move(config)}};
}

// Wraps parts in the shape shared by conversation entries and the system instruction. The parts
// are moved in, so the caller has to reset its own value before using it again.
Value content(Value parts, std::string_view role) {
  return Value{{"parts", std::move(parts)}, {"role", std::string(role)}};
}

bool has_member(const Value& object, std::string_view key) {
  return object.is_object() && object.find(key) != object.end();
}

// The parts array of a content entry, when it has one.
const Value* parts_of(const Value& entry) {
  if (!entry.is_object()) return nullptr;
  auto parts = entry.find("parts");
  return parts != entry.end() && parts->is_array() ? &*parts : nullptr;
}

// Tells whether a user entry starts a new turn, which needs at least one text part and no function
// response. An entry that returns tool results continues the turn in progress.
// trim_thought_signatures uses this to find its cut.
bool opens_current_turn(const Value& entry) {
  const Value* parts = parts_of(entry);
  auto role = entry.is_object() ? entry.find("role") : entry.end();
  // The parts check has to come first: for a non-object entry parts_of gives nullptr, and the
  // function returns before the role iterator is dereferenced.
  if (parts == nullptr || role == entry.end() || *role != "user") return false;
  bool text = false;
  for (const Value& part : *parts) {
    // One function response decides the matter even after a text part was seen, which is why the
    // loop doesn't stop at the first text.
    if (has_member(part, "functionResponse")) return false;
    if (has_member(part, "text")) text = true;
  }
  return text;
}

}  // namespace

std::string GeminiOptionWire::provider_id() const {
  return std::string(catalog::gemini_provider_id);
}

completion::OptionAnswers GeminiOptionWire::map_options(
    const CompletionRequest& request, const completion::CompletionOptions& options) const {
  // The request's model override wins over the wire's model, the same choice write_gemini_request
  // makes, so options are mapped for the model that the URL will name.
  const std::string* model = request.model_override();
  return map_gemini_options(wire_.facts, model ? std::string_view(*model) : wire_.model, options);
}

std::string debug_text(const GeminiConfig& config) {
  // The key is replaced by fixed text. Keep it that way when adding fields, since
  // GenerateContent's debug text and GeminiWire::debug_text both pass through here.
  return fmt::format("GeminiConfig {{ api_key: [redacted], base_url: {:?} }}", config.base_url);
}

std::string debug_text(const GenerateContent& w) {
  return fmt::format(
      "GenerateContent {{ provider: {}, model: {:?}, cached_content: {}, thought_replay: {}, "
      "facts: {} }}",
      debug_text(w.provider), w.model,
      w.cached_content ? fmt::format("Some({:?})", *w.cached_content) : std::string("None"),
      w.thought_replay == ThoughtReplay::all ? "All" : "CurrentTurn", facts_text(w.facts));
}

// Builds the body from the request's own fields plus the extra tools. context.extras is read here
// just to refuse settings made twice; merging it is left to write_gemini_request. The model must
// already be resolved, because an override in the request is not looked at.
std::expected<Value, CompletionError> build_gemini_request(const CompletionRequest& request,
                                                           std::string_view model,
                                                           const GeminiCallContext& context) {
  // Extra tools.
  auto extra_tools = extra_tools_from_params(context.tools);
  if (!extra_tools) return std::unexpected(std::move(extra_tools.error()));

  // 2.-3. The generation config.
  Value generation = Value::object();
  if (request.output_schema) {
    generation["responseMimeType"] = "application/json";
    generation["responseJsonSchema"] = *request.output_schema;
  }
  if (request.temperature) generation["temperature"] = json_float(*request.temperature);
  if (request.max_tokens) generation["maxOutputTokens"] = *request.max_tokens;

  // System texts, in order, wherever they stand.
  Value system = Value::array();
  // Holds copies of the messages that are not system messages, in their original order. Call ids
  // and contents are both worked out from this list, so system texts affect neither.
  std::vector<message::Message> conversation;
  for (const auto& record : request.messages) {
    if (const auto* text = std::get_if<message::Message::System>(&record->value)) {
      // An empty system text is dropped, yet its message still leaves the conversation. A request
      // whose system messages are all empty counts as having no system instruction, so one in the
      // extras is then accepted.
      if (!text->content.empty()) system.push_back(Value{{"text", text->content}});
      continue;
    }
    conversation.push_back(*record);
  }

  // Settings made both ways.
  if (auto twice =
          refuse_twice(context.extras, !system.empty(), {"systemInstruction", "system_instruction"},
                       "system instruction twice: as a preamble or system message")) {
    return std::unexpected(std::move(*twice));
  }
  if (auto twice = refuse_twice(context.extras, request.tool_choice.has_value(),
                                {"toolConfig", "tool_config"},
                                "tool choice twice: as `tool_choice`, which Gemini merges,")) {
    return std::unexpected(std::move(*twice));
  }

  // Tools.
  Value tools = Value::array();
  if (!request.tools.empty()) {
    Value declarations = Value::array();
    for (const auto& tool : request.tools) {
      Value declaration = Value::object();
      declaration["name"] = tool->name;
      declaration["description"] = tool->description;
      // A tool without parameters gets no schema key at all, rather than a null one.
      if (!tool->parameters.is_null()) declaration["parametersJsonSchema"] = tool->parameters;
      declarations.push_back(std::move(declaration));
    }
    // The request's tools share a single entry, while extra tools follow as entries of their own.
    // Three request tools and one extra tool make an array of two.
    tools.push_back(
        Value{{"functionDeclarations", std::move(declarations)}, {"codeExecution", nullptr}});
  }
  for (auto& tool : *extra_tools)
    tools.push_back(std::move(tool));

  // 7.-8. Call ids and the model's facts.
  const bool gemini3_class = openai::gemini3_class_model(model);
  const auto generation_number = openai::gemini_generation(model);
  // A model whose generation can't be read counts as below 3 here. This flag and gemini3_class
  // come from separate tests, so one can't stand in for the other.
  const bool generation3 = generation_number && *generation_number >= 3;
  // Built once over the whole conversation, before any part is lowered, and handed to both
  // lowering calls, so model entries and the user entries that answer them draw on the same ids.
  // The last callback supplies no value for any input.
  const WireCallIds table = assign_wire_call_ids(
      conversation,
      [gemini3_class](std::string text) {
        return gemini3_class ? sanitize_tool_name(text, 64) : std::move(text);
      },
      [](const Value&) -> std::optional<std::string> { return std::nullopt; });

  // Contents.
  Value contents = Value::array();
  for (const auto& record : conversation) {
    if (const auto* reply = std::get_if<message::AssistantMessage>(&record.value)) {
      auto parts = lower_gemini_assistant_parts(reply->content, table, gemini3_class, generation3);
      if (!parts) return std::unexpected(std::move(parts.error()));
      // A reply that lowers to no parts is skipped, so no model entry with an empty parts array is
      // sent.
      if (parts->empty()) continue;
      Value array = Value::array();
      for (auto& part : *parts)
        array.push_back(std::move(part));
      contents.push_back(content(std::move(array), "model"));
      continue;
    }
    const auto& user = std::get<message::Message::User>(record.value);
    Value run = Value::array();
    bool run_of_results = false;
    // Splits one user message into entries wherever tool results and other parts meet. Text,
    // result, result, text gives three user entries of 1, 2 and 1 parts. opens_current_turn relies
    // on this split: text in the same entry as a result could not open a turn.
    auto close_run = [&] {
      if (!run.empty()) contents.push_back(content(std::move(run), "user"));
      // The value was just moved from, so it is set back to an empty array. That also makes a
      // second call harmless: an empty run adds no entry, as when a message begins with a tool
      // result.
      run = Value::array();
    };
    for (const auto& part : user.content) {
      const bool result = std::holds_alternative<message::ToolResult>(part);
      if (result != run_of_results) {
        close_run();
        run_of_results = result;
      }
      auto lowered = lower_gemini_user_part(part, table, gemini3_class);
      if (!lowered) return std::unexpected(std::move(lowered.error()));
      run.push_back(std::move(*lowered));
    }
    // The last run has no change of kind after it to close it, so without this call its parts
    // would be lost.
    close_run();
  }

  // 10.-12. The body in its fixed key order.
  Value body = Value::object();
  body["contents"] = std::move(contents);
  // Unset members are written as null to hold their place in the key order. `tools` differs: it is
  // left out when empty.
  body["generationConfig"] = generation.empty() ? Value(nullptr) : std::move(generation);
  body["safetySettings"] = nullptr;
  body["toolConfig"] = request.tool_choice ? tool_config(*request.tool_choice) : Value(nullptr);
  body["systemInstruction"] = system.empty() ? Value(nullptr) : content(std::move(system), "model");
  if (!tools.empty()) body["tools"] = std::move(tools);
  return body;
}

// Drops thought signatures from entries before the current turn and keeps them from its opening
// entry onward. Given user text, model, user text, model call, function response, the cut is at
// index 2: entries 0 and 1 are trimmed, and the model call at 3 keeps its signature.
void trim_thought_signatures(Value& body) {
  if (!body.is_object()) return;
  auto found = body.find("contents");
  if (found == body.end() || !found->is_array()) return;
  Value& contents = *found;
  // The size serves as "not found". When no entry opens a turn the body is left as it is, because
  // there is no boundary to trim before.
  std::size_t current = contents.size();
  // The test reads the index and then lowers it, so the body sees size-1 down to 0 and the
  // unsigned counter ends the loop without a wrapped value being used. Searching from the end
  // finds the latest opening.
  for (std::size_t i = contents.size(); i-- > 0;) {
    if (opens_current_turn(contents[i])) {
      current = i;
      break;
    }
  }
  if (current == contents.size()) return;
  for (std::size_t i = 0; i < current; ++i) {
    if (!contents[i].is_object()) continue;
    auto parts = contents[i].find("parts");
    if (parts == contents[i].end() || !parts->is_array()) continue;
    for (Value& part : *parts) {
      if (part.is_object()) part.erase("thoughtSignature");
    }
  }
}

// With base "B//", model "m" and key "K", streaming gives
// "B/v1beta/models/m:streamGenerateContent?alt=sse&key=K" and a plain call
// "B/v1beta/models/m:generateContent?key=K". The result contains the API key, so keep it out of
// logs and error texts.
std::string gemini_url(const GeminiConfig& config, std::string_view model, bool stream) {
  std::string path = fmt::format("v1beta/models/{}:{}", model,
                                 stream ? "streamGenerateContent?alt=sse" : "generateContent");
  std::string_view base = config.base_url;
  while (base.ends_with('/'))
    base.remove_suffix(1);
  // The streaming path already opens a query with alt=sse, so the key must then be joined with "&"
  // instead of "?".
  const char separator = path.find('?') != std::string::npos ? '&' : '?';
  return fmt::format("{}/{}{}key={}", base, path, separator, config.api_key);
}

std::expected<WrittenGemini, CompletionError> write_gemini_request(const GenerateContent& wire,
                                                                   const CompletionRequest& request,
                                                                   bool stream) {
  const GeminiOptionWire option_wire(wire);
  // The model id.
  const std::string model = request.model_override() ? *request.model_override() : wire.model;

  // 3.-4. Options, the provider section, and what the section could not take.
  auto answered = completion::answer_request_options(option_wire, request);
  if (!answered) return std::unexpected(std::move(answered.error()));
  auto& [mapped, section] = *answered;

  // Additional parameters: "tools" to the builder, cached-content handles to the edit.
  auto params = read_additional_params(request);
  if (!params) return std::unexpected(std::move(params.error()));
  std::optional<Value> extra_tools = take_member(*params, "tools");
  std::vector<std::string> handles;
  // Both spellings are read, in this order, so two handles can be collected and passed on
  // together. A handle that is not a string ends the request with an error naming the spelling
  // used.
  for (std::string_view key : {"cachedContent", "cached_content"}) {
    auto handle = take_member(*params, key);
    if (!handle) continue;
    if (!handle->is_string()) {
      return std::unexpected(CompletionError::request_error(fmt::format(
          "Gemini `additional_params.{}` should be a string, got {}", key, handle->dump())));
    }
    handles.push_back(handle->get<std::string>());
  }
  // A null generationConfig is removed so that it doesn't reach the merge over the config the
  // builder filled in from the schema, temperature and token limit.
  if (auto config = params->find("generationConfig");
      config != params->end() && config->is_null()) {
    params->erase("generationConfig");
  }
  const Value placed = place_additional_params(std::move(*params), AdditionalPolicy::top_level());

  // The body.
  GeminiCallContext context;
  context.tools = std::move(extra_tools);
  // Joins the same three sources that are merged over the body below, so the builder's check for
  // double settings covers what those merges will add.
  context.extras = merge_extras(mapped.objects, section.object, placed);
  auto built = build_gemini_request(request, model, context);
  if (!built) return std::unexpected(std::move(built.error()));
  Body body{std::move(*built), {}};

  // Thought signatures of earlier turns.
  if (wire.thought_replay == ThoughtReplay::current_turn) trim_thought_signatures(body.object);

  // Fragments, the section and the parameters merged over the body.
  for (const Value& fragment : mapped.objects) {
    // The order sets precedence: option fragments, then the provider section, then the additional
    // parameters, which are merged over everything before them. Fragments that are not objects are
    // skipped.
    if (fragment.is_object()) deep_merge(body.object, fragment);
  }
  deep_merge(body.object, section.object);
  deep_merge(body.object, placed);

  // The cached-content edit.
  const BodyEdit edit{BodyEdit::GeminiCachedContent{wire.cached_content}};
  if (auto failed = apply_body_edit(edit, {}, body, handles))
    return std::unexpected(std::move(*failed));

  // The trace event.
  events::emit({events::Level::trace,
                "gantry_core::providers::gemini::completion",
                "Gemini completion request",
                {{"body", body.object.dump()}}});

  // 11.-13. The HTTP request: the key travels in the URL only.
  WrittenGemini out;
  out.url = gemini_url(wire.provider, model, stream);
  out.streamed = stream;
  if (auto done = out.headers.append("Content-Type", "application/json", false); !done) {
    return std::unexpected(CompletionError::request_error(
        std::string(gantry_http::header_refusal_text(done.error()))));
  }
  // Serialized last, once trimming, merging and the cached-content edit are done. A change made to
  // the body after this point would not be sent.
  out.body = body.serialize();
  return out;
}

}  // namespace gantry_core::providers::gemini
