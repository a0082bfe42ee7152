// The Start stage: `start` begins the work of every admitted effect that nothing keeps back, in
// effect-id order.
//
//   a model call (`turn::ModelRequest`)   fitted to its connection (`turn::Adapted`) and sent as
//                                         a streamed request on a task
//   an `EffectRequest` with a handler     served by it on a task
//   a tool call (`tools::ToolRequest`)    resolved to its tool, checked against the agent's access
//                                         and the tool's parameters, then served by the call's
//                                         own handler or the tool's (a task, or a world function)
//   anything else                         only marked `Started`; its owner answers it
//
// A call that cannot start is answered instead with a failure `Outcome` (no agent, no tool, no
// access, refused arguments, no connection, a session that can no longer be saved). In a pass in
// which something of Gate failed nothing starts, and the user is told once per failing context.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ecs/ecs.h"
#include "gantry/core/catalog/model_spec.h"
#include "gantry/core/completion/options.h"
#include "gantry/core/completion/request.h"
#include "gantry/core/serve/call.h"
#include "gantry/ecs/agent/agent.h"
#include "gantry/ecs/agent/notice.h"
#include "gantry/ecs/effects.h"
#include "gantry/ecs/inbox/inbox.h"
#include "gantry/ecs/inbox/restore.h"
#include "gantry/ecs/model/models.h"
#include "gantry/ecs/session/session_log.h"
#include "gantry/ecs/stage/markers.h"
#include "gantry/ecs/stage/passes.h"
#include "gantry/ecs/tasks.h"
#include "gantry/ecs/tools/tools.h"
#include "gantry/ecs/turn/components.h"

namespace gantry_ecs::stage {

inline constexpr std::string_view no_model_text = "No model is connected; pick one first.";
inline constexpr std::string_view needs_agent_text = "a tool call needs an agent";
inline constexpr std::string_view no_such_tool_text = "There is no tool named `{}`. {}";
inline constexpr std::string_view tool_list_text =
    "Your tools are: `{}`. Call one by its exact name.";
inline constexpr std::string_view no_tools_text =
    "You have no tools available. Answer without calling tools.";
inline constexpr std::string_view not_saved_text =
    "Not run: the session can no longer be saved ({}). Nothing changed.";

// What a served call is told about where it comes from: the effect's parent and label and the
// agent's id text. Handed to the handler in the call context's extensions.
struct CallInfo : gantry_core::serve::Extension {
  std::optional<std::uint64_t> parent;
  std::optional<std::string> label;
  std::optional<std::string> agent_id;

  std::string_view type_name() const override { return "gantry_ecs::stage::CallInfo"; }
};

// The candidates of `start`: admitted, and not waiting, started, answered, held, settled,
// superseded or left without a result by a restore.
using StartItem =
    ecs::Query<ecs::Entity, const Effect&, const Decision&, ecs::Opt<const EffectRequest&>,
               ecs::Opt<ecs::Ref<tools::ToolRequest>>, ecs::Opt<ecs::Mut<turn::ModelRequest>>,
               ecs::Opt<const turn::Adapted&>, ecs::Has<inbox::Incoming>,
               ecs::Opt<const tools::CallHandler&>, ecs::Opt<const tools::Footprint&>,
               ecs::Opt<const ForAgent&>, ecs::Opt<const agent::CallOf&>, ecs::With<Admitted>,
               ecs::Without<Waiting>, ecs::Without<Started>, ecs::Without<Outcome>,
               ecs::Without<Holds>, ecs::Without<Settled>, ecs::Without<SupersededBy>,
               ecs::Without<restore::Interrupted>>;

using AgentTools =
    ecs::Query<ecs::Entity, ecs::Opt<const agent::ToolAccess&>, ecs::With<agent::AgentId>>;
using ToolEntities = ecs::Query<ecs::Entity, const tools::ToolDef&, const tools::Serves&>;

// What `start` fetches: its candidates, what starting them looks up, and where it writes.
struct Starting {
  using TurnOutcomes = ecs::Query<const agent::TurnOutcome&>;
  using AgentIds = ecs::Query<const agent::AgentId&>;
  using Conversations = ecs::Query<ecs::Mut<agent::Conversation>>;
  using Params =
      ecs::ParamList<StartItem, TurnOutcomes, AgentIds, AgentTools, ToolEntities,
                     ecs::Opt<ecs::Res<tools::CheckedArguments>>, Conversations, session_log::Drain,
                     ecs::Res<effects::Effects>, ecs::Res<tasks::Wake>,
                     ecs::Res<session_log::SessionLog>, ecs::ResMut<Passes>,
                     ecs::MessageWriter<agent::Notice>, ecs::Commands>;

  StartItem candidates;
  TurnOutcomes turn_outcomes;
  AgentIds agent_ids;
  AgentTools agents;
  ToolEntities tools;
  ecs::Opt<ecs::Res<tools::CheckedArguments>> checked;  // arguments `refuse_calls` passed
  Conversations conversations;
  session_log::Drain drain;
  ecs::Res<effects::Effects> effects;
  ecs::Res<tasks::Wake> wake;
  ecs::Res<session_log::SessionLog> session_log;
  ecs::ResMut<Passes> passes;
  ecs::MessageWriter<agent::Notice> notices;
  ecs::Commands commands;
};

// The system of the Start set, last of its chain.
void start(Starting starting);

// ---- fitting a model call to its connection ----

// One option the connected model cannot take, as the option check words it.
struct OptionIssue {
  gantry_core::completion::OptionKind kind;
  std::string reason;
  bool operator==(const OptionIssue&) const = default;
};

// The catalog's test of a reasoning setting: none when the model takes it, else why not.
std::optional<std::string> refuse_reasoning(const gantry_core::catalog::ModelSpec& model,
                                            const gantry_core::completion::Reasoning& setting);

// The option check: the issues of the request's options with the model, in the order reasoning,
// cache, temperature, top_p.
std::vector<OptionIssue> check_options(const gantry_core::catalog::ModelSpec& model,
                                       const gantry_core::completion::CompletionRequest& request);

// Fits the request to the connected model: tools emptied when the model takes none, the cache
// retention set to "short" when unset and honoured, then one refused option left out per round
// until the check finds nothing. Gives the options left out, in the order they were.
std::vector<model::DroppedOption> fit_request(const model::Connection& connection,
                                              gantry_core::completion::CompletionRequest& request);

}  // namespace gantry_ecs::stage
