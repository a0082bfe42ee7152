/*
 * Turns a completion request into the JSON body of a Responses call, and converts tool definitions
 * from and to JSON. build_responses_request gathers the tools first, since the call kinds found
 * there and in the given input are passed on when the messages are lowered into input items.
 * System items may then be lifted into the instructions, and cache breakpoints are placed by
 * positions that allow for those removals. The caller's context brings options in and takes
 * results out: consumed option keys, texts left out, and kept items to be written from their
 * earlier bytes.
 */
#include "gantry/core/providers/openai/responses_api/request.h"

#include <algorithm>
#include <cmath>

#include "gantry/core/providers/body_edits.h"
#include "gantry/core/providers/helpers.h"
#include "gantry/core/providers/openai/responses_api/input.h"
#include "gantry/core/providers/schema.h"

namespace gantry_core::providers::openai {

using completion::CompletionError;
using json::Value;

namespace {

bool string_is(const Value& object, std::string_view key, std::string_view text) {
  if (!object.is_object()) return false;
  auto found = object.find(key);
  return found != object.end() && found->is_string() && *found == text;
}

std::string trimmed_copy(std::string_view text) {
  auto first = text.find_first_not_of(" \t\r\n\f\v");
  if (first == std::string_view::npos) return {};
  return std::string(text.substr(first, text.find_last_not_of(" \t\r\n\f\v") - first + 1));
}

// The catalog entry decides when there is one, else the version in the model name: 5.5 gives
// false, 5.6 and 6.0 give true. A name without a readable version gives false.
bool takes_breakpoints(const Responses& wire, std::string_view model) {
  if (auto entry = catalog::catalog_entry(wire.facts, "openai", base_name(model))) {
    return entry->compat.prompt_cache_options;
  }
  auto version = gpt_version(model);
  return version && (version->major > 5 || (version->major == 5 && version->minor > 5));
}

}  // namespace

// Known members go to their fields and the others into `config`, from which write_responses_tool
// gives them back. The first member of a wrong type ends the reading with its error; a missing
// `type` is reported after the loop.
std::expected<ResponsesToolDefinition, std::string> read_responses_tool(const Value& value) {
  if (!value.is_object()) {
    return std::unexpected(
        json::errors::invalid_type(value, "struct ResponsesToolDefinition").text());
  }
  ResponsesToolDefinition tool;
  tool.kind.clear();
  bool has_type = false;
  for (const auto& [key, member] : value.items()) {
    if (key == "type") {
      if (!member.is_string())
        return std::unexpected(json::errors::invalid_type(member, "a string").text());
      tool.kind = member.get<std::string>();
      has_type = true;
    } else if (key == "name") {
      if (!member.is_string())
        return std::unexpected(json::errors::invalid_type(member, "a string").text());
      tool.name = member.get<std::string>();
    } else if (key == "parameters") {
      tool.parameters = member;
    } else if (key == "strict") {
      if (!member.is_boolean() && !member.is_null()) {
        return std::unexpected(json::errors::invalid_type(member, "a boolean").text());
      }
      // A null `strict` is stored as false, not as unset.
      tool.strict = member.is_boolean() && member.get<bool>();
    } else if (key == "description") {
      if (!member.is_string() && !member.is_null()) {
        return std::unexpected(json::errors::invalid_type(member, "a string").text());
      }
      if (member.is_string()) tool.description = member.get<std::string>();
    } else {
      tool.config[key] = member;
    }
  }
  if (!has_type) return std::unexpected(json::errors::missing_field("type").text());
  // Without `parameters` the field is set to null, which write_responses_tool leaves out, so no
  // initial value of the struct reaches the body.
  if (!value.contains("parameters")) tool.parameters = Value();
  return tool;
}

Value write_responses_tool(const ResponsesToolDefinition& tool) {
  Value out{{"type", tool.kind}};
  if (!tool.name.empty()) out["name"] = tool.name;
  if (!tool.parameters.is_null()) out["parameters"] = tool.parameters;
  // A function tool states `strict` even when it is unset, as false; other kinds carry it only if
  // `config` names it.
  if (tool.kind == "function") out["strict"] = tool.strict.value_or(false);
  if (tool.description && !tool.description->empty()) out["description"] = *tool.description;
  if (tool.config.is_object()) {
    // Written last, so a `config` member replaces a field of the same name set above.
    for (const auto& [key, value] : tool.config.items())
      out[key] = value;
  }
  return out;
}

std::expected<Value, CompletionError> build_responses_request(
    const Responses& wire, const completion::CompletionRequest& request, bool codex,
    ResponsesBodyContext& context) {
  const std::string model = request.model ? *request.model : wire.model;

  // Tools from the request, the additional parameters and the wire, in that order.
  std::vector<ResponsesToolDefinition> tools;
  for (const auto& definition : request.tools) {
    if (!definition) continue;
    tools.push_back({"function", definition->name, definition->parameters, false,
                     definition->description, Value::object()});
  }
  auto extras = extra_tools_from_params(context.tools);
  if (!extras) return std::unexpected(extras.error());
  for (const auto& entry : *extras) {
    auto tool = read_responses_tool(entry);
    if (!tool) {
      return std::unexpected(CompletionError::request_error(
          "Invalid OpenAI Responses tools payload in additional_params: " + tool.error()));
    }
    tools.push_back(std::move(*tool));
  }
  for (const auto& tool : wire.tools)
    tools.push_back(tool);
  ToolKinds kinds;
  for (auto& tool : tools) {
    // Strict mode covers function tools from all three sources and overrides a `strict: false`
    // they came with.
    if (wire.strict_tools && tool.kind == "function") {
      normalize_tool_schema(tool.parameters,
                            {.keep_ref_alone = true, .add_empty_properties = true});
      tool.strict = true;
    }
    if (tool.kind == "custom" &&
        std::ranges::find(kinds.custom_names, tool.name) == kinds.custom_names.end()) {
      kinds.custom_names.push_back(tool.name);
    }
  }

  // Codex calls count as unstored whatever the options say. Other calls do so only when the merged
  // options hold `store` as the boolean false; an absent or non-boolean `store` counts as on.
  bool store_off = codex;
  if (!store_off) {
    auto store = context.merged.find("store");
    store_off = store != context.merged.end() && store->is_boolean() && !store->get<bool>();
  }

  // Marked as consumed so that the caller drops `input` from the options it merges over the body
  // later; left there, it would replace the input built here.
  context.consumed.push_back("input");
  std::vector<Value> given;
  if (auto input = context.section.find("input");
      input != context.section.end() && !input->is_null()) {
    if (!input->is_array()) {
      return std::unexpected(CompletionError::request_error(
          "the OpenAI Responses `input` option must be an array of items, got " + input->dump()));
    }
    given.assign(input->begin(), input->end());
  }
  // Records by call id whether a call among the given items was custom (true) or a function call
  // (false). The messages are lowered with this map at hand.
  for (const auto& item : given) {
    if (!item.is_object() || !item.contains("call_id") || !item["call_id"].is_string()) continue;
    if (string_is(item, "type", "function_call") || string_is(item, "type", "custom_tool_call")) {
      kinds.call_kinds[item["call_id"].get<std::string>()] =
          string_is(item, "type", "custom_tool_call");
    }
  }

  auto lowered =
      lower_responses_input(request.messages, wire, model, kinds, store_off, context.input_cache);
  if (!lowered) return std::unexpected(lowered.error());
  // The kept item behind a lowered index, or null when there is none. `kept` may be shorter than
  // `items`, hence the range check.
  auto kept_at = [&](std::size_t i) -> const KeptItem* {
    return i < lowered->kept.size() ? lowered->kept[i] : nullptr;
  };

  // Lift system messages into the instructions.
  const auto& role = wire.quirks().system_role;
  auto system_role = [&](std::size_t i) {
    // A kept item's value is not in `items`, so its role, and its text below, come from what was
    // noted when it was kept.
    if (const KeptItem* kept = kept_at(i)) return kept->system;
    return string_is(lowered->items[i], "role", role);
  };
  auto system_text = [&](std::size_t i) -> std::optional<std::string> {
    if (const KeptItem* kept = kept_at(i)) {
      return kept->system_text ? std::optional<std::string>(*kept->system_text) : std::nullopt;
    }
    const Value* text = resolve_json_pointer(lowered->items[i], "/content/0/text");
    if (text && text->is_string()) return text->get<std::string>();
    return std::nullopt;
  };
  // Taken apart below: what is kept moves into the input.
  auto& items = lowered->items;
  std::vector<bool> lifted(items.size(), false);
  using catalog::openai::SystemInstructions;
  if (wire.system_instructions == SystemInstructions::instructions) {
    // Lifts the leading run of system items. When the run is the whole list and no items were
    // given, nothing is lifted, as the input would end up empty: [system, system] stays as it is,
    // while [system, user] lifts one.
    std::size_t run = 0;
    while (run < items.size() && system_role(run))
      ++run;
    if (!(run == items.size() && given.empty())) {
      for (std::size_t i = 0; i < run; ++i)
        lifted[i] = true;
    }
  } else if (wire.system_instructions == SystemInstructions::all_instructions) {
    // Here system items are lifted wherever they stand, but one without a readable text stays in
    // the input, since lifting it would lose it.
    for (std::size_t i = 0; i < items.size(); ++i) {
      lifted[i] = system_role(i) && system_text(i).has_value();
    }
  }
  std::vector<std::string> lifted_texts;
  bool any_lifted = false;
  Value input = Value::array();
  input.get_ref<Value::array_t&>().reserve(given.size() + items.size());
  for (auto& item : given)
    input.push_back(item);
  // `input`, `input_kept` and `input_bytes` share their indexes and must grow in step. The given
  // items come first, with no kept item behind them.
  std::vector<const KeptItem*> input_kept(input.size(), nullptr);  // per input item
  std::vector<std::string_view> input_bytes(input.size());         // the kept items' texts
  input_kept.reserve(input.size() + items.size());
  input_bytes.reserve(input.size() + items.size());
  std::vector<std::size_t> kept_before(items.size() + 1, 0);  // kept lowered items before index
  auto left_out = lowered->left_out_texts.begin();
  context.left_out_texts.clear();
  for (std::size_t i = 0; i < items.size(); ++i) {
    // With lifted flags {true, false, false} the counts are {0, 0, 1, 2}, so a boundary before
    // lowered item 2 has one remaining item ahead of it.
    kept_before[i + 1] = kept_before[i] + (lifted[i] ? 0 : 1);
    const std::string* left_out_text = nullptr;
    // `left_out_texts` is walked in step with the items, which needs it in ascending index order.
    // Its lowered index is then exchanged for the item's place in the final input.
    if (left_out != lowered->left_out_texts.end() && left_out->first == i) {
      left_out_text = left_out->second;
      ++left_out;
    }
    if (lifted[i]) {
      any_lifted = true;
      if (auto text = system_text(i)) lifted_texts.push_back(*text);
      continue;
    }
    if (left_out_text) context.left_out_texts.emplace_back(input.size(), left_out_text);
    input.push_back(std::move(items[i]));
    input_kept.push_back(kept_at(i));
    input_bytes.push_back(i < lowered->kept_bytes.size() ? lowered->kept_bytes[i]
                                                         : std::string_view());
  }
  // Lifting a leading run cannot empty the input, so the wording about lifted messages is met
  // under `all_instructions`.
  if (input.empty()) {
    return std::unexpected(CompletionError::request_error(
        any_lifted ? "OpenAI Responses request input must contain at least one non-system item "
                     "(system messages were lifted into the top-level `instructions` field)"
                   : "OpenAI Responses request input must contain at least one item"));
  }

  // Explicit prompt-cache breakpoints.
  const bool cache_off = context.cache && *context.cache == completion::CacheRetention::none;
  if (wire.provider.dialect.name == "openai" && !cache_off && takes_breakpoints(wire, model)) {
    const auto& bounds = lowered->boundaries;
    const auto& starts = lowered->part_starts;
    for (const auto& point : context.breakpoints) {
      std::optional<std::size_t> index;
      switch (point.kind) {
        case CacheBreakpoint::Kind::none:
          break;
        case CacheBreakpoint::Kind::start:
          index = bounds.at(0);
          break;
        case CacheBreakpoint::Kind::message:
          if (point.message < bounds.size()) index = bounds[point.message];
          break;
        case CacheBreakpoint::Kind::part:
          // Part 0 starts where its message starts. A later part with no known start falls to the
          // end of its message, which is the next message's boundary.
          if (point.part == 0) {
            if (point.message < bounds.size()) index = bounds[point.message];
          } else if (point.message < starts.size() && point.part < starts[point.message].size()) {
            index = starts[point.message][point.part];
          } else if (point.message + 1 < bounds.size()) {
            index = bounds[point.message + 1];
          }
          break;
      }
      if (!index) continue;
      // The index counts lowered items and is turned into an input position: with 2 given items
      // and 1 unlifted item before the boundary, the position is 3 and the search begins at input
      // item 2.
      const std::size_t clamped = std::min(*index, items.size());
      std::size_t position = std::min(given.size() + kept_before[clamped], input.size());
      // Walks back from the boundary to the nearest item that accepts the mark. The given items at
      // the front are not touched, and a point that finds no place is dropped.
      while (position > given.size()) {
        --position;
        if (const KeptItem* kept = input_kept[position]) {
          if (!kept->takes_breakpoint) continue;
          // The item takes the mark: it is written from its value from here on.
          input[position] = Value::parse(kept->bytes);
          input_kept[position] = nullptr;
        }
        if (place_prompt_cache_breakpoint(input[position])) break;
      }
    }
  }

  // Instructions: the lifted texts, with the configured ones.
  std::string lifted_text;
  for (const auto& text : lifted_texts) {
    auto trimmed = trimmed_copy(text);
    if (trimmed.empty()) continue;
    if (!lifted_text.empty()) lifted_text += "\n\n";
    lifted_text += trimmed;
  }
  std::optional<std::string> instructions;
  const auto& configured = wire.provider.instructions;
  // Configured instructions go ahead of the lifted text unless that text already contains them:
  // "Be brief." beside a lifted "Be brief. Use SI units." is sent once.
  if (!configured) {
    if (!lifted_text.empty()) instructions = lifted_text;
  } else if (lifted_text.empty()) {
    instructions = *configured;
  } else if (lifted_text.find(*configured) != std::string::npos) {
    instructions = lifted_text;
  } else {
    instructions = *configured + "\n\n" + lifted_text;
  }

  std::optional<Value> text_format;
  // Codex calls get no text format, and below no token limit or temperature either.
  if (request.output_schema && !codex) {
    auto [name, schema] = output_schema_format(*request.output_schema);
    text_format = Value{{"format", Value{{"type", "json_schema"},
                                         {"name", std::move(name)},
                                         {"schema", std::move(schema)},
                                         {"strict", true}}}};
  }

  std::optional<Value> tool_choice;
  if (request.tool_choice) {
    using Mode = completion::ToolChoice::Mode;
    const auto& choice = *request.tool_choice;
    switch (choice.mode) {
      case Mode::automatic:
        tool_choice = "auto";
        break;
      case Mode::none:
        tool_choice = "none";
        break;
      case Mode::required:
        tool_choice = "required";
        break;
      case Mode::one_of:
        if (choice.names.empty()) {
          return std::unexpected(CompletionError::request_error(
              "ToolChoice::Specific requires at least one function name"));
        }
        // One name is forced directly; several become a required choice among the listed
        // functions.
        if (choice.names.size() == 1) {
          tool_choice = Value{{"type", "function"}, {"name", choice.names[0]}};
        } else {
          Value allowed = Value::array();
          for (const auto& name : choice.names) {
            allowed.push_back(Value{{"type", "function"}, {"name", name}});
          }
          tool_choice = Value{{"type", "allowed_tools"}, {"mode", "required"}, {"tools", allowed}};
        }
        break;
    }
  }

  context.written_items.clear();
  context.written_items.reserve(input_kept.size());
  context.written_holes.clear();
  // Done after the breakpoints, because an item that took a mark has left `input_kept` and must be
  // written from its value.
  for (std::size_t i = 0; i < input_kept.size(); ++i) {
    if (!input_kept[i]) continue;
    context.written_items.emplace_back(i, input_bytes[i]);
    if (input_kept[i]->text) {
      context.written_holes.push_back({i, input_kept[i]->text_at, input_kept[i]->text});
    }
  }
  // Ownership goes out with the lists above, which hold views and pointers into the kept messages.
  context.kept_messages = std::move(lowered->kept_messages);

  Value body{{"model", model}, {"input", std::move(input)}};
  if (instructions) body["instructions"] = *instructions;
  if (request.max_tokens && !codex) body["max_output_tokens"] = *request.max_tokens;
  if (request.temperature && !codex) {
    // JSON has no NaN or infinity, so such a temperature is sent as null.
    body["temperature"] =
        std::isfinite(*request.temperature) ? Value(*request.temperature) : Value();
  }
  if (tool_choice) body["tool_choice"] = std::move(*tool_choice);
  if (!tools.empty()) {
    Value list = Value::array();
    for (const auto& tool : tools)
      list.push_back(write_responses_tool(tool));
    body["tools"] = std::move(list);
  }
  if (text_format) body["text"] = std::move(*text_format);
  return body;
}

}  // namespace gantry_core::providers::openai
