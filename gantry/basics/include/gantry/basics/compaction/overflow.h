// Recovering a turn call whose request overflowed the model's context window: it is sent again
// after old tool outputs are cleared, or after the older conversation is summarized; only when
// neither is possible any more does the overflow end the turn.
#pragma once

#include "ecs/ecs.h"
#include "gantry/basics/compaction/components.h"
#include "gantry/basics/compaction/settings.h"
#include "gantry/ecs/agent/agent.h"
#include "gantry/ecs/agent/conversation.h"
#include "gantry/ecs/agent/notice.h"
#include "gantry/ecs/model/retry_verdict.h"
#include "gantry/ecs/stage/markers.h"
#include "gantry/ecs/turn/components.h"
#include "gantry/harness/services/services.h"
#include "gantry/harness/workspace/workspace.h"

namespace gantry_basics::compaction {

inline constexpr std::string_view summarizing_again_text =
    "The conversation outgrew the model's context window: summarizing its older messages and "
    "sending it again; stopping the turn (Esc) cancels it.";

// Failed turn calls that nothing holds, replaced or settled yet.
using FailedTurnCalls =
    ecs::Query<ecs::Entity, const gantry_ecs::turn::ModelRequest&, const gantry_ecs::turn::SentTo&,
               const gantry_ecs::turn::RetryVerdict&, const gantry_ecs::stage::Effect&,
               const gantry_ecs::agent::CallOf&, const gantry_ecs::stage::ForAgent&,
               ecs::Opt<const Recovering&>, ecs::With<gantry_ecs::stage::Outcome>,
               ecs::Without<gantry_ecs::stage::Holds>, ecs::Without<gantry_ecs::stage::Settled>,
               ecs::With<gantry_ecs::turn::TurnCall>,
               ecs::Without<gantry_ecs::stage::SupersededBy>>;
using RecoveringAgents = ecs::Query<ecs::Mut<gantry_ecs::agent::Conversation>,
                                    ecs::Opt<const gantry_harness::services::WorkDir&>>;

// Picks the next recovery step of each turn call that failed with the overflow verdict.
void recover_from_overflow(FailedTurnCalls calls, RecoveringAgents agents,
                           ecs::Res<CompactionDefault> defaults,
                           ecs::Res<gantry_harness::workspace::ProjectWorkspace> workspace,
                           ecs::Res<gantry_harness::services::ProjectRoot> root,
                           ecs::MessageWriter<gantry_ecs::agent::Notice> notices,
                           ecs::Commands commands);

}  // namespace gantry_basics::compaction
