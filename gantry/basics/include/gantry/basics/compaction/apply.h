// Applying settled compaction calls: a summary replaces the older conversation (or, failing,
// old tool outputs are cleared instead when the call carries `Fallback`); notes are kept beside
// the tool outputs they describe as those are cleared. Either way the turn call that waited is
// rebuilt as a replacement call carrying the recovery step reached.
#pragma once

#include "ecs/ecs.h"
#include "gantry/basics/compaction/components.h"
#include "gantry/ecs/agent/agent.h"
#include "gantry/ecs/agent/conversation.h"
#include "gantry/ecs/agent/notice.h"
#include "gantry/ecs/stage/markers.h"

namespace gantry_basics::compaction {

// The word that ends the compaction's own turn.
inline constexpr std::string_view compacted_word = "compacted";

// Queues a new turn call for `turn` that supersedes `held` and carries `step`; its request is
// built from the agent when it is admitted.
void spawn_replacement_call(ecs::Commands& commands, ecs::Entity turn, ecs::Entity agent,
                            ecs::Entity held, const gantry_ecs::stage::Effect* held_effect,
                            Recovering step);

// The success notice of a summary: "Compacted {n} messages (about {t1} tokens) into a summary
// and kept ...".
std::string summary_notice_text(std::uint64_t summarized, std::uint64_t summarized_tokens,
                                std::uint64_t kept, std::uint64_t kept_tokens,
                                std::uint64_t total_tokens);

using SettledSummaries =
    ecs::Query<const gantry_ecs::agent::CallOf&, const gantry_ecs::stage::ForAgent&,
               const Summarizing&, const gantry_ecs::stage::Outcome&,
               ecs::Opt<const gantry_ecs::stage::HoldOf&>, ecs::Opt<const Fallback&>>;
using SettledNotes =
    ecs::Query<const gantry_ecs::agent::CallOf&, const gantry_ecs::stage::ForAgent&, const Noting&,
               const gantry_ecs::stage::Outcome&, ecs::Opt<const gantry_ecs::stage::HoldOf&>>;
using EffectsOf = ecs::Query<const gantry_ecs::stage::Effect&>;
using EndedTurns = ecs::Query<ecs::Entity, ecs::With<gantry_ecs::agent::TurnOutcome>>;
using Conversations = ecs::Query<ecs::Mut<gantry_ecs::agent::Conversation>>;

// Observers of `Settled`.
void take_summary(ecs::On<ecs::Add, gantry_ecs::stage::Settled> settled, SettledSummaries calls,
                  EffectsOf effects, EndedTurns ended, Conversations conversations,
                  ecs::Commands commands, ecs::MessageWriter<gantry_ecs::agent::Notice> notices);
void take_notes(ecs::On<ecs::Add, gantry_ecs::stage::Settled> settled, SettledNotes calls,
                EffectsOf effects, EndedTurns ended, Conversations conversations,
                ecs::Commands commands, ecs::MessageWriter<gantry_ecs::agent::Notice> notices);

}  // namespace gantry_basics::compaction
