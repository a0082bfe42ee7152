// The clock's states (armed, due, re-armed, gone) and the wait the frame loop computes from
// KeepAwake, WakeAt and delayed commands, with the system time given so that nothing sleeps.
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ecs/ecs.h"
#include "gantry/harness/clock/clock.h"
#include "gantry/harness/runner/runner.h"

namespace {

using namespace std::chrono_literals;
using gantry_harness::clock::ClockPlugin;
using gantry_harness::clock::Due;
using gantry_harness::clock::KeepAwake;
using gantry_harness::clock::WakeAt;
using gantry_harness::runner::FrameWaits;
using SystemTime = std::chrono::system_clock::time_point;

struct ClockApp {
  ecs::App app;
  std::vector<std::string> errors;

  ClockApp() {
    app.add_plugins(ecs::TimePlugin{}, ClockPlugin{});
    app.set_error_handler([this](const ecs::Error& error, const ecs::ErrorContext& context) {
      errors.push_back(context.name + ": " + error.text());
    });
    app.finish();
    app.cleanup();
  }
  ecs::World& world() { return app.world(); }
  bool due(ecs::Entity entity) { return world().has<Due>(entity); }
};

// Every transition of the state table: one frame (First's mark_due) per step.
TEST(Clock, WakeAtMovesBetweenArmedDueAndGone) {
  ClockApp clock;
  const SystemTime now = std::chrono::system_clock::now();
  const ecs::Entity past = clock.world().spawn(WakeAt{now - 1s}).id();
  const ecs::Entity at_now = clock.world().spawn(WakeAt{now}).id();
  const ecs::Entity ahead = clock.world().spawn(WakeAt{now + 1h}).id();
  const ecs::Entity idle = clock.world().spawn().id();

  clock.app.update();
  EXPECT_TRUE(clock.due(past));
  EXPECT_TRUE(clock.due(at_now)) << "a time equal to the current one counts as come";
  EXPECT_FALSE(clock.due(ahead));
  EXPECT_FALSE(clock.due(idle));

  // A due entity re-armed an hour ahead loses Due at once and stays armed.
  clock.world().insert(past, WakeAt{now + 1h});
  clock.world().flush();
  EXPECT_FALSE(clock.due(past));
  clock.app.update();
  EXPECT_FALSE(clock.due(past));

  // Re-armed with a time already past: Due goes, and the next frame marks it again.
  clock.world().insert(at_now, WakeAt{now - 1s});
  clock.world().flush();
  EXPECT_FALSE(clock.due(at_now));
  clock.app.update();
  EXPECT_TRUE(clock.due(at_now));

  // Removing WakeAt from a due entity leaves Due to its owner.
  clock.world().remove<WakeAt>(at_now);
  clock.app.update();
  EXPECT_TRUE(clock.due(at_now));
  EXPECT_TRUE(clock.errors.empty());
}

// `Due` queued by mark_due for an entity that is gone when the queue is applied is dropped
// silently.
TEST(Clock, DueQueuedForADespawnedEntityIsDropped) {
  ClockApp clock;
  ecs::World& world = clock.world();
  const ecs::Entity gone = world.spawn(WakeAt{std::chrono::system_clock::now() - 1s}).id();
  const ecs::Entity kept = world.spawn(WakeAt{std::chrono::system_clock::now() - 1s}).id();
  ecs::CommandQueue queue;
  const ecs::QueryState<ecs::Entity, const WakeAt&, ecs::Without<Due>> armed(world);
  gantry_harness::clock::mark_due(armed.query(world), ecs::Commands(world, queue));
  world.despawn(gone);
  ecs::Commands apply = world.commands();
  while (!queue.empty())
    apply.push(queue.pop_front());
  world.flush();
  EXPECT_TRUE(clock.due(kept));
  EXPECT_TRUE(clock.errors.empty()) << clock.errors.front();
}

// The real-time timer holds once per interval; the rest of a period carries over.
TEST(Clock, RealTimerHoldsOncePerInterval) {
  ecs::App app;
  app.add_plugins(ecs::TimePlugin{});
  app.insert_resource(ecs::TimeUpdateStrategy{ecs::TimeUpdateStrategy::ManualDuration{100ms}});
  std::vector<int> ran_in;
  int frame = 0;
  app.add_systems(ecs::Update{}, ecs::system([&] { ran_in.push_back(frame); }, "clock_test::paced")
                                     .run_if(gantry_harness::clock::on_real_timer(250ms)));
  // The first frame's real delta is zero; then 100 ms a frame.
  for (frame = 1; frame <= 9; ++frame)
    app.update();
  EXPECT_EQ(ran_in, (std::vector<int>{4, 6, 9}));
}

// The wait after a frame, from the frame's start: one second at most, the shortest KeepAwake,
// the earliest delayed command, the earliest armed WakeAt (none left counting as zero).
TEST(FrameWait, BoundedByKeepAwakeDelayedCommandsAndArmedWakeTimes) {
  struct Case {
    std::string name;
    std::vector<ecs::Duration> keep_awake;
    std::vector<ecs::Duration> delayed;
    std::vector<ecs::Duration> wake_in;  // from `now`; negative is past
    bool wake_due = false;               // the WakeAt entities also carry Due
    ecs::Duration expected;
  };
  const std::vector<Case> cases{
      {"idle", {}, {}, {}, false, 1s},
      {"keep awake 200 ms", {200ms}, {}, {}, false, 200ms},
      {"keep awake 5 ms (the floor is the loop's)", {5ms}, {}, {}, false, 5ms},
      {"keep awake 2 s", {2s}, {}, {}, false, 1s},
      {"shortest keep awake counts", {1s, 200ms}, {}, {}, false, 200ms},
      {"keep awake zero", {0ms}, {}, {}, false, 0ms},
      {"delayed command in 2 s", {}, {2s}, {}, false, 1s},
      {"earliest delayed command", {}, {700ms, 300ms}, {}, false, 300ms},
      {"wake at +300 ms", {}, {}, {300ms, 900ms}, false, 300ms},
      {"wake at now", {}, {}, {0ms}, false, 0ms},
      {"wake time past", {}, {}, {-5s}, false, 0ms},
      {"due entities no longer count", {}, {}, {-5s, 300ms}, true, 1s},
      {"all together", {400ms}, {250ms}, {600ms}, false, 250ms},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ecs::App app;
    app.add_plugins(ecs::TimePlugin{}, ClockPlugin{});
    ecs::World& world = app.world();
    const SystemTime now = std::chrono::system_clock::now();
    for (const ecs::Duration interval : c.keep_awake)
      world.spawn(KeepAwake{interval});
    for (const ecs::Duration delay : c.delayed) {
      ecs::Commands commands = world.commands();
      commands.delayed(delay).spawn();
    }
    for (const ecs::Duration in : c.wake_in) {
      const ecs::Entity entity = world.spawn(WakeAt{now + in}).id();
      if (c.wake_due) world.insert(entity, Due{});
    }
    world.flush();
    const FrameWaits waits(world);
    EXPECT_EQ(waits.wait(world, now), c.expected);
  }
}

// The reflected forms: KeepAwake is its duration, WakeAt its system time, Due an empty object;
// all three are copied with a cloned entity.
TEST(Clock, ReflectedForms) {
  ecs::App app;
  app.add_plugins(ClockPlugin{});
  // Due after WakeAt: inserting WakeAt removes Due, also within one bundle.
  const ecs::Entity entity =
      app.world()
          .spawn(KeepAwake{1500ms}, WakeAt{SystemTime(std::chrono::seconds(1'700'000'000) + 250ns)})
          .id();
  app.world().insert(entity, Due{});
  const auto registry = app.world().resource<ecs::AppTypeRegistry>().read();
  const auto read = [&](std::string_view path) {
    const ecs::TypeRegistration* registration = registry->get_by_path(path);
    EXPECT_NE(registration, nullptr) << path;
    if (!registration) return json::Value();
    const auto* component = registration->data<ecs::ReflectComponent>();
    EXPECT_NE(component, nullptr) << path;
    if (!component) return json::Value();
    return component->read(app.world(), entity).value_or(json::Value("unreadable"));
  };
  EXPECT_EQ(read("gantry_harness::clock::KeepAwake").dump(), R"({"secs":1,"nanos":500000000})");
  EXPECT_EQ(read("gantry_harness::clock::WakeAt").dump(),
            R"({"secs_since_epoch":1700000000,"nanos_since_epoch":250})");
  EXPECT_EQ(read("gantry_harness::clock::Due").dump(), "{}");

  // A cloned entity gets copies of all three.
  const ecs::Entity copy = app.world().spawn().id();
  for (std::string_view path : {"gantry_harness::clock::KeepAwake", "gantry_harness::clock::WakeAt",
                                "gantry_harness::clock::Due"}) {
    const ecs::TypeRegistration* registration = registry->get_by_path(path);
    ASSERT_NE(registration, nullptr) << path;
    EXPECT_TRUE(registration->data<ecs::ReflectComponent>()->copy(app.world(), entity, copy));
  }
  EXPECT_EQ(*app.world().get<KeepAwake>(copy), KeepAwake{1500ms});
  EXPECT_EQ(*app.world().get<WakeAt>(copy), *app.world().get<WakeAt>(entity));
  EXPECT_TRUE(app.world().has<Due>(copy));
}

}  // namespace
