// Choosing an agent's model and reasoning setting, and keeping the two consistent.
//
// `SetModel` is answered by `on_set_model`, which inserts a new `ModelChoice` (refused while a turn
// runs; a `ModelAfterTurn` waits for the turn's end instead, in `choose_after_turn`); every insertion of
// a `ModelChoice` (also a restored one) is connected by `connect`. `SetReasoning` is answered by
// `on_set_reasoning`; every insertion of a `Connection` or a `ReasoningSetting` is checked by
// `check_effort`, which puts a setting the connected model cannot take back to the provider's
// default. `reconnect` runs in frames in which `Models` changed and connects the agents whose
// choice has no connection. All of them tell the user through `Notice` messages.
//
//   app.add_observer(ECS_OBSERVER(gantry_ecs::model::on_set_model));
//   world.trigger(model::SetModel{agent, "openai/gpt-5"});
#pragma once

#include <optional>
#include <string>

#include "ecs/ecs.h"
#include "gantry/core/catalog/model_spec.h"
#include "gantry/ecs/agent/agent.h"
#include "gantry/ecs/agent/notice.h"
#include "gantry/ecs/model/models.h"
#include "gantry/ecs/model/reasoning_setting.h"

namespace gantry_ecs::model {

inline constexpr std::string_view turn_running_text = "A turn is running; stop it first.";
inline constexpr std::string_view not_connected_text = "No model is connected; pick one first.";

// Why the model of `entry` cannot take `setting`, as the user is told it ("`reasoning` is not
// supported by {provider} model `{model}`: {reason}"); none when it takes it. The provider's
// default is always taken.
std::optional<std::string> reasoning_refusal(const gantry_core::catalog::ModelSpec& entry,
                                             const ReasoningSetting& setting);

void on_set_model(
    ecs::On<SetModel> set,
    ecs::Query<ecs::Has<agent::ActiveTurn>, ecs::Opt<const ModelChoice&>, ecs::With<agent::Agent>>
        agents,
    ecs::Res<Models> models, ecs::Commands commands, ecs::MessageWriter<agent::Notice> notices);

// Observer of the end of an agent's turn: an agent with a `ModelAfterTurn` gets that choice (and
// loses the `ModelAfterTurn`), connected by `connect` before its next turn starts.
void choose_after_turn(ecs::On<ecs::Remove, agent::ActiveTurn> ended,
                       ecs::Query<const ModelAfterTurn&> waiting, ecs::Commands commands);

void connect(ecs::On<ecs::Insert, ModelChoice> inserted,
             ecs::Query<const ModelChoice&, ecs::Opt<const Connection&>> chosen,
             ecs::Res<Models> models, ecs::Commands commands,
             ecs::MessageWriter<agent::Notice> notices);

void check_effort(ecs::On<ecs::Insert, Connection, ReasoningSetting> inserted,
                  ecs::Query<const Connection&, const ReasoningSetting&> agents,
                  ecs::Commands commands, ecs::MessageWriter<agent::Notice> notices);

void on_set_reasoning(
    ecs::On<SetReasoning> set,
    ecs::Query<ecs::Opt<const Connection&>, ecs::Has<agent::ActiveTurn>, ecs::With<agent::Agent>>
        agents,
    ecs::Commands commands, ecs::MessageWriter<agent::Notice> notices);

// Pre-update system, run only in frames in which `Models` was added or changed: connects every
// agent that has a choice and no connection, silently; one that still fails stays as it was.
void reconnect(
    ecs::Query<ecs::Entity, const ModelChoice&, ecs::With<agent::Agent>, ecs::Without<Connection>>
        unconnected,
    ecs::Res<Models> models, ecs::Commands commands);

// The model types' reflection: `ModelChoice` (under "gantry::model"), `Connection`,
// `ReasoningSetting`, `SetModel` and `SetReasoning`; and the hook that takes `ModelRefused` off an
// agent whose `ModelChoice` is removed.
void register_model_types(ecs::App& app);

// The five observers, in their order: `on_set_model`, `choose_after_turn`, `connect`,
// `check_effort`, `on_set_reasoning`.
void add_model_observers(ecs::App& app);

// `reconnect` in the pre-update schedule, with its run condition.
void add_reconnect(ecs::App& app);

}  // namespace gantry_ecs::model
