/*
 * Runs the OpenRouter systems one at a time on a small agent world, without loading the product
 * plugin. The fixture supplies an agent, a turn and the resources the systems need; a test then
 * admits calls and runs a system by name. Replies take another path: an observer reacts when a
 * call settles, and it reports the search, keeps it in the Searches resource and writes it to the
 * chat folder. A later request gets it back from there.
 */
#include <fstream>
#include <iterator>
#include <memory>

#include "corvella/openrouter/systems.h"
#include "gantry/acp/session/plugin_updates.h"
#include "gantry/ecs/agent/agent.h"
#include "plugin_test_support.h"

namespace {

using namespace corvella_gantry::openrouter;
using corvella_test::ChatFolder;
namespace agent = gantry_ecs::agent;
namespace stage = gantry_ecs::stage;
namespace turn = gantry_ecs::turn;
namespace completion = gantry_core::completion;
namespace message = completion::message;

class OpenRouterSystems : public ::testing::Test {
 protected:
  void SetUp() override {
    corvella_test::add_agent_world(app);
    // Loading the plugin would normally provide this, the message type and the observer below, so
    // the fixture adds them by hand.
    app.world().insert_resource(Searches{});
    app.add_message<gantry_acp::session::PluginUpdate>();
    app.add_observer(ECS_OBSERVER(corvella_gantry::openrouter::replied));
    agent_entity = world().spawn(agent::Agent{}).id();
    turn_entity = world().spawn(agent::TurnOf{agent_entity}).id();
    world().flush();
  }
  ecs::World& world() { return app.world(); }

  // Spawns a call that is ready for the systems under test. With `turn_call` false it still
  // belongs to the turn but lacks the mark that offer_web looks for.
  ecs::Entity admitted(std::optional<json::Value> params, bool turn_call = true,
                       gantry_core::conversation::Conversation history = {}) {
    completion::CompletionRequest request;
    request.additional_params = std::move(params);
    turn::ModelRequest model_request;
    model_request.history = std::move(history);
    model_request.request =
        std::make_shared<const completion::CompletionRequest>(std::move(request));
    auto spawned =
        world().spawn(std::move(model_request), agent::CallOf{turn_entity}, stage::Admitted{});
    if (turn_call) spawned.insert(turn::TurnCall{});
    return spawned.id();
  }
  std::optional<json::Value> params_of(ecs::Entity call) {
    return world().get<turn::ModelRequest>(call)->request->additional_params;
  }
  // Registers a system the first time its name is used and runs the same registration afterwards,
  // so a name must stay with one system. The tests rely on this: a second run is expected to leave
  // alone the calls that an earlier run has seen.
  template <class F>
  void run(F system, const char* name) {
    if (!ids.contains(name)) ids.emplace(name, world().register_system(system, name));
    world().run_system(ids.at(name));
    world().flush();
  }

