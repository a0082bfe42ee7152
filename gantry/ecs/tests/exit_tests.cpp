// The exit sequence: the stop's reason, the turns stopped or left for the restart with their known
// results, the messages on their way kept, every turn despawned, and a bounded wait on tasks that
// ignore their cancellation.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "gantry/ecs/exit/exit.h"
#include "gantry/ecs/inbox/systems.h"
#include "gantry/ecs/plugin.h"
#include "gantry/ecs/session/session_log.h"
#include "gantry/ecs/tasks.h"
#include "gantry/ecs/turn/stop.h"
#include "gantry/ecs/turn/texts.h"
#include "task_harness.h"
#include "turn_test_support.h"

namespace gantry_ecs {
namespace {

using namespace testing;
using Clock = std::chrono::steady_clock;

const std::string token = "ghp_" + std::string(36, 'a');

// The warnings the turn module logs while it lives.
class Warnings {
 public:
  Warnings() {
    previous_ = ecs::set_log_sink([this](const ecs::LogRecord& record) {
      if (record.level != ecs::LogLevel::Warn || record.target != turn::exit_log_target) return;
      std::lock_guard lock(mutex_);
      lines_.emplace_back(record.message);
    });
  }
  ~Warnings() { ecs::set_log_sink(previous_); }
  std::vector<std::string> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  ecs::LogSink previous_;
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

struct Exit : TurnWorld {
  explicit Exit(bool changes = true) {
    if (changes) app.add_message<session_log::ConversationChanged>();
  }

  void exit() { run(&turn::stop_turns_on_exit); }

  // A tool call of `turn` recorded under the reply `reply`.
  ecs::Entity call(ecs::Entity agent, ecs::Entity turn, std::string id, std::uint64_t reply) {
    stage::Effect effect;
    effect.parent = reply;
    return world()
        .spawn(tools::ToolRequest{std::get<msg::ToolCall>(tool_call(std::move(id), "edit"))},
               std::move(effect), agent::CallOf{turn}, stage::ForAgent{agent}, stage::Admitted{})
        .id();
  }
  ecs::Entity awaiting(ecs::Entity agent, std::uint64_t reply) {
    const ecs::Entity turn = start_turn(agent);
    world().get_mut<agent::Turn>(turn)->pending_reply = reply;
    return turn;
  }
  ecs::Entity on_the_way(ecs::Entity agent, std::string text) {
    inbox::Incoming incoming;
    incoming.parts.push_back(inbox::MessagePart{inbox::MessagePart::Text{std::move(text)}});
    return world().spawn(std::move(incoming), stage::ForAgent{agent}).id();
  }

