// Fuzz entry for the message readers: any bytes give a message or an error, never a crash or an
// exception; what reads writes back, and the written form is a fixed point of read and write.
// A message built from the bytes the way a provider layer builds one (a call whose arguments
// are the bytes, wrapped to any depth; a text that need not be UTF-8) writes a text that reads
// back in every mode.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "gantry/core/completion/canonical.h"
#include "gantry/core/completion/message_json.h"
#include "gantry/core/completion/tool_error.h"
#include "gantry/core/conversation/call_marks.h"
#include "gantry/core/serve/tool_errors.h"
#include "gantry/core/serve/turn_record.h"

namespace {

namespace message = gantry_core::completion::message;

void require(bool condition) {
  if (!condition) std::abort();
}

void exercise(const message::Message& m) {
  if (const auto* reply = std::get_if<message::AssistantMessage>(&m.value)) {
    for (const auto& part : reply->content) {
      (void)message::content_fingerprint(part);
      (void)message::fresh_native(part);
      (void)message::empty_on_wire(part);
    }
  }
  if (const auto* user = std::get_if<message::Message::User>(&m.value)) {
    for (const auto& part : user->content) {
      if (const auto* result = std::get_if<message::ToolResult>(&part)) {
        (void)message::tool_result_text(result->content);
      }
    }
  }
}

void round_trip(std::string_view text, message::ReadMode mode) {
  auto first = message::read_message_text(text, mode);
  if (!first) {
    (void)first.error().text();
    return;
  }
  exercise(*first);
  // A first read may normalise (dropped citations, a confidence beyond 32 bits); from the
  // written form on, reading and writing change nothing.
  std::string written = message::message_json(*first);
  auto second = message::read_message_text(written, mode);
  require(second.has_value());
  std::string again = message::message_json(*second);
  require(again == written);
  auto third = message::read_message_text(again, mode);
  require(third.has_value() && *third == *second);
  require(json::write(message::message_value(*second)) == written);
}

void check_built(std::string_view text) {
  // Arguments as a provider hands them over: the text itself, or the value it holds wrapped in
  // up to 127 objects, past the depth a message may store.
  json::Value arguments = std::string(text);
  if (auto value = json::parse(text)) {
    arguments = std::move(*value);
    for (std::size_t i = text.empty() ? 0 : static_cast<unsigned char>(text[0]) % 128; i > 0; --i) {
      json::Value outer = json::Value::object();
      outer["a"] = std::move(arguments);
      arguments = std::move(outer);
    }
  }
  message::AssistantMessage reply;
  reply.content.push_back(message::Text{std::string(text), std::nullopt, std::nullopt});
  reply.content.push_back(
      message::ToolCall{message::CallId::provider(std::string(text) + "c"),
                        message::tool_function_from_repr("f", std::move(arguments)), std::nullopt});
  const std::string written = message::message_json(message::Message::assistant(reply));
  for (auto mode :
       {message::ReadMode::general(), message::ReadMode::values(), message::ReadMode::logged()}) {
    auto back = message::read_message_text(written, mode);
    require(back.has_value() && message::message_json(*back) == written);
  }
}

// The stored records kept as aside values: what reads writes back to a fixed point.
void aside_values(const json::Value& value) {
  if (auto mark = gantry_core::conversation::read_call_mark(value)) {
    json::Value written = gantry_core::conversation::call_mark_value(*mark);
    auto again = gantry_core::conversation::read_call_mark(written);
    require(again.has_value() && *again == *mark);
  }
  if (auto record = gantry_core::serve::read_turn_record_value(value)) {
    json::Value written = gantry_core::serve::write_turn_record(*record);
    auto again = gantry_core::serve::read_turn_record_value(written);
    require(again.has_value() && *again == *record);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  for (auto mode :
       {message::ReadMode::general(), message::ReadMode::values(), message::ReadMode::logged()}) {
    round_trip(text, mode);
  }
  (void)message::parse_arguments_text(text);
  check_built(text);
  (void)message::read_response_id_only(text);
  (void)gantry_core::serve::parse_search_arguments(text);
  (void)gantry_core::serve::parse_fetch_arguments(text);
  if (auto value = json::parse(text)) aside_values(*value);
  if (auto value = json::parse(text, {json::Duplicates::keep_all})) {
    (void)message::read_tool_disposition(*value);
    (void)message::read_author(*value);
    (void)message::read_user_content_for_ask(*value);
    (void)message::value_fingerprint(*value);
    if (auto function = message::read_tool_function(*value)) {
      (void)message::tool_call_canonical(
          message::ToolCall{message::CallId::provider("c"), *function, std::nullopt});
    }
  }
  return 0;
}
