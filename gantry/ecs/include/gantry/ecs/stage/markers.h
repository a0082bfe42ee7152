// The components every stage of the agent loop shares: what an effect is and where it stands.
//
// An effect is an entity carrying `Effect`: a message to an agent, a model call, a tool call or a
// plugin's own request (`EffectRequest`). It is admitted (`Admitted`), may be decided at Gate
// (`Decision`), is started (`Started`), answered (`Outcome`) and settled (`Settled`); `Waiting`
// keeps a call behind an earlier conflicting one. `ForAgent` names the agent a stage entity works
// for, `AgentWork` lists them on the agent. Holds (`HoldOf`/`Holds`) keep an effect where it is;
// supersession (`SupersededBy`/`Supersedes`) replaces it by a successor.
//
// The hooks that keep these in step (ids, ending codes, records, moves, relations) are installed
// by `register_stage_components` (stage/hooks.h).
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ecs/ecs.h"
#include "gantry/core/completion/served.h"
#include "gantry/core/serve/dispatch.h"
#include "gantry/core/serve/tool_context.h"
#include "json/json.h"

namespace gantry_ecs::stage {

// How an effect's first outcome came. 0-2 are stored by the `Outcome` insert hook; 3 and 4 are
// given only to records.
inline constexpr std::uint8_t ending_after_start = 0;    // started, no task running
inline constexpr std::uint8_t ending_before_start = 1;   // decided, answered in Prepare, refused
inline constexpr std::uint8_t ending_while_running = 2;  // its task was still running
inline constexpr std::uint8_t ending_superseded = 3;
inline constexpr std::uint8_t ending_without_own = 4;  // removed unsettled, stopped, no code

// The failure kinds the stages write (the number of a failure record, see `failure_kind_number`).
inline constexpr std::uint8_t kind_refused_arguments = 0;
inline constexpr std::uint8_t kind_not_found = 3;
inline constexpr std::uint8_t kind_not_run = 17;
inline constexpr std::uint8_t kind_made_up = 18;
inline constexpr std::uint8_t kind_no_model = 20;
inline constexpr std::uint8_t kind_not_allowed = 22;

// A failure record of a kind number with only its message set. Numbers 0-8 are the tool failure
// kinds, the others the serve layer's own.
gantry_core::serve::ServeFailure failure_of_kind(std::uint8_t kind, std::string message);
// The kind number of a failure record.
std::uint8_t failure_kind_number(const gantry_core::serve::ServeFailure& failure);

// The result of an effect: an answer or a failure.
struct Outcome {
  static constexpr std::string_view type_path = "gantry_ecs::stage::Outcome";
  gantry_core::serve::ReadyOutcome outcome;

  // A failure of a kind number (see above) with only its message set.
  static Outcome failure(std::uint8_t kind, std::string message) {
    return Outcome{
        gantry_core::serve::ReadyOutcome::failure(failure_of_kind(kind, std::move(message)))};
  }
  static Outcome failure(gantry_core::serve::ServeFailure failure) {
    return Outcome{gantry_core::serve::ReadyOutcome::failure(std::move(failure))};
  }
  // A plain data value ("exited", "delivered", a JSON object).
  static Outcome value(json::Value value) {
    return Outcome{gantry_core::serve::ReadyOutcome::answer(gantry_core::serve::ServedAnswer{
        gantry_core::serve::ServedAnswer::Custom{std::move(value)}})};
  }
  static Outcome text(std::string text) { return value(json::Value(std::move(text))); }
  // A model's completion.
  static Outcome completion(std::shared_ptr<const gantry_core::completion::CompletionReply> reply) {
    return Outcome{gantry_core::serve::ReadyOutcome::answer(gantry_core::serve::ServedAnswer{
        gantry_core::serve::ServedAnswer::Completion{std::move(reply)}})};
  }

  bool is_failure() const { return outcome.as_failure() != nullptr; }
  const gantry_core::serve::ServeFailure* as_failure() const { return outcome.as_failure(); }
  const gantry_core::serve::ServedAnswer* as_answer() const { return outcome.as_answer(); }
  // The completion of a model call's answer; null for other outcomes.
  const gantry_core::completion::CompletionReply* reply() const;
  // The plain data value of a custom answer; null for other outcomes.
  const json::Value* data() const;
  bool operator==(const Outcome&) const = default;
};

// Who decided an effect at Gate: not decided (none), decided without a name (a none inside),
// or by a named party.
using DecidedBy = std::optional<std::optional<std::string>>;

struct Effect {
  static constexpr std::string_view type_path = "gantry_ecs::stage::Effect";

