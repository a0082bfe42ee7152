// Slash commands: lines such as "/model gpt-5" that drive plugins instead of reaching the agent.
//
// A plugin registers a command in its build:
//
//   gantry_harness::commands::add_slash_command(app, "model", "Choose the model",
//       [](ecs::In<CommandArgs> args, ecs::MessageWriter<Notice> notices) { ... });
//
// A registered command is the entity of a one-shot system (input `CommandArgs`, no output) that
// also carries `Name` ("/model") and `SlashCommand`. Such entities are the ECS library's own
// (`ecs::Internal`): a query that lists them mentions `Internal`, for example
// `Query<const Name&, const SlashCommand&, Has<Internal>>`. A `Disabled` command is unknown and
// frees its name.
//
// Two roads run a command, both through the entity event `RunCommand`: `run_typed` takes over a
// user's typed message whose first text part starts with "/" at the gate of the agent loop, and
// any front or plugin may trigger `RunCommand` itself. The command runs as a queued world command;
// an unknown command, a failed run or an `Error` notice the command wrote for its agent (or for
// none) gives the typed line back to the user as a `Recalled` message with the reasons.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "ecs/ecs.h"
#include "gantry/ecs/inbox/inbox.h"
#include "gantry/ecs/inbox/restore.h"
#include "gantry/ecs/stage/markers.h"
#include "gantry/ecs/tools/tools.h"
#include "gantry/ecs/turn/components.h"

namespace gantry_harness::commands {

// Who takes a message over at the gate when the harness does.
inline constexpr std::string_view harness_decider = "gantry-harness";
// The reason of a message taken over as a command.
inline constexpr std::string_view command_reason = "command";
// The log target of this module.
inline constexpr std::string_view log_target = "gantry_harness::commands";

// On the entity of a command's one-shot system.
struct SlashCommand {
  static constexpr std::string_view type_path = "gantry_harness::commands::SlashCommand";
  std::string help;  // one line
  bool operator==(const SlashCommand&) const = default;
};

// Entity event: run the slash-command line `line` (without its "/") for the agent `entity`.
struct RunCommand {
  static constexpr std::string_view type_path = "gantry_harness::commands::RunCommand";
  ecs::Entity entity;
  std::string line;
  gantry_ecs::inbox::DeliveryMode mode = gantry_ecs::inbox::DeliveryMode::Steer;
  bool operator==(const RunCommand&) const = default;
};

// The input of every command's system.
struct CommandArgs {
  ecs::Entity agent;
  std::string args;  // after the name, trimmed; empty for the name alone
  gantry_ecs::inbox::DeliveryMode mode = gantry_ecs::inbox::DeliveryMode::Steer;
  bool operator==(const CommandArgs&) const = default;
};

// Present once the command machinery is installed; never removed.
struct Runner {
  static constexpr std::string_view type_path = "gantry_harness::commands::Runner";
};

// The commands' system set in `AgentPass`, inside `Stage::Gate`.
struct CommandSystems {
  static constexpr std::string_view type_path = "gantry_harness::commands::CommandSystems";
};

// Installs the machinery once (the set, `run_typed`, `on_run_command`, the reflection of
// `RunCommand`); later calls return at once.
void ensure_command_systems(ecs::App& app);

// The plugin of the harness group: installs the machinery and nothing else.
class CommandPlugin : public ecs::Plugin {
 public:
  void build(ecs::App& app) override;
  std::string name() const override { return "gantry_harness::commands::CommandPlugin"; }
};

// The enabled command whose `Name` is `key` ("/" included), compared as exact text.
std::optional<ecs::Entity> find_slash_command(ecs::World& world, std::string_view key);

namespace detail {
// Registers the command unless its key is taken (then logs a warning and returns none without
// calling `register_system`).
std::optional<ecs::Entity> register_slash_command(
    ecs::App& app, std::string_view name, std::string help,
    const std::function<ecs::Entity(ecs::World&, std::string)>& register_system);
}  // namespace detail

// Registers `/name` with its help and system (first parameter `ecs::In<CommandArgs>`, returning
// nothing or `ecs::Result`). A name already registered keeps its first command; the refusal is
// logged at warning level. Returns the command's entity when registered.
template <class F>
std::optional<ecs::Entity> add_slash_command(ecs::App& app, std::string_view name, std::string help,
                                             F&& system) {
  using S = ecs::detail::SystemOf<F>;
  static_assert(std::is_same_v<typename S::Input, CommandArgs>,
                "a slash command's system takes ecs::In<CommandArgs> first");
  return detail::register_slash_command(
      app, name, std::move(help), [&system](ecs::World& world, std::string system_name) {
        return world.register_system(std::forward<F>(system), std::move(system_name)).entity;
      });
}

// The command line of a message: only for the user's own message that is not literal; its first
// text part after leading Unicode white space, when that starts with "/": the rest after the
// slash, untrimmed. None otherwise (also for an empty or all-blank first text part).
std::optional<std::string> command_line(const gantry_ecs::inbox::Incoming& message);

// The messages still open at the gate: admitted message effects that are not waiting, started,
// answered, held, settled, superseded or interrupted, and are no tool, model or plugin request.
using GateMessages = ecs::Query<
    ecs::Entity, const gantry_ecs::stage::Effect&, const gantry_ecs::inbox::Incoming&,
    const gantry_ecs::stage::ForAgent&, ecs::Mut<gantry_ecs::stage::Decision>,
    ecs::With<gantry_ecs::stage::Admitted>, ecs::Without<gantry_ecs::stage::Waiting>,
    ecs::Without<gantry_ecs::stage::Started>, ecs::Without<gantry_ecs::stage::Outcome>,
    ecs::Without<gantry_ecs::stage::Holds>, ecs::Without<gantry_ecs::stage::Settled>,
    ecs::Without<gantry_ecs::stage::SupersededBy>, ecs::Without<gantry_ecs::restore::Interrupted>,
    ecs::Without<gantry_ecs::tools::ToolRequest>, ecs::Without<gantry_ecs::turn::ModelRequest>,
    ecs::Without<gantry_ecs::stage::EffectRequest>>;

// Gate system: takes over the typed commands (reason "command", decider "gantry-harness"), in
// effect order, and triggers `RunCommand` for each.
void run_typed(ecs::Commands commands, GateMessages messages);

// Observer of `RunCommand`: queues `run_command_by_name`.
void on_run_command(ecs::On<RunCommand> event, ecs::Commands commands);

// Runs `line` for `agent` now (exclusive world access). See the file comment for the reasons that
// give the line back.
void run_command_by_name(ecs::World& world, ecs::Entity agent, const std::string& line,
                         gantry_ecs::inbox::DeliveryMode mode);

}  // namespace gantry_harness::commands

template <>
struct ecs::Reflect<gantry_harness::commands::RunCommand> {
  static void describe(TypeBuilder<gantry_harness::commands::RunCommand>& type);
};
