// The observers of `Compact` (a summary now, focused on what the user asks to keep) and
// `Uncompact` (put back what the newest compaction replaced, as the session's log holds it).
//
//   world.trigger(Compact{agent, "the open questions"});
//   world.trigger(Uncompact{agent});
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "ecs/ecs.h"
#include "gantry/basics/compaction/components.h"
#include "gantry/basics/compaction/settings.h"
#include "gantry/ecs/agent/agent.h"
#include "gantry/ecs/agent/notice.h"
#include "gantry/ecs/model/models.h"
#include "gantry/ecs/session/session_log.h"

namespace gantry_basics::compaction {

inline constexpr std::string_view turn_running_text = "A turn is running; stop it first.";
inline constexpr std::string_view no_model_text = "No model is connected; pick one first.";
inline constexpr std::string_view nothing_to_compact_text = "Nothing to compact yet.";
inline constexpr std::string_view not_saved_text =
    "Cannot undo the compaction: the session is not saved.";

// What `on_compact` reads of an agent.
using CompactAgents =
    ecs::Query<const gantry_ecs::agent::Conversation&,
               ecs::Opt<const gantry_ecs::model::Connection&>,
               ecs::Has<gantry_ecs::agent::ActiveTurn>, ecs::With<gantry_ecs::agent::Agent>>;
// What `on_uncompact` reads and changes of an agent.
using UncompactAgents =
    ecs::Query<const gantry_ecs::agent::AgentId&, ecs::Mut<gantry_ecs::agent::Conversation>,
               ecs::Has<gantry_ecs::agent::ActiveTurn>>;

// Starts a compaction turn with a summary call for the agent, or says why not.
void on_compact(ecs::On<Compact> event, CompactAgents agents, ecs::Res<CompactionDefault> policy,
                ecs::Commands commands, ecs::MessageWriter<gantry_ecs::agent::Notice> notices);

// Undoes the agent's newest compaction and reports what came back, or says why not.
void on_uncompact(ecs::On<Uncompact> event, UncompactAgents agents,
                  ecs::Opt<ecs::Res<gantry_ecs::session_log::SessionStore>> store,
                  ecs::Commands commands, ecs::MessageWriter<gantry_ecs::agent::Notice> notices);

// "Put back the {n} entr{y|ies} the newest compaction summarized; the model now gets about
// {tokens} tokens of conversation."
std::string put_back_text(std::uint64_t entries, std::uint64_t tokens);

// Adds the two observers, `on_compact` first.
void add_compact_observers(ecs::App& app);

}  // namespace gantry_basics::compaction
