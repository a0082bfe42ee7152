// The pass driver: passes per frame, frozen clocks, the move limit and its warning, settled
// effects cleared, and a saved conversation counted as a move (the failures of stage systems are
// in stage_failure_tests.cpp).
#include <gtest/gtest.h>

#include "gantry/ecs/session/session_log.h"
#include "stage_fixture.h"

namespace gantry_ecs::testing {
namespace {

using stage::Stage;

// What the Arrive stage saw in each pass of the frames run so far.
struct PassLog {
  struct Seen {
    ecs::Duration delta;
    ecs::Duration elapsed;
  };
  std::vector<Seen> passes;
  int moves_to_make = 0;  // the probe notes this many more moves, one per pass
};

// The probe sits in Arrive because that stage is not bound to the moved-since-quiet condition, so
// it sees quiet passes as well as moving ones.
struct ProbedApp : StageApp {
  std::shared_ptr<PassLog> log = std::make_shared<PassLog>();
  ecs::Entity work;

  ProbedApp() {
    app.add_systems(
        stage::AgentPass{},
        ecs::system(
            [log = log](ecs::Res<ecs::Time> time, ecs::ResMut<stage::Passes> passes,
                        ecs::Query<ecs::Entity, ecs::With<stage::Effect>> effects) {
              // Logged before the early return, so that a pass in which the probe makes no move is
              // counted too.
              log->passes.push_back({time->delta, time->elapsed});
              if (log->moves_to_make == 0) return;
              --log->moves_to_make;
              // Raising `moved` is what makes the driver go round again; `last_change` is what its
              // warning quotes at the limit.
              passes->moved += 1;
              // Taking the first effect needs a query that is not empty, which holds because the
              // driver runs only while an effect exists.
              passes->last_change = std::pair{std::string_view("test::Probe"), *effects.begin()};
            },
            "test::probe")
            .in_set(Stage::Arrive));
    // Unanswered work keeps the loop running in every frame.
    work = world().spawn(stage::Effect{}).id();
    // Brings the loop to rest and forgets the passes that took, so each test counts its own passes
    // from zero.
    settle_down();
    log->passes.clear();
  }
};

TEST(PassDriver, quiet_frame_runs_one_pass_and_leaves_the_clocks) {
  ProbedApp t;
  const std::uint64_t moved = t.passes().moved;
  // The open effect makes the driver run, but nothing moves, so the first pass is also the last.
  t.update();
  ASSERT_EQ(t.log->passes.size(), 1u);
  EXPECT_EQ(t.log->passes[0].delta, 10ms);
  EXPECT_EQ(t.world().resource<ecs::Time>().delta, 10ms);
  EXPECT_EQ(t.passes().moved, moved);
  EXPECT_EQ(t.passes().quiet, moved);
}

TEST(PassDriver, second_pass_sees_frozen_clocks_and_the_frame_keeps_the_first_pass_values) {
  ProbedApp t;
  // The first pass makes the one move and the second finds nothing more to do, hence two passes.
  t.log->moves_to_make = 1;
  t.update();
  ASSERT_EQ(t.log->passes.size(), 2u);
  EXPECT_EQ(t.log->passes[0].delta, 10ms);
  // Time does not advance between the passes of one frame. A second delta of 10 ms would make
  // timers count the same frame twice.
  EXPECT_EQ(t.log->passes[1].delta, 0ms);
  EXPECT_EQ(t.log->passes[1].elapsed, t.log->passes[0].elapsed);
  // After the passes both clocks show the first pass's step again, so systems later in the frame
  // do not see the frozen delta of zero.
  for (const ecs::Clock clock : {ecs::Clock(t.world().resource<ecs::Time>()),
                                 ecs::Clock(t.world().resource<ecs::TimeVirtual>())}) {
    EXPECT_EQ(clock.delta, 10ms);
    EXPECT_EQ(clock.elapsed, t.log->passes[0].elapsed);
  }
  EXPECT_EQ(t.passes().quiet, t.passes().moved);
}

TEST(PassDriver, sixteen_moving_passes_warn_and_leave_quiet_behind) {
  struct Case {
    int moves;
    std::size_t passes;
    bool warned;
  };
  // With 16 moves the last allowed pass still moves, so the driver gives up and warns. With 15,
  // pass 16 is the quiet one: the same number of passes, but the loop came to rest and there is no
  // warning.
  for (const Case c : {Case{16, 16, true}, Case{15, 16, false}}) {
    ProbedApp t;
    // Created after the app has settled, so only warnings from the frame under test are caught.
    CapturedLog log;
    const std::uint64_t quiet = t.passes().quiet;
    t.log->moves_to_make = c.moves;
    t.update();
    EXPECT_EQ(t.log->passes.size(), c.passes);
    if (!c.warned) {
      EXPECT_TRUE(log.lines().empty());
      EXPECT_EQ(t.passes().quiet, t.passes().moved);
      continue;
    }
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0],
              fmt::format("gantry_ecs::stage: the agent loop still moved after 16 passes; the "
                          "last change: test::Probe on {}",
                          t.work.to_string()));
    // `quiet` keeps its value from before the frame and so stays behind `moved`; that difference
    // lets the conditioned stages run in the next frame.
    EXPECT_EQ(t.passes().quiet, quiet);
    // The next frame runs every stage again, and comes to rest.
    t.log->passes.clear();
    t.update();
    // The probe has no moves left, so one pass is enough to catch up.
    EXPECT_EQ(t.log->passes.size(), 1u);
    EXPECT_EQ(t.passes().quiet, t.passes().moved);
  }
}

