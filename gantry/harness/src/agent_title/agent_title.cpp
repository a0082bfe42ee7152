// The agent title's reflection: a saved tuple struct of one text under "gantry::title".
#include "gantry/harness/agent_title/agent_title.h"

#include "gantry/ecs/saved/saved.h"

namespace gantry_harness::agent_title {

void register_agent_title(ecs::App& app) {
  app.register_type<AgentTitle>();
}

}  // namespace gantry_harness::agent_title

void ecs::Reflect<gantry_harness::agent_title::AgentTitle>::describe(
    TypeBuilder<gantry_harness::agent_title::AgentTitle>& type) {
  using gantry_harness::agent_title::AgentTitle;
  // `text` is described as an unnamed element, so its member name is not part of the description.
  // The doc text quotes the saved path `gantry::title`, while `saved_component` is given the C++
  // path. These are two separate strings, and renaming one does not change the other.
  type.doc(
          " An agent's title, such as a subagent's task, which names it in views.\n Saved with "
          "the session as a string under gantry-memory's `TITLE` (its type\n path, "
          "`gantry::title`), so a library program reads it with\n `SavedAgent::title`.")
      .element(&AgentTitle::text, "the title")
      .component()
      .default_value()
      .data(gantry_ecs::session_log::saved_component<AgentTitle>(
          "gantry_harness::agent_title::AgentTitle"));
}
