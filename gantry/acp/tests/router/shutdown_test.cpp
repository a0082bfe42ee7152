// The two systems that tie the serve task to the run.
#include <atomic>
#include <utility>

#include <gtest/gtest.h>

#include "async/timer.h"
#include "gantry/acp/router/start.h"
#include "gantry/harness/host/exit.h"
#include "router_support.h"

namespace gantry_acp::router {
namespace {

namespace exit = gantry_harness::host::exit;
using testing::test_runtime;

struct RouterApp {
  ecs::App app;
  std::shared_ptr<std::vector<exit::ExitReason>> asked =
      std::make_shared<std::vector<exit::ExitReason>>();
  std::shared_ptr<std::atomic<bool>> task_ended = std::make_shared<std::atomic<bool>>(false);
  async::Sender<bool> ended;

  explicit RouterApp(async::Channel<bool> channel = async::channel<bool>())
      : ended(std::move(channel.sender)) {
    app.add_plugins(ecs::TimePlugin{});
    app.init_schedule(ecs::First{});
    app.init_schedule(ecs::Last{});
    app.add_observer([asked = asked](ecs::On<exit::Exit> exit) { asked->push_back(exit->reason); });
    app.world().insert_resource(gantry_harness::services::AsyncRuntime{test_runtime()});
    auto [stop_sender, stop_receiver] = async::channel<std::monostate>();
    // Stands in for the serve task: it ends some time after `stop` fires.
    auto serve = [](async::Receiver<std::monostate> stop,
                    std::shared_ptr<std::atomic<bool>> ended) -> asio::awaitable<void> {
      auto fired = stop.receive();
      co_await std::move(fired);
      auto pause = async::sleep_for(std::chrono::milliseconds(50));
      co_await std::move(pause);
      *ended = true;
    };
    auto task = async::spawn<void>(test_runtime(), serve(std::move(stop_receiver), task_ended));
    app.world().insert_resource(
        Served{std::move(stop_sender), std::move(channel.receiver), std::move(task)});
    app.add_systems(ecs::First{}, ECS_SYSTEM(gantry_acp::router::served_ended));
    app.add_systems(
        ecs::Last{},
        ECS_SYSTEM(gantry_acp::router::shutdown).run_if(ecs::on_message<ecs::AppExit>()));
  }
  // A test that never exited leaves the stand-in waiting on `stop`: letting `stop` go ends that
  // wait, and the stand-in is waited for here, not resumed on the shared runtime as the process
  // exits.
  ~RouterApp() {
    auto served = app.world().get_resource_mut<Served>();
    if (!served) return;
    served->stop.reset();
    if (auto task = std::exchange(served->task, std::nullopt)) (void)task->wait();
  }
};

TEST(RouterShutdown, the_value_on_ended_becomes_the_exit) {
  struct Case {
    bool value;
    exit::ExitReason reason;
  };
  for (const Case& c :
       {Case{true, exit::ExitReason::quit()}, Case{false, exit::ExitReason::failed(1)}}) {
    RouterApp router;
    router.app.update();
    EXPECT_TRUE(router.asked->empty());
    router.ended.send(c.value);
    router.app.update();
    router.app.update();
    ASSERT_EQ(router.asked->size(), 1u);
    EXPECT_EQ(router.asked->front(), c.reason);
  }
}

TEST(RouterShutdown, exit_fires_stop_and_waits_for_the_task_once) {
  RouterApp router;
  router.app.update();
  EXPECT_FALSE(router.task_ended->load());
  router.app.world().write_message(ecs::AppExit::success());
  router.app.update();
  EXPECT_TRUE(router.task_ended->load());
  const auto* served = router.app.world().get_resource<Served>();
  ASSERT_NE(served, nullptr);
  EXPECT_FALSE(served->stop);
  EXPECT_FALSE(served->task);
  // A second exit message finds nothing left to do.
  router.app.world().write_message(ecs::AppExit::success());
  router.app.update();
  EXPECT_TRUE(router.asked->empty());
}

}  // namespace
}  // namespace gantry_acp::router
