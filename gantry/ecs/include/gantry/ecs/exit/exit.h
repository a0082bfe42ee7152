// Bringing the agent world to rest when the process exits.
//
// `stop_turns_on_exit` runs once in the last schedule of the frame in which an exit was
// requested, with the whole world borrowed, in this order: it settles the stop's reason
// (`Exiting`, "the run ended" unless the host named one), takes every running task off its entity
// and cancels it, stops the running turns no plugin carries on (`stop_for_exit`), keeps the
// messages still on their way for the restart, gives the cancelled tasks up to one second to wind
// down, writes the results already known for the turns left for the restart
// (`log_answered_results`) and despawns every running turn.
//
// Nothing here ever blocks on a task: a task that ignores its cancellation stays cancelled, its
// result is dropped, and the exit goes on after the second. A step that fails is logged as a
// warning naming it, and the next step runs.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "ecs/ecs.h"
#include "gantry/ecs/agent/agent.h"
#include "gantry/ecs/inbox/restore.h"
#include "gantry/ecs/turn/stop.h"
#include "gantry/ecs/turn/systems.h"

namespace gantry_ecs::turn {

inline constexpr std::string_view exit_log_target = "gantry_ecs::turn";
inline constexpr std::string_view run_ended_text = "the run ended";

inline constexpr std::string_view stop_failed_warning =
    "could not stop the running turns at exit: ";
inline constexpr std::string_view keep_failed_warning =
    "could not keep the messages on their way at exit: ";
inline constexpr std::string_view log_failed_warning =
    "could not log the results of the turns left for the restart: ";

// How long the cancelled tasks are given to stop, and the pause between two looks at them.
inline constexpr std::chrono::milliseconds exit_wind_down{1000};
inline constexpr std::chrono::milliseconds exit_poll_pause{2};

// Exclusive system of the last schedule, run when an exit was requested. Logs its failures;
// never returns one.
void stop_turns_on_exit(ecs::World& world);

// One-shot: stops the running turns without `CarryOn` with `reason`, once per turn entity (an
// agent with two such turns is asked twice), then has the session store write at once when any
// turn was stopped.
void stop_for_exit(ecs::In<std::string> reason,
                   ecs::Query<const agent::TurnOf&, ecs::Without<restore::CarryOn>> turns,
                   Stopper stopper);

// One-shot: for every running turn that still awaits a reply's tool results, appends one message
// with the results known now to its agent's conversation, in the form the turn's commit writes
// them. The turn keeps awaiting the reply; nothing is answered, settled or despawned.
void log_answered_results(
    ecs::Query<const agent::TurnOf&, const agent::Turn&, const agent::Calls&> turns,
    ReplyCall calls, ecs::Query<const agent::AgentId&, ecs::Mut<agent::Conversation>> agents);

}  // namespace gantry_ecs::turn
