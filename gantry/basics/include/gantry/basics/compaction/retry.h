// Retrying compaction calls: a summary or notes call that fails with a verdict to retry after a
// wait is told to the user, held by a "retry wait" hold for the wait, and then superseded by a
// fresh copy of itself. The retries count on the turn's `Recovery`, like a turn call's, so the
// failure judgement stops offering them after the fourth. A call that stalled is retried once.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "ecs/ecs.h"
#include "gantry/basics/compaction/components.h"
#include "gantry/ecs/agent/agent.h"
#include "gantry/ecs/inbox/inbox.h"
#include "gantry/ecs/model/retry_verdict.h"
#include "gantry/ecs/stage/markers.h"
#include "gantry/ecs/tools/tools.h"
#include "gantry/ecs/turn/components.h"

namespace gantry_basics::compaction {

// "The compaction call failed: {error}. Retrying in {seconds}s ({detail})."; the detail is
// "once, as it timed out" after a stall, else "{attempt}/4".
std::string compaction_retry_text(std::string_view error, std::uint64_t seconds,
                                  std::uint32_t attempt, bool after_timeout);

using FailedCompactionCalls = ecs::Query<
    ecs::Entity, const gantry_ecs::stage::Outcome&, const gantry_ecs::turn::RetryVerdict&,
    const gantry_ecs::agent::CallOf&, const gantry_ecs::stage::ForAgent&, ecs::Has<TimedOutBefore>,
    ecs::Has<Summarizing>, ecs::Has<Noting>, ecs::With<gantry_ecs::turn::ModelRequest>,
    ecs::Without<gantry_ecs::stage::Holds>, ecs::Without<gantry_ecs::stage::Settled>,
    ecs::Without<gantry_ecs::tools::ToolRequest>, ecs::Without<gantry_ecs::inbox::Incoming>,
    ecs::Without<gantry_ecs::stage::EffectRequest>, ecs::Without<gantry_ecs::turn::TurnCall>,
    ecs::Without<gantry_ecs::stage::SupersededBy>>;

// Review, step Act: queues the retry of each failed compaction call that may be retried.
void retry_compaction_calls(
    FailedCompactionCalls failed,
    ecs::Query<ecs::Entity, ecs::With<gantry_ecs::agent::TurnOutcome>> ending,
    ecs::Commands commands);

// Adds `retry_compaction_calls` to the agent loop's pass, in Review's step Act.
void add_compaction_retry(ecs::App& app);

}  // namespace gantry_basics::compaction