TEST(PassDriver, settled_effects_live_to_the_end_of_the_frame_and_go_at_the_next) {
  ProbedApp t;
  namespace serve = gantry_core::serve;
  const ecs::Entity done =
      t.world()
          .spawn(stage::EffectRequest{serve::ServedRequest{serve::ServedRequest::Custom{
                     json::Value("q"), std::make_shared<const std::string>("ask")}}},
                 stage::Outcome::text("done"))
          .id();
  t.update();
  ASSERT_TRUE(t.world().contains(done));
  EXPECT_TRUE(t.world().has<stage::Settled>(done));
  t.update();
  EXPECT_FALSE(t.world().contains(done));
  EXPECT_TRUE(t.world().contains(t.work));
  // One record, from its settling; the despawn of a settled effect records nothing more.
  const std::vector<stage::EffectRecorded> records = t.records.take(t.world());
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(*records[0].record.name, "ask");
  // The outcome was there from the spawn and the effect was never started.
  EXPECT_EQ(records[0].record.ending, stage::ending_before_start);
}

TEST(PassDriver, error_handler_is_restored_after_the_passes) {
  ProbedApp t;
  t.update();
  // No handler was set before the frame, so none may remain after it.
  EXPECT_EQ(t.world().fallback_error_handler(), nullptr);
  auto seen = std::make_shared<int>(0);
  t.world().set_fallback_error_handler(
      [seen](const ecs::Error&, const ecs::ErrorContext&) { ++*seen; });
  t.update();
  ASSERT_NE(t.world().fallback_error_handler(), nullptr);
  (*t.world().fallback_error_handler())(ecs::Error("x"), ecs::ErrorContext{});
  // The handler is called by hand to show it is the test's own and not one left by the driver. A
  // count of exactly 1 also shows that the frame itself reported no error to it.
  EXPECT_EQ(*seen, 1);
  EXPECT_EQ(stage::current_stage(), stage::no_stage);
}

TEST(SavePoints, a_saved_conversation_counts_as_a_move_and_an_empty_save_does_not) {
  StageApp t;
  ecs::World& world = t.world();
  const ecs::Entity agent = world.spawn().id();
  const std::uint64_t before = t.passes().moved;
  stage::save_in_pass(world);  // no SavedOne: nothing is saved
  world.insert_resource(session_log::SavedOne{});
  stage::save_in_pass(world);  // no saving schedule: nothing is saved
  EXPECT_EQ(t.passes().moved, before);

  // Lets the saver name the agent once; on later runs it leaves `SavedOne` alone, like a saver
  // with nothing pending.
  auto saves = std::make_shared<int>(1);
  t.app.add_systems(SaveConversations{},
                    ecs::system(
                        [saves, agent](ecs::ResMut<session_log::SavedOne> saved) {
                          if (*saves == 0) return;
                          --*saves;
                          saved->agent = agent;
                        },
                        "test::saver"));
  stage::save_in_pass(world);
  EXPECT_EQ(t.passes().moved, before + 1);
  ASSERT_TRUE(t.passes().last_change.has_value());
  // A save is noted under the conversation's type and the saved agent, in the same form as other
  // moves.
  EXPECT_EQ(t.passes().last_change->first, "gantry_ecs::agent::Conversation");
  EXPECT_EQ(t.passes().last_change->second, agent);
  // The agent is taken out once counted. If it stayed, the next call, which saves nothing, would
  // count the same save again.
  EXPECT_FALSE(world.resource<session_log::SavedOne>().agent.has_value());
  stage::save_in_pass(world);
  EXPECT_EQ(t.passes().moved, before + 1);
}

}  // namespace
}  // namespace gantry_ecs::testing
