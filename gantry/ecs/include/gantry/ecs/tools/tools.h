// Tool entities: what agents may call, and the tool calls that name them.
//
// A tool is an entity carrying what the model is told about it (`ToolDef`), what its calls touch
// when they cannot say more (`Footprint`) and the handler that serves its calls (`Serves`).
// Plugins make one with `register_tool`:
//
//   tools::register_tool(world, definition, {.handler = web_search, .name = "tool:web_search"},
//                        std::nullopt, Touches::reads(Reach::anything()));
//
// A tool call is an effect entity spawned with `ToolRequest` (the call as the model made it),
// `Effect`, `CallOf` its turn and `ForAgent` its agent. A tool entity marked `ecs::Disabled` is
// invisible: neither offered, nor called, nor counted as a duplicate.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "ecs/ecs.h"
#include "gantry/core/completion/failure.h"
#include "gantry/core/completion/message.h"
#include "gantry/core/completion/request.h"
#include "gantry/core/serve/call.h"
#include "gantry/core/serve/footprint.h"

namespace gantry_ecs::tools {

using gantry_core::completion::ToolDefinition;
using gantry_core::serve::Reach;
using gantry_core::serve::Touches;

// What the model is told about a tool. A call naming an argument its parameters do not declare
// is refused before the tool runs. Shared and read-only; clones share it.
struct ToolDef {
  static constexpr std::string_view type_path = "gantry_ecs::tools::ToolDef";
  std::shared_ptr<const ToolDefinition> definition;

  const ToolDefinition& get() const { return *definition; }
  const std::string& name() const { return definition->name; }
};

// What a tool call may read and change, so that the calls of one reply that touch different
// things run side by side. On a tool entity: what its calls touch when they cannot say more. On a
// call: what it touches as Gate sees it. Default: writes anything.
struct Footprint {
  static constexpr std::string_view type_path = "gantry_ecs::tools::Footprint";
  Touches touches = Touches::writes(Reach::anything());
  bool operator==(const Footprint&) const = default;
  bool is_reads() const { return std::holds_alternative<Touches::Reads>(touches.value); }
};

// On a call: a plugin set its `Footprint` itself. On a tool: the footprint was declared at
// registration and every call takes it without asking the handler.
struct DeclaredFootprint {
  static constexpr std::string_view type_path = "gantry_ecs::tools::DeclaredFootprint";
};

// A tool served with exclusive access to the world: called with the world, the tool entity, the
// call's entity and the start time of the run of the start stage. It starts the call itself (or
// answers it); a failure it gives becomes the call's `Outcome`.
using WorldFunction = std::function<std::optional<gantry_core::serve::ServeFailure>(
    ecs::World&, ecs::Entity tool, ecs::Entity call, std::chrono::system_clock::time_point)>;

// The handler that serves a tool's calls, in two shared parts: the handler and its name. The
// handler is an asynchronous `EffectHandler` (served on a task) or a world function. Clones share
// both parts.
struct ToolHandler {
  std::variant<std::shared_ptr<const gantry_core::serve::EffectHandler>,
               std::shared_ptr<const WorldFunction>>
      handler;
  std::shared_ptr<const std::string> name;

  static ToolHandler of(std::shared_ptr<const gantry_core::serve::EffectHandler> handler,
                        std::string name) {
    return ToolHandler{std::move(handler), std::make_shared<const std::string>(std::move(name))};
  }
  static ToolHandler of_world(WorldFunction function, std::string name) {
    return ToolHandler{std::make_shared<const WorldFunction>(std::move(function)),
                       std::make_shared<const std::string>(std::move(name))};
  }
  const gantry_core::serve::EffectHandler* effect_handler() const {
    auto* shared = std::get_if<0>(&handler);
    return shared ? shared->get() : nullptr;
  }
};

// On a tool entity: the handler every call of the tool is dispatched to.
struct Serves : ToolHandler {
  static constexpr std::string_view type_path = "gantry_ecs::tools::Serves";
};

// On a tool call: the handler that serves this call, in place of its tool's (always the
// asynchronous form).
struct CallHandler : ToolHandler {
  static constexpr std::string_view type_path = "gantry_ecs::tools::CallHandler";
};

// The request of a tool call effect: the call as the model made it.
struct ToolRequest {
  static constexpr std::string_view type_path = "gantry_ecs::tools::ToolRequest";
  gantry_core::completion::message::ToolCall call;

  const std::string& name() const { return call.function.name; }
  // The call id as text (the provider's id, or the local id's text).
  std::string call_id() const;
  // The arguments as sent to the handler: the received text when they were no JSON object,
  // else the object's compact text.
  std::string arguments_text() const;
};

// On a turn: per tool name the turn's model called but may not call or that does not exist,
// how many such calls it made.
struct MissingTools {
  static constexpr std::string_view type_path = "gantry_ecs::tools::MissingTools";
  std::map<std::string, std::uint32_t> counts;
};

// Registers the tool: spawns its entity at once (`Name` "tool:" + name, `ToolDef`, `Footprint`,
// `Serves`, and `DeclaredFootprint` when `declared` is given). A name an enabled tool already
// has is refused with a warning and gives nothing.
std::optional<ecs::Entity> register_tool(ecs::World& world, ToolDefinition definition,
                                         ToolHandler handler, std::optional<Touches> declared,
                                         Touches default_footprint);

// The argument check of a tool call against its tool's parameter schema: none when the
// arguments are acceptable, else the refusal text.
std::optional<std::string> check_arguments(
    const ToolDefinition& tool, const gantry_core::completion::message::ToolFunction& call);

// Resource: the undecided calls whose arguments passed at `refuse_calls`'s last run, with the
// request's change tick and the tool definition they were checked against. A call that waits is
// not checked again there, and `start` does not check again what passed.
struct CheckedArguments {
  static constexpr std::string_view type_path = "gantry_ecs::tools::CheckedArguments";
  struct Entry {
    ecs::Entity call;
    ecs::Tick request_changed = 0;
    std::shared_ptr<const ToolDefinition> definition;
  };
  std::vector<Entry> entries;

  // Whether the call's arguments passed, as its request stands (changed at that tick) and
  // against that definition.
  bool passed(ecs::Entity call, ecs::Tick request_changed,
              const std::shared_ptr<const ToolDefinition>& definition) const;
};

// The world's hooks for the tool components (`ToolDef` requires `Footprint`, `ToolRequest`
// requires `Effect`).
void install_tool_components(ecs::World& world);

}  // namespace gantry_ecs::tools

template <>
struct ecs::Reflect<gantry_ecs::tools::ToolDef> {
  static void describe(TypeBuilder<gantry_ecs::tools::ToolDef>& type);
};

// Its form: {"Reads": {"Paths": [...]}}, {"Writes": "Anything"}, "Independent".
template <>
struct ecs::Reflect<gantry_ecs::tools::Footprint> {
  static void describe(TypeBuilder<gantry_ecs::tools::Footprint>& type);
};
