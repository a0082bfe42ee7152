/*
 * Answers the `/model` and `/effort` commands and gives the main agent the model named on the
 * command line. The commands look up the agent's state through queries and reply with notices;
 * they change a model or a reasoning setting only by triggering events, so the change itself
 * happens in whatever handles those. The startup choice is a system that runs again until its
 * local state says it is done, since a running turn can hold it back. The plugin's build step
 * registers the types, both commands and that system.
 */
#include "gantry/basics/models/models.h"

#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "gantry/core/catalog/lookup.h"
#include "gantry/core/catalog/option_answers.h"
#include "gantry/ecs/model/reasoning_setting.h"

namespace gantry_basics::models {

using gantry_ecs::agent::Notice;
using gantry_ecs::agent::NoticeLevel;

namespace {

bool is_blank(unsigned char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

// The result is a view into the caller's text, so it must not outlive that text. Text that is all
// blanks comes back empty.
std::string_view trimmed(std::string_view text) {
  while (!text.empty() && is_blank(static_cast<unsigned char>(text.front())))
    text.remove_prefix(1);
  while (!text.empty() && is_blank(static_cast<unsigned char>(text.back())))
    text.remove_suffix(1);
  return text;
}

std::string join(const std::vector<std::string>& names, std::string_view separator) {
  std::string out;
  for (const auto& name : names) {
    if (!out.empty()) out += separator;
    out += name;
  }
  return out;
}

}  // namespace

// Builds one line from two parts: what the agent is on, then what it may pick. Any pointer may be
// null, which just drops what it would have added. A full answer reads `The model is M One (p/m1).
// The choices: p/m1 (M One), router. Set one with /model <vendor/model>.`
std::string model_answer(const gantry_ecs::model::ModelChoice* choice,
                         const gantry_ecs::model::Connection* connection,
                         const gantry_ecs::model::ModelRefused* refused,
                         const gantry_ecs::model::Models* models,
                         const std::vector<const ModelItem*>& items,
                         const gantry_ecs::model::ModelSetupProblems* problems) {
  std::string text;
  // A connection with a loaded entry wins over the choice. A connection without an entry counts as
  // none, and the refusal is looked at only when there is a choice without a usable connection.
  if (connection && connection->entry) {
    const auto& entry = *connection->entry;
    text = fmt::format("The model is {} ({}).",
                       entry.display_name.empty() ? entry.id : entry.display_name,
                       connection->reference());
  } else if (choice) {
    // The refusal says which model and why ("Cannot use {}: {}.").
    text = refused ? refused->text
                   : fmt::format("The model is {}, not connected yet.", choice->reference);
  } else {
    text = "No model is picked.";
  }

  std::vector<std::string> offered;
  if (models) {
    for (const gantry_core::catalog::Entry& entry :
         gantry_core::catalog::list_connectable(models->registry)) {
      // The display name below is read through the spec, so an entry without one has to be skipped
      // first.
      if (!entry.spec) continue;
      std::string reference = fmt::format("{}/{}", entry.provider_id(), entry.model_id());
      const std::string& name = entry.spec->display_name;
      // The name is added only when it tells more than the id: provider `p` with model `m1` and
      // name `M One` gives `p/m1 (M One)`, while an empty name or the name `m1` gives plain
      // `p/m1`.
      offered.push_back(name.empty() || name == entry.model_id()
                            ? std::move(reference)
                            : fmt::format("{} ({})", reference, name));
    }
  }
  for (const ModelItem* item : items)
    offered.push_back(item->name);
  // Neither the catalog nor an item offers anything, so the setup problems stand in for the list,
  // as in `No model can be reached: first problem; second problem.` Without problems the sentence
  // simply ends.
  if (offered.empty()) {
    text += " No model can be reached";
    if (problems && !problems->texts.empty()) {
      text += ": " + join(problems->texts, "; ");
    }
    text += ".";
    return text;
  }
  text += fmt::format(" The choices: {}. Set one with /model <vendor/model>.", join(offered, ", "));
  return text;
}

// Takes one of three ways: a blank argument reports the state, the exact name of an item runs that
// item's command, and other text goes on as a model reference.
void model(ecs::In<gantry_harness::commands::CommandArgs> args, ecs::Query<const ModelItem&> items,
           CurrentModels agents, ecs::Opt<ecs::Res<gantry_ecs::model::Models>> models,
           ecs::Opt<ecs::Res<gantry_ecs::model::ModelSetupProblems>> problems,
           ecs::Commands commands, ecs::MessageWriter<Notice> notices) {
  const gantry_harness::commands::CommandArgs& input = *args;
  const std::string_view wanted = trimmed(input.args);
  if (wanted.empty()) {
    // No argument: what the agent is on, and what it may choose.
    const gantry_ecs::model::ModelChoice* choice = nullptr;
    const gantry_ecs::model::Connection* connection = nullptr;
    const gantry_ecs::model::ModelRefused* refused = nullptr;
    // An agent the query doesn't find leaves all three pointers null, which the answer words as no
    // model picked.
    if (auto row = agents.get(input.agent)) std::tie(choice, connection, refused) = *row;
    std::vector<const ModelItem*> listed;
    for (const ModelItem& item : items)
      listed.push_back(&item);
    notices.write(Notice{model_answer(choice, connection, refused, models ? &*models : nullptr,
                                      listed, problems ? &*problems : nullptr),
                         input.agent, NoticeLevel::Info});
    return;
  }
  for (const ModelItem& item : items) {
    // The comparison is exact, including case. Items are tried before the catalog, so an item
    // hides a model reference spelled the same, and of two items with one name the first in query
    // order runs.
    if (item.name != wanted) continue;
    commands.trigger(gantry_harness::commands::RunCommand{input.agent, item.command,
                                                          gantry_ecs::inbox::DeliveryMode::Steer});
    return;
  }
  // Nothing here checks that the reference exists; that is left to the handling of the event.
  commands.trigger(gantry_ecs::model::SetModel{input.agent, input.args});
}

// The accepted settings come from the connected model's entry, so without a connection there is
// nothing to match the argument against and the user is asked to pick a model first.
void effort(ecs::In<gantry_harness::commands::CommandArgs> args,
            ecs::Query<ecs::Opt<const gantry_ecs::model::Connection&>> agents,
            ecs::Commands commands, ecs::MessageWriter<Notice> notices) {
  const gantry_harness::commands::CommandArgs& input = *args;
  auto row = agents.get(input.agent);
  // Two cases end up as null here: the agent isn't found, or it is found but has no connection.
  const gantry_ecs::model::Connection* connection = row ? *row : nullptr;
  if (!connection || !connection->entry) {
    notices.write(Notice{std::string(pick_model_first_text), input.agent, NoticeLevel::Info});
    return;
  }
  if (input.args.empty()) return;
  const auto choices = gantry_core::completion::reasoning_choices(connection->entry->reasoning);
  auto found = gantry_core::completion::find_reasoning_choice(choices, input.args);
  if (found) {
    commands.trigger(gantry_ecs::model::SetReasoning{
        input.agent, gantry_ecs::model::ReasoningSetting{found->setting}});
    return;
  }
  const auto& entry = *connection->entry;
  const std::string& model_name = entry.display_name.empty() ? entry.id : entry.display_name;
  // The failed lookup carries the settings it would have taken, so the message can list them: `M
  // One: the reasoning settings are low, high, not `max`.`
  notices.write(Notice{fmt::format("{}: the reasoning settings are {}, not `{}`.", model_name,
                                   join(found.error().offered, ", "), input.args),
                       input.agent, NoticeLevel::Error});
}

// Ends in one of four ways: no flag or no agent finishes at once, an unknown model clears the
// agent's model and finishes, a known model on an idle agent is set and finishes, and a known
// model during a turn leaves `applied` unset so that the next run tries again.
void choose_invoked_model(
    ecs::Local<InvokedModelState> state,
    ecs::Opt<ecs::Res<gantry_harness::host::cli::Invoked>> invoked,
    ecs::Opt<ecs::Res<gantry_ecs::model::Models>> catalog,
    ecs::Query<ecs::Entity, const gantry_ecs::agent::AgentId&,
               ecs::Has<gantry_ecs::agent::SpawnedBy>, ecs::Has<gantry_ecs::agent::ActiveTurn>,
               ecs::With<gantry_ecs::agent::Agent>>
        agents,
    ecs::Commands commands, ecs::MessageWriter<Notice> notices) {
  if (state->applied) return;
  std::optional<std::string> wanted;
  if (invoked && invoked->model) wanted = *invoked->model;

  // The main agent: one no other agent spawned before one that was, then the least id.
  std::optional<ecs::Entity> main;
  bool main_spawned = false;
  bool main_busy = false;
  const std::string* main_id = nullptr;
  for (const auto& [entity, id, spawned, busy] : agents) {
    // The outcome doesn't depend on query order. With `a` spawned by another agent and `b` and `c`
    // not, `b` is chosen: either unspawned agent beats `a`, then the lesser id wins. Ids compare
    // as text, so `10` comes before `9`.
    const bool better =
        !main || (main_spawned && !spawned) || (main_spawned == spawned && id.value < *main_id);
    if (!better) continue;
    main = entity;
    main_spawned = spawned;
    main_busy = busy;
    main_id = &id.value;
  }
  // This settles the matter for good: an agent that appears after a run without one doesn't get
  // the model from the flag.
  if (!wanted || !main) {
    state->applied = true;
    return;
  }

  // After the lookup exactly one of these two is set, so the code below may use `entry` whenever
  // `unknown` is empty. A missing catalog counts as an unknown model without suggestions.
  std::optional<gantry_core::catalog::UnknownModel> unknown;
  std::shared_ptr<const gantry_core::catalog::ModelSpec> entry;
  if (!catalog) {
    unknown = gantry_core::catalog::UnknownModel{*wanted, {}};
  } else if (auto found = gantry_ecs::model::look_up(*catalog, *wanted); !found) {
    unknown = std::move(found.error());
  } else {
    entry = std::move(*found);
  }
  if (!unknown) {
    if (main_busy) {
      // The system passes here on each run until the turn ends. This flag keeps the notice and the
      // inserted component to the first pass.
      if (!state->deferral_told) {
        notices.write(Notice{fmt::format("--model {} applies once the current turn ends.", *wanted),
                             *main, NoticeLevel::Info});
        state->deferral_told = true;
        // The choice the agent has once the turn ends, before the next can start: what an
        // opening meanwhile shows, and puts in place of none.
        commands.entity(*main).try_insert(
            gantry_ecs::model::ModelAfterTurn{gantry_core::catalog::model_reference_of(*entry)});
      }
      return;
    }
    // Set before the trigger so that later runs return at the top and don't override a model the
    // user picks afterwards.
    state->applied = true;
    commands.trigger(gantry_ecs::model::SetModel{*main, *wanted});
    return;
  }
  // An unknown name is final and doesn't wait for a running turn. Choice and connection are both
  // removed, so the agent isn't left on a model other than the one asked for.
  state->applied = true;
  commands.entity(*main)
      .try_remove<gantry_ecs::model::ModelChoice>()
      .try_remove<gantry_ecs::model::Connection>();
  // The full stop is added only when there are no suggestions; otherwise the text has to bring its
  // own ending.
  notices.write(Notice{fmt::format("--model: {}{} No model is picked.", unknown->text(),
                                   unknown->suggestions.empty() ? "." : ""),
                       *main, NoticeLevel::Error});
}

void register_model_types(ecs::App& app) {
  app.register_type<ModelItem>();
  app.register_type<ModelLabel>();
}

void ModelsPlugin::build(ecs::App& app) {
  gantry_harness::commands::ensure_command_systems(app);
  register_model_types(app);
  gantry_harness::commands::add_slash_command(app, "model", std::string(model_help),
                                              &gantry_basics::models::model);
  gantry_harness::commands::add_slash_command(app, "effort", std::string(effort_help),
                                              &gantry_basics::models::effort);
  app.add_systems(ecs::First{}, ECS_SYSTEM(gantry_basics::models::choose_invoked_model));
}

}  // namespace gantry_basics::models

// Both text parts matter to `/model`: `name` is matched against the typed argument and listed in
// the answer, and `command` is what then runs. `label` isn't used by the command itself.
void ecs::Reflect<gantry_basics::models::ModelItem>::describe(
    TypeBuilder<gantry_basics::models::ModelItem>& type) {
  using gantry_basics::models::ModelItem;
  type.doc(
          "A choice `/model` offers besides the catalog's models, such as a router\n"
          "that picks the model per request: spawn one. `/model <name>` runs its\n"
          "`command`, and the picker lists it, before the catalog's models, by\n"
          "`name`.")
      .field("name", &ModelItem::name, "What `/model` takes for it, such as `router`.")
      .field("label", &ModelItem::label,
             "What the picker shows, such as `router  the cheapest model that fits`.")
      .field("command", &ModelItem::command,
             "The command line it runs, without the `/`, such as `route on`.")
      .component()
      .default_value();
}

// Described as a single element rather than a named field, and without a default value, unlike the
// item above.
void ecs::Reflect<gantry_basics::models::ModelLabel>::describe(
    TypeBuilder<gantry_basics::models::ModelLabel>& type) {
  using gantry_basics::models::ModelLabel;
  type.doc(
          "On an agent: what its model is, when no [`ModelChoice`] says it, such\n"
          "as `router` for a plugin that picks the model per request. The status\n"
          "line shows it in place of the choice. It never changes in place.")
      .element(&ModelLabel::text, "the label's text")
      .component();
}