  static stage::Outcome answer(std::string text) {
    return turn::tool_text_answer(std::move(text), msg::ToolErrorKind::other);
  }
  // The call id and text of each tool result of a user message.
  static std::vector<std::pair<std::string, std::string>> results(const msg::Message& message) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& part : std::get<msg::Message::User>(message.value).content) {
      const auto& result = std::get<msg::ToolResult>(part);
      out.emplace_back(std::get<msg::CallId::Provider>(result.call.value).id,
                       std::get<msg::Text>(result.content.at(0)).text);
    }
    return out;
  }
  std::size_t count_with_turn_of() {
    std::size_t n = 0;
    run([&n](ecs::Query<ecs::Entity, ecs::With<agent::TurnOf>> turns) {
      for ([[maybe_unused]] ecs::Entity turn : turns)
        ++n;
    });
    return n;
  }
};

TEST_F(Exit, known_results_of_the_awaited_reply_are_written_in_the_calls_order) {
  const ecs::Entity agent = spawn_agent();
  say(agent, "Edit the deck");
  const ecs::Entity turn = awaiting(agent, 7);
  const ecs::Entity settled = call(agent, turn, "c1", 7);
  settle(settled, answer("settled " + token));  // redacted when it came in: written as it is
  world().insert(call(agent, turn, "c0", 6), answer("an earlier reply"));
  world().insert(call(agent, turn, "c2", 7), answer("key " + token + " end"));
  world().insert(call(agent, turn, "c2", 7), answer("the same call id again"));
  world().insert(call(agent, turn, "c3", 7), stage::IfStopped{answer("stopped " + token)});
  call(agent, turn, "c4", 7);  // still running, nothing to answer with
  const ecs::Entity retried = call(agent, turn, "c5", 7);
  const ecs::Entity retry = call(agent, turn, "c5-retry", 7);
  world().insert(retry, answer("retried"));
  world().insert(retried, stage::SupersededBy{retry});
  const std::size_t before = conversation(agent).messages.size();

  run(&turn::log_answered_results);

  ASSERT_EQ(conversation(agent).messages.size(), before + 1);
  EXPECT_EQ(results(last_message(agent)),
            (std::vector<std::pair<std::string, std::string>>{{"c1", "settled " + token},
                                                              {"c2", "key [REDACTED] end"},
                                                              {"c3", "stopped [REDACTED]"},
                                                              {"c5-retry", "retried"}}));
  // Nothing else changes: the turn still awaits its reply, no call is answered or settled.
  EXPECT_EQ(world().get<agent::Turn>(turn)->pending_reply, 7u);
  EXPECT_TRUE(calls_with<stage::Settled>(turn) == std::vector<ecs::Entity>{settled});
  EXPECT_FALSE(outcome(turn));
}

TEST_F(Exit, turns_with_nothing_known_or_no_agent_write_nothing) {
  const ecs::Entity idle = spawn_agent();
  start_turn(idle);  // awaits no reply
  const ecs::Entity running = spawn_agent();
  const ecs::Entity turn = awaiting(running, 3);
  call(running, turn, "c1", 3);  // neither an outcome nor an answer for a stop
  const ecs::Entity gone = spawn_agent();
  world().insert(call(gone, awaiting(gone, 4), "c1", 4), answer("lost"));
  world().despawn(gone);

  run(&turn::log_answered_results);

  EXPECT_TRUE(conversation(idle).messages.empty());
  EXPECT_TRUE(conversation(running).messages.empty());
}

TEST_F(Exit, turns_stop_with_the_named_reason_and_carried_on_ones_keep_their_results) {
  struct Case {
    std::optional<std::string> named;
    std::string reason;
  };
  for (const Case& c : {Case{std::nullopt, "the run ended"},
                        Case{"the run was interrupted", "the run was interrupted"}}) {
    SCOPED_TRACE(c.reason);
    world().remove_resource<turn::Exiting>();
    if (c.named) world().insert_resource(turn::Exiting{*c.named});
    const std::size_t notices_before = notices().size();

    // A turn the run stops, with a message still on its way to its agent.
    const ecs::Entity stopped_agent = spawn_agent();
    say(stopped_agent, "Write a poem");
    const ecs::Entity stopped = start_turn(stopped_agent);
    const ecs::Entity streaming =
        world()
            .spawn(turn::TurnCall{}, agent::CallOf{stopped}, stage::ForAgent{stopped_agent},
                   stage::Admitted{}, stage::Started::now(), agent::Partial{"Roses are", ""})
            .id();
    const ecs::Entity waiting = on_the_way(stopped_agent, "and make it rhyme");
    // A turn left for the restart, awaiting a reply with one result known.
    const ecs::Entity kept_agent = spawn_agent();
    say(kept_agent, "Tidy up");
    const ecs::Entity kept = awaiting(kept_agent, 9);
    world().insert(kept, restore::CarryOn{});
    const ecs::Entity done = call(kept_agent, kept, "c1", 9);
    world().insert(done, answer("tidied"));

    exit();

    EXPECT_EQ(world().resource<turn::Exiting>().reason, c.reason);
    const auto& reply =
        std::get<msg::AssistantMessage>(conversation(stopped_agent).messages.at(1)->value);
    EXPECT_EQ(reply.stop, msg::StopReason::aborted("stopped: " + c.reason));
    EXPECT_EQ(results(last_message(kept_agent)),
              (std::vector<std::pair<std::string, std::string>>{{"c1", "tidied"}}));
    // Every turn and call is gone; the message on its way stays accepted for the restart.
    for (const ecs::Entity gone : {stopped, streaming, kept, done}) {
      EXPECT_FALSE(world().contains(gone));
    }
    EXPECT_EQ(count_with_turn_of(), 0u);
    EXPECT_TRUE(world().has<stage::Started>(waiting));
    EXPECT_FALSE(world().has<stage::Outcome>(waiting));
    EXPECT_TRUE(world().has<inbox::InboxMark>(waiting));
    EXPECT_EQ(notices().size(), notices_before);  // nobody is told while the app exits

    // A later exit finds nothing left and keeps the first reason.
    const std::size_t kept_messages = conversation(kept_agent).messages.size();
    world().insert_resource(turn::Exiting{c.reason});
    exit();
    EXPECT_EQ(conversation(kept_agent).messages.size(), kept_messages);
  }
}

struct ExitWithoutChanges : Exit {
  ExitWithoutChanges() : Exit(false) {}
};

TEST_F(ExitWithoutChanges, a_failing_step_is_logged_and_the_sequence_goes_on) {
  Warnings warnings;
  const ecs::Entity agent = spawn_agent();
  const ecs::Entity turn = start_turn(agent);
  const ecs::Entity waiting = on_the_way(agent, "hello");

  exit();

  const auto lines = warnings.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with(turn::stop_failed_warning)) << lines[0];
  EXPECT_NE(lines[0].find("ConversationChanged"), std::string::npos) << lines[0];
  EXPECT_FALSE(world().contains(turn));
  EXPECT_TRUE(world().has<stage::Started>(waiting));
}

