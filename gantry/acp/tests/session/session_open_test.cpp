// The opening answer: it waits for the restored store and for starting servers, replays a loaded
// session before it, and sends the held updates, the commands and the usage after it.
#include <gtest/gtest.h>

#include "gantry/acp/session/opening.h"
#include "open_world.h"

namespace gantry_acp::session {
namespace {

namespace agent = gantry_ecs::agent;
namespace message = gantry_core::completion::message;
using testing::OpenWorld;

// Calls open() again and again on a small world and reads what reached the router, in order. Each
// call either leaves the session waiting or opens it, depending on the restored marker, the
// entities that carry Starting and the deadline kept in the session. The request placed in
// `opening` carries the responder, so the answer is looked for under that responder's id. Updates
// sent before the opening stay in the session and go out only after the answer.
TEST(Open, waits_for_the_store_and_the_servers_then_answers_before_the_held_updates) {
  protocol::NewSessionRequest created;
  created.cwd = "/w";
  OpenWorld w;
  w.session().opening.emplace(request::NewSession{created, w.router.responder(2)});
  w.world.spawn(agent::Agent{}, agent::AgentId{"a"}, agent::Conversation{});
  // The session is not open yet, so this goes to `held_updates`. It must not overtake the answer,
  // from which the editor learns the id of its new session.
  w.session().send_update(agent_message_chunk("held"));

  w.open();  // the session store is not restored yet
  // Spawned before the restored marker goes in, so that the second open() is held back by the
  // server alone.
  const ecs::Entity server = w.world.spawn(gantry_basics::print::Starting{}).id();
  w.world.insert_resource(gantry_ecs::session_log::SessionRestored{});
  w.open();  // an MCP server still starts
  // Checked after both calls: neither the answer nor the held chunk may have left.
  EXPECT_TRUE(w.router.quiet());
  EXPECT_FALSE(w.session().is_open());

  w.world.despawn(server);
  w.open();
  EXPECT_TRUE(w.session().is_open());
  const json::Value answer = w.router.next();
  EXPECT_EQ(answer["id"], 2);
  EXPECT_EQ(answer["result"]["sessionId"], "1-2");
  EXPECT_TRUE(answer["result"].contains("configOptions"));
  EXPECT_EQ(w.router.next()["params"]["update"]["content"]["text"], "held");
  EXPECT_EQ(w.router.next()["params"]["update"]["sessionUpdate"], "available_commands_update");
  const json::Value usage = w.router.next()["params"]["update"];
  EXPECT_EQ(usage["sessionUpdate"], "usage_update");
  // A cost of zero is still reported, and `reported_cost` goes from unset to 0.0, the figure later
  // costs are compared with.
  EXPECT_EQ(usage["cost"]["amount"], 0.0);
  EXPECT_EQ(w.session().reported_cost, 0.0);
  EXPECT_TRUE(w.session().held_updates.empty());

  w.open();  // opened once
  EXPECT_TRUE(w.router.quiet());
}

// A server that never answers held the opening for its whole connection limit; it is waited
// for `servers_wait` at most, with a wake-up at that time, and named in a notice.
TEST(Open, waits_for_a_starting_server_at_most_servers_wait) {
  protocol::NewSessionRequest created;
  created.cwd = "/w";
  OpenWorld w;
  w.session().opening.emplace(request::NewSession{created, w.router.responder(2)});
  w.world.spawn(agent::Agent{}, agent::AgentId{"a"}, agent::Conversation{});
  w.world.insert_resource(gantry_ecs::session_log::SessionRestored{});
  w.world.spawn(gantry_basics::print::Starting{},
                gantry_mcp_client::McpServer{"silent", json::Value(), {}});

  // Read before open(), so the deadline, which is computed from a later reading, can't be below
  // this time plus `servers_wait`.
  const auto before = std::chrono::system_clock::now();
  w.open();
  EXPECT_FALSE(w.session().is_open());
  ASSERT_TRUE(w.session().servers_deadline);
  EXPECT_GE(*w.session().servers_deadline, before + servers_wait);
  ASSERT_TRUE(w.session().servers_wake);
  // The wake-up is an entity of its own, and its time must equal the deadline: an earlier one
  // would find the session still waiting.
  const auto* wake = w.world.get<gantry_harness::clock::WakeAt>(*w.session().servers_wake);
  ASSERT_NE(wake, nullptr);
  EXPECT_EQ(wake->time, *w.session().servers_deadline);
  w.open();  // before the deadline: still waiting, the same deadline
  EXPECT_FALSE(w.session().is_open());
  EXPECT_TRUE(w.router.quiet());

  // Copied now because the opening clears `servers_wake`, and the check at the end needs the
  // entity to see that it was despawned.
  const ecs::Entity woken = *w.session().servers_wake;
  // Moving the deadline one second into the past stands in for the wait. The server still carries
  // Starting, so only the deadline can let the session open.
  w.session().servers_deadline = std::chrono::system_clock::now() - std::chrono::seconds(1);
  w.open();
  EXPECT_TRUE(w.session().is_open());
  EXPECT_EQ(w.router.next()["id"], 2);
  // The notice is found in `held_texts` and names the server by its McpServer name, "silent".
  EXPECT_EQ(w.session().held_texts,
            std::vector<std::string>{"MCP server `silent` has not answered yet: the session opens "
                                     "without its tools, which come once it does."});
  EXPECT_FALSE(w.session().servers_wake);
  EXPECT_FALSE(w.world.contains(woken));
}

TEST(Open, replays_a_loaded_session_before_its_answer) {
  protocol::LoadSessionRequest loaded;
  loaded.session_id = "1-2";
  OpenWorld w;
  w.session().opening.emplace(request::LoadSession{loaded, w.router.responder(3)});
  agent::Conversation conversation;
  conversation.messages = {
      std::make_shared<const message::Message>(
          message::Message::user({message::Text{"hi", {}, {}}})),
      std::make_shared<const message::Message>(message::Message::assistant(
          message::AssistantMessage{{message::Text{"hello", {}, {}}}, {}, {}}))};
  // `meta` runs parallel to `messages`: the ids 4 and 5 given here become the message ids "m4" and
  // "m5" in the replay.
  conversation.meta = {gantry_core::conversation::Meta{4, {}, 0},
                       gantry_core::conversation::Meta{5, {}, 0}};
  // One past the highest id in use, so a new message can't take the number of an old one.
  conversation.next_id = 6;
  w.world.spawn(agent::Agent{}, agent::AgentId{"a"}, std::move(conversation));
  w.world.insert_resource(gantry_ecs::session_log::SessionRestored{});
  w.open();

  const json::Value first = w.router.next()["params"]["update"];
  EXPECT_EQ(first["sessionUpdate"], "user_message_chunk");
  EXPECT_EQ(first["messageId"], "m4");
  const json::Value second = w.router.next()["params"]["update"];
  EXPECT_EQ(second["sessionUpdate"], "agent_message_chunk");
  EXPECT_EQ(second["messageId"], "m5");
  // Third in line, after both replayed messages: the answer tells the editor that the replay is
  // complete.
  const json::Value answer = w.router.next();
  EXPECT_EQ(answer["id"], 3);
  // The editor named the session in its request, so unlike the answer to a new session this one
  // carries no id.
  EXPECT_FALSE(answer["result"].contains("sessionId"));
}

}  // namespace
}  // namespace gantry_acp::session
