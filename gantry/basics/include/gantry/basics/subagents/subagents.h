// The records kept for subagents (agents another agent starts to run a task), for helpers
// (agents a plugin starts for one job), and for the requests and waits between agents.
//
// They are data only: nothing here inserts, changes or removes them. What touches them is
// generic: the type registry knows all nine once `register_subagent_types` ran; the session log
// saves `Helper`, `Subtask`, `Once`, `Peers`, `Environment` and `OpenRequests` when they are
// added, changed or removed, restoring a session puts them back and a fork carries them over;
// cloning an entity copies the seven that are no relationship components. `Lifecycle`, `Awaits`
// and `AwaitedBy` survive neither a resume nor a fork.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ecs/ecs.h"
#include "ecs/reflect.h"
#include "json/json.h"

namespace gantry_basics::subagents {

// On an agent a plugin spawned as a helper; its `AgentTitle` names it.
struct Helper {
  static constexpr std::string_view type_path = "gantry_basics::subagents::Helper";
  bool operator==(const Helper&) const = default;
};

// On a subagent that runs a task; its `AgentTitle` is the task's short title.
struct Subtask {
  static constexpr std::string_view type_path = "gantry_basics::subagents::Subtask";
  bool operator==(const Subtask&) const = default;
};

// On a subagent that may message and wait for its siblings that also have `Peers`.
struct Peers {
  static constexpr std::string_view type_path = "gantry_basics::subagents::Peers";
  bool operator==(const Peers&) const = default;
};

// On a subagent: what it must know of an environment it cannot see; a section of its system
// prompt, passed on to its own subagents.
struct Environment {
  static constexpr std::string_view type_path = "gantry_basics::subagents::Environment";
  std::string text;
  bool operator==(const Environment&) const = default;
};

// The id under which an agent sent a request: opaque text, only stored, copied and compared.
struct RequestId {
  static constexpr std::string_view type_path = "gantry_basics::subagents::RequestId";
  std::string value;
  bool operator==(const RequestId&) const = default;
};

// One request another agent sent: its id and the asking agent's `AgentId` text.
struct Request {
  RequestId id;
  std::string asker;
  bool operator==(const Request&) const = default;
};

// On an agent: the requests sent to it, oldest first, until it reports on them (one report per
// request, to its asker). Saved through its own JSON form: [{"id": .., "asker": ..}, ..].
struct OpenRequests {
  static constexpr std::string_view type_path = "gantry_basics::subagents::OpenRequests";
  std::vector<Request> requests;
  bool operator==(const OpenRequests&) const = default;
};

json::Value open_requests_json(const OpenRequests& value);
// Reads the saved form; each request may also be an array [id, asker]. The error texts are the
// stored forms' ("missing field `asker`", "invalid length 1, expected struct Request with 2
// elements", ...).
std::expected<OpenRequests, json::Error> read_open_requests(const json::Value& value);

namespace lifecycle {
struct Working {
  bool operator==(const Working&) const = default;
};
}  // namespace lifecycle

// On a subagent: where it stands with the requests it owes. Variants, in order: `Working`,
// `WaitingOn` (the agent that owes it a report) and `Finished` (its answer). Never changed in
// place: every step is a new insertion, so hooks and observers see each one. Never saved.
struct Lifecycle : std::variant<lifecycle::Working, ecs::Entity, std::string> {
  using variant::variant;
  static constexpr bool immutable = true;
  static constexpr std::string_view type_path = "gantry_basics::subagents::Lifecycle";

  static Lifecycle working() { return Lifecycle(std::in_place_index<0>); }
  static Lifecycle waiting_on(ecs::Entity agent) {
    return Lifecycle(std::in_place_index<1>, agent);
  }
  static Lifecycle finished(std::string answer) {
    return Lifecycle(std::in_place_index<2>, std::move(answer));
  }
  bool operator==(const Lifecycle&) const = default;
};

// On an open wait call (an entity of its own): the agent whose message it waits for. Never
// changed in place. Source of the relationship whose target is `AwaitedBy`.
struct Awaits {
  static constexpr bool immutable = true;
  static constexpr std::string_view type_path = "gantry_basics::subagents::Awaits";
  ecs::Entity agent;
  bool operator==(const Awaits&) const = default;
};

// On an agent: the open wait calls waiting for a message from it; kept by the relationship.
struct AwaitedBy {
  static constexpr std::string_view type_path = "gantry_basics::subagents::AwaitedBy";
  std::vector<ecs::Entity> calls;
  bool operator==(const AwaitedBy&) const = default;
};

namespace spawn {

// On a helper that does one job.
struct Once {
  static constexpr std::string_view type_path = "gantry_basics::subagents::spawn::Once";
  bool operator==(const Once&) const = default;
};

}  // namespace spawn

// Registers the nine types with their type data and the `Awaits`/`AwaitedBy` relationship;
// registering twice changes nothing.
void register_subagent_types(ecs::App& app);

}  // namespace gantry_basics::subagents

#define GANTRY_BASICS_SUBAGENTS_REFLECT(T)                                \
  template <>                                                             \
  struct ecs::Reflect<gantry_basics::subagents::T> {                      \
    static void describe(TypeBuilder<gantry_basics::subagents::T>& type); \
  };
GANTRY_BASICS_SUBAGENTS_REFLECT(Helper)
GANTRY_BASICS_SUBAGENTS_REFLECT(Subtask)
GANTRY_BASICS_SUBAGENTS_REFLECT(Peers)
GANTRY_BASICS_SUBAGENTS_REFLECT(Environment)
GANTRY_BASICS_SUBAGENTS_REFLECT(OpenRequests)
GANTRY_BASICS_SUBAGENTS_REFLECT(Lifecycle)
GANTRY_BASICS_SUBAGENTS_REFLECT(Awaits)
GANTRY_BASICS_SUBAGENTS_REFLECT(AwaitedBy)
GANTRY_BASICS_SUBAGENTS_REFLECT(spawn::Once)
#undef GANTRY_BASICS_SUBAGENTS_REFLECT