// How long the exit waits on a task, by how the task takes its cancellation.
TEST_F(Exit, the_wait_on_cancelled_tasks_is_bounded_by_one_second) {
  tasks::Wake wake;
  struct Case {
    const char* task;
    Clock::duration at_least;
    Clock::duration below;
  };
  // The upper bounds leave room for a loaded machine and the sanitizer builds.
  const Case cases[] = {
      {"none", Clock::duration::zero(), std::chrono::milliseconds(500)},
      {"stops when asked", Clock::duration::zero(), std::chrono::milliseconds(900)},
      {"ignores its stop", std::chrono::milliseconds(990), std::chrono::milliseconds(2000)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.task);
    const std::string task = c.task;
    auto release = std::make_shared<std::atomic<bool>>(false);
    std::optional<ecs::Entity> owner;
    if (task == "stops when asked") {
      auto gate = std::make_shared<Gate<int>>();
      owner = world()
                  .spawn(tasks::spawn_task<int>(wake, gate_future(gate),
                                                [](ecs::EntityWorldMut&, int) {}))
                  .id();
    } else if (task == "ignores its stop") {
      auto started = std::make_shared<std::atomic<bool>>(false);
      ecs::Task<tasks::EntityUpdate> job =
          ecs::io_task_pool().spawn([release, started](std::stop_token) -> tasks::EntityUpdate {
            started->store(true);
            while (!release->load())
              std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return {};
          });
      ASSERT_TRUE(eventually([&] { return started->load(); }));
      owner = world().spawn(tasks::Running(tasks::Running::Once{std::move(job)})).id();
    }

    const auto began = Clock::now();
    exit();
    const auto took = Clock::now() - began;
    release->store(true);

    EXPECT_GE(took, c.at_least);
    EXPECT_LT(took, c.below);
    if (owner) {
      EXPECT_FALSE(world().has<tasks::Running>(*owner));
    }
  }
}

TEST(ExitInTheApp, the_agent_plugin_stops_turns_in_the_frame_an_exit_is_requested) {
  ecs::App app;
  app.add_plugins(AgentPlugin{});
  app.finish();
  app.cleanup();
  ecs::World& world = app.world();
  const ecs::Entity agent = world.spawn(agent::Agent{}).id();
  const ecs::Entity turn = world.spawn(agent::TurnOf{agent}, restore::CarryOn{}).id();
  app.update();
  ASSERT_TRUE(world.contains(turn));

  world.write_message(ecs::AppExit::success());
  app.update();

  EXPECT_FALSE(world.contains(turn));
  EXPECT_EQ(world.resource<turn::Exiting>().reason, "the run ended");
}

}  // namespace
}  // namespace gantry_ecs
