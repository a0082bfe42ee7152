// Judging failed model calls: what a failure means for the call, decided once where it arrives.
//
// `judge_failures` (Arrive) puts a `RetryVerdict` on every model call whose failure came in: the
// conversation overflows the context window, the call goes again after a wait (asked by the
// provider or computed with jitter), it is not retried although transient (`GiveUp`), or it is
// lost for good. It acts on nothing itself; back-off, the turn commit and compaction read it.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

#include "ecs/ecs.h"
#include "gantry/core/completion/failure.h"
#include "gantry/ecs/agent/agent.h"
#include "gantry/ecs/model/retry_verdict.h"
#include "gantry/ecs/stage/markers.h"
#include "gantry/ecs/turn/components.h"

namespace gantry_ecs::turn {

// A wait as a provider may ask for it: whole seconds and the nanoseconds below one second. Wider
// than `std::chrono::nanoseconds`, so a wait of centuries is still named in a `GiveUp`.
struct AskedWait {
  std::uint64_t seconds = 0;
  std::uint32_t nanos = 0;
  bool operator==(const AskedWait&) const = default;
};

// Whether a failure text (message or provider body) says the request did not fit the context
// window: one of the overflow phrases, in ASCII lower case, and none of the exceptions.
bool shows_overflow(std::string_view text);

// The wait the provider asks for: the "retry-after-ms" header, the "retry-after" header (seconds
// or an HTTP date, counted from `now`), then the markers of the body (or of the message without
// a provider reply). None when nothing usable is asked.
std::optional<AskedWait> asked_wait(const gantry_core::serve::ServeFailure& failure,
                                    std::chrono::system_clock::time_point now);

// An HTTP date in any of its three forms, at whole seconds; none when the text is not one.
std::optional<std::chrono::system_clock::time_point> parse_http_date(std::string_view text);

// The wait when the provider asks for none: 2^(retries+1) s less `jitter` (0 to 249) times
// 2^(retries+1) ms.
std::chrono::nanoseconds computed_wait(std::uint32_t retries, std::uint32_t jitter);

// A uniform draw from 0 to 249 of the calling thread's generator.
std::uint32_t draw_jitter();

// The verdict on one failure after `retries` retries of its turn; `jitter` is used only for a
// computed wait.
RetryVerdict judge_failure(const gantry_core::serve::ServeFailure& failure, std::uint32_t retries,
                           std::chrono::system_clock::time_point now, std::uint32_t jitter);

// Arrive, after the stream systems: a verdict on each model call whose failure arrived.
void judge_failures(ecs::Commands commands,
                    ecs::Query<ecs::Entity, const stage::Effect&, const stage::Outcome&,
                               ecs::Opt<const agent::CallOf&>, ecs::With<ModelRequest>,
                               ecs::Added<stage::Outcome>, ecs::Without<stage::Settled>>
                        failed,
                    ecs::Query<const Recovery&> turns);

}  // namespace gantry_ecs::turn
