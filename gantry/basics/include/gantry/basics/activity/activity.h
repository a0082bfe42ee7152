// What each agent is doing right now, for views: a short status and the running turn's tool calls
// that have no outcome yet.
//
// `Activity` is derived state: `update_activity` recomputes it once a frame (post-update) from
// the agent's work, its running turn and the turn's calls, and writes it only when it differs, so
// readers that watch it see a change only when the activity changed. It is never saved.
//
// Precedence while a turn runs: Asking (a question that is not inline) > Retrying > Busy >
// RunningTools > Writing > Thinking. While none runs: Asking (any open question) > Busy > Idle.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ecs/ecs.h"
#include "gantry/ecs/agent/agent.h"
#include "gantry/ecs/inbox/inbox.h"
#include "gantry/ecs/stage/markers.h"
#include "gantry/ecs/tools/tools.h"
#include "gantry/ecs/turn/components.h"
#include "gantry/harness/ask/ask.h"
#include "gantry/harness/progress/progress.h"

namespace gantry_basics::activity {

// The text that stands for a hold that carries no name.
inline constexpr std::string_view UNNAMED_HOLD = "unnamed hold";

namespace status {
struct Idle {
  bool operator==(const Idle&) const = default;
};
struct Thinking {
  bool operator==(const Thinking&) const = default;
};
struct Writing {
  bool operator==(const Writing&) const = default;
};
struct RunningTools {
  bool operator==(const RunningTools&) const = default;
};
// A plugin's effect for the agent runs; its name.
struct Busy {
  static constexpr std::string_view type_path = "gantry_basics::activity::status::Busy";
  std::string name;
  bool operator==(const Busy&) const = default;
};
// A question to the user waits for its answer; its title.
struct Asking {
  static constexpr std::string_view type_path = "gantry_basics::activity::status::Asking";
  std::string title;
  bool operator==(const Asking&) const = default;
};
// The agent waits `seconds` (whole, rounded up) before retry `attempt` (from 1) of a model call.
struct Retrying {
  static constexpr std::string_view type_path = "gantry_basics::activity::status::Retrying";
  std::uint32_t attempt = 0;
  std::uint64_t seconds = 0;
  bool operator==(const Retrying&) const = default;
};
}  // namespace status

using ActivityStatus =
    std::variant<status::Idle, status::Thinking, status::Writing, status::RunningTools,
                 status::Busy, status::Asking, status::Retrying>;

// One tool call of the running turn that has no outcome yet.
struct ToolActivity {
  static constexpr std::string_view type_path = "gantry_basics::activity::ToolActivity";
  std::string name;                     // the tool the call asks for
  bool waiting = false;                 // it waits for earlier calls of the same reply
  std::vector<std::string> held_by;     // its holds' names, `UNNAMED_HOLD` for a nameless one
  std::optional<std::string> progress;  // its progress line, when it has one
  bool operator==(const ToolActivity&) const = default;
};

// On every agent: what it is doing now.
struct Activity {
  static constexpr std::string_view type_path = "gantry_basics::activity::Activity";
  ActivityStatus status = status::Idle{};
  std::vector<ToolActivity> tools;  // in the turn's call order; empty when no turn runs
  bool operator==(const Activity&) const = default;
};

// The set `update_activity` belongs to; nothing is attached to it.
struct ActivitySystems {
  static constexpr std::string_view type_path = "gantry_basics::activity::ActivitySystems";
  bool operator==(const ActivitySystems&) const = default;
};
inline std::string_view label_name(ActivitySystems) {
  return "ActivitySystems";
}

// The whole seconds from `now` until `until`, any fraction counting as a whole second; 0 once
// `until` has passed.
std::uint64_t seconds_left(std::chrono::steady_clock::time_point until,
                           std::chrono::steady_clock::time_point now);

// Derives every agent's `Activity` and writes the ones that changed.
void update_activity(
    ecs::Query<ecs::Mut<Activity>, ecs::Opt<const gantry_ecs::agent::ActiveTurn&>,
               ecs::Opt<const gantry_ecs::stage::AgentWork&>, ecs::With<gantry_ecs::agent::Agent>>
        agents,
    ecs::Query<const gantry_ecs::agent::Calls&> calls,
    ecs::Query<const gantry_ecs::tools::ToolRequest&, ecs::Has<gantry_ecs::stage::Waiting>,
               ecs::Opt<const gantry_ecs::stage::Holds&>,
               ecs::Opt<const gantry_harness::progress::ToolProgress&>,
               ecs::Has<gantry_ecs::stage::Outcome>, ecs::Without<gantry_ecs::stage::Settled>>
        tool_calls,
    ecs::Query<const gantry_ecs::stage::Holds&> holds, ecs::Query<const ecs::Name&> names,
    ecs::Query<const gantry_ecs::turn::Backoff&> backoffs,
    ecs::Query<const ecs::Name&, ecs::With<gantry_ecs::stage::Effect>,
               ecs::Without<gantry_ecs::turn::TurnCall>,
               ecs::Without<gantry_ecs::tools::ToolRequest>,
               ecs::Without<gantry_ecs::inbox::Incoming>, ecs::Without<gantry_harness::ask::Ask>,
               ecs::Without<gantry_ecs::stage::Settled>>
        plugin_effects,
    ecs::Query<const gantry_harness::ask::Ask&, ecs::Without<gantry_ecs::stage::Outcome>,
               ecs::Without<gantry_ecs::stage::Settled>>
        questions,
    ecs::Query<const gantry_ecs::agent::Partial&, ecs::Without<gantry_ecs::stage::Settled>,
               ecs::Without<gantry_ecs::stage::SupersededBy>>
        partials);

// Registers `Activity`, `ActivityStatus`, `ToolActivity` and the feed's types in the app's type
// registry. Registering twice changes nothing.
void register_activity_types(ecs::App& app);

// Puts `Activity` on every agent, creates the message feed, and adds `update_activity` and the
// feed's observer.
class ActivityPlugin : public ecs::Plugin {
 public:
  void build(ecs::App& app) override;
  std::string name() const override { return "gantry_basics::activity::ActivityPlugin"; }
};

}  // namespace gantry_basics::activity

ECS_TYPE_PATH(gantry_basics::activity::ActivityStatus);

template <>
struct ecs::Reflect<gantry_basics::activity::ActivityStatus> {
  static void describe(TypeBuilder<gantry_basics::activity::ActivityStatus>& type);
};
template <>
struct ecs::Reflect<gantry_basics::activity::status::Busy> {
  static void describe(TypeBuilder<gantry_basics::activity::status::Busy>& type);
};
template <>
struct ecs::Reflect<gantry_basics::activity::status::Asking> {
  static void describe(TypeBuilder<gantry_basics::activity::status::Asking>& type);
};
template <>
struct ecs::Reflect<gantry_basics::activity::status::Retrying> {
  static void describe(TypeBuilder<gantry_basics::activity::status::Retrying>& type);
};
template <>
struct ecs::Reflect<gantry_basics::activity::ToolActivity> {
  static void describe(TypeBuilder<gantry_basics::activity::ToolActivity>& type);
};
template <>
struct ecs::Reflect<gantry_basics::activity::Activity> {
  static void describe(TypeBuilder<gantry_basics::activity::Activity>& type);
};
