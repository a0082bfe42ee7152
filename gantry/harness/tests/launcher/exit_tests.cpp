// The exit: reasons through the stage pipeline (straight, without the agent world) to the exit
// status, the stop text, switches.
#include <gtest/gtest.h>

#include "gantry/ecs/stage/markers.h"
#include "gantry/ecs/turn/components.h"
#include "gantry/harness/host/session/paths.h"
#include "host_fixture.h"

namespace gantry_harness::testing {
namespace {

using exit::ExitReason;

struct RunEnd {
  int status;
  std::string exiting;
  int effects;
  std::vector<int> messages;
};

RunEnd run_with(const std::vector<ExitReason>& asks,
                const std::function<void(ecs::App&)>& before = {}, bool agent_world = true) {
  HostApp host(false, before, agent_world);
  auto effects = std::make_shared<int>(0);
  host.app.add_observer(ecs::observer(
      [effects](ecs::On<ecs::Add, exit::ExitRequest>) { ++*effects; }, "test::count_exits"));
  host.start();
  for (const ExitReason& reason : asks)
    host.trigger(reason);
  const std::optional<int> status = host.run();
  const auto* exiting = host.world().get_resource<gantry_ecs::turn::Exiting>();
  return RunEnd{status.value_or(-1), exiting ? exiting->reason : "(none)", *effects,
                *host.exit_codes};
}

TEST(Exit, the_first_recorded_reason_gives_the_status_and_one_exit_message) {
  struct Case {
    std::vector<ExitReason> asks;
    int status;
    std::string_view exiting;
  };
  const std::vector<Case> cases = {
      {{ExitReason::quit()}, 0, "the run ended"},
      {{ExitReason::quit(), ExitReason::signal()}, 0, "the run ended"},
      {{ExitReason::failed(2), ExitReason::signal()}, 2, "the run ended"},
      {{ExitReason::signal()}, 130, "the run was interrupted"},
      {{ExitReason::reload()}, 75, "the run ended"},
      {{ExitReason::failed(0)}, 0, "the run ended"},
  };
  // Without the agent world (a router) there is no stage pipeline: no exit effect, the same end.
  for (const bool agent_world : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.asks.front().text() + (agent_world ? "" : ", no agent world"));
      const RunEnd end = run_with(c.asks, {}, agent_world);
      EXPECT_EQ(end.status, c.status);
      EXPECT_EQ(end.exiting, c.exiting);
      EXPECT_EQ(end.effects, agent_world ? static_cast<int>(c.asks.size()) : 0);
      EXPECT_EQ(end.messages, std::vector<int>{c.status});
    }
  }
}

TEST(Exit, an_exit_message_without_a_request_records_its_reason) {
  struct Case {
    int code;
    ExitReason reason;
    std::string_view exiting;
  };
  for (const Case& c : {Case{130, ExitReason::signal(), "the run was interrupted"},
                        Case{75, ExitReason::reload(), "the run ended"},
                        Case{0, ExitReason::quit(), "the run ended"},
                        Case{3, ExitReason::failed(3), "the run ended"}}) {
    HostApp host;
    host.start();
    host.world().write_message(ecs::AppExit{c.code});
    EXPECT_EQ(host.run(), c.code);
    ASSERT_NE(host.world().get_resource<ExitReason>(), nullptr);
    EXPECT_EQ(*host.world().get_resource<ExitReason>(), c.reason);
    EXPECT_EQ(host.world().get_resource<gantry_ecs::turn::Exiting>()->reason, c.exiting);
  }
}

TEST(Exit, a_switch_leaves_the_key_for_the_launcher_or_is_refused_without_one) {
  struct Case {
    std::string_view name;
    std::optional<std::string> launcher;
    bool session_paths;
    std::vector<ExitReason> asks;
    int status;
    std::optional<std::string> switch_file;  // none: no file
    bool refused;
  };
  const std::vector<Case> cases = {
      {"key", "1", true, {ExitReason::switch_to("171-9")}, 75, "171-9", false},
      {"new session", "1", true, {ExitReason::switch_to(std::nullopt)}, 75, "", false},
      {"empty launcher",
       "",
       true,
       {ExitReason::switch_to("171-9"), ExitReason::quit()},
       0,
       std::nullopt,
       true},
      {"no session folder",
       "1",
       false,
       {ExitReason::switch_to("k"), ExitReason::quit()},
       0,
       std::nullopt,
       true},
      {"after quit",
       "1",
       true,
       {ExitReason::quit(), ExitReason::switch_to("171-9")},
       0,
       std::nullopt,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    ScopedEnv env{{"GANTRY_SESSION", "171-1"}, {"GANTRY_LAUNCHER", c.launcher}};
    HostApp host(false, [&](ecs::App& app) {
      if (c.session_paths) app.insert_resource(host::session::SessionPaths{folder.path()});
    });
    host.start();
    for (const ExitReason& reason : c.asks) {
      host.trigger(reason);
      if (c.refused && reason.as_switch()) {
        EXPECT_EQ(host.world().get_resource<ExitReason>(), nullptr);
      }
    }
    EXPECT_EQ(host.run(), c.status);
    EXPECT_EQ(read_file(folder.path() / "switch"), c.switch_file);
    const std::vector<gantry_ecs::agent::Notice> expected =
        c.refused ? std::vector<gantry_ecs::agent::Notice>{{"Could not switch sessions: switching "
                                                            "sessions needs the gantry launcher: "
                                                            "start the agent with `gantry`.",
                                                            std::nullopt,
                                                            gantry_ecs::agent::NoticeLevel::Error}}
                  : std::vector<gantry_ecs::agent::Notice>{};
    EXPECT_EQ(*host.notices, expected);
  }
}

TEST(Exit, a_started_exit_effect_is_answered_only_while_undecided) {
  namespace stage = gantry_ecs::stage;
  HostApp host;
  host.start();
  ecs::World& world = host.world();
  const ecs::Entity open =
      world.spawn(exit::ExitRequest{ExitReason::quit()}, stage::Decision{}).id();
  stage::Decision taken;
  taken.decide(stage::Outcome::text("kept"), std::string("someone"));
  const ecs::Entity decided = world.spawn(exit::ExitRequest{ExitReason::quit()}, taken).id();
  world.insert(open, stage::Started::now());
  world.insert(decided, stage::Started::now());
  EXPECT_EQ(world.get<stage::Decision>(open)->outcome, stage::Outcome::text("exited"));
  EXPECT_EQ(world.get<stage::Decision>(open)->decided_by,
            std::optional<std::string>("gantry-harness"));
  EXPECT_EQ(world.get<stage::Decision>(decided)->outcome, stage::Outcome::text("kept"));
}

TEST(Exit, the_text_form_of_a_reason_is_the_effect_input) {
  EXPECT_EQ(ExitReason::quit().text(), "Quit");
  EXPECT_EQ(ExitReason::reload().text(), "Reload");
  EXPECT_EQ(ExitReason::signal().text(), "Signal");
  EXPECT_EQ(ExitReason::failed(2).text(), "Failed(2)");
  EXPECT_EQ(ExitReason::switch_to(std::nullopt).text(), "Switch(None)");
  EXPECT_EQ(ExitReason::switch_to("a\"b\\c\n\x01").text(),
            "Switch(Some(\"a\\\"b\\\\c\\n\\u{1}\"))");
}

}  // namespace
}  // namespace gantry_harness::testing
