// The whole-reply record of a streamed Chat Completions call, built chunk by chunk.
#include <array>
#include <optional>
#include <string>
#include <utility>

#include "gantry/core/providers/json_support.h"
#include "gantry/core/providers/openai/wire/chat_reply.h"

namespace gantry_core::providers::openai {
namespace {

std::optional<std::int64_t> non_negative_index(const json::Value& value) {
  const json::Value* index = member(value, "index");
  if (index == nullptr) return std::nullopt;
  if (index->is_number_unsigned()) {
    return static_cast<std::int64_t>(index->get<std::uint64_t>());
  }
  if (index->is_number_integer() && index->get<std::int64_t>() >= 0) {
    return index->get<std::int64_t>();
  }
  return std::nullopt;
}

// A call id: a string neither empty nor "null", or a number as its JSON text.
std::optional<std::string> call_id_of(const json::Value* id) {
  if (id == nullptr) return std::nullopt;
  if (id->is_string()) {
    const auto& text = id->get_ref<const std::string&>();
    if (text.empty() || text == "null") return std::nullopt;
    return text;
  }
  if (id->is_number()) return id->dump();
  return std::nullopt;
}

// Adds an empty object under `name` when missing; the member, or null when it is no object.
json::Value* object_member(json::Value& owner, std::string_view name) {
  auto it = owner.find(name);
  if (it == owner.end()) {
    owner[std::string(name)] = json::Value::object();
    it = owner.find(name);
  }
  return it->is_object() ? &*it : nullptr;
}

void append_elements(json::Value& owner, std::string_view name, const json::Value& array) {
  auto it = owner.find(name);
  if (it != owner.end() && it->is_array()) {
    for (const json::Value& element : array)
      it->push_back(element);
  } else {
    owner[std::string(name)] = array;
  }
}

const json::Value* function_arguments(const json::Value& call) {
  const json::Value* function = member(call, "function");
  return function == nullptr ? nullptr : member(*function, "arguments");
}

bool named(const json::Value& fragment) {
  for (const char* holder : {"function", "custom"}) {
    const json::Value* owner = member(fragment, holder);
    const std::string* name = owner == nullptr ? nullptr : string_member(*owner, "name");
    if (name != nullptr && !name->empty()) return true;
  }
  return false;
}

bool complete_arguments_of(const json::Value& call) {
  const json::Value* arguments = function_arguments(call);
  return arguments != nullptr && arguments->is_string() &&
         arguments_complete(arguments->get_ref<const std::string&>());
}

void merge_fragment_into_call(json::Value& call, const json::Value& fragment) {
  if (!call.is_object()) return;
  for (const auto& [key, value] : fragment.items()) {
    if (key == "index") continue;
    if ((key == "function" || key == "custom") && value.is_object()) {
      json::Value* target = object_member(call, key);
      if (target == nullptr) continue;
      for (const auto& [inner, inner_value] : value.items()) {
        if ((inner == "arguments" || inner == "input") && inner_value.is_string()) {
          append_json_text(*target, inner, inner_value.get_ref<const std::string&>());
        } else {
          set_json_member(*target, inner, inner_value);
        }
      }
      continue;
    }
    set_json_member(call, key, value);
  }
}

void merge_tool_calls(json::Value& message, const json::Value& fragments) {
  for (const json::Value& fragment : fragments) {
    if (!fragment.is_object()) continue;
    auto calls_at = message.find("tool_calls");
    if (calls_at == message.end() || !calls_at->is_array()) {
      message["tool_calls"] = json::Value::array();
      calls_at = message.find("tool_calls");
    }
    json::Value& calls = *calls_at;

    const std::optional<std::int64_t> index = non_negative_index(fragment);
    const std::optional<std::string> id = call_id_of(member(fragment, "id"));
    const bool is_named = named(fragment);
    const json::Value* function = member(fragment, "function");
    const json::Value* arguments = function == nullptr ? nullptr : member(*function, "arguments");
    const bool with_arguments =
        arguments != nullptr &&
        !(arguments->is_string() && arguments->get_ref<const std::string&>().empty());

    std::optional<std::size_t> target;
    if (index) {
      for (std::size_t at = calls.size(); at-- > 0;) {
        const json::Value* stored = member(calls[at], "index");
        if (stored != nullptr && stored->is_number_integer() && *stored == json::Value(*index)) {
          target = at;
          break;
        }
      }
      if (target && id) {
        const std::optional<std::string> stored_id = call_id_of(member(calls[*target], "id"));
        if (stored_id && *stored_id != *id && (is_named || complete_arguments_of(calls[*target]))) {
          target.reset();
        }
      }
    } else if (id) {
      for (std::size_t at = calls.size(); at-- > 0;) {
        if (call_id_of(member(calls[at], "id")) == id) {
          target = at;
          break;
        }
      }
    } else if (!calls.empty()) {
      const json::Value& last = calls.back();
      const std::string* type = string_member(last, "type");
      const json::Value* last_arguments = function_arguments(last);
      const bool foreign = type != nullptr && *type != "function" && *type != "custom";
      if (foreign || last_arguments == nullptr || !last_arguments->is_string() ||
          !(arguments_complete(last_arguments->get_ref<const std::string&>()) &&
            (is_named || with_arguments))) {
        target = calls.size() - 1;
      }
    }

    if (!target) {
      json::Value fresh = json::Value::object();
      if (index) fresh["index"] = *index;
      calls.push_back(std::move(fresh));
      target = calls.size() - 1;
    }
    merge_fragment_into_call(calls[*target], fragment);
  }
}

// The content a delta adds, unless the message's content is (or becomes) long: that is left out.
void merge_content(json::Value& message, const std::string& text, bool& left_out) {
  if (left_out) return;
  auto it = message.find("content");
  const std::size_t held =
      it != message.end() && it->is_string() ? it->get_ref<const std::string&>().size() : 0;
  if (held + text.size() < long_content_bytes) {
    append_json_text(message, "content", text);
    return;
  }
  left_out = true;
  message["content"] = nullptr;
}

void merge_delta(json::Value& message, const json::Value& delta, bool& content_left_out) {
  for (const auto& [member_key, value] : delta.get_ref<const json::Value::object_t&>()) {
    const std::string_view key = member_key;
    if (value.is_string() && key == "content") {
      merge_content(message, value.get_ref<const std::string&>(), content_left_out);
    } else if (value.is_string()) {
      if (key == "reasoning_content" || key == "reasoning" || key == "content" ||
          key == "refusal") {
        append_json_text(message, key, value.get_ref<const std::string&>());
      } else {
        set_json_member(message, key, value);
      }
    } else if (value.is_array() && key == "tool_calls") {
      merge_tool_calls(message, value);
    } else if (value.is_array() && (key == "images" || key == "annotations")) {
      append_elements(message, key, value);
    } else if (value.is_array() && key == "reasoning_details") {
      merge_reasoning_details(message, value);
    } else if (value.is_object() && key == "audio") {
      json::Value* audio = object_member(message, "audio");
      if (audio == nullptr) continue;
      for (const auto& [inner, inner_value] : value.items()) {
        if ((inner == "transcript" || inner == "data") && inner_value.is_string()) {
          append_json_text(*audio, inner, inner_value.get_ref<const std::string&>());
        } else {
          set_json_member(*audio, inner, inner_value);
        }
      }
    } else {
      set_json_member(message, key, value);
    }
  }
}

void merge_choice(ChatReplyAcc& acc, const json::Value& element) {
  const std::int64_t index = non_negative_index(element).value_or(0);
  ChatChoiceAcc* entry = nullptr;
  for (ChatChoiceAcc& existing : acc.choices) {
    if (existing.index == index) {
      entry = &existing;
      break;
    }
  }
  if (entry == nullptr) entry = &acc.choices.emplace_back(ChatChoiceAcc{{}, index, false});
  if (!entry->choice.is_object()) entry->choice = json::Value::object();
  entry->whole_message = element.is_object() && element.contains(std::string_view("message"));
  if (!element.is_object()) return;

  json::Value& choice = entry->choice;
  for (const auto& [member_key, value] : element.get_ref<const json::Value::object_t&>()) {
    const std::string_view key = member_key;
    if (key == "logprobs") {
      auto stored = choice.find("logprobs");
      if (!entry->whole_message && stored != choice.end() && stored->is_object() &&
          value.is_object()) {
        for (const auto& [inner, inner_value] : value.items()) {
          auto old = stored->find(inner);
          if (old != stored->end() && old->is_array() && inner_value.is_array()) {
            for (const json::Value& item : inner_value)
              old->push_back(item);
          } else {
            set_json_member(*stored, inner, inner_value);
          }
        }
      } else {
        set_json_member(choice, key, value);
      }
    } else if (key == "message") {
      choice["message"] = value;
    } else if (key == "delta") {
      if (entry->whole_message) {
        set_json_member(choice, key, value);
      } else if (value.is_object()) {
        if (json::Value* message = object_member(choice, "message")) {
          merge_delta(*message, value, entry->content_left_out);
        }
      }
    } else {
      set_json_member(choice, key, value);
    }
  }
}

// White space as Unicode counts it, in UTF-8, beyond the ASCII controls and space.
constexpr std::array<std::string_view, 19> wide_spaces = {
    "\u0085", "\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003",
    "\u2004", "\u2005", "\u2006", "\u2007", "\u2008", "\u2009", "\u200A",
    "\u2028", "\u2029", "\u202F", "\u205F", "\u3000"};

std::string_view trim_white_end(std::string_view text) {
  while (!text.empty()) {
    const char last = text.back();
    if (last == ' ' || (last >= '\t' && last <= '\r')) {
      text.remove_suffix(1);
      continue;
    }
    bool trimmed = false;
    for (std::string_view space : wide_spaces) {
      if (text.ends_with(space)) {
        text.remove_suffix(space.size());
        trimmed = true;
        break;
      }
    }
    if (!trimmed) break;
  }
  return text;
}

}  // namespace

void set_json_member(json::Value& object, std::string_view name, const json::Value& value) {
  auto it = object.find(name);
  if (it == object.end()) {
    object[std::string(name)] = value;
    return;
  }
  if (value.is_null() || *it == value) return;
  *it = value;
}

void append_json_text(json::Value& object, std::string_view name, std::string_view text) {
  auto it = object.find(name);
  if (it != object.end() && it->is_string()) {
    it->get_ref<std::string&>().append(text);
  } else {
    object[std::string(name)] = std::string(text);
  }
}

bool arguments_complete(std::string_view text) {
  const std::string_view body = trim_white_end(text);
  if (body.empty()) return true;
  if (body.back() != '}') return false;
  auto parsed = json::parse(text, json::ReadOptions{.duplicates = json::Duplicates::keep_last});
  return parsed && parsed->is_object();
}

void merge_reasoning_details(json::Value& message, json::Value entries) {
  if (!message.is_object()) return;
  auto it = message.find("reasoning_details");
  if (it == message.end()) {
    message["reasoning_details"] = json::Value::array();
    it = message.find("reasoning_details");
  }
  if (!it->is_array() || !entries.is_array()) return;
  json::Value& details = *it;
  for (json::Value& entry : entries) {
    const std::string* type = string_member(entry, "type");
    const bool mergeable =
        type != nullptr && (*type == "reasoning.summary" || *type == "reasoning.text");
    json::Value* last = details.empty() ? nullptr : &details.back();
    const bool joins =
        mergeable && last != nullptr && string_member(*last, "type") != nullptr &&
        *string_member(*last, "type") == *type && [&] {
          const json::Value* a = member(entry, "index");
          const json::Value* b = member(*last, "index");
          return (a == nullptr && b == nullptr) || (a != nullptr && b != nullptr && *a == *b);
        }();
    if (!joins) {
      details.push_back(std::move(entry));
      continue;
    }
    for (auto& [key, value] : entry.items()) {
      auto stored = last->find(key);
      if ((key == "summary" || key == "text") && value.is_string() && stored != last->end() &&
          stored->is_string()) {
        stored->get_ref<std::string&>().append(value.get_ref<const std::string&>());
      } else if (stored == last->end() || stored->is_null() ||
                 (stored->is_string() && stored->get_ref<const std::string&>().empty())) {
        (*last)[key] = value;
      }
    }
  }
}

void record_chat_payload(ChatReplyAcc& acc, const json::Value& payload) {
  if (!payload.is_object()) return;
  if (!acc.top.is_object()) acc.top = json::Value::object();
  for (const auto& [member_key, value] : payload.get_ref<const json::Value::object_t&>()) {
    const std::string_view key = member_key;
    if (key == "p" || key == "obfuscation") continue;
    if (key == "object") {
      if (value.is_string()) {
        // Every chunk names its object; the stored name is written once.
        auto stored = acc.top.find(key);
        if (stored == acc.top.end() || !stored->is_string() ||
            stored->get_ref<const std::string&>() != "chat.completion") {
          acc.top["object"] = "chat.completion";
        }
      } else {
        set_json_member(acc.top, key, value);
      }
    } else if (key == "choices") {
      if (!acc.top.contains(key)) acc.top["choices"] = json::Value::array();
      if (value.is_array()) {
        for (const json::Value& element : value)
          merge_choice(acc, element);
      }
    } else {
      set_json_member(acc.top, key, value);
    }
  }
}

}  // namespace gantry_core::providers::openai
