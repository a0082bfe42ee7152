// The restore of a resumed session. `restore_session` (pre-start-up) brings back the agents, their
// conversations, saved values and spawn links from the opened session and switches saving on;
// `reconcile` (start-up) spawns, marked `Restored`, the work each agent's conversation shows
// left open: the turn with its calls left without a result, or the model call it waited for,
// and the messages that waited in its inbox. In the agent loop's first pass `stop_restored` stops
// every restored turn no plugin marked `CarryOn`, and `answer_interrupted` answers the calls the
// previous run began instead of running them again.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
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
// After a log that stopped being written: the request the log ends with was not cut off; its
// answer, and what followed, are what the log lost (told through `problem_notice`).
inline constexpr std::string_view lost_answer_text =
    "the answer to “{}” and anything said after it could not be saved, so the agent no "
    "longer remembers them";
inline constexpr std::string_view skipped_notice =
    "Skipped saved {} `{}`: {}; its next save replaces it.";
inline constexpr std::string_view reconcile_failed = "could not reconcile a restored agent: ";

// The agents the restore brought back, in the session's order, each with the number of
// `SpawnedBy` links above it. Taken by `reconcile`.
struct RestoredAgents {
  static constexpr std::string_view type_path = "gantry_ecs::restore::RestoredAgents";
  std::vector<std::pair<std::size_t, ecs::Entity>> agents;  // (depth, agent)
};

// Exclusive system of the pre-start-up schedule. When the run before could not save its last
// turns (the opened session's `unsaved` marks), a conversation whose log ends with a request is
// not taken for one the agent's end cut off: `keep_unsaved_request` marks it kept, so that no
// note calls it cut off and no model call answers it again, and gives the notice naming it.
void restore_session(ecs::World& world);

// The one place of that rule: halts `conversation` as kept when it ends with a request no reply
// answers, and gives the text of `lost_answer_text` for it; none when it does not end so.
std::optional<std::string> keep_unsaved_request(
    gantry_core::conversation::Conversation& conversation);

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
