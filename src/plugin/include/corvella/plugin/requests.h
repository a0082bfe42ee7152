// The systems that adjust each model call in the `Prepare` stage of the agent pass, after the
// kernel built its request and before the call starts. Each visits only the calls whose
// `Admitted` marker was added since it last ran, and does nothing at all in a run without one.
// The add-in steers them through the chat folder: the limits file `.corvella/limits.json`
// (`max_steps`, `compact_at`) and the web switch `.corvella/web`, looked at anew on every run.
#pragma once

#include <string_view>

#include "corvella/plugin/plugin.h"
#include "ecs/ecs.h"
#include "gantry/basics/compaction/settings.h"
#include "gantry/ecs/agent/agent.h"
#include "gantry/ecs/stage/markers.h"
#include "gantry/ecs/turn/components.h"

namespace corvella_gantry::plugin {

// The stop reason of a turn ended by the step limit; the ACP session compares it byte for byte.
inline constexpr std::string_view step_limit_reason = "reached the most steps a turn may take";

// Turn calls that are steps: a retry (`Supersedes`) is not counted.
using AdmittedSteps =
    ecs::Query<ecs::Entity, const gantry_ecs::agent::CallOf&, ecs::With<gantry_ecs::turn::TurnCall>,
               ecs::Without<gantry_ecs::stage::Supersedes>,
               ecs::Added<gantry_ecs::stage::Admitted>>;
using TurnsOf = ecs::Query<ecs::Entity, const gantry_ecs::agent::TurnOf&>;

// Counts each turn's model calls while `max_steps` is set and stops a turn past it.
void step_limit(AdmittedSteps calls, TurnsOf turns, ecs::ResMut<Steps> steps,
                ecs::Commands commands);

using AdmittedAgentCalls = ecs::Query<
    ecs::Mut<gantry_ecs::turn::ModelRequest>,
    ecs::Or<ecs::With<gantry_ecs::turn::TurnCall>, ecs::With<gantry_ecs::turn::SideCall>>,
    ecs::Added<gantry_ecs::stage::Admitted>>;

// The product prompt as the own part of requests whose agent has none.
void our_prompt(AdmittedAgentCalls calls, ecs::Res<Prompt> prompt);

using AdmittedTurnCalls =
    ecs::Query<ecs::Mut<gantry_ecs::turn::ModelRequest>, ecs::With<gantry_ecs::turn::TurnCall>,
               ecs::Added<gantry_ecs::stage::Admitted>>;
using AdmittedTurnRoutes =
    ecs::Query<const gantry_ecs::turn::Adapted&, ecs::With<gantry_ecs::turn::TurnCall>,
               ecs::Added<gantry_ecs::stage::Admitted>>;

// The compaction margin from the limits file's `compact_at` and the model of each new turn call.
void compact_at(AdmittedTurnRoutes calls, ecs::ResMut<CompactAt> base,
                ecs::Opt<ecs::ResMut<gantry_basics::compaction::CompactionDefault>> defaults);

// No maximum output tokens on turn requests.
void no_output_limit(AdmittedTurnCalls calls);

}  // namespace corvella_gantry::plugin

namespace corvella_gantry::corvella {

using AdmittedModelCalls =
    ecs::Query<ecs::Mut<gantry_ecs::turn::ModelRequest>, ecs::Added<gantry_ecs::stage::Admitted>>;

// The typed reasoning option of every new model call moves into `additional_params` as
// {"reasoning": {"effort": name}}; `off` and a budget leave no setting at all.
void effort(AdmittedModelCalls calls);

}  // namespace corvella_gantry::corvella

namespace corvella_gantry::corvella::web {

// The product's web tools leave turn and side requests while the web switch is off.
void hide_when_off(corvella_gantry::plugin::AdmittedAgentCalls calls);

}  // namespace corvella_gantry::corvella::web