  ecs::App app;
  // Built before SetUp runs, so the chat folder is already the current folder when the world is
  // filled.
  ChatFolder folder;
  ecs::Entity agent_entity;
  ecs::Entity turn_entity;
  std::map<std::string, ecs::SystemId<void, void>> ids;
};

TEST_F(OpenRouterSystems, web_tools_are_offered_to_turn_calls_while_the_switch_is_on) {
  const ecs::Entity before = admitted(std::nullopt);
  run(&offer_web, "offer_web");
  EXPECT_EQ(params_of(before), std::nullopt);

  // The file's presence is the switch; its content does not matter.
  folder.write("web", "");
  const ecs::Entity plain = admitted(std::nullopt);
  // An existing `tools` value is replaced, while other keys such as `a` stay.
  const ecs::Entity object = admitted(json::Value{{"tools", 1}, {"a", 2}});
  // An array cannot take a `tools` key, so it must come through unchanged.
  const ecs::Entity array = admitted(json::Value::array());
  const ecs::Entity side = admitted(std::nullopt, /*turn_call=*/false);
  run(&offer_web, "offer_web");
  EXPECT_EQ(params_of(plain), json::Value({{"tools", openrouter_web_tools()}}));
  EXPECT_EQ(params_of(object), json::Value({{"tools", openrouter_web_tools()}, {"a", 2}}));
  EXPECT_EQ(params_of(array), json::Value::array());
  EXPECT_EQ(params_of(side), std::nullopt);
  // This call was admitted while the switch was off and does not get the tools later.
  EXPECT_EQ(params_of(before), std::nullopt);
}

TEST_F(OpenRouterSystems, a_settled_reply_is_reported_and_its_search_kept) {
  auto reply = std::make_shared<completion::CompletionReply>();
  reply->content.push_back(message::Text{"Found it.", std::nullopt, std::nullopt});
  // Each part is traced below: the id `r9` gives the tool call id `search-r9`, the request count
  // gives the input `searches: 1`, and the citation gives the one source.
  reply->raw =
      json::parse(R"({"id":"r9","usage":{"server_tool_use_details":{"web_search_requests":1}},)"
                  R"("choices":[{"message":{"annotations":[{"type":"url_citation","url_citation":)"
                  R"({"url":"https://a","title":"A"}}]}}]})")
          .value();
  const ecs::Entity call = admitted(std::nullopt);
  world().entity(call).insert(stage::Outcome::completion(reply));
  // Added after the outcome, so that whatever reacts to the settled mark finds the reply in place.
  world().entity(call).insert(stage::Settled{});
  world().flush();

  namespace protocol = gantry_acp::protocol;
  std::vector<protocol::SessionUpdate> updates;
  const auto& messages = world().resource<ecs::Messages<gantry_acp::session::PluginUpdate>>();
  for (auto sequence = messages.oldest_sequence(); sequence < messages.next_sequence();
       ++sequence) {
    // Walked by sequence number to keep the order of writing; a number without a message gives
    // null and is skipped.
    if (const auto* update = messages.at(sequence)) updates.push_back(update->update);
  }
  ASSERT_EQ(updates.size(), 2u);
  // The call first, then its update.
  const auto& shown = std::get<protocol::ToolCall>(updates[0]);
  EXPECT_EQ(shown.tool_call_id, "search-r9");
  EXPECT_EQ(shown.title, "web_search");
  EXPECT_EQ(shown.name, "web_search");
  EXPECT_EQ(shown.kind, protocol::ToolKind::fetch);
  EXPECT_EQ(shown.status, std::nullopt);
  EXPECT_EQ(shown.raw_input, (json::Value{{"searches", 1}}));
  EXPECT_EQ(shown.raw_output, std::nullopt);
  const auto& ended = std::get<protocol::ToolCallUpdate>(updates[1]);
  EXPECT_EQ(ended.tool_call_id, "search-r9");
  EXPECT_EQ(ended.status, protocol::ToolCallStatus::completed);
  // The output is a JSON string that holds JSON text, not an object, so the order of the keys
  // inside it matters here.
  EXPECT_EQ(ended.raw_output, json::Value(R"({"sources":[{"title":"A","url":"https://a"}]})"));
  EXPECT_EQ(ended.title, std::nullopt);

  const auto& kept = world().resource<Searches>().kept;
  ASSERT_EQ(kept.size(), 1u);
  // The key is `text:` followed by the reply's text, which is how a later history is matched to
  // the search.
  EXPECT_EQ(kept[0].key, "text:Found it.");
  std::ifstream file(folder.path() / ".corvella" / "searches.jsonl");
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // The citation has no id and no text: the address serves as the id, and the text is written as
  // null.
  EXPECT_EQ(text,
            "{\"key\":\"text:Found it.\",\"reply\":\"r9\",\"results\":[{\"id\":\"https://a\","
            "\"url\":\"https://a\",\"title\":\"A\",\"text\":null}]}\n");

  // A later request that carries the reply gets the search back before it.
  gantry_core::conversation::Conversation history;
  // The history holds one assistant message whose text equals that of the reply, so its key
  // matches the kept search.
  gantry_core::conversation::edit_conversation(
      history, gantry_core::conversation::Edit{
                   gantry_core::conversation::Edit::Push{{gantry_core::conversation::Entry{
                       history.next_id, std::nullopt, std::nullopt,
                       std::make_shared<const message::Message>(message::Message::assistant(
                           {{message::Text{"Found it.", std::nullopt, std::nullopt}},
                            std::nullopt,
                            std::nullopt}))}}}});
  const ecs::Entity later = admitted(std::nullopt, true, history);
  run(&searched_back, "searched_back");
  // One message was there before; the other two are what the search added.
  EXPECT_EQ(world().get<turn::ModelRequest>(later)->history.messages.size(), 3u);
}

}  // namespace
