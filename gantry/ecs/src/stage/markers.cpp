// Small helpers of the shared stage components.
#include "gantry/ecs/stage/markers.h"

#include <fmt/format.h>

namespace gantry_ecs::stage {

namespace serve = gantry_core::serve;

// Tool error kinds and failure kinds share one number range: 3 becomes a tool failure whose
// `tool_kind` is 3, while 9 and above are cast straight to `FailureKind`. The casts check nothing,
// so the number must be one of the listed kinds.
serve::ServeFailure failure_of_kind(std::uint8_t kind, std::string message) {
  constexpr std::uint8_t tool_kinds = 9;
  if (kind < tool_kinds) {
    serve::ServeFailure failure =
        serve::serve_failure(serve::FailureKind::tool, std::move(message));
    failure.tool_kind = static_cast<serve::ToolErrorKind>(kind);
    return failure;
  }
  return serve::serve_failure(static_cast<serve::FailureKind>(kind), std::move(message));
}

// The inverse of `failure_of_kind`: a tool failure gives its tool kind's number, the others their
// own.
std::uint8_t failure_kind_number(const serve::ServeFailure& failure) {
  if (failure.kind == serve::FailureKind::tool) return static_cast<std::uint8_t>(failure.tool_kind);
  return static_cast<std::uint8_t>(failure.kind);
}

// The pointer is borrowed from the reply the outcome holds, so it must not outlive it. Failures,
// other answers and an empty reply give null.
const gantry_core::completion::CompletionReply* Outcome::reply() const {
  const auto* answer = outcome.as_answer();
  if (!answer) return nullptr;
  const auto* completion = std::get_if<serve::ServedAnswer::Completion>(&answer->value);
  return completion ? completion->reply.get() : nullptr;
}

const json::Value* Outcome::data() const {
  const auto* answer = outcome.as_answer();
  if (!answer) return nullptr;
  const auto* custom = std::get_if<serve::ServedAnswer::Custom>(&answer->value);
  return custom ? &custom->value : nullptr;
}

// A tool call named `search` becomes `tool:search`; a custom request without a kind gives an empty
// label.
std::string request_label(const serve::ServedRequest& request) {
  if (const auto* call = std::get_if<serve::ServedRequest::ToolCall>(&request.value)) {
    return fmt::format("tool:{}", call->name);
  }
  if (const auto* custom = std::get_if<serve::ServedRequest::Custom>(&request.value)) {
    return custom->kind ? *custom->kind : std::string();
  }
  return std::string(serve::kind_name(request.kind()));
}

std::vector<std::string> hold_names(const ecs::World& world, ecs::Entity held) {
  std::vector<std::string> names;
  const Holds* holds = world.get<Holds>(held);
  if (!holds) return names;
  for (const ecs::Entity hold : holds->entities) {
    const ecs::Name* name = world.contains(hold) ? world.get<ecs::Name>(hold) : nullptr;
    names.emplace_back(name ? name->value : std::string(unnamed_hold_text));
  }
  return names;
}

}  // namespace gantry_ecs::stage
