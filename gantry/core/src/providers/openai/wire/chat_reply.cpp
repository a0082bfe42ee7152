#include "gantry/core/providers/openai/wire/chat_reply.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

#include "gantry/core/driver/assembly.h"
#include "gantry/core/providers/json_support.h"

namespace gantry_core::providers::openai {
namespace {

constexpr std::string_view chunk_object = "chat.completion.chunk";
constexpr std::string_view whole_object = "chat.completion";

bool is_json_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool some_choice_has_message(const json::Value* choices) {
  if (choices == nullptr || !choices->is_array()) return false;
  return std::ranges::any_of(*choices, [](const json::Value& choice) {
    if (!choice.is_object()) return false;
    auto message = choice.find("message");
    return message != choice.end() && message->is_object();
  });
}

}  // namespace

namespace {

// A payload read: `braced` when its text starts with '{' (after white space); `text_of` gives
// its text, for an error event that keeps it.
template <class TextOf>
ChatPayload classify_read(json::Value value, bool braced, TextOf text_of,
                          bool accepts_bare_string_reply) {
  bool chunk_branch = false;
  const std::string* object_text = nullptr;
  const json::Value* choices = nullptr;
  bool has_error = false;
  if (value.is_object()) {
    // One walk over the members (the first of a repeated name counts, as for a lookup).
    const json::Value* object = nullptr;
    for (const auto& [key, member] : value.get_ref<const json::Value::object_t&>()) {
      const std::string_view name = key;
      if (name == "object") {
        if (object == nullptr) object = &member;
      } else if (name == "choices") {
        if (choices == nullptr) choices = &member;
      } else if (name == "error") {
        has_error = true;
      }
    }
    if (object != nullptr && object->is_string()) {
      object_text = object->get_ptr<const std::string*>();
    }
  }
  const std::string_view object_name =
      braced && object_text != nullptr ? std::string_view(*object_text) : std::string_view();
  if (braced) chunk_branch = object_name == chunk_object || choices != nullptr;

  // Without an `error` member there is no error event to read.
  if (has_error) {
    if (auto error = driver::read_chat_error_event(value, text_of(value))) {
      return {ChatPayload::ErrorEvent{std::move(*error)}};
    }
  }
  if (chunk_branch) {
    if (object_name == whole_object || some_choice_has_message(choices)) {
      return {ChatPayload::WholeReply{std::move(value)}};
    }
    return {ChatPayload::Chunk{std::move(value)}};
  }
  if (value.is_string() && accepts_bare_string_reply) {
    return {ChatPayload::BareText{value.get<std::string>()}};
  }
  std::string other_object(object_name);
  return {ChatPayload::Other{std::move(other_object), std::move(value)}};
}

// Upstreams repeat a member now and then; the later value counts, as for any JSON reader.
constexpr json::ReadOptions chat_read_options{
    .duplicates = json::Duplicates::keep_last,
    .lone_surrogates_as_replacement = reply_read_options.lone_surrogates_as_replacement};

bool starts_braced(std::string_view payload) {
  const auto first = std::ranges::find_if_not(payload, is_json_space);
  return first != payload.end() && *first == '{';
}

}  // namespace

ChatPayload classify_chat_payload(std::string_view payload, bool accepts_bare_string_reply) {
  if (payload == "[DONE]") return {ChatPayload::End{}};
  auto parsed = json::parse(payload, chat_read_options);
  if (!parsed) return {ChatPayload::ParseFailure{std::move(parsed.error())}};
  return classify_read(
      std::move(*parsed), starts_braced(payload),
      [payload](const json::Value&) { return std::string_view(payload); },
      accepts_bare_string_reply);
}

ChatPayload classify_owned_chat_payload(std::string&& payload, bool accepts_bare_string_reply) {
  if (payload.size() < json::given_string_bytes) {
    return classify_chat_payload(std::string_view(payload), accepts_bare_string_reply);
  }
  const bool braced = starts_braced(payload);
  // A long chunk (a reply's text in one delta) gives its buffer to that text; an error event,
  // which keeps its text, gets it written again from the value.
  auto parsed = json::parse_owned(std::move(payload), chat_read_options);
  if (!parsed) return {ChatPayload::ParseFailure{std::move(parsed.error())}};
  std::string written;
  return classify_read(
      std::move(*parsed), braced,
      [&written](const json::Value& value) {
        written = value.dump(-1, ' ', false, json::Value::error_handler_t::replace);
        return std::string_view(written);
      },
      accepts_bare_string_reply);
}

json::Value assemble_chat_reply_json(ChatReplyAcc acc) {
  if (acc.no_record || !acc.top.is_object() || acc.top.empty()) return nullptr;
  auto choices_at = acc.top.find("choices");
  if (choices_at == acc.top.end()) return std::move(acc.top);

  std::ranges::stable_sort(acc.choices, {}, &ChatChoiceAcc::index);
  json::Value choices = json::Value::array();
  for (ChatChoiceAcc& entry : acc.choices) {
    if (!entry.whole_message && entry.choice.is_object()) {
      auto message_at = entry.choice.find("message");
      if (message_at != entry.choice.end() && message_at->is_object()) {
        json::Value& message = *message_at;
        bool has_calls = false;
        if (auto calls = message.find("tool_calls"); calls != message.end() && calls->is_array()) {
          for (json::Value& call : *calls) {
            if (call.is_object()) call.erase("index");
          }
          has_calls = !calls->empty();
        }
        bool has_refusal = false;
        if (auto refusal = message.find("refusal"); refusal != message.end()) {
          has_refusal = refusal->is_string() && !refusal->get_ref<const std::string&>().empty();
        }
        if (auto content = message.find("content");
            (has_calls || has_refusal) && content != message.end() && content->is_string() &&
            content->get_ref<const std::string&>().empty()) {
          *content = nullptr;
        }
      }
    }
    choices.push_back(std::move(entry.choice));
  }
  *choices_at = std::move(choices);
  return std::move(acc.top);
}

}  // namespace gantry_core::providers::openai
