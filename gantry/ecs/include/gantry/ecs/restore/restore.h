// The restore of a resumed session. `restore_session` (pre-start-up) brings back the agents, their
// conversations, saved values and spawn links from the opened session and switches saving on;
// `reconcile` (start-up) spawns, marked `Restored`, the work each agent's conversation shows
// left open: the turn with its calls left without a result, or the model call it waited for,
// and the messages that waited in its inbox. In the agent loop's first pass `stop_restored` stops
// every restored turn no plugin marked `CarryOn`, and `answer_interrupted` answers the calls the
// previous run began instead of running them again.
#pragma once

#include <cstddef>
#include <string_view>
#include <utility>
#include <vector>

#include "ecs/ecs.h"
#include "gantry/ecs/agent/agent.h"
#include "gantry/ecs/effects.h"
#include "gantry/ecs/inbox/restore.h"
#include "gantry/ecs/stage/markers.h"
#include "gantry/ecs/tools/tools.h"
#include "gantry/ecs/turn/stop.h"

namespace gantry_ecs::restore {

inline constexpr std::string_view log_target = "gantry_ecs::restore";
inline constexpr std::string_view cannot_resume_notice =
    "The session cannot be resumed, so nothing of it is changed and this run is not saved: {}.";
inline constexpr std::string_view problem_notice = "While resuming the session: {}.";
inline constexpr std::string_view skipped_notice =
    "Skipped saved {} `{}`: {}; its next save replaces it.";
inline constexpr std::string_view reconcile_failed = "could not reconcile a restored agent: ";

// The agents the restore brought back, in the session's order, each with the number of
// `SpawnedBy` links above it. Taken by `reconcile`.
struct RestoredAgents {
  static constexpr std::string_view type_path = "gantry_ecs::restore::RestoredAgents";
  std::vector<std::pair<std::size_t, ecs::Entity>> agents;  // (depth, agent)
};

// Exclusive system of the pre-start-up schedule.
void restore_session(ecs::World& world);

// Exclusive system of the start-up schedule: reconciles the restored agents, parents first.
void reconcile(ecs::World& world);

// One-shot system run by `reconcile` for one restored agent.
void carry_on_restored(ecs::In<ecs::Entity> agent, ecs::Query<ecs::Mut<agent::Conversation>> agents,
                       ecs::Res<effects::Effects> effects, ecs::Commands commands);

// Agent-loop system between Gate and `GatePhase::After`: stops each restored turn whose restored
// calls were admitted, unless it carries `CarryOn`, whose marks are taken off instead.
void stop_restored(
    ecs::Query<ecs::Entity, const agent::TurnOf&, const agent::Calls&, ecs::Has<CarryOn>,
               ecs::With<Restored>, ecs::Without<agent::TurnOutcome>>
        turns,
    ecs::Query<ecs::Entity, ecs::With<Restored>, ecs::Added<stage::Admitted>> admitted,
    turn::Stopper stopper, ecs::Commands commands);

// Agent-loop system of `GatePhase::Fallback`: takes each admitted, undecided interrupted call over
// with the result recorded before the restart, or a stop answer.
void answer_interrupted(ecs::Query<const Interrupted&, ecs::Opt<const tools::Footprint&>,
                                   ecs::Mut<stage::Decision>, ecs::With<stage::Admitted>,
                                   ecs::Without<stage::Outcome>, ecs::Without<stage::Started>,
                                   ecs::Without<stage::Settled>, ecs::Without<stage::Holds>>
                            calls);

}  // namespace gantry_ecs::restore
