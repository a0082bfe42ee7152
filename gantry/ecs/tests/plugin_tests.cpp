// The agent plugin's registrations: time, the frame order, resources, the exit sets and the pass
// schedule's order.
#include "gantry/ecs/plugin.h"

#include <gtest/gtest.h>

#include "plugin_test_support.h"

namespace gantry_ecs {
namespace {

// Builds the schedule under `label` and returns its systems' names in run order. A missing
// schedule fails the test and returns an empty list instead of following a null pointer. A failed
// build is recorded but does not stop the read.
std::vector<std::string> run_order(ecs::App& app, const ecs::Label& label) {
  ecs::Schedule* schedule = app.world().schedules().get(label);
  EXPECT_NE(schedule, nullptr);
  if (!schedule) return {};
  // The build is done here because some callers ask for the order without ever having run a frame.
  EXPECT_TRUE(schedule->build(app.world()).has_value());
  std::vector<std::string> names;
  for (const ecs::System* system : schedule->systems_in_order())
    names.push_back(system->name());
  return names;
}

// Two apps cover the two ways in: `bare` has nothing, so the agent plugin must bring the time
// plugin itself, while `timed` already holds a time plugin and a models resource that have to
// survive.
TEST(AgentPlugin, adds_time_when_missing_and_keeps_what_was_there) {
  ecs::App bare;
  bare.add_plugins(AgentPlugin{});
  EXPECT_TRUE(bare.is_plugin_added("ecs::TimePlugin"));
  // The tags are different types, so they are wrapped in `ecs::Label` to give the braced list one
  // element type.
  for (const ecs::Label label : {ecs::Label(ecs::First{}), ecs::Label(ecs::PreUpdate{}),
                                 ecs::Label(ecs::Last{}), ecs::Label(SaveConversations{})}) {
    EXPECT_TRUE(bare.world().schedules().contains(label)) << label.text();
  }

  ecs::App timed;
  gantry_core::catalog::Registry registry;
  // The connector `mine` is a marker. It goes in before the agent plugin is added, so finding it
  // afterwards shows that the plugin kept the existing `Models` instead of putting a fresh one in
  // its place.
  registry.register_connector("mine", {});
  timed.add_plugins(ecs::TimePlugin{});
  timed.insert_resource(model::Models{registry});
  timed.add_plugins(AgentPlugin{});  // a second time plugin would be refused
  EXPECT_EQ(timed.world().resource<model::Models>().registry.connectors.count("mine"), 1u);
  // These resources are looked up by type path, so renaming or moving one of the types breaks this
  // list although the code still compiles.
  for (const auto path : {"gantry_ecs::effects::Effects", "gantry_ecs::session_log::SessionLog",
                          "gantry_ecs::session_log::SavedOne", "gantry_ecs::tasks::Wake",
                          "gantry_ecs::stage::Passes"}) {
    const auto paths = timed.world().resource_paths();
    EXPECT_NE(std::find(paths.begin(), paths.end(), path), paths.end()) << path;
  }
}

TEST(AgentPlugin, saves_conversations_right_before_the_update_schedule) {
  ecs::App app;
  app.add_plugins(AgentPlugin{});
  std::vector<std::string> order;
  // The whole list of frame schedules is compared, not just the neighbours of `SaveConversations`,
  // so a schedule added, dropped or moved elsewhere in the frame fails as well.
  for (const ecs::Label& label : app.world().resource<ecs::MainScheduleOrder>().labels) {
    order.push_back(label.text());
  }
  EXPECT_EQ(order, (std::vector<std::string>{"First", "PreUpdate", "SaveConversations", "Update",
                                             "PostUpdate", "Last"}));
  // The comparison is exact: finished tasks are polled before the passes run, and a third system
  // in `Update` would fail here.
  EXPECT_EQ(
      run_order(app, ecs::Update{}),
      (std::vector<std::string>{"gantry_ecs::tasks::poll_tasks", "gantry_ecs::stage::run_passes"}));
  EXPECT_EQ(run_order(app, SaveConversations{}),
            (std::vector<std::string>{"gantry_ecs::session_log::save_conversations"}));
}

TEST(AgentPlugin, the_last_schedule_stops_then_saves_then_writes_logs) {
  testing::AgentApp agents;
  ecs::App& app = agents.app;
  // The systems share ownership of this list with the test. The closures are stored in the app, so
  // each holds a counted pointer, not a reference to a local.
  auto ran = std::make_shared<std::vector<std::string>>();
  // Makes a system that appends its own name when it runs. `name` is captured by copy because the
  // parameter is gone by the time the frame runs.
  auto mark = [ran](std::string name) {
    return ecs::system([ran, name] { ran->push_back(name); }, "test::" + name);
  };
  // The three are added in the reverse of the expected order. Running them in the order of
  // insertion would give writes, saves, stops, so the result can come only from the ordering
  // between the sets.
  app.add_systems(ecs::Last{}, mark("writes").in_set(WriteLogs{}));
  app.add_systems(ecs::Last{}, mark("saves").in_set(SaveSystems{}));
  app.add_systems(ecs::Last{}, mark("stops").in_set(StopTurnsOnExit{}));
  app.update();
  EXPECT_EQ(*ran, (std::vector<std::string>{"stops", "saves", "writes"}));
  const std::vector<std::string> last = run_order(app, ecs::Last{});
  // For the plugin's own two systems only their presence in `Last` is checked, not their position.
  // The order of the sets was already shown by the markers.
  for (const auto name :
       {"gantry_ecs::session_log::save_now", "gantry_ecs::tasks::run_settle_frames"}) {
    EXPECT_NE(std::find(last.begin(), last.end(), name), last.end()) << name;
  }
}

// Pins the complete order of one pass. The save system stands in the list eight times and the
// entering system seven times, once per stage. Entering does not always come straight after a
// save: `redact_results` runs before Commit is entered, `apply_decisions` before Start, and three
// systems, from `answer_unprepared` to `wait_in_order`, before Gate.
TEST(AgentPlugin, a_pass_runs_the_stages_in_order_with_eight_save_points) {
  ecs::App app;
  app.add_plugins(AgentPlugin{});
  const std::string save = "gantry_ecs::stage::save_in_pass";
  const std::string enter = "gantry_ecs::stage::entering";
  // Systems are compared by name, so the copies of `save` and `enter` look alike. Swapping two
  // saves would go unnoticed, while a missing or extra one shifts the list and fails. A new system
  // in the pass has to be added here at its exact place.
  EXPECT_EQ(run_order(app, AgentPass{}),
            (std::vector<std::string>{save,
                                      enter,
                                      "gantry_ecs::tasks::arrive",  // Arrive
                                      "gantry_ecs::turn::stream_partials",
                                      "gantry_ecs::turn::judge_failures",
                                      save,
                                      enter,  // Review
                                      save,
                                      "gantry_ecs::tools::redact_results",
                                      enter,  // Commit
                                      "gantry_ecs::turn::stop_calls",
                                      "gantry_ecs::turn::back_off",
                                      "gantry_ecs::stage::settle",
                                      "gantry_ecs::turn::commit_replies",
                                      "gantry_ecs::turn::end_turns",
                                      "gantry_ecs::turn::commit_turn_calls",
                                      save,
                                      enter,
                                      "gantry_ecs::tools::complete_calls",  // Admit
                                      "gantry_ecs::stage::admit",
                                      "gantry_ecs::turn::carry_on_called",
                                      "gantry_ecs::turn::build_requests",
                                      save,
                                      enter,
                                      "gantry_ecs::turn::route_calls",  // Prepare
                                      save,
                                      "gantry_ecs::stage::answer_unprepared",  // Gate
                                      "gantry_ecs::tools::compute_footprints",
                                      "gantry_ecs::turn::wait_in_order",
                                      enter,
                                      "gantry_ecs::tools::refuse_calls",
                                      "gantry_ecs::restore::stop_restored",
                                      "gantry_ecs::inbox::settle_unsent",
                                      "gantry_ecs::restore::answer_interrupted",
                                      save,
                                      "gantry_ecs::stage::apply_decisions",
                                      enter,  // Start
                                      "gantry_ecs::inbox::accept",
                                      "gantry_ecs::inbox::carry_on_accepted",
                                      "gantry_ecs::stage::start",
                                      save}));
}

TEST(AgentPlugin, a_quiet_world_runs_no_pass) {
  testing::AgentApp agents;
  auto passes = std::make_shared<int>(0);
  // The counter sits in the set that enters Arrive, the first stage, so it goes up by one for each
  // pass and not once per stage.
  agents.app.add_systems(stage::AgentPass{}, ecs::system([passes] { ++*passes; }, "test::count")
                                                 .in_set(stage::Enter{stage::Stage::Arrive}));
  // Two frames are run so that the first frame, with its start-up work, and a later one are both
  // shown to start no pass.
  agents.app.update();
  agents.app.update();
  EXPECT_EQ(*passes, 0);
  // An effect makes the loop run; once it has moved on, one quiet pass per frame remains while
  // anything is left.
  agents.world().spawn(stage::EffectRequest{
      gantry_core::serve::ServedRequest{
          gantry_core::serve::ServedRequest::Custom{json::Value::object(), nullptr}},
      nullptr});
  agents.app.update();
  // The number of passes in the busy frame is left open, with two as the minimum: the loop has to
  // come round again after the effect has moved.
  EXPECT_GE(*passes, 2);
  const int moving = *passes;
  agents.app.update();
  // Here the count is exact. If the busy frame ended at 2, this one must end at 3: the remaining
  // effect costs a single pass, and the loop does not keep spinning on it.
  EXPECT_EQ(*passes, moving + 1);
}

}  // namespace
}  // namespace gantry_ecs
