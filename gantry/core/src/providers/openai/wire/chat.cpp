/*
 * Turns a completion request into the URL, headers and JSON body of a Chat Completions call,
 * bending the body to what each OpenAI-compatible upstream accepts. prepare_chat_request drives
 * the work: build_chat_body lowers messages, tools and response format into JSON, then mapped
 * options and additional parameters are merged in, and the queued edits run on the result, ending
 * with rewrite_chat_body. That order lets the upstream rewrites see values that arrived through a
 * merge. Message texts listed by index while lowering are taken out of the body at the end and
 * written straight from the conversation, so the request's messages must outlive the call.
 */
#include "gantry/core/providers/openai/wire/chat.h"

#include "gantry/core/providers/openai/options.h"

#include <algorithm>
#include <cmath>
#include <random>

#include <fmt/format.h>

#include "gantry/core/catalog/option_answers.h"
#include "gantry/core/events.h"
#include "gantry/core/providers/body_edits.h"
#include "gantry/core/providers/helpers.h"
#include "gantry/core/providers/json_support.h"
#include "gantry/core/providers/openai/options.h"
#include "gantry/core/providers/openai/request_headers.h"
#include "gantry/core/providers/openai/wire/chat_parts.h"
#include "gantry/core/providers/schema.h"
#include "json/utf8.h"
#include "trace/span.h"

