/*
 * Registers tools with handlers that give a preset footprint answer, and spawns the requests that
 * name them. A handler is shared between its tool and the `handlers` map, so a test can run the
 * systems and then read how often it was asked and with which arguments.
 */
#include "tool_calls_fixture.h"

namespace gantry_ecs::tools::call_tests {

Measured::Measured(std::optional<Touches> answer) : answer_(std::move(answer)) {}

serve::HandlerDefinition Measured::describe() const {
  return {};
}

serve::BoxFuture<serve::ServedOutcome> Measured::call(serve::ServedRequest,
                                                      serve::CallContext) const {
  return serve::ready_future(serve::ServedOutcome{serve::ServedAnswer{}});
}

std::optional<Touches> Measured::footprint(const serve::ServedRequest& request) const {
  // Counts any kind of request, while `arguments` changes only for a tool call and keeps the
  // latest one.
  ++asked;
  if (const auto* call = std::get_if<serve::ServedRequest::ToolCall>(&request.value)) {
    arguments = call->arguments;
  }
  return answer_;
}

std::vector<serve::ExtraEntry> Measured::extras(const serve::ServedRequest&) const {
  return {};
}

ecs::Entity ToolCalls::tool(std::string name, std::optional<Touches> answer, Touches footprint,
                            bool declared, json::Value parameters) {
  auto handler = std::make_shared<Measured>(std::move(answer));
  handlers[name] = handler;
  // The result is dereferenced unchecked, so the registration must succeed. With `declared` set,
  // the same footprint is passed both as the declared one and as the tool's own.
  return *register_tool(world(), ToolDefinition{name, "", std::move(parameters), {}},
                        ToolHandler::of(handler, "tool:" + name),
                        declared ? std::optional<Touches>(footprint) : std::nullopt, footprint);
}

ecs::EntityWorldMut ToolCalls::call(std::string name, json::Value arguments) {
  ToolRequest request{std::get<msg::ToolCall>(TurnWorld::tool_call("id-" + name, name, arguments))};
  return world().spawn(std::move(request));
}

const Touches& ToolCalls::footprint(ecs::Entity entity) {
  return world().get<Footprint>(entity)->touches;
}

}  // namespace gantry_ecs::tools::call_tests
