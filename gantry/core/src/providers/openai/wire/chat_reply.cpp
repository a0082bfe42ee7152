#include "gantry/core/providers/openai/wire/chat_reply.h"

#include <algorithm>
#include <utility>

#include "gantry/core/driver/assembly.h"

namespace gantry_core::providers::openai {
namespace {

constexpr std::string_view chunk_object = "chat.completion.chunk";
constexpr std::string_view whole_object = "chat.completion";

bool is_json_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The `object` member as text, when it is a string.
const std::string* string_object(const json::Value& value) {
  if (!value.is_object()) return nullptr;
  auto it = value.find("object");
  if (it == value.end() || !it->is_string()) return nullptr;
  return it->get_ptr<const std::string*>();
}

bool some_choice_has_message(const json::Value& value) {
  auto it = value.find("choices");
  if (it == value.end() || !it->is_array()) return false;
  return std::ranges::any_of(*it, [](const json::Value& choice) {
    if (!choice.is_object()) return false;
    auto message = choice.find("message");
    return message != choice.end() && message->is_object();
  });
}

}  // namespace

ChatPayload classify_chat_payload(std::string_view payload, bool accepts_bare_string_reply) {
  if (payload == "[DONE]") return {ChatPayload::End{}};

  // Upstreams repeat a member now and then; the later value counts, as for any JSON reader.
  auto parsed = json::parse(payload, json::ReadOptions{.duplicates = json::Duplicates::keep_last});
  if (!parsed) return {ChatPayload::ParseFailure{std::move(parsed.error())}};
  json::Value value = std::move(*parsed);

  const auto first = std::ranges::find_if_not(payload, is_json_space);
  bool chunk_branch = false;
  std::string object_text;
  if (first != payload.end() && *first == '{') {
    if (const std::string* object = string_object(value)) object_text = *object;
    chunk_branch = object_text == chunk_object || value.contains("choices");
  }

  if (auto error = driver::read_chat_error_event(value, payload)) {
    return {ChatPayload::ErrorEvent{std::move(*error)}};
  }
  if (chunk_branch) {
    if (object_text == whole_object || some_choice_has_message(value)) {
      return {ChatPayload::WholeReply{std::move(value)}};
    }
    return {ChatPayload::Chunk{std::move(value)}};
  }
  if (value.is_string() && accepts_bare_string_reply) {
    return {ChatPayload::BareText{value.get<std::string>()}};
  }
  return {ChatPayload::Other{std::move(object_text), std::move(value)}};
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
