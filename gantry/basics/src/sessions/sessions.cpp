// The session and agent-list records: their registration and the label write rule.
#include "gantry/basics/sessions/sessions.h"

#include "gantry/basics/sessions/agents.h"
#include "gantry/ecs/saved/saved.h"

namespace gantry_basics::sessions {

// Compares through the read side and asks for mutable access only when something differs, so
// writing the same pair again leaves the label untouched. Returns true when it wrote.
bool write_label(ecs::Mut<ResumeLabel>& label, std::string_view tag, std::string_view text) {
  const ResumeLabel& now = label.read();
  if (now.tag == tag && now.text == text) return false;
  label->tag = std::string(tag);
  label->text = std::string(text);
  return true;
}

// May be called more than once, by each plugin that needs these types; later calls return early.
void register_session_types(ecs::App& app) {
  {
    // `ResumeLabel` stands for the whole set, so it must stay among the types registered below.
    // The inner block lets go of the registry before the registrations use it again.
    auto registry = app.world().resource<ecs::AppTypeRegistry>().read();
    if (registry->get<ResumeLabel>()) return;
  }
  // Links each column entity to its agent: the column carries `ColumnOf`, the agent carries the
  // list in `AgentColumns`. With `linked_despawn` the columns go away together with their agent.
  app.relationship<&agents::ColumnOf::agent, &agents::AgentColumns::entities>(
      {.linked_despawn = true});
  app.register_type<SessionTitle>()
      .register_type<SwitchSession>()
      .register_type<ResumeLabel>()
      .register_type<agents::ShownId>()
      .register_type<agents::AgentColumn>()
      .register_type<agents::ColumnOf>()
      .register_type<agents::AgentColumns>();
}

}  // namespace gantry_basics::sessions

using namespace gantry_basics::sessions;

// Both texts can be empty, in a session that has neither a name nor an ended turn.
void ecs::Reflect<SessionTitle>::describe(TypeBuilder<SessionTitle>& type) {
  type.doc("what the session is listed as: its name when set, else the start of its first message")
      .field("name", &SessionTitle::name,
             "the name set with /name, by which the session can be resumed")
      .field("typed", &SessionTitle::typed,
             "the start of the first message the user typed; empty until a turn ended")
      .default_value();
}

// An absent session is a request of its own, for a new session, and not an error.
void ecs::Reflect<SwitchSession>::describe(TypeBuilder<SwitchSession>& type) {
  type.doc("run another session: the one named, or a new one")
      .field("session", &SwitchSession::session,
             "the id or name of the session to resume; absent for a new session")
      .event();
}

// The tag identifies and sorts the label and isn't the shown text; `write_label` sets both
// together.
void ecs::Reflect<ResumeLabel>::describe(TypeBuilder<ResumeLabel>& type) {
  type.doc("one part of a session's line in a session list, shown after its title")
      .field("tag", &ResumeLabel::tag, "what the label is, and what sorts it")
      .field("text", &ResumeLabel::text, "what the session list shows; empty leaves it out")
      .component()
      .default_value();
}

// The saved-component data is what ties this value to the session log; an empty id is a valid
// value that stands for the main agent.
void ecs::Reflect<agents::ShownId>::describe(TypeBuilder<agents::ShownId>& type) {
  // A resource, reflected as a component too, so that a resumed session reads it back.
  type.doc("the id of the agent the user looks at; empty for the main agent")
      .element(&agents::ShownId::value, "the agent's id")
      .component()
      .default_value()
      .data(gantry_ecs::session_log::saved_component<agents::ShownId>());
}

// Has the same tag and text pair as `ResumeLabel`, but belongs to an agent's line through
// `ColumnOf` on the same entity.
void ecs::Reflect<agents::AgentColumn>::describe(TypeBuilder<agents::AgentColumn>& type) {
  type.doc("one column of an agent's line in an agent list")
      .field("tag", &agents::AgentColumn::tag, "what the column is, and what sorts it")
      .field("text", &agents::AgentColumn::text, "what the agent's line shows; empty leaves it out")
      .component()
      .default_value();
}

// Has no default value, since a column without an agent would belong to no line.
void ecs::Reflect<agents::ColumnOf>::describe(TypeBuilder<agents::ColumnOf>& type) {
  type.doc("the agent whose line this column belongs to")
      .element(&agents::ColumnOf::agent, "the agent")
      .component();
}

// The other end of `ColumnOf`. To add a column, put `ColumnOf` on its entity and let the
// relationship fill this list.
void ecs::Reflect<agents::AgentColumns>::describe(TypeBuilder<agents::AgentColumns>& type) {
  type.doc("the column entities of this agent's line")
      .element(&agents::AgentColumns::entities, "the columns, in the order they were added")
      .component();
}
