// The failures of stage systems: what was admitted is answered, each failure is recorded per
// stage and reported once per context, and only the systems gated on the failed stage are skipped.
#include <gtest/gtest.h>

#include "stage_fixture.h"

namespace gantry_ecs::testing {
namespace {

using stage::Stage;

// A StageApp to which tests add failing systems and probes. Both lists are shared pointers because
// the error handler and the systems keep their own copies of the pointer and fill the lists while
// frames run; the test reads them afterwards through these fields.
struct FailingApp : StageApp {
  std::shared_ptr<std::vector<std::string>> handed_on =
      std::make_shared<std::vector<std::string>>();
  // One entry per run of a probe, so the same name can appear several times when a frame has
  // several passes.
  std::shared_ptr<std::vector<std::string>> ran = std::make_shared<std::vector<std::string>>();

  FailingApp() {
    // Installed before the first frame, so this is the earlier handler to which the passes hand
    // failures on, and the one they put back.
    world().set_fallback_error_handler(
        [handed_on = handed_on](const ecs::Error& error, const ecs::ErrorContext& context) {
          handed_on->push_back(context.text() + ": " + error.text());
        });
  }
  void add_probe(std::string name, ecs::Label set, std::optional<Stage> gated_on) {
    auto probe = ecs::system([ran = ran, name] { ran->push_back(name); }, name).in_set(set);
    // Without a stage the probe gets no condition and runs whatever fails. With one, it is skipped
    // in a pass where that stage failed.
    if (gated_on) probe = std::move(probe).run_if(stage::passed(*gated_on));
    app.add_systems(stage::AgentPass{}, std::move(probe));
  }
  void add_failing(std::string name, ecs::Label set, std::string text) {
    // The text is captured by value because the system runs long after this call has returned.
    app.add_systems(
        stage::AgentPass{},
        ecs::system([text]() -> ecs::Result { return ecs::fail(text); }, name).in_set(set));
  }
};

TEST(StageFailures, prepare_failure_answers_what_was_admitted_and_reports_once_per_context) {
  FailingApp t;
  // The line break in the text matters: the outcome and the notice quote only what comes before
  // it, while the earlier handler gets both lines.
  t.add_failing("test::prepare_fails", Stage::Prepare, "the first line\r\nthe second line");
  // Spawned before the frame, so it is already admitted when Prepare fails.
  const ecs::Entity before = t.world().spawn(stage::Effect{}).id();
  t.update();
  const stage::Outcome* answered = t.world().get<stage::Outcome>(before);
  ASSERT_NE(answered, nullptr);
  ASSERT_TRUE(answered->is_failure());
  EXPECT_EQ(stage::failure_kind_number(*answered->as_failure()), stage::kind_not_run);
  EXPECT_EQ(answered->as_failure()->message,
            "System `test::prepare_fails` failed in Prepare: the first line");
  const auto notices = t.notices.take(t.world());
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].text,
            "System `test::prepare_fails` failed in Prepare (the first line): what it admitted is "
            "answered with an error.");
  EXPECT_EQ(notices[0].level, agent::NoticeLevel::Error);
  EXPECT_FALSE(notices[0].agent.has_value());
  // Every failure was also handed on to the earlier handler, whole.
  ASSERT_FALSE(t.handed_on->empty());
  EXPECT_EQ(t.handed_on->front(),
            "System `test::prepare_fails` failed: the first line\r\nthe second line");

  // Later effects are answered too, but the same context is not reported again.
  const ecs::Entity later = t.world().spawn(stage::Effect{}).id();
  t.update(2);
  // After two frames the answered effect may already have settled and been cleared away, so being
  // gone counts as answered too.
  EXPECT_TRUE(t.world().has<stage::Outcome>(later) || !t.world().contains(later));
  EXPECT_TRUE(t.notices.take(t.world()).empty());
}

TEST(StageFailures, an_effect_with_its_own_outcome_keeps_it_when_prepare_fails) {
  FailingApp t;
  t.add_failing("test::prepare_fails", Stage::Prepare, "broken");
  // The outcome is in place before the pass, so answering what was admitted must pass this effect
  // over and not replace its text.
  const ecs::Entity own = t.world().spawn(stage::Effect{}, stage::Outcome::text("mine")).id();
  t.update();
  const stage::Outcome* outcome = t.world().get<stage::Outcome>(own);
  ASSERT_NE(outcome, nullptr);
  EXPECT_EQ(*outcome, stage::Outcome::text("mine"));
}

