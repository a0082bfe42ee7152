/*
 * Sends user-facing notices through the world's messages and describes their form for reflection.
 */
#include "gantry/ecs/agent/notice.h"

namespace gantry_ecs::agent {

// For code that holds the World itself; a system can use a MessageWriter, as deliver_message does.
// Notice is registered as a message in register_agent_types.
void write_notice(ecs::World& world, Notice notice) {
  world.write_message(std::move(notice));
}

}  // namespace gantry_ecs::agent

void ecs::Reflect<gantry_ecs::agent::NoticeLevel>::describe(
    TypeBuilder<gantry_ecs::agent::NoticeLevel>& type) {
  using gantry_ecs::agent::NoticeLevel;
  // The level's reflected form uses these names, so renaming one changes what readers of that form
  // must expect.
  type.doc("how a notice is shown and logged")
      .variant("Info", NoticeLevel::Info, "information")
      .variant("Warn", NoticeLevel::Warn, "something went wrong that stopped nothing")
      .variant("Error", NoticeLevel::Error, "something failed or was refused");
}

void ecs::Reflect<gantry_ecs::agent::Notice>::describe(
    TypeBuilder<gantry_ecs::agent::Notice>& type) {
  using gantry_ecs::agent::Notice;
  type.doc("a short line for the user about what an agent or the app did")
      .field("text", &Notice::text, "the line shown, as a whole sentence")
      .field("agent", &Notice::agent, "the agent the notice is about; none for the app's own")
      .field("level", &Notice::level, "how the notice is shown and logged")
      .default_value();
}
