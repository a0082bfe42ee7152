// Pickers: carrying out what the user picked, for a picker or for an open question.
#include "gantry/harness/pick/pick.h"

#include <algorithm>
#include <utility>

#include "gantry/harness/commands/commands.h"

namespace gantry_harness::pick {

namespace stage = gantry_ecs::stage;
using gantry_ecs::inbox::DeliveryMode;

namespace {

// The positions ascending, each once.
std::vector<std::size_t> sorted_positions(const std::optional<Chosen>& chosen) {
  if (!chosen) return {};
  std::vector<std::size_t> positions = chosen->items;
  std::sort(positions.begin(), positions.end());
  // unique() removes neighbouring duplicates alone, hence the sort before it: 4, 1, 4 becomes 1,
  // 4.
  positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
  return positions;
}

}  // namespace

// Serves two kinds of entity. A picker runs the commands of the picked items, announces `Picked`
// and goes away; a question gets its decision and stays. An entity that is neither is ignored. A
// bad position is skipped for a picker, but for a question it voids the whole pick.
void pick(ecs::On<Pick> event, ecs::Query<const Picker&> pickers, PickableQuestions questions,
          ecs::Res<main_agent::ShownAgent> shown,
          ecs::Query<ecs::Entity, ecs::With<gantry_ecs::agent::Agent>> agents,
          ecs::Commands commands) {
  const Pick& picked = event.event();
  const ecs::Entity entity = picked.entity;
  std::optional<Chosen> chosen = picked.chosen;

  if (auto picker = pickers.get(entity)) {
    std::optional<ecs::Entity> agent = picker->agent;
    // The shown agent stands in when the picker names none, provided it is still an agent. If
    // neither is available no command runs, yet the picker is still reported and removed.
    if (!agent && shown->agent && agents.get(*shown->agent)) agent = shown->agent;
    if (agent) {
      // Commands run in list order, not in the order of ticking. With three items and the
      // positions 4, 1, 4, item 1 runs once and 4 is skipped as out of range.
      for (const std::size_t position : sorted_positions(chosen)) {
        if (position >= picker->items.size()) continue;
        const std::string& line = picker->items[position].command;
        if (line.empty()) continue;
        commands.trigger(commands::RunCommand{*agent, line, DeliveryMode::Steer});
      }
    }
    // Sent for a closed picker too, with `chosen` unsorted and unfiltered. It is queued ahead of
    // the despawn so that observers of `Picked` can still read the picker.
    commands.trigger(Picked{entity, std::move(chosen)});
    // One of the commands queued above may already have removed the picker, which try_despawn
    // tolerates.
    commands.entity(entity).try_despawn();
    return;
  }

  auto question = questions.get(entity);
  if (!question) return;
  auto& [ask, decision] = *question;
  // The first decision stands; a second pick that arrives late changes nothing.
  if (decision.read().is_decided()) return;
  std::optional<stage::Outcome> verdict;
  // Closing a question decides it as not allowed, so it does not stay open.
  if (!chosen) {
    verdict = stage::Outcome::failure(stage::kind_not_allowed, std::string(ask::closed_text));
  } else {
    const std::vector<std::size_t> positions = sorted_positions(chosen);
    // Returning without a verdict leaves the question undecided, so it can still be answered by a
    // later pick.
    if (std::ranges::any_of(positions, [&](std::size_t at) { return at >= ask.choices.size(); })) {
      return;
    }
    // Counted after duplicates are gone, so 2, 2 is a single choice and passes.
    if (!ask.multiple && positions.size() > 1) return;
    // Tests whether a text is present, not whether it has characters: an empty text that was sent
    // counts as an answer.
    if (positions.empty() && !chosen->text) return;
    ask::AskAnswer answer;
    for (const std::size_t at : positions)
      answer.choices.push_back(ask.choices[at].id);
    answer.text = chosen->text;
    verdict = stage::Outcome::value(ask::answer_value(answer));
  }
  decision->decide(std::move(*verdict), picked.by.plugin);
}

void PickPlugin::build(ecs::App& app) {
  // pick() takes `ShownAgent` as a resource, so this plugin makes sure it exists.
  main_agent::install_shown_agent(app);
  app.add_observer(ECS_OBSERVER(gantry_harness::pick::pick));
  app.register_type<Picker>();
  app.register_type<PickItem>();
  app.register_type<Chosen>();
  app.register_type<Highlighted>();
  app.register_type<Pick>();
  app.register_type<Picked>();
}

}  // namespace gantry_harness::pick

using gantry_harness::pick::Chosen;
using gantry_harness::pick::Highlighted;
using gantry_harness::pick::Pick;
using gantry_harness::pick::Picked;
using gantry_harness::pick::Picker;
using gantry_harness::pick::PickItem;

// `checked` is a starting state for display: pick() goes by the positions in `Chosen` and never
// reads it. The same holds for `selected` of the picker.
void ecs::Reflect<PickItem>::describe(TypeBuilder<PickItem>& type) {
  type.doc("one choice of a picker")
      .field("label", &PickItem::label, "what it shows")
      .field("command", &PickItem::command,
             "the command line choosing it runs, without \"/\"; empty runs nothing")
      .field("detail", &PickItem::detail, "shown beside the label, kept whole")
      .field("more", &PickItem::more, "shown when the user asks for more")
      .field("checked", &PickItem::checked, "ticked at first, where several may be picked")
      .default_value();
}

void ecs::Reflect<Picker>::describe(TypeBuilder<Picker>& type) {
  type.doc("a list the user picks from, on an entity of the plugin that offers it")
      .field("agent", &Picker::agent, "the agent the items' commands run for; none: the shown one")
      .field("title", &Picker::title, "what is picked")
      .field("body", &Picker::body, "more about it, shown above the list")
      .field("items", &Picker::items, "the choices, in the order shown")
      .field("selected", &Picker::selected, "the position of the item selected at first")
      .field("free_text", &Picker::free_text, "what the user types may be the answer itself")
      .field("multiple", &Picker::multiple, "the user may tick several items")
      .field("secret", &Picker::secret, "what the user types is hidden while typed")
      .component()
      .default_value();
}

// Positions count from 0 and index the picker's items or the question's choices. They may repeat,
// come in any order or be out of range; pick() sorts that out.
void ecs::Reflect<Chosen>::describe(TypeBuilder<Chosen>& type) {
  type.doc("what the user chose: positions picked and the text typed")
      .field("items", &Chosen::items, "the positions picked")
      .field("text", &Chosen::text, "what the user typed, where free text is taken")
      .default_value();
}

void ecs::Reflect<Highlighted>::describe(TypeBuilder<Highlighted>& type) {
  type.doc("the position of the item a front highlights")
      .element(&Highlighted::value, "the position")
      .component()
      .default_value();
}

// A missing `chosen` means closed, which differs from a `chosen` with no positions: for a question
// the first decides it, while the second, without text, is ignored.
void ecs::Reflect<Pick>::describe(TypeBuilder<Pick>& type) {
  type.doc("the user picked from a picker or a question, or closed it")
      .field("entity", &Pick::entity, "the picker or the question")
      .field("chosen", &Pick::chosen, "what was chosen; none when closed")
      .event();
}

void ecs::Reflect<Picked>::describe(TypeBuilder<Picked>& type) {
  type.doc("a picker was picked from or closed")
      .field("entity", &Picked::entity, "the picker")
      .field("chosen", &Picked::chosen, "what was chosen, as the front sent it; none when closed")
      .event();
}
