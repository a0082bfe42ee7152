// Turns that end other than answered, run in the assembled agent world: a failed model call and
// an empty reply after tool results.
#include <gtest/gtest.h>

#include "gantry/ecs/inbox/inbox.h"
#include "gantry/ecs/model/retry_verdict.h"
#include "plugin_test_support.h"

namespace gantry_ecs {
namespace {

using namespace testing;

// A tool whose calls never finish. It keeps their wakers, as work waiting elsewhere would.
class Endless final : public serve::EffectHandler {
 public:
  struct Wakers {
    std::mutex mutex;
    std::vector<serve::Waker> kept;
  };
  struct Pending final : serve::Future<serve::ServedOutcome> {
    explicit Pending(std::shared_ptr<Wakers> wakers) : wakers(std::move(wakers)) {}
    std::optional<serve::ServedOutcome> poll(const serve::Waker& wake) override {
      std::lock_guard lock(wakers->mutex);
      wakers->kept.push_back(wake);
      return std::nullopt;
    }
    std::shared_ptr<Wakers> wakers;
  };
  serve::HandlerDefinition describe() const override {
    return serve::HandlerDefinition{
        {},
        serve::HandlerDefinition::Tool{"wait", "", std::nullopt, json::Value::object()},
        std::make_shared<const std::string>("tool:wait")};
  }
  serve::BoxFuture<serve::ServedOutcome> call(serve::ServedRequest,
                                              serve::CallContext) const override {
    ++*calls;
    return std::make_unique<Pending>(wakers);
  }
  std::optional<serve::Touches> footprint(const serve::ServedRequest&) const override {
    return std::nullopt;
  }
  std::vector<serve::ExtraEntry> extras(const serve::ServedRequest&) const override { return {}; }
  std::shared_ptr<std::atomic<int>> calls = std::make_shared<std::atomic<int>>(0);
  std::shared_ptr<Wakers> wakers = std::make_shared<Wakers>();
};

bool ended(AgentApp& app, ecs::Entity agent, ecs::Entity turn) {
  return !app.world().has<agent::ActiveTurn>(agent) && !app.world().contains(turn);
}

TEST(TurnFlow, failed_model_call_ends_the_turn_and_hands_the_request_back) {
  AgentApp app;
  auto model = std::make_shared<Scripted>(
      [](const serve::ServedRequest&) {
        serve::ServeFailure failure =
            serve::serve_failure(serve::FailureKind::provider, "overloaded");
        failure.retryable = true;
        return serve::ServedOutcome{std::move(failure)};
      },
      "model");
  const ecs::Entity agent = app.spawn_agent(connection_to(model));
  app.say(agent, "Summarise the deck");
  const auto [turn, call] = app.start_turn(agent);
  // The retry budget is spent: the transient failure is judged not worth another call.
  app.world().get_mut<turn::Recovery>(turn)->retries = 4;

  ASSERT_TRUE(app.frames_until([&] { return ended(app, agent, turn); }).has_value());
  ASSERT_FALSE(app.notices().empty());
  EXPECT_EQ(app.notices().front().text,
            "The model call failed: overloaded. Not retrying: it failed 5 times in a row.");
  EXPECT_EQ(app.notices().front().level, agent::NoticeLevel::Error);
  EXPECT_TRUE(app.world().get<agent::Conversation>(agent)->messages.empty());
  // The request taken out is handed back to the user.
  EXPECT_FALSE(app.world().has<inbox::Unanswered>(agent));
  const auto* recalled = app.world().get_resource<ecs::Messages<inbox::Recalled>>();
  ASSERT_NE(recalled, nullptr);
  std::vector<inbox::Recalled> written;
  for (std::uint64_t s = recalled->oldest_sequence(); s < recalled->next_sequence(); ++s) {
    if (const auto* one = recalled->at(s)) written.push_back(*one);
  }
  EXPECT_EQ(written, (std::vector<inbox::Recalled>{{agent, "Summarise the deck"}}));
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

  ASSERT_TRUE(app.frames_until([&] { return ended(app, agent, turn); }).has_value());
  std::vector<std::string> texts;
  for (const auto& notice : app.notices())
    texts.push_back(notice.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"The model ended the turn without a message.",
                                             "Send a message to go on, or switch models first."}));
  // The results of the last answer's own call stay; nothing was the user's to take back.
  const auto& conversation = *app.world().get<agent::Conversation>(agent);
  EXPECT_EQ(conversation.messages.size(), 3u);
  EXPECT_EQ(conversation.halted, gantry_core::conversation::Halt::kept);
}

TEST(TurnFlow, stopping_a_turn_answers_its_running_tool_call_and_ends_it_without_a_new_call) {
  AgentApp app;
  auto model =
      scripted_model({reply_of({call_part("c1", "wait")}), reply_of({text_part("never")})});
  auto wait = std::make_shared<Endless>();
  tools::register_tool(app.world(),
                       tools::ToolDefinition{"wait", "Waits.", {{"type", "object"}}, {}},
                       tools::ToolHandler::of(wait, "tool:wait"), std::nullopt,
                       tools::Touches::writes(tools::Reach::anything()));
  const ecs::Entity agent = app.spawn_agent(connection_to(model));
  app.say(agent, "Wait for it");
  const auto [turn, call] = app.start_turn(agent);
  // The call runs on a pool thread and wakes no frame, so every frame before it waits out its
  // 50 ms: a loaded machine can keep that thread off for seconds.
  ASSERT_TRUE(app.frames_until([&] { return *wait->calls == 1; }).has_value());

  app.world().insert(turn, agent::TurnOutcome::stopped());
  ASSERT_TRUE(app.frames_until([&] { return ended(app, agent, turn); }).has_value());
  EXPECT_EQ(model->requests().size(), 1u);
  const auto& conversation = *app.world().get<agent::Conversation>(agent);
  ASSERT_EQ(conversation.messages.size(), 3u);
  const auto& results = std::get<msg::Message::User>(conversation.messages[2]->value);
  const auto& result = std::get<msg::ToolResult>(results.content.at(0));
  EXPECT_EQ(
      std::get<msg::Text>(result.content.at(0)).text,
      "Stopped: the user stopped the turn. It may have partly run; check before running it again.");
  EXPECT_TRUE(result.is_error);
  EXPECT_EQ(conversation.halted, gantry_core::conversation::Halt::kept);
  // The stop polls the call's work once more on the pool, which drops it: the tool's pending
  // call lets its share of the wakers go. (Until then the pending call, its task's driver and
  // the kept wakers hold each other, which the leak check reports when the test ends first.)
  EXPECT_TRUE(app.frames_until([&] { return wait->wakers.use_count() == 1; }).has_value());
}

}  // namespace
}  // namespace gantry_ecs
