// Registrations of the reasoning and tool-definition types. Their JSON forms are the encodings of
// reasoning.cpp and request.cpp; the registry only boxes what those readers return.
#include "gantry/core/completion/reflect.h"

namespace {

using gantry_core::completion::Effort;
using gantry_core::completion::Reasoning;
using gantry_core::completion::registry_error;
using gantry_core::completion::ToolDefinition;

// A reader's result as the registry's deserializer returns it.
template <class T>
std::expected<T, ecs::Error> boxed(json::Result<T> read) {
  if (!read) return std::unexpected(registry_error(read.error()));
  return std::move(*read);
}

}  // namespace

void ecs::Reflect<Effort>::describe(TypeBuilder<Effort>& type) {
  type.doc("how hard the model is asked to reason");
  for (std::size_t i = 0; i < std::size(gantry_core::completion::effort_names); ++i) {
    type.variant(std::string(gantry_core::completion::effort_names[i]), static_cast<Effort>(i));
  }
  type.serialize(
      [](const Effort& effort) { return json::Value(std::string(name(effort))); },
      [](const json::Value& value) { return boxed(gantry_core::completion::read_effort(value)); });
}

void ecs::Reflect<Reasoning>::describe(TypeBuilder<Reasoning>& type) {
  // Opaque: the variants carry data in a class, and the form is the reader's, not a derived one.
  type.doc("what a request asks of the model's reasoning: off, an effort level or a token budget")
      .opaque()
      .serialize([](const Reasoning& reasoning) { return reasoning_to_json(reasoning); },
                 [](const json::Value& value) {
                   return boxed(gantry_core::completion::read_reasoning(value));
                 });
}

void ecs::Reflect<ToolDefinition>::describe(TypeBuilder<ToolDefinition>& type) {
  type.doc("what a model is told about a tool: name, description, parameter schema, annotations")
      .opaque()
      .serialize([](const ToolDefinition& tool) { return tool_definition_to_json(tool); },
                 [](const json::Value& value) {
                   return boxed(gantry_core::completion::read_tool_definition(value));
                 });
}