namespace gantry_core::providers::openai {

namespace message = completion::message;
using catalog::openai::Rewrite;
using completion::CompletionError;
using completion::CompletionRequest;
using json::Value;

namespace {

constexpr std::string_view log_target = "gantry_core::providers::openai::chat";
// The host name of DeepSeek's API; an upstream under it takes reasoning as "reasoning_content".
constexpr std::string_view deepseek_api_host = "api.deepseek.com";

void log(events::Level level, std::string message, std::vector<events::Field> fields = {}) {
  events::emit({level, std::string(log_target), std::move(message), std::move(fields)});
}

// Lets the body's copy of a message's content go when it is still `text` and the body is written
// as it stands; false (the body unchanged) otherwise.
bool take_chat_text(Body& body, std::size_t index, const std::string& text) {
  // A body with something in `last` is not written from its object alone, so the text stays where
  // it is and the caller drops its listing.
  if (!body.last.empty()) return false;
  auto messages = body.object.find("messages");
  if (messages == body.object.end() || !messages->is_array() || index >= messages->size()) {
    return false;
  }
  Value& item = (*messages)[index];
  if (!item.is_object()) return false;
  auto content = item.find("content");
  // The index was recorded before the merges and upstream rewrites ran, and those may have
  // replaced or reshaped the content. Comparing the whole text proves that the conversation's
  // string can still stand in for the body's copy. Text that is not valid UTF-8 is left in the
  // body as well.
  if (content == item.end() || !content->is_string() ||
      content->get_ref<const std::string&>() != text || !json::utf8::is_valid(text)) {
    return false;
  }
  *content = Value();
  return true;
}

// Changes ASCII letters only, so the result doesn't depend on the locale and bytes of multi-byte
// characters pass through as they are.
std::string lowered(std::string_view text) {
  std::string out(text);
  for (auto& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// A value that is no object, a missing key and a non-string member all give false, so callers can
// pass unchecked JSON.
bool is_text_string(const Value& object, std::string_view key, std::string_view expected) {
  if (!object.is_object()) return false;
  auto found = object.find(key);
  return found != object.end() && found->is_string() &&
         found->get_ref<const std::string&>() == expected;
}

// Gives a name only when tool_choice is an object such as
// {"type":"function","function":{"name":"f"}}. The string forms "auto", "none" and "required" have
// no such path and give nullopt, which is how the rewrites tell a forced tool from a general mode.
std::optional<std::string> forced_function(const Value& body) {
  auto choice = body.find("tool_choice");
  if (choice == body.end()) return std::nullopt;
  const Value* name = resolve_json_pointer(*choice, "/function/name");
  if (!name || !name->is_string()) return std::nullopt;
  return name->get<std::string>();
}

// Replaces each array content with its texts joined by newlines. With only_text false, parts
// without text are dropped: "a", an image, "b" becomes "a\nb", and an array with no text at all
// becomes an empty string. With only_text true, one part of another type leaves that message's
// whole array as it was, so no image is lost.
void flatten_contents(Value& body, bool only_text) {
  auto messages = body.find("messages");
  if (messages == body.end() || !messages->is_array()) return;
  for (auto& m : *messages) {
    if (!m.is_object()) continue;
    auto content = m.find("content");
    if (content == m.end() || !content->is_array()) continue;
    if (only_text && !std::ranges::all_of(*content, [](const Value& part) {
          return is_text_string(part, "type", "text");
        })) {
      continue;
    }
    std::string joined;
    bool first = true;
    for (const auto& part : *content) {
      if (!part.is_object()) continue;
      auto text = part.find("text");
      if (text == part.end() || !text->is_string()) continue;
      if (!first) joined += '\n';
      first = false;
      joined += text->get_ref<const std::string&>();
    }
    *content = std::move(joined);
  }
}

// The text-only contents of the messages an upstream takes only as strings, each made one string.
void string_contents(Value& messages, catalog::openai::StringContent which) {
  if (which == catalog::openai::StringContent::none) return;
  for (auto& m : messages) {
    // With `system`, messages of other roles keep their arrays; the remaining setting converts
    // every role.
    if (which == catalog::openai::StringContent::system && !is_text_string(m, "role", "system")) {
      continue;
    }
    auto content = m.find("content");
    if (content == m.end() || !content->is_array() || content->empty()) continue;
    // Stricter than flatten_contents: a part must have type "text" and a string under "text", or
    // the array stays whole. The join below reads part["text"] without checking and relies on this
    // test.
    if (!std::ranges::all_of(*content, [](const Value& part) {
          return is_text_string(part, "type", "text") && part.contains("text") &&
                 part["text"].is_string();
        })) {
      continue;
    }
    std::string joined;
    for (const auto& part : *content) {
      // Comparing addresses finds the first part, so newlines go only between parts: "a", "b"
      // becomes "a\nb".
      if (&part != &content->front()) joined += '\n';
      joined += part["text"].get_ref<const std::string&>();
    }
    *content = std::move(joined);
  }
}

Value text_at_or_null(const Value& part, std::string_view pointer) {
  const Value* found = resolve_json_pointer(part, pointer);
  return found && found->is_string() ? *found : Value();
}

// Works in two independent steps: it relaxes a forced tool choice that meets a response format,
// then reshapes file, image and audio parts. Parts of other types, and contents that are already
// strings, pass through untouched.
void rewrite_mistral(Value& body) {
  auto choice = body.find("tool_choice");
  auto tools = body.find("tools");
  // Anything other than "auto" or "none" counts as forced, so both "required" and an object naming
  // a function do. Without a non-empty tools array the choice is left alone.
  const bool forced = choice != body.end() &&
                      !(choice->is_string() && (*choice == "auto" || *choice == "none")) &&
                      tools != body.end() && tools->is_array() && !tools->empty();
  if (forced) {
    auto format = body.find("response_format");
    if (format != body.end() && (is_text_string(*format, "type", "json_schema") ||
                                 is_text_string(*format, "type", "json_object"))) {
      log(events::Level::debug,
          "relaxing tool_choice to `auto`: Mistral rejects a forced tool choice alongside a "
          "response format");
      *choice = "auto";
    }
  }
  auto messages = body.find("messages");
  if (messages == body.end() || !messages->is_array()) return;
  for (auto& m : *messages) {
    if (!m.is_object()) continue;
    auto content = m.find("content");
    if (content == m.end() || !content->is_array()) continue;
    for (auto& part : *content) {
      if (!part.is_object()) continue;
      auto type = part.find("type");
      if (type == part.end() || !type->is_string()) continue;
      const std::string kind = type->get<std::string>();
      if (kind == "file") {
        const Value* data = resolve_json_pointer(part, "/file/file_data");
        // Inline data wins over an uploaded id: a part holding both file_data and file_id is sent
        // as a document_url. The replacement is built in full before it is assigned, which matters
        // because `data` points into the part being replaced.
        if (data && data->is_string()) {
          part = Value{{"type", "document_url"},
                       {"document_url", *data},
                       {"document_name", text_at_or_null(part, "/file/filename")}};
        } else {
          part = Value{{"type", "file"}, {"file_id", text_at_or_null(part, "/file/file_id")}};
        }
      } else if (kind == "image_url") {
        auto image = part.find("image_url");
        part = Value{{"type", "image_url"}, {"image_url", image != part.end() ? *image : Value()}};
      } else if (kind == "input_audio") {
        // The nested object is reduced to its data string, so {"data":"QUJD","format":"wav"}
        // becomes "QUJD" and the format is not sent.
        part = Value{{"type", "input_audio"},
                     {"input_audio", text_at_or_null(part, "/input_audio/data")}};
      }
    }
  }
}

// Returns false in every case, so chat_tool can log the reason and clear its strict flag in one
// assignment.
bool strict_warning(std::string_view tool, std::string_view reason) {
  log(events::Level::warn,
      fmt::format("sending the tool without strict mode: its schema holds {}, which this "
                  "provider's strict mode cannot express",
                  reason),
      {{"tool", std::string(tool)}});
  return false;
}

// The tool's function object in the form the dialect's strict rules allow.
Value chat_tool(const Chat& chat, const completion::ToolDefinition& tool) {
  Value function{{"name", tool.name}, {"description", tool.description}};
  bool strict = chat.strict_tools;
  // A copy is edited, since the definition belongs to the request and its original schema is
  // needed again if strict mode is given up.
  Value parameters = tool.parameters;
  if (strict &&
      chat.provider.dialect.quirks.strict_schema == catalog::openai::StrictSchema::openai) {
    normalize_tool_schema(parameters, {.keep_ref_alone = true, .add_empty_properties = true});
  } else if (strict) {
    // Dialects with other strict rules get two checks: the schema is simplified first, and only if
    // that succeeds is the result searched for constructs that are still refused. Either reason
    // ends strict mode for this tool alone.
    auto reason = simplify_strict_schema(parameters);
    if (!reason) {
      const Value root = parameters;
      std::vector<std::string> refs;
      reason = strict_schema_refusal(parameters, root, refs, true);
    }
    if (reason) {
      strict = strict_warning(tool.name, *reason);
      // Simplifying may already have changed the schema, so the tool falls back to its original
      // parameters, not to a half-converted form.
      parameters = tool.parameters;
    }
  }
  function["parameters"] = std::move(parameters);
  if (strict) function["strict"] = true;
  return Value{{"type", "function"}, {"function", std::move(function)}};
}

std::optional<std::string> custom_tool_name(const Value& tool) {
  if (!is_text_string(tool, "type", "custom")) return std::nullopt;
  // The nested name is tried before the flat one, so a tool that carries both is known by
  // /custom/name. A custom tool with no string name gives nullopt and is not listed by
  // build_chat_body.
  for (auto pointer : {"/custom/name", "/name"}) {
    const Value* name = resolve_json_pointer(tool, pointer);
    if (name && name->is_string()) return name->get<std::string>();
  }
  return std::nullopt;
}

}  // namespace

completion::OptionAnswers Chat::map_options(const CompletionRequest& request,
                                            const completion::CompletionOptions& options) const {
  // Without a mapping the options are refused with an explanation, not guessed at, because their
  // wire names differ between upstreams.
  if (option_map) return option_map(*this, request, options);
  return refuse_all_options(request,
                            "no Chat Completions option mapping is known for this provider; send "
                            "it through `additional_params`");
}

// ---- URL and headers ----

std::string chat_request_url(const Chat& chat) {
  return catalog::openai::chat_url(chat.provider.dialect, chat.provider.base_url, chat.model,
                                   chat.strict_tools, chat.provider.api_version.value_or(""));
}

std::expected<void, CompletionError> chat_request_headers(const Chat& chat,
                                                          const CompletionRequest& request,
                                                          gantry_http::HeaderMap& headers) {
  return openai_request_headers(chat.provider, request, headers);
}

// ---- body rewrites ----

bool chat_output_cap_applies(const Chat& chat, std::string_view model) {
  // An id with a vendor prefix, such as "vendor/model", is turned down before any lookup. For
  // plain ids the catalog's "openai" entry decides, whatever the provider is called, and the guess
  // from the name is used only when there is no entry. An uncertain guess counts as no.
  if (model.find('/') != std::string_view::npos) return false;
  if (auto entry = catalog::catalog_entry(chat.facts, "openai", model)) {
    return !std::holds_alternative<catalog::ReasoningSpec::None>(entry->reasoning.value);
  }
  return openai_model_reasons(model) == ReasoningGuess::yes;
}

// Edits the body in place and returns an error only where the upstream could not honour the
// request. It runs after the merges, so it also acts on members build_chat_body doesn't write,
// such as "thinking" or "num_ctx".
std::optional<CompletionError> rewrite_chat_body(Rewrite rewrite, Value& body) {
  switch (rewrite) {
    case Rewrite::none:
    case Rewrite::hugging_face_router:
    case Rewrite::open_router:
      return std::nullopt;
    case Rewrite::deepseek: {
      // Thinking is assumed on unless something says otherwise. An explicit thinking.type decides
      // first, in any letter case; without one, only the model "deepseek-chat" counts as not
      // thinking. So "required" is dropped for another model with no setting, but kept when the
      // type is "Disabled".
      bool thinking = true;
      auto setting = body.find("thinking");
      if (setting != body.end() && setting->is_object() && setting->contains("type") &&
          (*setting)["type"].is_string()) {
        thinking = lowered((*setting)["type"].get<std::string>()) != "disabled";
      } else {
        thinking = !is_text_string(body, "model", "deepseek-chat");
      }
      auto choice = body.find("tool_choice");
      // "auto" and "none" survive, since neither forces a call.
      if (thinking && choice != body.end() &&
          ((choice->is_string() && *choice == "required") || choice->is_object())) {
        log(events::Level::debug,
            "dropping tool_choice: DeepSeek rejects a forced tool choice while thinking");
        body.erase(choice);
      }
      return std::nullopt;
    }
    case Rewrite::mira:
      flatten_contents(body, false);
      return std::nullopt;
    case Rewrite::perplexity:
      flatten_contents(body, true);
      return std::nullopt;
    case Rewrite::mistral:
      rewrite_mistral(body);
      return std::nullopt;
    case Rewrite::llama_cpp:
      // "required" passes through here, since only a choice that names a function is refused.
      if (auto name = forced_function(body)) {
        return CompletionError::request_error(
            "llama.cpp cannot force a specific tool: `llama-server` accepts only `auto`, `none` "
            "or `required` for tool_choice and silently treats anything else as `auto`, so "
            "requesting `" +
            *name +
            "` would return whichever tool the model picked. Use `ToolChoice::Required` to force "
            "a call, or advertise only `" +
            *name + "` in `tools`.");
      }
      return std::nullopt;
    case Rewrite::moonshot: {
      if (forced_function(body)) {
        return CompletionError::request_error("Moonshot does not support forcing a specific tool");
      }
      auto choice = body.find("tool_choice");
      if (choice != body.end() && choice->is_string() && *choice == "required") {
        log(events::Level::warn,
            "Moonshot does not support tool_choice=required; coercing to auto with an "
            "additional steering message");
        *choice = "auto";
        // The steering message goes at the end, which also keeps the message indexes recorded in
        // ChatTexts valid. Inserting it earlier would shift them.
        if (auto messages = body.find("messages"); messages != body.end() && messages->is_array()) {
          messages->push_back(Value{
              {"role", "user"}, {"content", "Please select a tool to handle the current issue."}});
        }
      }
      return std::nullopt;
    }
    case Rewrite::ollama: {
      std::optional<std::string_view> key;
      // Only top-level members are looked at, and num_ctx is named first if both are present.
      // Failing here tells the caller that the setting would have no effect.
      if (body.contains("num_ctx")) {
        key = "num_ctx";
      } else if (body.contains("options")) {
        key = "options";
      }
      if (key) {
        return CompletionError::request_error(
            "Ollama's OpenAI-compatible API ignores `" + std::string(*key) +
            "`; send it through the native route (`Ollama::native_completion`)");
      }
      return std::nullopt;
    }
  }
  return std::nullopt;
}

// ---- messages ----

std::optional<std::string> chat_reasoning_field(const Chat& chat, std::string_view model) {
  const auto& quirks = chat.provider.dialect.quirks;
  if (quirks.reasoning_field) return std::string(*quirks.reasoning_field);
  if (lowered(chat.provider.base_url).find(deepseek_api_host) != std::string::npos) {
    return "reasoning_content";
  }
  const std::pair<std::string_view, std::string_view> lookups[] = {
      {chat.provider.dialect.name, model},
      {"moonshot", base_name(model)},
      {"openrouter", model},
  };
  // The provider's own entry is asked first, then the Moonshot and OpenRouter ones, which can
  // describe the same model served elsewhere. An entry that names no reasoning field doesn't end
  // the search.
  for (const auto& [provider, id] : lookups) {
    auto entry = catalog::catalog_entry(chat.facts, provider, id);
    if (entry && entry->compat.reasoning_field) return entry->compat.reasoning_field;
  }
  return std::nullopt;
}

// Keeps the shape of a received item without its text: {"reasoning_content":"abc"} becomes
// {"reasoning_content":""}. lower_chat_assistant takes the type or field name from this and the
// text from the message part, so the text isn't stored twice.
Value chat_replay_item(const Value& item) {
  if (!item.is_object()) return Value::object();
  if (is_text_string(item, "type", "custom") || is_text_string(item, "type", "thinking")) {
    return Value{{"type", item["type"]}};
  }
  // The first key that holds a string wins, so an item carrying both reasoning_content and
  // reasoning is remembered under reasoning_content.
  for (auto key : {"reasoning_content", "reasoning", "reasoning_text"}) {
    auto found = item.find(key);
    if (found != item.end() && found->is_string()) return Value{{key, ""}};
  }
  return Value::object();
}

// Writes the gathered parts as one user message and empties the list for reuse; an empty list
// writes nothing. A single text part becomes a plain string content, while several parts, or one
// of another type, stay an array.
void flush_chat_user_parts(Value& out, std::vector<Value>& pending) {
  if (pending.empty()) return;
  Value content;
  if (pending.size() == 1 && is_text_string(pending.front(), "type", "text") &&
      pending.front().contains("text")) {
    content = std::move(pending.front()["text"]);
  } else {
    content = Value::array();
    for (auto& part : pending)
      content.push_back(std::move(part));
  }
  out.push_back(Value{{"role", "user"}, {"content", std::move(content)}});
  pending.clear();
}

// Sorts the parts into texts, content blocks, reasoning fields, tool calls and extra members, then
// assembles one message from them. Content is a joined string unless some part can only be sent as
// a typed block, in which case it is an array in the original order. Gives nullopt when the
// message would have no content, tool call or audio, so a turn of reasoning alone is left out.
std::optional<Value> lower_chat_assistant(const std::vector<message::AssistantContent>& parts,
                                          const WireCallIds& ids,
                                          const std::vector<std::string>& custom_tools,
                                          const std::optional<std::string>& field) {
  // The texts, read where the message holds them: a long reply is copied once, into the one
  // form of the content the message is written with.
  std::vector<const std::string*> texts;
  // Each text reserves a null slot in `blocks` to hold its place among the other blocks. The slots
  // are filled only if the array form is used; indexes stay valid because blocks are only
  // appended.
  std::vector<std::pair<std::size_t, const std::string*>> text_blocks;  // (block, its text)
  Value blocks = Value::array();
  bool blocks_used = false;
  std::vector<std::pair<std::string, std::string>> reasoning_fields;
  Value extras = Value::object();
  Value calls = Value::array();

  // Pieces under the same field name are joined by a newline, and fields keep the order in which
  // they first appear.
  auto add_reasoning = [&](const std::string& name, const std::string& text) {
    auto found =
        std::ranges::find(reasoning_fields, name, &std::pair<std::string, std::string>::first);
    if (found != reasoning_fields.end()) {
      found->second += "\n" + text;
    } else {
      reasoning_fields.emplace_back(name, text);
    }
  };

  for (const auto& part : parts) {
    std::optional<std::string_view> wire_id;
    if (const auto* call = std::get_if<message::ToolCall>(&part)) wire_id = ids.wire_id(call->id);
    const auto outcome = replay_native(part, chat_replay_item, "/id", wire_id);
    const bool whole = outcome.kind == ReplayNative::Kind::whole;
    const bool hints = outcome.kind == ReplayNative::Kind::hints;

    if (const auto* text = std::get_if<message::Text>(&part)) {
      texts.push_back(&text->text);
      text_blocks.emplace_back(blocks.size(), &text->text);
      blocks.push_back(Value{{"type", "text"}, {"text", nullptr}});
      // Members of a text's replayed item belong to the message as a whole, so they are collected
      // for the message and not put on the text block.
      if (whole && outcome.value.is_object()) {
        for (const auto& [key, value] : outcome.value.items())
          extras[key] = value;
      }
    } else if (const auto* call = std::get_if<message::ToolCall>(&part)) {
      Value base = Value::object();
      if (whole && outcome.value.is_object()) {
        base = outcome.value;
      } else if (hints) {
        base = outcome.value;
      }
      bool custom = false;
      // A replayed type decides between custom and function. Without one, the call is custom only
      // if its name is among the request's custom tools, which is why build_chat_body gathers
      // those names before lowering messages.
      if (auto type = base.find("type"); type != base.end() && type->is_string()) {
        custom = *type == "custom";
      } else {
        custom = std::ranges::find(custom_tools, call->function.name) != custom_tools.end();
        base["type"] = custom ? "custom" : "function";
      }
      // Id, name and arguments are written from the conversation over whatever was replayed; other
      // members of the replayed call stay.
      base["id"] = wire_call_id(ids, call->id);
      const char* inner_key = custom ? "custom" : "function";
      if (auto inner = base.find(inner_key); inner == base.end() || !inner->is_object()) {
        base[inner_key] = Value::object();
      }
      Value& inner = base[inner_key];
      inner["name"] = call->function.name;
      if (custom) {
        const auto& arguments = call->function.arguments;
        std::string input;
        // A custom tool takes bare text, not JSON: arguments {"input":"ls"} are sent as "ls". An
        // input that isn't a string is sent as its JSON text, and a missing one as an empty
        // string.
        if (arguments.is_object()) {
          if (auto found = arguments.find("input"); found != arguments.end()) {
            input = found->is_string() ? found->get<std::string>() : found->dump();
          }
        }
        inner["input"] = std::move(input);
      } else {
        inner["arguments"] = call->function.arguments.dump();
      }
      calls.push_back(std::move(base));
    } else if (const auto* reasoning = std::get_if<message::Reasoning>(&part)) {
      std::optional<std::string> name;
      if (whole) {
        const Value& item = outcome.value;
        // An item with a type is a content block, not a named field, so it is added whole and
        // forces the array form. The continue keeps its text from being written a second time as a
        // reasoning field.
        if (item.is_object() && item.contains("type")) {
          blocks.push_back(item);
          blocks_used = true;
          continue;
        }
        if (item.is_object()) {
          for (const auto& [key, value] : item.items()) {
            // The first string member names the field and its value comes from reasoning->text
            // below. Members that aren't strings are merged into the extras.
            if (value.is_string()) {
              if (!name) name = key;
              continue;
            }
            merge_json_delta(extras, Value{{key, value}});
          }
        }
      } else if (hints) {
        if (is_text_string(outcome.value, "type", "thinking")) {
          blocks.push_back(Value{
              {"type", "thinking"},
              {"thinking", Value::array({Value{{"type", "text"}, {"text", reasoning->text}}})}});
          blocks_used = true;
          continue;
        }
        name = outcome.value.begin().key();
      } else {
        // Nothing was replayed, so the upstream's usual field is used. If that is unknown too, the
        // text is left out.
        name = field;
      }
      if (name) add_reasoning(*name, reasoning->text);
    } else if (const auto* opaque = std::get_if<message::Opaque>(&part)) {
      // Opaque items are sent back only when marked for replay and typed, since a content block
      // needs its type.
      if (opaque->replay && opaque->item.is_object() && opaque->item.contains("type")) {
        blocks.push_back(opaque->item);
        blocks_used = true;
      }
    }
  }

  Value out{{"role", "assistant"}};
  if (blocks_used) {
    for (const auto& [block, text] : text_blocks)
      blocks[block]["text"] = *text;
    out["content"] = std::move(blocks);
  } else {
    // The string form is used, so the null placeholders are let go. With no text the content
    // member is left out altogether.
    blocks = Value();
    std::size_t size = 0;
    for (const auto* text : texts)
      size += text->size();
    if (size > 0) {
      std::string joined;
      joined.reserve(size);
      for (const auto* text : texts)
        joined += *text;
      out["content"] = std::move(joined);
    }
  }
  for (auto& [name, text] : reasoning_fields)
    out[name] = std::move(text);
  // Extras are written after content and reasoning and before tool calls, so an extra replaces a
  // like-named member of the former but cannot replace the calls.
  for (const auto& [key, value] : extras.items())
    out[key] = value;
  if (!calls.empty()) out["tool_calls"] = std::move(calls);

  auto content = out.find("content");
  const bool has_content =
      content != out.end() &&
      ((content->is_string() && !content->get_ref<const std::string&>().empty()) ||
       (content->is_array() && !content->empty()));
  if (!out.contains("audio") && !out.contains("tool_calls") && !has_content) return std::nullopt;
  // When the upstream's reasoning field is known, an assistant message without reasoning still
  // carries it as an empty string.
  if (field && !out.contains(*field)) out[*field] = "";
  return out;
}

// Lowers the conversation in order, skipping null entries, and stops at the first part that can't
// be converted. One user message may become several wire messages. If `texts` is given, it
// receives pairs of an index in the result and a pointer into `messages`, usable only while those
// messages live.
std::expected<Value, CompletionError> lower_chat_messages(
    const Chat& chat, const std::vector<std::shared_ptr<const message::Message>>& messages,
    std::string_view model, const std::vector<std::string>& custom_tools, ChatTexts* texts) {
  // The messages are read where they are: a copy would hold a long conversation twice.
  std::vector<const message::Message*> plain;
  plain.reserve(messages.size());
  for (const auto& m : messages) {
    if (m) plain.push_back(m.get());
  }
  // Ids are assigned over the whole conversation before lowering starts, so a tool call and the
  // result that answers it in a later message get the same wire id.
  const auto ids = assign_wire_call_ids(
      plain, [](std::string text) { return text; },
      [](const Value&) { return std::optional<std::string>(); });
  const auto field = chat_reasoning_field(chat, model);

  Value out = Value::array();
  for (const auto* held : plain) {
    const auto& m = *held;
    if (const auto* system = std::get_if<message::Message::System>(&m.value)) {
      out.push_back(
          Value{{"role", "system"},
                {"content", Value::array({Value{{"type", "text"}, {"text", system->content}}})}});
    } else if (const auto* user = std::get_if<message::Message::User>(&m.value)) {
      std::vector<Value> pending;
      for (const auto& part : user->content) {
        if (const auto* result = std::get_if<message::ToolResult>(&part)) {
          // Parts before a result are written first to keep the order: text "a", a tool result,
          // text "b" becomes a user, a tool and a user message.
          flush_chat_user_parts(out, pending);
          auto content = lower_chat_tool_content(result->content, chat.tool_result_array_content);
          if (!content) return std::unexpected(content.error());
          out.push_back(Value{{"role", "tool"},
                              {"tool_call_id", wire_call_id(ids, result->call)},
                              {"content", std::move(*content)}});
          continue;
        }
        auto lowered_part = lower_chat_user_part(part);
        if (!lowered_part) return std::unexpected(lowered_part.error());
        pending.push_back(std::move(*lowered_part));
      }
      flush_chat_user_parts(out, pending);
    } else {
      const auto& assistant = std::get<message::AssistantMessage>(m.value);
      if (auto lowered_message =
              lower_chat_assistant(assistant.content, ids, custom_tools, field)) {
        // A content of one text part is that text: the body can write it from the message.
        const message::Text* only = nullptr;
        // Several texts are joined into a new string that no single part holds, so only a lone
        // text can be listed. The index is taken before the push and is therefore this message's
        // position.
        std::size_t text_parts = 0;
        for (const auto& part : assistant.content) {
          if (const auto* text = std::get_if<message::Text>(&part)) {
            only = text;
            ++text_parts;
          }
        }
        if (texts && text_parts == 1 && lowered_message->contains("content") &&
            (*lowered_message)["content"].is_string()) {
          texts->emplace_back(out.size(), &only->text);
        }
        out.push_back(std::move(*lowered_message));
      }
    }
  }
  // Reached when the conversation is empty or everything in it was dropped, for example a lone
  // assistant turn that held only reasoning.
  if (out.empty()) {
    return std::unexpected(CompletionError::request_error(
        "OpenAI Chat Completions request has no provider-compatible messages after conversion"));
  }
  string_contents(out, chat.provider.dialect.quirks.string_content);
  return out;
}

// ---- body ----

std::expected<Value, CompletionError> build_chat_body(const Chat& chat,
                                                      const CompletionRequest& request,
                                                      const std::optional<Value>& extra_tools,
                                                      ChatTexts* texts) {
  const auto& quirks = chat.provider.dialect.quirks;
  std::string model = request.model ? *request.model : chat.model;
  constexpr std::string_view fireworks = "accounts/fireworks/models/";
  // For this route, "m" becomes "accounts/fireworks/models/m" and an id already in that form is
  // kept. The full id is used in the body and for the reasoning field lookup.
  if (quirks.rewrite == Rewrite::hugging_face_router && chat.provider.sub_route &&
      *chat.provider.sub_route == "Fireworks" && !model.starts_with(fireworks)) {
    model = std::string(fireworks) + model;
  }

  auto extras = extra_tools_from_params(extra_tools);
  if (!extras) return std::unexpected(extras.error());
  std::vector<std::string> custom_tools;
  for (const auto& tool : *extras) {
    if (auto name = custom_tool_name(tool)) custom_tools.push_back(std::move(*name));
  }
  auto messages = lower_chat_messages(chat, request.messages, model, custom_tools, texts);
  if (!messages) return std::unexpected(messages.error());

  Value tools = Value::array();
  std::optional<Value> tool_choice;
  // Without tool support, the request's own tools and choice are dropped with a warning. Tools
  // given through the additional parameters are still added below.
  if (quirks.supports_tools) {
    for (const auto& tool : request.tools) {
      if (tool) tools.push_back(chat_tool(chat, *tool));
    }
  } else {
    if (!request.tools.empty()) {
      log(events::Level::warn, "Tool use is not supported by this provider; tools will be ignored");
    }
    if (request.tool_choice) {
      log(events::Level::warn, "Tool choice is not supported by this provider and will be ignored");
    }
  }
  for (const auto& tool : *extras)
    tools.push_back(tool);

  if (quirks.supports_tools && request.tool_choice) {
    const auto& choice = *request.tool_choice;
    using Mode = completion::ToolChoice::Mode;
    switch (choice.mode) {
      case Mode::one_of:
        // The wire form can name one function, so an empty list or two names is an error, not a
        // silent widening of the choice.
        if (choice.names.size() != 1) {
          return std::unexpected(CompletionError::request_error(
              "Provider only supports forcing exactly one specific tool"));
        }
        tool_choice = Value{{"type", "function"}, {"function", Value{{"name", choice.names[0]}}}};
        break;
      case Mode::automatic:
        tool_choice = "auto";
        break;
      case Mode::none:
        tool_choice = "none";
        break;
      case Mode::required:
        tool_choice = "required";
        break;
    }
    // A tool_choice is sent only beside tools. The check comes after the switch, so a bad one_of
    // list is still reported, and it counts tools from the additional parameters.
    if (tools.empty()) tool_choice.reset();
  }

  std::optional<Value> response_format;
  if (request.output_schema) {
    // Looks at the lowered messages, since a result from any earlier turn counts. Where a format
    // and tools can't go together, the first turn is sent with tools alone, and once a "tool"
    // message exists the format is sent too.
    const bool has_tool_result = std::ranges::any_of(
        *messages, [](const Value& m) { return is_text_string(m, "role", "tool"); });
    if (!quirks.supports_response_format) {
      log(events::Level::warn,
          "Structured outputs are not supported by this provider; ignoring output_schema");
    } else if (!quirks.response_format_with_tools && !tools.empty() && !has_tool_result) {
      // The format comes back once the conversation holds a tool result.
    } else {
      auto [name, schema] = output_schema_format(*request.output_schema);
      response_format = Value{
          {"type", "json_schema"},
          {"json_schema",
           Value{{"name", std::move(name)}, {"strict", true}, {"schema", std::move(schema)}}}};
    }
  }

  Value body = Value::object();
  // Room for every member: a body that grows copies its members, the messages among them.
  body.get_ref<Value::object_t&>().reserve(8);
  // At most seven members are written from here on, which fits the eight reserved.
  body["model"] = std::move(model);
  body["messages"] = std::move(*messages);
  if (!tools.empty()) body["tools"] = std::move(tools);
  if (tool_choice) body["tool_choice"] = std::move(*tool_choice);
  if (request.temperature) {
    // JSON has no form for NaN or infinity, so such a temperature is written as null.
    body["temperature"] =
        std::isfinite(*request.temperature) ? Value(*request.temperature) : Value();
  }
  if (request.max_tokens) body["max_tokens"] = *request.max_tokens;
  if (response_format) body["response_format"] = std::move(*response_format);
  return body;
}

// Assembles the whole request, and returns the first error met in place of a partial result.
// `request` is only read, but its message texts are used until the body has been serialized.
std::expected<PreparedChatRequest, CompletionError> prepare_chat_request(
    const Chat& chat, const CompletionRequest& request, bool stream) {
  const auto& quirks = chat.provider.dialect.quirks;
  PreparedChatRequest prepared;
  prepared.url = chat_request_url(chat);
  prepared.streamed = stream;
  prepared.completion_path = std::string(quirks.completion_path);
  if (chat.provider.dialect.request_id_header) {
    prepared.request_id_header = std::string(*chat.provider.dialect.request_id_header);
  }
  auto put = prepared.headers.append("Content-Type", "application/json");
  (void)put;
  // The result is checked only after the body is built, so an error in the options, parameters,
  // messages or edits is reported ahead of a header error.
  auto headers = chat_request_headers(chat, request, prepared.headers);

  // Edits run in the order they are queued, which leaves the upstream fixups last, working on what
  // the earlier edits wrote.
  std::vector<BodyEdit> edits;
  if (quirks.output_cap == catalog::openai::OutputCap::openai_reasoning_families) {
    edits.push_back({BodyEdit::UseMaxCompletionTokens{}});
  }
  if (stream && quirks.stream_include_usage) edits.push_back({BodyEdit::IncludeUsage{}});
  if (stream) edits.push_back({BodyEdit::StreamFlag{true}});
  const auto rewrite = quirks.rewrite;
  edits.push_back({BodyEdit::ChatUpstreamFixups{
      [rewrite](Value& body) { return rewrite_chat_body(rewrite, body); }}});

  auto answered = completion::answer_request_options(chat, request);
  if (!answered) return std::unexpected(std::move(answered.error()));
  auto& [mapped, merged_section] = *answered;

  auto params = read_additional_params(request);
  if (!params) return std::unexpected(params.error());
  std::optional<Value> extra_tools;
  // Tools are taken out of the parameters so that build_chat_body can put them in one array with
  // the request's own and learn the custom names. For Mira they stay in, and fall under the policy
  // that ignores the rest.
  if (rewrite != Rewrite::mira) extra_tools = take_member(*params, "tools");
  const AdditionalPolicy policy =
      rewrite == Rewrite::mira
          ? AdditionalPolicy::ignore(
                "Additional parameters are not supported by Mira and will be ignored")
          : AdditionalPolicy::top_level();
  Value placed = place_additional_params(std::move(*params), policy);

  ChatTexts texts;
  auto built = build_chat_body(chat, request, extra_tools, &texts);
  if (!built) return std::unexpected(built.error());
  Body body{std::move(*built), {}};
  // Room for each member the merges and the edits may add: an object that grows copies its
  // members, and the messages hold the whole conversation.
  std::size_t added = placed.size() + merged_section.object.size() + 16;
  for (const auto& fragment : mapped.objects)
    added += fragment.size();
  // The room is made with the messages aside: a vector of members that moves copies them.
  Value messages;
  // Swapping leaves a null in place and copies no message. The member is looked up again
  // afterwards because reserve can move the members and invalidate the first iterator.
  if (auto held = body.object.find("messages"); held != body.object.end()) messages.swap(*held);
  body.object.get_ref<Value::object_t&>().reserve(body.object.size() + added);
  if (auto held = body.object.find("messages"); held != body.object.end()) messages.swap(*held);
  // Mapped options go in first, then the merged section, then the caller's additional parameters.
  for (const auto& fragment : mapped.objects) {
    if (fragment.is_object()) deep_merge(body.object, fragment);
  }
  deep_merge(body.object, merged_section.object);
  deep_merge(body.object, placed);

  const BodyEditFacts facts{
      [&chat](std::string_view model) { return chat_output_cap_applies(chat, model); }};
  // Runs after the merges, so members set through options or additional parameters are edited like
  // the rest. The first error ends the request.
  for (const auto& edit : edits) {
    if (auto error = apply_body_edit(edit, facts, body, {})) return std::unexpected(*error);
  }
  if (auto merged = merge_reasoning_effort(chat, chat.facts, request, body.object); !merged) {
    return std::unexpected(std::move(merged.error()));
  }

  if (!headers) return std::unexpected(headers.error());
  // The message texts the body still holds as the conversation does are written from the
  // conversation, each copy in the body let go first: a long reply is held by the conversation
  // and the written body, and by nothing else while the body is written.
  std::erase_if(texts, [&](const auto& listed) {
    // The predicate also does the work: on success it empties the body's copy, and the entry is
    // kept for the serializer to fill in. Where the text no longer matches, the entry is dropped
    // and the body's own content is written.
    return !take_chat_text(body, listed.first, *listed.second);
  });
  prepared.body = serialize_with_member_texts(body.object, "messages", "content", texts);
  // The check comes first because building the log line copies the entire body.
  if (trace::enabled(trace::Level::trace)) {
    log(events::Level::trace, "OpenAI Chat Completions request: " + prepared.body);
  }
  return prepared;
}

}  // namespace gantry_core::providers::openai
