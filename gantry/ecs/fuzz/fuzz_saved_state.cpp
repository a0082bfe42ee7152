// Fuzz entry for the saved forms read back through the reflection registry: a conversation's
// state, a reasoning setting and a tool definition. Any bytes give a value or an error, never a
// crash or an exception; what reads writes back, and the written form is a fixed point.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "ecs/ecs.h"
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto value = json::parse(text, {json::Duplicates::keep_all});
  if (!value) return 0;
  round_trip<gantry_ecs::agent::Conversation>(*value);
  round_trip<gantry_ecs::model::ReasoningSetting>(*value);
  round_trip<gantry_core::completion::Reasoning>(*value);
  round_trip<gantry_core::completion::ToolDefinition>(*value);
  return 0;
}
