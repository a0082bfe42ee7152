// The exit sequence's edges: a failing step logged while the sequence goes on, a bounded wait on
// tasks that ignore their cancellation, and every turn stopped in the frame the assembled app is
// asked to exit.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "exit_fixture.h"
#include "gantry/ecs/exit/exit.h"
#include "gantry/ecs/plugin.h"
#include "gantry/ecs/tasks.h"
#include "gantry/ecs/turn/stop.h"
#include "task_harness.h"

namespace gantry_ecs {
namespace {

using namespace testing;
using Clock = std::chrono::steady_clock;

// The warnings the turn module logs while it lives.
class Warnings {
 public:
  // The sink captures `this`, so the object must stay in place while it is installed. The sink
  // found before is kept for the destructor.
  Warnings() {
    previous_ = ecs::set_log_sink([this](const ecs::LogRecord& record) {
      // Lets through warnings of the exit's own target alone, so that other log lines can't upset
      // the count of one.
      if (record.level != ecs::LogLevel::Warn || record.target != turn::exit_log_target) return;
      std::lock_guard lock(mutex_);
      lines_.emplace_back(record.message);
    });
  }
  // Puts the earlier sink back before the members go, or a later record would reach a destroyed
  // object.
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

struct ExitWithoutChanges : Exit {
  ExitWithoutChanges() : Exit(false) {}
};

TEST_F(ExitWithoutChanges, a_failing_step_is_logged_and_the_sequence_goes_on) {
  // Made before the exit runs, since the sink sees only what is logged while it is installed.
  Warnings warnings;
  const ecs::Entity agent = spawn_agent();
  const ecs::Entity turn = start_turn(agent);
  const ecs::Entity waiting = on_the_way(agent, "hello");

  exit();

  const auto lines = warnings.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with(turn::stop_failed_warning)) << lines[0];
  EXPECT_NE(lines[0].find("ConversationChanged"), std::string::npos) << lines[0];
  // The later effects of the stop still happen after the failed step: the turn is gone and the
  // message on its way is marked as started.
  EXPECT_FALSE(world().contains(turn));
  EXPECT_TRUE(world().has<stage::Started>(waiting));
}

// How long the exit waits on a task, by how the task takes its cancellation.
TEST_F(Exit, the_wait_on_cancelled_tasks_is_bounded_by_one_second) {
  tasks::Wake wake;
  struct Case {
    const char* task;
    // Inclusive, while `below` is exclusive. The 990 ms for a task that ignores its stop sits 10
    // ms under the full second, as slack for the clock.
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
    // Ends the stubborn task once the time is taken; otherwise its loop would keep a pool thread
    // busy.
    auto release = std::make_shared<std::atomic<bool>>(false);
    std::optional<ecs::Entity> owner;
    if (task == "stops when asked") {
      // The gate is never opened, so this task can end only by being cancelled.
      auto gate = std::make_shared<Gate<int>>();
      owner = world()
                  .spawn(tasks::spawn_task<int>(wake, gate_future(gate),
                                                [](ecs::EntityWorldMut&, int) {}))
                  .id();
    } else if (task == "ignores its stop") {
      auto started = std::make_shared<std::atomic<bool>>(false);
      // The stop token is left unnamed and never read, which is how this job ignores its
      // cancellation.
      ecs::Task<tasks::EntityUpdate> job =
          ecs::io_task_pool().spawn([release, started](std::stop_token) -> tasks::EntityUpdate {
            started->store(true);
            while (!release->load())
              std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return {};
          });
      // The job must be inside its loop before the exit, as one cancelled before it began might
      // never make the exit wait.
      ASSERT_TRUE(eventually([&] { return started->load(); }));
      owner = world().spawn(tasks::Running(tasks::Running::Once{std::move(job)})).id();
    }

    const auto began = Clock::now();
    exit();
    const auto took = Clock::now() - began;
    // After `took` is read, so the release can't shorten the measured wait.
    release->store(true);

    EXPECT_GE(took, c.at_least);
    EXPECT_LT(took, c.below);
    if (owner) {
      // Holds for the stubborn task too: the exit gives up waiting and removes the component
      // anyway.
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
  // An ordinary frame leaves the turn alone, so its removal below is due to the exit request.
  app.update();
  ASSERT_TRUE(world.contains(turn));

  world.write_message(ecs::AppExit::success());
  // One single update: the request and the stop have to meet in the same frame.
  app.update();

  EXPECT_FALSE(world.contains(turn));
  EXPECT_EQ(world.resource<turn::Exiting>().reason, "the run ended");
}

}  // namespace
}  // namespace gantry_ecs
