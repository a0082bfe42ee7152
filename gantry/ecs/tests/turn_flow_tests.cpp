// Turns that end other than answered, run in the assembled agent world: a failed model call and
// an empty reply after tool results.
#include <gtest/gtest.h>

#include "gantry/ecs/inbox/inbox.h"
#include "gantry/ecs/model/retry_verdict.h"
#include "plugin_test_support.h"

namespace gantry_ecs {
namespace {

using namespace testing;

bool ended(AgentApp& app, ecs::Entity agent, ecs::Entity turn) {
  return !app.world().has<agent::ActiveTurn>(agent) && !app.world().contains(turn);
}

TEST(TurnFlow, failed_model_call_ends_the_turn_and_hands_the_request_back) {
  AgentApp app;
  auto model = std::make_shared<Scripted>(
      [](const serve::ServedRequest&) {
        return serve::ServedOutcome{serve::serve_failure(serve::FailureKind::provider, "overloaded")};
      },
      "model");
  const ecs::Entity agent = app.spawn_agent(connection_to(model));
  app.say(agent, "Summarise the deck");
  const auto [turn, call] = app.start_turn(agent);
  app.world().insert(call, turn::RetryVerdict{turn::RetryVerdict::GiveUp{"the retry budget is spent"}});

  ASSERT_TRUE(app.frames_until([&] { return ended(app, agent, turn); }, 10).has_value());
  ASSERT_FALSE(app.notices().empty());
  EXPECT_EQ(app.notices().front().text,
            "The model call failed: overloaded. Not retrying: the retry budget is spent.");
  EXPECT_EQ(app.notices().front().level, agent::NoticeLevel::Error);
  EXPECT_TRUE(app.world().get<agent::Conversation>(agent)->messages.empty());
  ASSERT_NE(app.world().get<inbox::Unanswered>(agent), nullptr);
  EXPECT_EQ(app.world().get<inbox::Unanswered>(agent)->texts,
            std::vector<std::string>{"Summarise the deck"});
}

TEST(TurnFlow, empty_reply_after_tool_results_fails_the_turn) {
  AgentApp app;
  auto model = scripted_model({reply_of({call_part("c1", "look")}), reply_of({})});
  auto look = std::make_shared<Scripted>(
      [](const serve::ServedRequest&) { return tool_answer("nothing here"); }, "look");
  tools::register_tool(app.world(),
                       tools::ToolDefinition{"look", "Looks.", {{"type", "object"}}, {}},
                       tools::ToolHandler::of(look, "tool:look"), std::nullopt,
                       tools::Touches::reads(tools::Reach::anything()));
  const ecs::Entity agent = app.spawn_agent(connection_to(model));
  app.say(agent, "Look around");
  const auto [turn, call] = app.start_turn(agent);

  ASSERT_TRUE(app.frames_until([&] { return ended(app, agent, turn); }, 20).has_value());
  std::vector<std::string> texts;
  for (const auto& notice : app.notices()) texts.push_back(notice.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"The model ended the turn without a message.",
                                             "Send a message to go on, or switch models first."}));
  // The results of the last answer's own call stay; nothing was the user's to take back.
  const auto& conversation = *app.world().get<agent::Conversation>(agent);
  EXPECT_EQ(conversation.messages.size(), 3u);
  EXPECT_EQ(conversation.halted, gantry_core::conversation::Halt::kept);
}

}  // namespace
}  // namespace gantry_ecs
