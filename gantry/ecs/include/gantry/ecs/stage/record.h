// The record of an effect that ended, sent once per effect as `EffectRecorded`.
//
// A record is built when an effect settles (`settle_effect`), when a turn is stopped, and when an
// unsettled effect loses its `Effect` (despawned or removed). When the effect ran through the
// serve layer, the record the dispatch kept in the effects registry's buffer is taken and
// completed; otherwise the record is made from the entity's components.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "ecs/ecs.h"
#include "gantry/core/serve/record_buffer.h"
#include "gantry/ecs/stage/markers.h"
#include "json/json.h"

namespace gantry_ecs::stage {

inline constexpr std::string_view superseded_unanswered_text = "superseded before it was answered";

struct EffectRecord {
  std::uint64_t id = 0;
  std::optional<std::uint64_t> parent;
  // What kind of effect it is: "completion", "tool:{name}", "message", a request's own name.
  std::shared_ptr<const std::string> name;
  std::optional<std::string> agent;   // the agent's id text
  std::optional<std::uint64_t> turn;  // the index of the turn the call belongs to
  gantry_core::serve::ServedRequest request{gantry_core::serve::ServedRequest::ToolCall{}};
  gantry_core::serve::ReadyOutcome outcome;
  std::optional<gantry_core::serve::ReadyOutcome> earlier_outcome;
  std::uint8_t ending = ending_without_own;
  std::optional<std::int64_t> started_at;   // Unix milliseconds
  std::optional<std::int64_t> answered_at;  // only a buffered record's
  std::optional<std::int64_t> ended_at;
  std::optional<gantry_core::serve::JsonMap> published;
  std::optional<std::string> purpose;  // the effect's label
  DecidedBy note;                      // who decided the effect, as the `Effect` carries it
  // What only the dispatch's buffered record brings (items, origin, times, meta).
  std::shared_ptr<const gantry_core::serve::FinishedRecord> details;
};

// The message carrying one effect record. Written with direct world access.
struct EffectRecorded {
  static constexpr std::string_view type_path = "gantry_ecs::stage::EffectRecorded";
  EffectRecord record;
};

// Builds the record of `entity`'s effect, taking its buffered record out of the effects
// registry; none without the registry or without `Effect`.
std::optional<EffectRecord> record_effect(ecs::World& world, ecs::Entity entity,
                                          std::optional<std::uint8_t> ending);
// The same from a hook, while the effect's components are still in place.
std::optional<EffectRecord> record_effect(ecs::DeferredWorld& world, ecs::Entity entity,
                                          std::optional<std::uint8_t> ending);

// A record from a closed buffer entry whose effect is gone or settled.
EffectRecord record_from_buffer_entry(gantry_core::serve::FinishedRecord entry);

// What a turn call's record and first-outcome copy keep of its outcome: a model's reply without
// its content and raw reply object, every other outcome as it is. The content goes into the
// conversation when the call is committed (turn::commit_turn_calls takes it over from a reply
// that only the outcome holds), and nothing reads it from a record.
gantry_core::serve::ReadyOutcome turn_call_record_outcome(
    const gantry_core::serve::ReadyOutcome& outcome);

// Milliseconds since 1970 of a wall-clock time; 0 before 1970.
std::int64_t unix_millis(std::chrono::system_clock::time_point at);

}  // namespace gantry_ecs::stage
