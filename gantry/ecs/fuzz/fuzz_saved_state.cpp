// Fuzz entry for the saved forms read back through the reflection registry: a conversation's
// state, a reasoning setting and a tool definition. Any bytes give a value or an error, never a
// crash or an exception; what reads writes back, and the written form is a fixed point. A
// conversation built from the bytes (a call whose arguments are the bytes wrapped to any depth,
// texts that need not be UTF-8) is saved as a state that reads back.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "ecs/ecs.h"
#include "gantry/core/completion/message_json.h"
#include "gantry/core/completion/reflect.h"
#include "gantry/ecs/agent/conversation.h"
#include "gantry/ecs/model/reasoning_setting.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

const ecs::TypeRegistry& registry() {
  static const ecs::TypeRegistry types = [] {
    ecs::TypeRegistry out;
    out.register_type<gantry_ecs::agent::Conversation>();
    out.register_type<gantry_ecs::model::ReasoningSetting>();
    out.register_type<gantry_core::completion::Reasoning>();
    out.register_type<gantry_core::completion::ToolDefinition>();
    return out;
  }();
  return types;
}

std::string written_text(const ecs::TypeRegistration& registration, const void* value) {
  auto written = ecs::to_json(registration, value);
  require(written.has_value());
  return json::write(*written);
}

template <class T>
void round_trip(const json::Value& value) {
  const ecs::TypeRegistration& registration = *registry().get<T>();
  auto first = ecs::from_json(registration, value);
  if (!first) {
    (void)first.error().message;
    return;
  }
  require(first->get<T>() != nullptr);
  // A first read may normalise (a repeated key inside a value, dropped citations); from the
  // written form on, reading and writing change nothing.
  const std::string text = written_text(registration, first->get<T>());
  auto reparsed = json::parse(text, {json::Duplicates::keep_all});
  require(reparsed.has_value());
  auto second = ecs::from_json(registration, *reparsed);
  require(second.has_value());
  require(written_text(registration, second->get<T>()) == text);
}

void check_built(std::string_view text) {
  namespace message = gantry_core::completion::message;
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
      message::ToolCall{message::CallId::provider("c"),
                        message::tool_function_from_repr("f", std::move(arguments)), std::nullopt});
  gantry_ecs::agent::Conversation conversation;
  conversation.messages.push_back(
      std::make_shared<const message::Message>(message::Message::assistant(std::move(reply))));
  conversation.meta.push_back(gantry_core::conversation::Meta{0, std::nullopt, 0});
  conversation.next_id = 1;
  const ecs::TypeRegistration& registration = *registry().get<gantry_ecs::agent::Conversation>();
  const std::string saved = written_text(registration, &conversation);
  auto parsed = json::parse(saved, {json::Duplicates::keep_all});
  require(parsed.has_value());
  auto back = ecs::from_json(registration, *parsed);
  require(back.has_value());
  require(written_text(registration, back->get<gantry_ecs::agent::Conversation>()) == saved);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  check_built(text);
  auto value = json::parse(text, {json::Duplicates::keep_all});
  if (!value) return 0;
  round_trip<gantry_ecs::agent::Conversation>(*value);
  round_trip<gantry_ecs::model::ReasoningSetting>(*value);
  round_trip<gantry_core::completion::Reasoning>(*value);
  round_trip<gantry_core::completion::ToolDefinition>(*value);
  return 0;
}