TEST(StageFailures, passed_skips_only_the_systems_gated_on_the_failed_stage) {
  FailingApp t;
  t.add_failing("test::review_fails", Stage::Review, "review broke");
  t.add_probe("gated_on_review", Stage::Commit, Stage::Review);
  t.add_probe("ungated", Stage::Commit, std::nullopt);
  // Start comes after Gate, and Gate does not fail here, so this probe runs although Review failed
  // earlier in the same pass.
  t.add_probe("gated_on_gate", Stage::Start, Stage::Gate);
  // Already answered and not held, this effect would settle in this frame's Commit if Review had
  // not failed.
  const ecs::Entity ready = t.world().spawn(stage::Effect{}, stage::Outcome::text("ok")).id();
  t.update();
  EXPECT_EQ(std::count(t.ran->begin(), t.ran->end(), "gated_on_review"), 0);
  // Compared with zero and not with an exact count, since a frame may run more than one pass.
  EXPECT_GT(std::count(t.ran->begin(), t.ran->end(), "ungated"), 0);
  EXPECT_GT(std::count(t.ran->begin(), t.ran->end(), "gated_on_gate"), 0);
  // Settling holds back while Review fails, and says so once.
  EXPECT_FALSE(t.world().has<stage::Settled>(ready));
  const auto notices = t.notices.take(t.world());
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices[0].text,
            "System `test::review_fails` failed in Review (review broke): nothing settled this "
            "pass.");
  // Review fails again in this frame, but the same system in the same stage gives no second
  // notice.
  t.update();
  EXPECT_TRUE(t.notices.take(t.world()).empty());
}

TEST(StageFailures, commands_and_observers_are_handed_on_but_not_recorded) {
  FailingApp t;
  const ecs::Entity gone = t.world().spawn().id();
  // Despawned on purpose: inserting on `gone` makes the command fail, while the same insert on
  // `live` succeeds and sets off the failing observer.
  t.world().despawn(gone);
  const ecs::Entity live = t.world().spawn().id();
  t.app.add_observer(ecs::observer(
      [](ecs::On<ecs::Add, stage::Waiting>) -> ecs::Result { return ecs::fail("observer broke"); },
      "test::bad_observer"));
  t.app.add_systems(stage::AgentPass{},
                    ecs::chain(ecs::system(
                                   [gone, live](ecs::Commands commands) {
                                     commands.entity(gone).insert(stage::Waiting{});
                                     commands.entity(live).insert(stage::Waiting{});
                                   },
                                   "test::bad_command"),
                               ecs::system(
                                   [ran = t.ran] {
                                     // Chained after the commands, this check would note
                                     // "recorded" if either failure had been counted against
                                     // Arrive.
                                     if (stage::first_failure_in(Stage::Arrive)) {
                                       ran->push_back("recorded");
                                     }
                                   },
                                   "test::check"))
                        .in_set(Stage::Arrive));
  // The pass driver runs only while some effect exists; without this one neither system would run.
  t.world().spawn(stage::Effect{});
  t.update();
  EXPECT_TRUE(t.ran->empty());
  auto handed_on = [&](std::string_view start) {
    return std::any_of(t.handed_on->begin(), t.handed_on->end(),
                       [&](const std::string& line) { return line.starts_with(start); });
  };
  // These two checks give the empty `ran` its meaning: both failures did happen and reached the
  // handler, they were just not recorded for the stage.
  EXPECT_TRUE(handed_on("Command"));
  EXPECT_TRUE(handed_on("Observer `test::bad_observer` failed"));
}

TEST(StageFailures, the_same_system_is_reported_once_per_stage) {
  std::set<std::string> reported;
  const stage::StageFailure prepare{"System `x` failed", "one", Stage::Prepare};
  const stage::StageFailure prepare_again{"System `x` failed", "another text", Stage::Prepare};
  const stage::StageFailure gate{"System `x` failed", "one", Stage::Gate};
  const stage::StageFailure other{"System `y` failed", "one", Stage::Prepare};
  // True means reported for the first time. The key is the context together with the stage, not
  // the text: `prepare_again` differs only in its text and is a repeat, while `gate` changes the
  // stage and `other` the system, so both are new.
  EXPECT_TRUE(stage::report_stage_failure(reported, prepare, "m"));
  EXPECT_FALSE(stage::report_stage_failure(reported, prepare_again, "m"));
  EXPECT_TRUE(stage::report_stage_failure(reported, gate, "m"));
  EXPECT_TRUE(stage::report_stage_failure(reported, other, "m"));
}

}  // namespace
}  // namespace gantry_ecs::testing
