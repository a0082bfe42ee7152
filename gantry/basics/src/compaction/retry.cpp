/*
 * Retries failed summary and notes calls after a wait. For each call whose verdict allows it, a
 * queued command counts the attempt on the turn, writes a warning and spawns a hold on the failed
 * call; a delayed command then removes the hold and supersedes the call with a copy. The hold
 * doubles as the switch: once it is gone, the delayed command does nothing. TimedOutBefore is
 * handed from copy to copy, which limits a chain of calls to one retry after a stall.
 */
#include "gantry/basics/compaction/retry.h"

#include <fmt/format.h>

#include <limits>
#include <optional>
#include <utility>

#include "gantry/ecs/agent/notice.h"
#include "gantry/ecs/stage/schedule.h"

namespace gantry_basics::compaction {

namespace stage = gantry_ecs::stage;
namespace turn = gantry_ecs::turn;
using gantry_ecs::agent::Notice;
using gantry_ecs::agent::NoticeLevel;

namespace {

constexpr std::string_view retry_wait_name = "retry wait";

// Rounds up, so 1.2 seconds left reads as 2 and a wait that still runs never shows as 0. A time
// already past gives 0 instead of a negative count cast to unsigned.
std::uint64_t seconds_left(std::chrono::steady_clock::time_point until) {
  const auto left = until - std::chrono::steady_clock::now();
  if (left <= std::chrono::steady_clock::duration::zero()) return 0;
  return static_cast<std::uint64_t>(std::chrono::ceil<std::chrono::seconds>(left).count());
}

// When the wait is over: the failed call is superseded by a fresh copy of itself. The followers
// of supersession move its markers and its place as a hold to the copy.
void retry_now(ecs::World& world, ecs::Entity hold, ecs::Entity call, bool timed_out) {
  if (!world.contains(hold)) return;  // called off: the turn was stopped
  // The hold goes before the checks below, so it does not linger when the call turns out to need
  // no copy.
  world.despawn(hold);
  if (!world.contains(call) || world.has<stage::Settled>(call) ||
      world.has<stage::SupersededBy>(call))
    return;
  const auto* effect = world.get<stage::Effect>(call);
  const auto* request = world.get<turn::ModelRequest>(call);
  const auto* for_agent = world.get<stage::ForAgent>(call);
  const auto* call_of = world.get<gantry_ecs::agent::CallOf>(call);
  if (!request || !for_agent || !call_of) return;
  // Only the parent and the label are carried over; the rest of the effect starts afresh, without
  // the failed call's outcome.
  stage::Effect fresh;
  if (effect) {
    fresh.parent = effect->parent;
    fresh.label = effect->label;
  }
  const auto* name = world.get<ecs::Name>(call);
  auto successor =
      world.spawn(std::move(fresh), turn::ModelRequest(*request), stage::ForAgent{for_agent->agent},
                  gantry_ecs::agent::CallOf{call_of->turn});
  if (name) successor.insert(ecs::Name(*name));
  const ecs::Entity next = successor.id();
  world.insert(call, stage::SupersededBy{next});
  world.flush();
  if (!timed_out) return;
  // The successor is looked up again because the flush may have replaced or removed it.
  if (const auto* by = world.get<stage::SupersededBy>(call); by && world.contains(by->successor))
    world.insert(by->successor, TimedOutBefore{});
}

}  // namespace

// Attempt 2 with a maximum of 5 ends in "Retrying in 4s (2/5)."; after a timeout the bracket reads
// "once, as it timed out" instead.
std::string compaction_retry_text(std::string_view error, std::uint64_t seconds,
                                  std::uint32_t attempt, bool after_timeout) {
  const std::string detail = after_timeout
                                 ? std::string("once, as it timed out")
                                 : fmt::format("{}/{}", attempt, turn::RETRY_POLICY.max_retries);
  return fmt::format("The compaction call failed: {}. Retrying in {}s ({}).", error, seconds,
                     detail);
}

void retry_compaction_calls(
    FailedCompactionCalls failed,
    ecs::Query<ecs::Entity, ecs::With<gantry_ecs::agent::TurnOutcome>> ending,
    ecs::Commands commands) {
  for (auto [call, outcome, verdict, call_of, for_agent, timed_out_before, summarizing, noting] :
       failed) {
    if (!summarizing && !noting) continue;
    const auto* failure = outcome.as_failure();
    const auto* retry = std::get_if<turn::RetryVerdict::Retry>(&verdict.value);
    if (!failure || !retry) continue;
    // A turn that is ending is not retried.
    if (ending.contains(call_of.turn)) continue;
    // A stall is retried once along a chain of calls.
    const bool stalled = failure->kind == gantry_core::serve::FailureKind::timeout;
    // Only a second stall ends the chain here. Another kind of failure after a stall is still
    // retried, and the marker is passed on.
    if (stalled && timed_out_before) continue;
    // Copied out of the query row, since the queued command runs later, when references into the
    // row may no longer hold.
    const std::string error = failure->message;
    const std::chrono::nanoseconds wait = retry->wait;
    const ecs::Entity turn_entity = call_of.turn;
    const ecs::Entity agent = for_agent.agent;
    const bool had_marker = timed_out_before;
    commands.queue([error, wait, turn_entity, agent, call, stalled, had_marker](ecs::World& world) {
      if (!world.contains(turn_entity)) return;
      std::uint32_t attempt = 1;
      if (const auto* recovery = world.get<turn::Recovery>(turn_entity)) {
        // Stays at the maximum instead of wrapping round to 0.
        attempt = recovery->retries == std::numeric_limits<std::uint32_t>::max()
                      ? recovery->retries
                      : recovery->retries + 1;
      }
      // The count lives on the turn, so it outlasts the superseded call and is shared by the
      // turn's compaction calls.
      world.insert(turn_entity, turn::Recovery{attempt});
      const auto until = std::chrono::steady_clock::now() + wait;
      gantry_ecs::agent::write_notice(
          world, Notice{compaction_retry_text(error, seconds_left(until), attempt, stalled), agent,
                        NoticeLevel::Warn});
      const ecs::Entity hold = world
                                   .spawn(ecs::Name(std::string(retry_wait_name)),
                                          turn::Backoff{attempt, until}, stage::HoldOf{call})
                                   .id();
      const bool timed_out = stalled || had_marker;
      world.commands().delayed(wait).queue(
          [hold, call, timed_out](ecs::World& w) { retry_now(w, hold, call, timed_out); });
    });
  }
}

void add_compaction_retry(ecs::App& app) {
  app.add_systems(stage::AgentPass{}, ECS_SYSTEM(gantry_basics::compaction::retry_compaction_calls)
                                          .in_set(stage::ReviewPhase::Act));
}

}  // namespace gantry_basics::compaction
