// Tool calls that may change something are marked started in their agent's conversation and
// saved before they start; a store that cannot take the save keeps them from running.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "gantry/core/conversation/call_marks.h"
#include "gantry/ecs/stage/markers.h"
#include "plugin_test_support.h"
#include "saving_fixture.h"

namespace gantry_ecs::testing {
namespace {

// Runs tool calls against a session store that can be told to refuse appends, and looks at what
// reaches the conversation, the store and the tools. Two tools, "write" and "read", differ in what
// they declare to touch and share one scripted server. A test spawns a call as an entity, runs
// frames, and reads the marks back from the agent's asides. The number of requests served tells
// how many calls really ran.
struct MarkedWorld {
  explicit MarkedWorld(bool failing_store) {
    // Set ahead of the tools and the agent, so the disk already behaves as the test wants when the
    // first call appears.
    saving.disk->fail_appends = failing_store;
    // Both tools are handled by `served`, so its request count covers them together.
    auto register_named = [&](std::string name, tools::Touches touches) {
      (void)tools::register_tool(
          saving.world(), completion::ToolDefinition{name, "d", json::Value::object(), {}},
          tools::ToolHandler::of(served, "tool:" + name), std::nullopt, std::move(touches));
    };
    register_named("write", tools::Touches::writes(tools::Reach::anything()));
    register_named("read", tools::Touches::reads(tools::Reach::anything()));
    agent = saving.spawn_agent("agent");
  }
  ecs::Entity call(std::string name) {
    // The id is made from the tool's name, which lets marked_calls() tell which call was marked.
    // Two calls of one tool would get the same id.
    return saving.world()
        .spawn(tools::ToolRequest{msg::ToolCall{msg::CallId::provider("call-" + name),
                                                msg::ToolFunction{name, json::Value::object(), {}},
                                                {}}},
               stage::ForAgent{agent})
        .id();
  }
  std::vector<std::string> marked_calls() {
    std::vector<std::string> out;
    for (const auto& [id, mark] : gantry_core::conversation::read_call_marks(
             saving.world().get<agent::Conversation>(agent)->asides)) {
      // std::get throws for an id of another kind; the calls made by call() carry provider ids.
      out.push_back(std::get<msg::CallId::Provider>(mark.call().value).id);
    }
    return out;
  }
  // Runs frames until the tools were served `count` times, for up to twenty seconds: they are
  // served on pool threads, which a loaded machine can keep off for seconds.
  bool served_times(std::size_t count) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (served->requests().size() < count && std::chrono::steady_clock::now() < until) {
      saving.app.update();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // False on a timeout and also when more than `count` requests arrived, so a call that should
    // not have run makes the check fail as well.
    return served->requests().size() == count;
  }
  // Gives an empty string while there is no outcome and also for a success.
  std::string failure(ecs::Entity call) {
    const stage::Outcome* outcome = saving.world().get<stage::Outcome>(call);
    return outcome && outcome->as_failure() ? outcome->as_failure()->message : "";
  }

  SavingWorld saving;
  // Default member initialisers run before the constructor's body, so this exists by the time the
  // body hands it to the tools.
  std::shared_ptr<Scripted> served =
      std::make_shared<Scripted>([](const serve::ServedRequest&) { return tool_answer("done"); });
  ecs::Entity agent;
};

TEST(CallMarks, a_call_that_may_change_something_is_marked_and_saved_before_it_starts) {
  MarkedWorld world(false);
  const ecs::Entity read = world.call("read");
  // A frame with the reading call alone, so an empty list of marks can be put down to it.
  world.saving.app.update();
  EXPECT_TRUE(world.marked_calls().empty()) << "a call that only reads is not marked";
  (void)read;
  world.call("write");
  world.saving.app.update();
  EXPECT_EQ(world.marked_calls(), std::vector<std::string>{"call-write"});
  std::vector<std::string> stored = world.saving.stored_types("agent");
  // One frame is enough for the mark to be in the store as well as in memory; it is stored as a
  // record of type "aside".
  EXPECT_NE(std::find(stored.begin(), stored.end(), "aside"), stored.end());
  // Two served requests: the read and the write. The mark does not stand in the way of the call
  // once it is saved.
  EXPECT_TRUE(world.served_times(2));
}

TEST(CallMarks, with_a_failing_store_such_a_call_is_not_run_and_a_reading_one_is) {
  MarkedWorld world(true);
  const ecs::Entity write = world.call("write");
  const ecs::Entity read = world.call("read");
  std::string answer;
  // Ordered after AgentLoop to see the outcome within the frame that sets it, and keeps the first
  // text found. The test then does not depend on the call's entity still being there later.
  world.saving.app.add_systems(ecs::Update{}, ecs::system(
                                                  [&](ecs::Query<const stage::Outcome&> outcomes) {
                                                    if (answer.empty() && outcomes.contains(write))
                                                      answer = world.failure(write);
                                                  },
                                                  "test::read_answer")
                                                  .after(AgentLoop{}));
  // One request for two calls: the read was served and the write was not.
  ASSERT_TRUE(world.served_times(1));
  // The start and the end are compared separately because the store's own reason stands between
  // the parentheses.
  EXPECT_TRUE(answer.starts_with("Not run: the session can no longer be saved (")) << answer;
  EXPECT_TRUE(answer.ends_with("). Nothing changed.")) << answer;
  // The mark stays in the conversation even though the call did not run.
  EXPECT_EQ(world.marked_calls(), std::vector<std::string>{"call-write"});
  (void)read;
}

}  // namespace
}  // namespace gantry_ecs::testing
