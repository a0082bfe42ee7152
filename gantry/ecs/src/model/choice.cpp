// Choosing an agent's model and reasoning setting.
#include "gantry/ecs/model/choice.h"

#include <fmt/format.h>

#include "gantry/core/catalog/option_answers.h"

namespace gantry_ecs::model {

using agent::Notice;
using agent::NoticeLevel;

namespace {

// `text` ended as a sentence: a full stop, unless it ends with its own mark (a reason that offers
// suggestions asks a question).
std::string sentence(std::string text) {
  // The empty check comes first because back() must not be called on an empty string; empty text
  // becomes a lone full stop. "No such model" gains a stop, while "Did you mean x?" is left as it
  // is.
  if (text.empty() || (text.back() != '.' && text.back() != '?' && text.back() != '!')) {
    text += '.';
  }
  return text;
}

}  // namespace

// Returns nothing when the model accepts the setting. A setting without a value is accepted for
// any model, and check_effort relies on that to end after its reset. The text has no final stop,
// so callers add one.
std::optional<std::string> reasoning_refusal(const gantry_core::catalog::ModelSpec& entry,
                                             const ReasoningSetting& setting) {
  if (!setting.value) return std::nullopt;
  auto reason = gantry_core::completion::reasoning_budget_note(entry.reasoning, *setting.value);
  if (!reason) return std::nullopt;
  return fmt::format("`reasoning` is not supported by {} model `{}`: {}", entry.provider.id(),
                     entry.id, *reason);
}

// Only records a ModelChoice; inserting it fires connect, which builds the Connection. The name is
// resolved first, so an unknown model leaves the present choice and connection as they were.
void on_set_model(
    ecs::On<SetModel> set,
    ecs::Query<ecs::Has<agent::ActiveTurn>, ecs::Opt<const ModelChoice&>, ecs::With<agent::Agent>>
        agents,
    ecs::Res<Models> models, ecs::Commands commands, ecs::MessageWriter<Notice> notices) {
  const ecs::Entity agent = set->entity;
  auto row = agents.get(agent);
  // An entity that is gone or is not an agent is ignored without a notice.
  if (!row) return;
  const auto& [busy, current] = *row;
  // The request is dropped, not kept for later; a change that should wait for the turn's end is
  // carried by ModelAfterTurn.
  if (busy) {
    notices.write(Notice{std::string(turn_running_text), agent, NoticeLevel::Info});
    return;
  }
  auto found = look_up(*models, set->model);
  if (!found) {
    std::string text = sentence("Not picked: " + found.error().text());
    if (current) text += " Still on " + current->reference + ".";
    notices.write(Notice{std::move(text), agent, NoticeLevel::Error});
    return;
  }
  // The entry's own reference, not the text asked with; inserted even when it is the current one.
  commands.entity(agent).try_insert(ModelChoice{gantry_core::catalog::model_reference_of(**found)});
}

// Applies a waiting model change once the agent's turn is over. The reference is not looked up
// here, so one that cannot be used is reported by connect, after the choice has already been
// replaced.
void choose_after_turn(ecs::On<ecs::Remove, agent::ActiveTurn> ended,
                       ecs::Query<const ModelAfterTurn&> waiting, ecs::Commands commands) {
  const ecs::Entity agent = ended.entity();
  auto row = waiting.get(agent);
  if (!row) return;
  const ModelAfterTurn& after = *row;
  // Removing the wait makes it apply once. Left in place, it would put the old reference back at
  // the end of each later turn, over any newer choice.
  commands.entity(agent).try_remove<ModelAfterTurn>().try_insert(ModelChoice{after.reference});
}

// Turns a choice into a working Connection. It runs on each insert of a ModelChoice, whether from
// on_set_model, choose_after_turn or elsewhere, and leaves the agent with either a Connection or a
// ModelRefused holding the reason.
void connect(ecs::On<ecs::Insert, ModelChoice> inserted,
             ecs::Query<const ModelChoice&, ecs::Opt<const Connection&>> chosen,
             ecs::Res<Models> models, ecs::Commands commands, ecs::MessageWriter<Notice> notices) {
  const ecs::Entity agent = inserted.entity();
  auto row = chosen.get(agent);
  if (!row) return;
  const auto& [choice, current] = *row;
  // Compares with the live connection, not with an earlier choice. After a failure there is no
  // Connection, so picking the same reference again makes a new attempt.
  if (current && current->reference() == choice.reference) return;  // already connected to it

  auto connected = connect_reference(*models, choice.reference);
  if (!connected) {
    std::string text =
        sentence(fmt::format("Cannot use {}: {}", choice.reference, connected.error()));
    // The agent is never left sending to the model it had before.
    commands.entity(agent).try_remove<Connection>().try_insert(ModelRefused{text});
    // The text is moved only here, since ModelRefused above is built from it too.
    notices.write(Notice{std::move(text), agent, NoticeLevel::Error});
    return;
  }
  // Only a switch from one connection to another is announced. A first connection, or one made
  // after a refusal, finds no current Connection and stays quiet. The notice reads the entry, so
  // it must come before the move below.
  if (current) {
    notices.write(
        Notice{fmt::format("Model: {} ({}).", connected->entry->display_name, choice.reference),
               agent, NoticeLevel::Info});
  }
  commands.entity(agent).try_insert(std::move(*connected)).try_remove<ModelRefused>();
}

// Keeps the setting and the model compatible whichever of the two changes. The query needs both
// components, so when they arrive separately the check takes place at the second insert.
void check_effort(ecs::On<ecs::Insert, Connection, ReasoningSetting> inserted,
                  ecs::Query<const Connection&, const ReasoningSetting&> agents,
                  ecs::Commands commands, ecs::MessageWriter<Notice> notices) {
  const ecs::Entity agent = inserted.entity();
  auto row = agents.get(agent);
  if (!row) return;
  const auto& [connection, setting] = *row;
  // Without a catalog entry there is nothing to check the setting against, so it stays.
  if (!connection.entry) return;
  auto refused = reasoning_refusal(*connection.entry, setting);
  if (!refused) return;
  // The reset fires this observer again; the provider's default always passes.
  commands.entity(agent).try_insert(ReasoningSetting{});
  notices.write(Notice{"Reasoning reset to default: " + *refused + ".", agent, NoticeLevel::Info});
}

// Unlike check_effort, which resets a setting that no longer fits, this tests the new setting
// before storing it, so a refusal keeps the earlier one. The insert then fires check_effort, which
// applies the same test.
void on_set_reasoning(
    ecs::On<SetReasoning> set,
    ecs::Query<ecs::Opt<const Connection&>, ecs::Has<agent::ActiveTurn>, ecs::With<agent::Agent>>
        agents,
    ecs::Commands commands, ecs::MessageWriter<Notice> notices) {
  const ecs::Entity agent = set->entity;
  auto row = agents.get(agent);
  if (!row) return;
  const auto& [connection, busy] = *row;
  if (busy) {
    notices.write(Notice{std::string(turn_running_text), agent, NoticeLevel::Info});
    return;
  }
  // Even a return to the provider's default needs a connected model here, although
  // reasoning_refusal would accept it.
  if (!connection || !connection->entry) {
    notices.write(Notice{std::string(not_connected_text), agent, NoticeLevel::Info});
    return;
  }
  if (auto refused = reasoning_refusal(*connection->entry, set->effort)) {
    notices.write(Notice{*refused + ".", agent, NoticeLevel::Error});
    return;
  }
  commands.entity(agent).try_insert(set->effort);
  notices.write(
      Notice{"Reasoning: " + reasoning_text(set->effort) + ".", agent, NoticeLevel::Info});
}

// Tries again for agents that have a choice but no Connection. Agents already connected keep their
// connection even though Models changed.
void reconnect(
    ecs::Query<ecs::Entity, const ModelChoice&, ecs::With<agent::Agent>, ecs::Without<Connection>>
        unconnected,
    ecs::Res<Models> models, ecs::Commands commands) {
  for (const auto& [agent, choice] : unconnected) {
    auto connected = connect_reference(*models, choice.reference);
    // Still failing: the agent keeps the refusal the user was told of.
    if (!connected) continue;
    // This inserts a Connection and not a ModelChoice, so connect does not run and no model notice
    // is written, but check_effort still tests the setting against the model.
    commands.entity(agent).try_insert(std::move(*connected)).try_remove<ModelRefused>();
  }
}

void register_model_types(ecs::App& app) {
  // An agent left without a choice has no refused choice to show either.
  app.component<ModelChoice>().on_remove([](ecs::DeferredWorld& world, ecs::HookContext context) {
    world.commands().entity(context.entity).try_remove<ModelRefused>();
  });
  app.register_type<ModelChoice>()
      .register_type<Connection>()
      .register_type<ReasoningSetting>()
      .register_type<SetModel>()
      .register_type<SetReasoning>();
}

// The observers form a chain through component inserts: the first two put down a ModelChoice,
// connect answers it with a Connection, and check_effort answers that. None of them calls the next
// directly, so inserting a component by other means enters the chain at the same point.
void add_model_observers(ecs::App& app) {
  app.add_observer(ECS_OBSERVER(gantry_ecs::model::on_set_model))
      .add_observer(ECS_OBSERVER(gantry_ecs::model::choose_after_turn))
      .add_observer(ECS_OBSERVER(gantry_ecs::model::connect))
      .add_observer(ECS_OBSERVER(gantry_ecs::model::check_effort))
      .add_observer(ECS_OBSERVER(gantry_ecs::model::on_set_reasoning));
}

void add_reconnect(ecs::App& app) {
  // The condition keeps agents whose model still fails from attempting a connection every frame; a
  // new attempt waits until Models changes.
  app.add_systems(ecs::PreUpdate{},
                  ECS_SYSTEM(gantry_ecs::model::reconnect).run_if(ecs::resource_changed<Models>()));
}

}  // namespace gantry_ecs::model
