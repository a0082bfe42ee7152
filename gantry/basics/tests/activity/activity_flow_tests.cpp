// Activity and the message feed in the assembled agent world: a retried model call, a tool call
// that runs, and the delivery that started the turn.
#include <gtest/gtest.h>

#include "gantry/basics/activity/activity.h"
#include "gantry/basics/activity/feed.h"
#include "gantry/ecs/inbox/inbox.h"
#include "plugin_test_support.h"
#include "task_harness.h"

namespace {

using namespace gantry_ecs;
using namespace gantry_ecs::testing;
using namespace gantry_basics::activity;

// A tool handler whose answer stays pending until the test opens the gate, so the running state
// can be observed for as long as needed. The call count tells the test when the tool has really
// been reached.
class Held final : public serve::EffectHandler {
 public:
  std::shared_ptr<Gate<serve::ServedOutcome>> gate = std::make_shared<Gate<serve::ServedOutcome>>();
  std::atomic<int> calls{0};

  serve::HandlerDefinition describe() const override { return {}; }
  serve::BoxFuture<serve::ServedOutcome> call(serve::ServedRequest,
                                              serve::CallContext) const override {
    // The interface makes call() const, so the count is raised through a cast. That is defined
    // behaviour only while the object itself is not const, as with the make_shared<Held>() below.
    ++const_cast<Held*>(this)->calls;
    return gate_future(gate);
  }
  std::optional<serve::Touches> footprint(const serve::ServedRequest&) const override {
    return serve::Touches::reads(serve::Reach::anything());
  }
  std::vector<serve::ExtraEntry> extras(const serve::ServedRequest&) const override { return {}; }
};

// A failure that asks for a one-second wait, a tool call, a closing reply.
std::shared_ptr<Scripted> retrying_tool_model() {
  // The counter is held by shared pointer so that copies of the lambda continue one script instead
  // of each starting again at the failure.
  auto next = std::make_shared<std::atomic<int>>(0);
  return std::make_shared<Scripted>(
      [next](const serve::ServedRequest&) {
        switch (next->fetch_add(1)) {
          case 0: {
            serve::ServeFailure failure;
            failure.kind = serve::FailureKind::provider;
            failure.message = "overloaded, try again in 1s";
            // Together with the wait named in the message, this flag leads to the Retrying status
            // that the test looks for.
            failure.retryable = true;
            return serve::ServedOutcome{std::move(failure)};
          }
          case 1:
            return completion_answer(reply_of({call_part("c1", "slow", {{"path", "a"}})}));
          // Any call after the second gets the closing text, so an additional request would not
          // bring back the tool call.
          default:
            return completion_answer(reply_of({text_part("Done.")}));
        }
      },
      "model");
}

TEST(ActivityFlow, FollowsARetryAToolCallAndTheEndOfTheTurn) {
  AgentApp app;
  // The test world is finished already: the plugin is built into it directly.
  ActivityPlugin{}.build(app.app);
  ecs::World& world = app.world();
  auto model = retrying_tool_model();
  auto slow = std::make_shared<Held>();
  tools::register_tool(
      world,
      tools::ToolDefinition{"slow",
                            "Takes its time.",
                            {{"type", "object"}, {"properties", {{"path", {{"type", "string"}}}}}},
                            {}},
      tools::ToolHandler::of(slow, "tool:slow"), std::nullopt,
      tools::Touches::reads(tools::Reach::anything()));
  const ecs::Entity agent = app.spawn_agent(connection_to(model));
  const auto activity = [&] { return *world.get<Activity>(agent); };
  // Before any delivery the agent already has an Activity, equal to the default one.
  EXPECT_EQ(activity(), Activity{});

  world.trigger(
      inbox::Deliver{agent, inbox::Incoming::of_text("Look at a", inbox::DeliveryMode::Steer)});
  ASSERT_TRUE(app.frames_until(
      [&] { return std::holds_alternative<status::Retrying>(activity().status); }));
  // First attempt, one second left. Seconds are rounded up, so the figure stays 1 for the whole
  // wait and does not depend on when the frame ran.
  EXPECT_EQ(activity().status, ActivityStatus(status::Retrying{1, 1}));

  ASSERT_TRUE(app.frames_until([&] { return slow->calls.load() == 1; }));
  // The predicate is never true, so this only lets frames pass between the handler being called
  // and the status being read.
  app.frames_until([] { return false; }, 2);
  EXPECT_EQ(activity().status, ActivityStatus(status::RunningTools{}));
  ASSERT_EQ(activity().tools.size(), 1u);
  EXPECT_EQ(activity().tools[0].name, "slow");

  // Up to here the tool could not finish. Opening the gate lets the model be asked a third time,
  // and its plain text reply ends the turn.
  slow->gate->open(tool_answer("slow answer"));
  ASSERT_TRUE(app.frames_until([&] { return !world.has<agent::ActiveTurn>(agent); }));
  app.frames_until([] { return false; }, 1);
  EXPECT_EQ(activity(), Activity{});

  // The delivery that started the turn is the feed's only record.
  const auto& entries = world.resource<MessageFeed>().entries;
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].to, agent);
  // The delivery was built from text alone, with no author, so no sender can be found.
  EXPECT_EQ(entries[0].from, std::nullopt);
  EXPECT_EQ(entries[0].text, "Look at a");
}

}  // namespace
