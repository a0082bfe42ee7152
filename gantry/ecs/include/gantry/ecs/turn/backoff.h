// Back-off and retry: a turn's failed model call with a `Retry` verdict is held by a "retry wait"
// hold for the verdict's wait, the retry is counted on the turn and told to the user, and when
// the wait is over a fresh call supersedes the failed one. Stopping or ending the turn despawns
// the hold, which cancels the retry.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "ecs/ecs.h"
#include "gantry/ecs/agent/agent.h"
#include "gantry/ecs/agent/notice.h"
#include "gantry/ecs/model/retry_verdict.h"
#include "gantry/ecs/stage/markers.h"
#include "gantry/ecs/turn/components.h"

namespace gantry_ecs::turn {

inline constexpr std::string_view retry_wait_name = "retry wait";

// The whole seconds of a wait, rounded up.
std::uint64_t whole_seconds_up(std::chrono::nanoseconds wait);

// "The model call failed: {message}. Retrying in {seconds}s ({attempt}/{max_retries})."
std::string retry_notice_text(std::string_view message, std::chrono::nanoseconds wait,
                              std::uint32_t attempt);

// Commit, before settling: holds each failed turn call with a `Retry` verdict and leaves the
// delayed command that supersedes it by a fresh call.
void back_off(
    ecs::Commands commands,
    ecs::Query<ecs::Entity, const stage::Effect&, const stage::Outcome&, const RetryVerdict&,
               const agent::CallOf&, ecs::With<TurnCall>, ecs::Without<stage::Holds>,
               ecs::Without<stage::Settled>, ecs::Without<stage::SupersededBy>>
        failed,
    ecs::Query<const agent::TurnOf&, ecs::Mut<Recovery>, ecs::Opt<const agent::TurnOutcome&>> turns,
    ecs::MessageWriter<agent::Notice> notices);

}  // namespace gantry_ecs::turn
