#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "gantry/harness/host/session/log.h"
#include "gantry/harness/timings/timings.h"

namespace gantry_harness::timings {
namespace {

using namespace std::chrono_literals;

Duration ms(int n) {
  return Duration::from(std::chrono::milliseconds(n));
}

std::vector<std::string> names(const std::vector<SystemRun>& runs) {
  std::vector<std::string> out;
  for (const auto& run : runs)
    out.push_back(run.system);
  return out;
}

TEST(Timings, stats_per_system_and_schedule_read_when_the_run_ends) {
  SharedTimings timings;
  push_schedule(timings, "Update");
  for (int took : {2, 5, 3})
    record_system_run(timings, "tick", ms(took));
  pop_schedule(timings);
  pop_schedule(timings);  // an empty stack stays empty
  record_system_run(timings, "tick", ms(1));
  EXPECT_EQ((timings.record.stats[{"tick", "Update"}]), (RunStats{3, ms(10), ms(5)}));
  EXPECT_EQ((timings.record.stats[{"tick", std::nullopt}]), (RunStats{1, ms(1), ms(1)}));
  EXPECT_EQ(timings.record.stats.begin()->first.second, std::nullopt);  // none sorts first
  EXPECT_EQ(timings.record.this_frame.back(), (SystemRun{"tick", std::nullopt, ms(1)}));
  EXPECT_EQ((Duration{1, 999'999'999} += Duration{0, 2}), (Duration{2, 1}));
}

TEST(Timings, next_frame_keeps_exactly_the_last_complete_frame) {
  ecs::App app;
  app.insert_resource(SystemTimings{});
  app.add_systems(ecs::First{}, ECS_SYSTEM(next_frame));
  SharedTimings& shared = *app.world().resource<SystemTimings>().shared;
  app.update();  // frame 1
  EXPECT_TRUE(shared.record.previous_frame.empty());
  record_system_run(shared, "a", ms(1));  // during frame 1
  app.update();                           // frame 2
  EXPECT_EQ(names(shared.record.previous_frame), std::vector<std::string>{"a"});
  EXPECT_TRUE(shared.record.this_frame.empty());
  app.update();  // frame 3
  EXPECT_TRUE(shared.record.previous_frame.empty());
}

TEST(Timings, only_spans_named_exactly_system_and_schedule_are_followed) {
  ecs::App app;
  auto layer = host::session::capture_layer(app);
  SharedTimings& shared = *app.world().resource<SystemTimings>().shared;
  trace::ScopedSubscriber scope(std::make_shared<trace::Subscriber>(
      trace::Level::trace, std::vector<std::shared_ptr<trace::Layer>>{layer}));
  static const trace::CallSite schedule{"schedule", "ecs", trace::Level::info, {"name"}};
  static const trace::CallSite system{"system", "ecs", trace::Level::info, {"name"}};
  static const trace::CallSite other{"System", "ecs", trace::Level::info, {"name"}};
  static const trace::CallSite longer{"systems", "ecs", trace::Level::info, {"name"}};
  {
    trace::Entered in_schedule(
        trace::open_span(schedule, nullptr, {{"name", std::string("Update")}}));
    for (const auto* site : {&system, &other, &longer}) {
      trace::Entered run(trace::open_span(*site, nullptr, {{"name", std::string("tick")}}));
    }
    EXPECT_EQ(shared.record.schedules, std::vector<std::string>{"Update"});
    // Exited without having been entered: nothing recorded.
    auto never = trace::open_span(system, nullptr, {{"name", std::string("idle")}});
    layer->on_exit(*never);
  }
  EXPECT_TRUE(shared.record.schedules.empty());
  ASSERT_EQ(shared.record.this_frame.size(), 1u);
  EXPECT_EQ(shared.record.this_frame[0].system, "tick");
  EXPECT_EQ(shared.record.this_frame[0].schedule, "Update");
  EXPECT_EQ((shared.record.stats[{"tick", "Update"}].runs), 1u);
}

}  // namespace
}  // namespace gantry_harness::timings