  // The effect this one is recorded under; filled from the parent entity's effect when none.
  std::optional<std::uint64_t> parent;
  // A copy of the first outcome received; later replacements leave it.
  std::optional<Outcome> first_outcome;
  // Names the effect in its record ("turn" for a turn's own model call).
  std::optional<std::string> label;
  DecidedBy decided_by;
  // From the effects registry's counter, when the component is added; 0 without a registry.
  std::uint64_t id = 0;
  // See the ending codes above; none until the first outcome.
  std::optional<std::uint8_t> ending;
  // The `Outcome` was replaced after its first insertion (its record keeps the first as the
  // earlier outcome).
  bool outcome_replaced = false;
};

// A decision at Gate: an outcome takes the effect over. Written only while undecided.
struct Decision {
  static constexpr std::string_view type_path = "gantry_ecs::stage::Decision";
  std::optional<Outcome> outcome;
  std::optional<std::string> decided_by;  // the decider's package name

  bool is_decided() const { return outcome.has_value(); }
  // Writes the decision unless one stands; true when it did.
  bool decide(Outcome value, std::optional<std::string> by = std::nullopt) {
    if (outcome) return false;
    outcome = std::move(value);
    decided_by = std::move(by);
    return true;
  }
};

// The outcome an effect is answered with when its turn is stopped before it settles.
struct IfStopped {
  static constexpr std::string_view type_path = "gantry_ecs::stage::IfStopped";
  Outcome outcome;
  bool operator==(const IfStopped&) const = default;
};

struct Admitted {
  static constexpr std::string_view type_path = "gantry_ecs::stage::Admitted";
  bool operator==(const Admitted&) const = default;
};

// The wall-clock time the effect was started.
struct Started {
  static constexpr std::string_view type_path = "gantry_ecs::stage::Started";
  std::chrono::system_clock::time_point at{};
  static Started now() { return Started{std::chrono::system_clock::now()}; }
  bool operator==(const Started&) const = default;
};

struct Waiting {
  static constexpr std::string_view type_path = "gantry_ecs::stage::Waiting";
  bool operator==(const Waiting&) const = default;
};

struct Settled {
  static constexpr std::string_view type_path = "gantry_ecs::stage::Settled";
  bool operator==(const Settled&) const = default;
};

// What a started call's tool context published.
struct Published {
  static constexpr std::string_view type_path = "gantry_ecs::stage::Published";
  gantry_core::serve::JsonMap values;
  bool operator==(const Published&) const = default;
};

// The agent a stage entity (an effect or a turn) works for. Without it an effect is the app's.
struct ForAgent {
  static constexpr std::string_view type_path = "gantry_ecs::stage::ForAgent";
  static constexpr bool immutable = true;
  ecs::Entity agent;
  bool operator==(const ForAgent&) const = default;
};

// The stage entities naming an agent, in the order they were related. Linked despawn.
struct AgentWork {
  static constexpr std::string_view type_path = "gantry_ecs::stage::AgentWork";
  std::vector<ecs::Entity> entities;
  bool operator==(const AgentWork&) const = default;
};

// On a hold entity: the entity it holds. An effect with `Holds` is neither started nor settled.
struct HoldOf {
  static constexpr std::string_view type_path = "gantry_ecs::stage::HoldOf";
  static constexpr bool immutable = true;
  ecs::Entity held;
  bool operator==(const HoldOf&) const = default;
};

// On a held entity: its holds. Linked despawn: a hold never outlives what it holds.
struct Holds {
  static constexpr std::string_view type_path = "gantry_ecs::stage::Holds";
  std::vector<ecs::Entity> entities;
  bool operator==(const Holds&) const = default;
};

// On a superseded effect: the effect that replaces it. It never starts and settles at the next
// Commit, recorded as superseded.
struct SupersededBy {
  static constexpr std::string_view type_path = "gantry_ecs::stage::SupersededBy";
  static constexpr bool immutable = true;
  ecs::Entity successor;
  bool operator==(const SupersededBy&) const = default;
};

// On a successor: the effects it replaces. No linked despawn.
struct Supersedes {
  static constexpr std::string_view type_path = "gantry_ecs::stage::Supersedes";
  std::vector<ecs::Entity> entities;
  bool operator==(const Supersedes&) const = default;
};

// A plugin's own effect: one request of the serve layer and, optionally, its handler. Without a
// handler the start stage only marks it started and its owner answers it.
struct EffectRequest {
  static constexpr std::string_view type_path = "gantry_ecs::stage::EffectRequest";
  gantry_core::serve::ServedRequest request;
  std::shared_ptr<const gantry_core::serve::EffectHandler> handler;

  bool operator==(const EffectRequest&) const = default;
};

// "completion", "tool:{name}", "embed", "rerank", "retrieve", or a named request's own name.
std::string request_label(const gantry_core::serve::ServedRequest& request);

// The texts of `hold_names` for a hold without a name.
inline constexpr std::string_view unnamed_hold_text = "unnamed hold";
// One text per hold of `held`, in list order: the hold's name, else "unnamed hold".
std::vector<std::string> hold_names(const ecs::World& world, ecs::Entity held);

}  // namespace gantry_ecs::stage
