// Plugin updates go out in the order written, after the agent text streamed before them, and
// wait with the other held updates while the session is not open.
#include <gtest/gtest.h>

#include "gantry/acp/session/plugin_updates_system.h"
#include "turns_world.h"

namespace gantry_acp::session {
namespace {

using testing::TurnsWorld;

// The metadata lets a test see that a plugin's own fields survive encoding, and the step text
// tells one update from the next.
protocol::SessionUpdate plan(std::string step) {
  json::Value meta = json::Value::object();
  meta["by"] = "a plugin";
  return protocol::Plan{{protocol::PlanEntry{std::move(step), protocol::PlanEntryPriority::high,
                                             protocol::PlanEntryStatus::pending, std::nullopt}},
                        meta};
}

TEST(PluginUpdates, follow_the_streamed_text_in_the_order_written) {
  TurnsWorld w;
  w.world.run_system_cached(plugin_updates);  // nothing written: nothing sent
  EXPECT_TRUE(w.router.quiet());

  const ecs::Entity call = w.world.spawn(gantry_ecs::turn::TurnCall{}).id();
  // The delta and both plans wait as messages until the single run below, so the order of the
  // router's lines is decided by that one run.
  w.world.write_message(gantry_ecs::turn::StreamDelta{
      gantry_core::serve::StreamItem{gantry_core::serve::StreamItem::BlockDelta{
          0, gantry_core::serve::BlockKind::text, "first"}},
      call, w.agent});
  w.world.write_message(PluginUpdate{plan("one")});
  w.world.write_message(PluginUpdate{plan("two")});
  w.world.run_system_cached(plugin_updates);
  EXPECT_EQ(w.router.next()["params"]["update"]["content"]["text"], "first");
  const json::Value one = w.router.next()["params"];
  EXPECT_EQ(one["sessionId"], "1-2");
  EXPECT_EQ(one["update"], protocol::encode(plan("one")));
  EXPECT_EQ(one["update"]["_meta"]["by"], "a plugin");
  EXPECT_EQ(w.router.next()["params"]["update"], protocol::encode(plan("two")));

  // A filled `opening` is what marks the session as not open. Its responder has an empty
  // connection, since this request is not answered here.
  w.session().opening.emplace(request::NewSession{{}, rpc::Responder({}, 9)});
  w.world.write_message(PluginUpdate{plan("held")});
  w.world.run_system_cached(plugin_updates);
  EXPECT_TRUE(w.router.quiet());
  // The update is kept in its unencoded form, so it can be compared with the value that was
  // written.
  EXPECT_EQ(w.session().held_updates, std::vector<protocol::SessionUpdate>{plan("held")});
}

}  // namespace
}  // namespace gantry_acp::session
