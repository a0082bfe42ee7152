// The frame loop against the real clock: when frames start, what wakes them, and how it ends.
// Bounds are loose on the late side (a loaded machine oversleeps) and strict on the early side
// (the loop must never run ahead of its bounds).
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ecs/ecs.h"
#include "gantry/ecs/tasks.h"
#include "gantry/harness/clock/clock.h"
#include "gantry/harness/runner/runner.h"

namespace {

using namespace std::chrono_literals;
using gantry_harness::clock::ClockPlugin;
using gantry_harness::clock::Due;
using gantry_harness::clock::KeepAwake;
using gantry_harness::clock::WakeAt;
using gantry_harness::runner::RunnerPlugin;
using Clock = std::chrono::steady_clock;

// Runs the frame loop; `script` is called at the start of every frame (1-based) and may change
// the world or write an exit. Returns the loop's exit value; `starts` gets every frame's start.
using Script = std::function<void(ecs::World&, std::size_t frame)>;

int run_loop(const Script& script, std::vector<Clock::time_point>& starts,
             const std::function<void(ecs::App&)>& more = {}) {
  ecs::App app;
  app.add_plugins(ecs::TimePlugin{}, RunnerPlugin{}, ClockPlugin{});
  if (more) more(app);
  app.add_systems(ecs::First{}, ecs::system(
                                    [&](ecs::World& world) {
                                      starts.push_back(Clock::now());
                                      script(world, starts.size());
                                    },
                                    "frame_loop_test::script")
                                    .before(ecs::FrameSet::Time));
  return app.run();
}

std::vector<ecs::Duration> gaps(const std::vector<Clock::time_point>& starts) {
  std::vector<ecs::Duration> out;
  for (std::size_t i = 1; i < starts.size(); ++i)
    out.push_back(starts[i] - starts[i - 1]);
  return out;
}

ecs::Duration process_cpu_time() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return std::chrono::seconds(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         std::chrono::microseconds(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

void wake(ecs::World& world) {
  world.resource<gantry_ecs::tasks::Wake>().wake();
}

#define EXPECT_BETWEEN(value, low, high)             \
  EXPECT_TRUE((value) >= (low) && (value) <= (high)) \
      << #value " = " << std::chrono::duration<double, std::milli>(value).count() << " ms"

// Nothing pending but a delayed command due in 2 s: the loop sleeps the whole second twice,
// the virtual clock steps by the time slept (not its default 250 ms), and idle costs no CPU.
TEST(FrameLoop, IdleLoopWakesOnceASecondForADelayedCommand) {
  std::vector<Clock::time_point> starts;
  bool ran = false;
  Clock::time_point ran_at{};
  std::vector<ecs::Duration> virtual_steps;
  ecs::Duration cpu_before{};
  const int code = run_loop(
      [&](ecs::World& world, std::size_t frame) {
        // The second frame reads its clock late (the script runs before the clock's update).
        if (frame == 2) std::this_thread::sleep_for(50ms);
        if (frame != 1) return;
        world.commands().delayed(2s).queue([&](ecs::World&) { ran = true; });
        cpu_before = process_cpu_time();
      },
      starts,
      [&](ecs::App& app) {
        // The delayed batch runs in First after the script: look for it in Update.
        app.add_systems(ecs::Update{},
                        ecs::system(
                            [&](ecs::World& world) {
                              virtual_steps.push_back(world.resource<ecs::TimeVirtual>().delta);
                              if (!ran || ran_at != Clock::time_point{}) return;
                              ran_at = Clock::now();
                              world.write_message(ecs::AppExit::success());
                            },
                            "frame_loop_test::delayed_ran"));
      });
  EXPECT_EQ(code, 0);
  const auto cpu = process_cpu_time() - cpu_before;
  const std::vector<ecs::Duration> gap = gaps(starts);
  ASSERT_GE(gap.size(), 2u);
  ASSERT_LE(gap.size(), 3u);
  // The second wait is capped at a second from a start that lies before the first frame's
  // clock reading (start-up runs in between), so the rest may come as one more short frame.
  if (gap.size() == 3) {
    EXPECT_LT(gap[2], 60ms);
  }
  // The first frame's script runs after start-up, a little after the loop's own start.
  EXPECT_BETWEEN(gap[0], 950ms, 1400ms);
  EXPECT_BETWEEN(ran_at - starts[0], 2s, 2500ms);
  EXPECT_GE(virtual_steps.at(1), 990ms);
  EXPECT_LT(cpu, 100ms) << "an idle loop sleeps in the kernel";
}

// KeepAwake paces the frames, never faster than one frame start every 16 ms; a long frame is
// followed at once, a 10 ms frame under a 5 ms KeepAwake by the rest of the 16 ms.
TEST(FrameLoop, KeepAwakePacesFramesAboveTheSixteenMillisecondFloor) {
  std::vector<Clock::time_point> starts;
  ecs::Entity keep{};
  run_loop(
      [&](ecs::World& world, std::size_t frame) {
        switch (frame) {
          case 1:
            keep = world.spawn(KeepAwake{200ms}).id();
            break;
          case 3:
            world.insert(keep, KeepAwake{5ms});
            break;
          case 6:
            world.insert(keep, KeepAwake{0ms});
            break;
          case 8:
            std::this_thread::sleep_for(40ms);  // a frame longer than the wait and the floor
            break;
          case 9:
            world.insert(keep, KeepAwake{5ms});
            std::this_thread::sleep_for(10ms);
            break;
          case 10:
            world.write_message(ecs::AppExit::success());
            break;
        }
      },
      starts);
  const std::vector<ecs::Duration> gap = gaps(starts);
  ASSERT_EQ(gap.size(), 9u);
  // Frame times are the script's, a little after the loop's own starts (after start-up in the
  // first frame). The floors are exact; above them a loaded machine may stall any one frame, so
  // each gap is only held under the one-second idle wait, and the 16 ms pace is judged by the
  // middle of the five gaps it governs.
  EXPECT_BETWEEN(gap[0], 195ms, 900ms);
  EXPECT_BETWEEN(gap[1], 195ms, 900ms);
  for (std::size_t i = 2; i < 7; ++i)
    EXPECT_BETWEEN(gap[i], 15500us, 900ms) << "gap " << i;
  std::vector<ecs::Duration> paced(gap.begin() + 2, gap.begin() + 7);
  std::nth_element(paced.begin(), paced.begin() + 2, paced.end());
  EXPECT_BETWEEN(paced[2], 15500us, 120ms);
  EXPECT_BETWEEN(gap[7], 40ms, 900ms);
  EXPECT_BETWEEN(gap[8], 15500us, 900ms);
}

// A wake from another thread ends a long sleep at once; ten wakes sent during one frame end
// exactly one wait, and not before 16 ms from that frame's start.
TEST(FrameLoop, WakeFromAnotherThreadEndsOneWait) {
  std::vector<Clock::time_point> starts;
  std::thread waker;
  run_loop(
      [&](ecs::World& world, std::size_t frame) {
        if (frame == 1) {
          waker = std::thread([wake_handle = world.resource<gantry_ecs::tasks::Wake>()] {
            std::this_thread::sleep_for(150ms);
            wake_handle.wake();
          });
        }
        if (frame == 2) {
          waker.join();
          for (int i = 0; i < 10; ++i)
            wake(world);
        }
        if (frame == 4) world.write_message(ecs::AppExit::success());
      },
      starts);
  if (waker.joinable()) waker.join();
  const std::vector<ecs::Duration> gap = gaps(starts);
  ASSERT_EQ(gap.size(), 3u);
  EXPECT_BETWEEN(gap[0], 145ms, 400ms);
  EXPECT_BETWEEN(gap[1], 15500us, 200ms);
  EXPECT_BETWEEN(gap[2], 990ms, 1400ms);
}

// A WakeAt 300 ms ahead wakes the loop then, not before, also after a long frame, and the entity
// is due in that same frame.
TEST(FrameLoop, WakeAtWakesTheLoopAndIsDueInThatFrame) {
  std::vector<Clock::time_point> starts;
  ecs::Entity entity{};
  bool due_in_second_frame = false;
  run_loop(
      [&](ecs::World& world, std::size_t frame) {
        if (frame == 1) {
          entity = world.spawn(WakeAt{std::chrono::system_clock::now() + 300ms}).id();
          // A long frame: the wait still counts from the frame's start, not from its end.
          std::this_thread::sleep_for(50ms);
        }
      },
      starts,
      [&](ecs::App& app) {
        app.add_systems(ecs::Update{}, ecs::system(
                                           [&](ecs::World& world) {
                                             if (starts.size() < 2) return;
                                             due_in_second_frame = world.has<Due>(entity);
                                             world.write_message(ecs::AppExit::success());
                                           },
                                           "frame_loop_test::look_for_due"));
      });
  const std::vector<ecs::Duration> gap = gaps(starts);
  ASSERT_EQ(gap.size(), 1u);
  EXPECT_BETWEEN(gap[0], 295ms, 500ms);
  EXPECT_TRUE(due_in_second_frame);
}

struct DropProbe {
  static constexpr std::string_view type_path = "frame_loop_test::DropProbe";
  std::shared_ptr<std::atomic<bool>> dropped;
  DropProbe(std::shared_ptr<std::atomic<bool>> flag) : dropped(std::move(flag)) {}
  DropProbe(DropProbe&&) = default;
  DropProbe& operator=(DropProbe&&) = default;
  ~DropProbe() {
    if (dropped) *dropped = true;
  }
};

// The frame that asks to exit ends the loop without a wait; the first failure among the exit
// messages is the result; the world's resources are gone when the runner returns.
TEST(FrameLoop, ExitReturnsTheFirstFailureAfterDroppingTheWorld) {
  struct Case {
    std::vector<int> codes;
    int expected;
  };
  for (const Case& c : {Case{{0}, 0}, Case{{0, 3, 4}, 3}, Case{{130}, 130}}) {
    std::vector<Clock::time_point> starts;
    auto dropped = std::make_shared<std::atomic<bool>>(false);
    ecs::App app;
    app.add_plugins(ecs::TimePlugin{}, RunnerPlugin{});
    app.insert_resource(DropProbe(dropped));
    app.add_systems(ecs::Last{}, ecs::system(
                                     [&](ecs::World& world) {
                                       starts.push_back(Clock::now());
                                       for (const int code : c.codes)
                                         world.write_message(ecs::AppExit{code});
                                     },
                                     "frame_loop_test::exit"));
    const int code = app.run();
    const auto returned = Clock::now();
    EXPECT_EQ(code, c.expected);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_LT(returned - starts[0], 16ms);
    EXPECT_TRUE(*dropped);
    EXPECT_FALSE(app.world().contains_resource<DropProbe>());
  }
}

}  // namespace
