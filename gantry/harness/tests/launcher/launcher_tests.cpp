// The launcher plugin: refusals (texts, files, status 2), the cleanup checks, what the build reads
// from the environment, the launcher's notices and build failure, and `ready`.
#include <gtest/gtest.h>

#include "gantry/ecs/agent/agent.h"
#include "gantry/ecs/inbox/inbox.h"
#include "gantry/ecs/session/session_log.h"
#include "gantry/harness/describe.h"
#include "gantry/harness/host/session/log.h"
#include "gantry/harness/host/session/markers.h"
#include "gantry/harness/host/session/paths.h"
#include "gantry/harness/secrets/secrets.h"
#include "gantry/harness/settings/settings.h"
#include "host_fixture.h"
#include "system/file_lock.h"

namespace gantry_harness::testing {
namespace {

using host::cli::Flag;
using host::cli::InvokedOption;

TEST(Refusal, the_text_gets_a_full_stop_unless_it_ends_a_sentence) {
  EXPECT_EQ(launcher::refusal_text("no front"), "corvella_gantry: no front.\n");
  EXPECT_EQ(launcher::refusal_text("no front."), "corvella_gantry: no front.\n");
  EXPECT_EQ(launcher::refusal_text("really!"), "corvella_gantry: really!\n");
  EXPECT_EQ(launcher::refusal_text("why?"), "corvella_gantry: why?\n");
  EXPECT_EQ(launcher::refusal_text("ends.)"), "corvella_gantry: ends.).\n");
  EXPECT_EQ(launcher::refusal_text(""), "corvella_gantry: .\n");
}

TEST(Refusal, the_first_failing_option_gives_the_reason) {
  const Flag verbose{"verbose", "say more", std::nullopt};
  const Flag level{"level", "how much", "n"};
  const Flag exact{"twenty-one-characters", "fits", std::nullopt};  // usage of 23 characters
  const Flag longer{"a-rather-long-flag-name", "overflows", "value"};
  struct Case {
    std::string_view name;
    std::vector<InvokedOption> options;
    std::vector<Flag> flags;
    std::optional<std::string> reason;
  };
  const std::vector<Case> cases = {
      {"all fine", {{"verbose", std::nullopt}, {"level", "3"}}, {verbose, level}, std::nullopt},
      {"no flags at all",
       {{"x", std::nullopt}},
       {},
       "unknown option `--x`: no plugin of this build takes options"},
      {"unknown",
       {{"x", "1"}},
       {verbose, level, exact, longer},
       "unknown option `--x`; this build's plugins take:\n"
       "  --verbose              say more\n"
       "  --level n              how much\n"
       "  --twenty-one-charactersfits\n"
       "  --a-rather-long-flag-name valueoverflows\n"},
      {"needs a value", {{"level", std::nullopt}}, {level}, "`--level` needs a value: --level n"},
      {"takes none", {{"verbose", "yes"}}, {verbose}, "`--verbose` takes no value"},
      {"two failing",
       {{"verbose", "yes"}, {"x", std::nullopt}},
       {verbose},
       "`--verbose` takes no value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(launcher::option_refusal(c.options, c.flags), c.reason);
  }
}

TEST(Refusal, a_refused_launched_run_tells_the_launcher_and_ends_with_status_two) {
  TempFolder run;
  TempFolder session;
  auto held = corvella_system::lock_file(run.path() / "lock");  // the launcher lives
  ASSERT_TRUE(held);
  std::ofstream(run.path() / "screen").close();
  ScopedEnv env{{"GANTRY_RUN", run.path().string()}, {"GANTRY_DESCRIBE", std::nullopt}};
  HostApp host(true, [&](ecs::App& app) {
    app.insert_resource(host::cli::Invoked{.options = {{"bogus", std::nullopt}}});
    app.insert_resource(host::session::Scratch{session.path()});
    app.insert_resource(host::session::Unmarked{});
    app.insert_resource(host::session::open_text_log(session.path() / "agent.log"));
  });
  {
    std::ofstream line(session.path() / "agent.log", std::ios::app);
    line << "a line of this run\n";
  }
  ::testing::internal::CaptureStderr();
  host.start();
  const std::string said = ::testing::internal::GetCapturedStderr();
  const std::string text =
      "corvella_gantry: unknown option `--bogus`: no plugin of this build takes options.\n";
  EXPECT_EQ(said, text);
  EXPECT_EQ(read_file(run.path() / "refusal"), text);
  EXPECT_FALSE(std::filesystem::exists(run.path() / "screen"));
  EXPECT_EQ(read_file(run.path() / "agent.log"), "a line of this run\n");
  EXPECT_EQ(host.world().get_resource<host::session::Scratch>()->folder, std::nullopt);
  EXPECT_EQ(host.world().get_resource<host::session::Unmarked>(), nullptr);

  // A second refusal changes nothing.
  ::testing::internal::CaptureStderr();
  launcher::refuse_run(host.world(), "another reason");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(read_file(run.path() / "refusal"), text);

  EXPECT_EQ(host.run(), 2);
  // `ready` still comes in the first frame: the refusal's exit follows it.
  EXPECT_EQ(read_file(run.path() / "ready"), "");
  EXPECT_EQ(host.world().get_resource<launcher::Refused>(), nullptr);
}

TEST(Refusal, the_cleanup_step_checks_options_front_and_terminal) {
  struct Case {
    std::string_view name;
    host::cli::Invoked invoked;
    bool declare_sessionless;
    host::session::AppStart::Value start;
    std::optional<std::string> describe;
    std::string said;  // standard error; empty: not refused
  };
  const std::vector<Case> cases = {
      {"plain run", {}, false, host::session::AppStart::New, std::nullopt, ""},
      {"terminal without a front",
       {.terminal = true},
       false,
       host::session::AppStart::New,
       std::nullopt,
       "corvella_gantry: this build has no front for an interactive terminal: enable an "
       "interactive front "
       "plugin, or run with -p or with stdin piped in.\n"},
      {"terminal with a prompt",
       {.prompt = "hi", .terminal = true},
       false,
       host::session::AppStart::New,
       std::nullopt,
       ""},
      {"sessionless front resumed",
       {.command = "route"},
       true,
       host::session::AppStart::Resumed,
       std::nullopt,
       "corvella_gantry: the front `route` keeps no session, so it cannot resume one.\n"},
      {"sessionless front new",
       {.command = "route"},
       true,
       host::session::AppStart::New,
       std::nullopt,
       ""},
      {"unknown command",
       {.command = "nope"},
       false,
       host::session::AppStart::New,
       std::nullopt,
       "corvella_gantry: unknown command `nope`: no plugin of this build adds it.\n"},
      {"describing checks nothing",
       {.options = {{"bogus", std::nullopt}}, .terminal = true},
       false,
       host::session::AppStart::New,
       "/nonexistent/listing",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedEnv env{{"GANTRY_RUN", std::nullopt}, {"GANTRY_DESCRIBE", c.describe}};
    HostApp host(true, [&](ecs::App& app) {
      app.insert_resource(c.invoked);
      app.insert_resource(host::session::AppStart{c.start});
      if (c.declare_sessionless) {
        host::cli::declare_front(
            app.world(), host::cli::Front{.command = host::cli::Subcommand{"route", "", "routes"},
                                          .name = "route",
                                          .sessionless = true});
      }
    });
    ::testing::internal::CaptureStderr();
    host.start();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.said);
    EXPECT_EQ(host.world().get_resource<launcher::Refused>() != nullptr, !c.said.empty());
    EXPECT_EQ(host.world().get_resource<describe::Describing>() != nullptr, c.describe.has_value());
    if (!c.said.empty()) {
      EXPECT_EQ(host.run(), 2);
    }
  }
}

// A build with fronts, run by its entry with none chosen and standard input no terminal, idled on
// (after its input ended too) when no launcher ran it; it is refused with the build's commands as
// the way out.
TEST(Refusal, a_run_no_front_takes_is_refused_unless_a_launcher_runs_it) {
  struct Case {
    std::string_view name;
    host::cli::Invoked invoked;
    bool launched;
    std::string said;
  };
  const std::vector<Case> cases = {
      {"piped",
       {},
       false,
       "corvella_gantry: standard input is not a terminal and no command was given, and no front "
       "of this "
       "build takes such a run: give one of its commands, `route` or `serve` (see --help).\n"},
      {"print",
       {.prompt = "hi"},
       false,
       "corvella_gantry: this build has no front that runs -p: give one of its commands, `route` "
       "or "
       "`serve` (see --help).\n"},
      {"launched", {}, true, ""},
      {"chosen", {.command = "serve"}, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder run;
    auto held = corvella_system::lock_file(run.path() / "lock");
    ASSERT_TRUE(held);
    ScopedEnv env{{"GANTRY_RUN", c.launched ? std::optional(run.path().string()) : std::nullopt},
                  {"GANTRY_DESCRIBE", std::nullopt}};
    HostApp host(true, [&](ecs::App& app) {
      app.insert_resource(c.invoked);
      for (const char* name : {"route", "serve"}) {
        host::cli::declare_front(
            app.world(),
            host::cli::Front{.command = host::cli::Subcommand{name, "", ""}, .name = name});
      }
    });
    ::testing::internal::CaptureStderr();
    host.start();
    // The cleanup step leaves it to the entry: a host that drives its world itself runs on.
    EXPECT_EQ(host.world().get_resource<launcher::Refused>(), nullptr);
    launcher::refuse_unfronted_run(host.world());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.said);
    EXPECT_EQ(host.world().get_resource<launcher::Refused>() != nullptr, !c.said.empty());
    if (!c.said.empty()) {
      EXPECT_EQ(host.run(), 2);
    }
  }
  // The texts for each kind of run, and without commands to offer.
  EXPECT_EQ(launcher::no_front_refusal({.terminal = true}, {}), launcher::no_terminal_front_text);
  EXPECT_EQ(launcher::no_front_refusal({}, {}),
            "standard input is not a terminal and no command was given, and no front of this "
            "build takes such a run: see --help");
}

TEST(LauncherBuild, reads_the_run_folder_and_only_secret_variables) {
  TempFolder run;
  auto held = corvella_system::lock_file(run.path() / "lock");
  ASSERT_TRUE(held);
  {
    ScopedEnv env{{"GANTRY_RUN", run.path().string()},
                  {"GANTRY_SECRET_GATEWAY_KEY", "k1"},
                  {"GANTRY_SECRET_", "bare"},
                  {"gantry_secret_lower", "no"},
                  {"GANTRY_SECRETS", "no"}};
    HostApp host(true);
    ASSERT_NE(host.world().get_resource<launcher::LauncherRun>(), nullptr);
    EXPECT_EQ(host.world().get_resource<launcher::LauncherRun>()->folder, run.path());
    EXPECT_NE(host.world().get_resource<launcher::LauncherGone>(), nullptr);
    EXPECT_EQ(read_file(run.path() / "groups"), "");
    const auto& values = host.world().get_resource<secrets::Secrets>()->values;
    EXPECT_EQ(values.at("GANTRY_SECRET_GATEWAY_KEY"), "k1");
    EXPECT_EQ(values.at("GANTRY_SECRET_"), "bare");
    EXPECT_FALSE(values.contains("gantry_secret_lower"));
    EXPECT_FALSE(values.contains("GANTRY_SECRETS"));
  }
  {
    // An empty `GANTRY_RUN` is no launcher; secrets given before the build stay.
    ScopedEnv env{{"GANTRY_RUN", ""}, {"GANTRY_SECRET_GATEWAY_KEY", "k1"}};
    HostApp host(true, [](ecs::App& app) {
      app.insert_resource(secrets::Secrets{{{"GANTRY_SECRET_OWN", "mine"}}});
    });
    EXPECT_EQ(host.world().get_resource<launcher::LauncherRun>(), nullptr);
    EXPECT_EQ(host.world().get_resource<launcher::LauncherGone>(), nullptr);
    EXPECT_EQ(host.world().get_resource<secrets::Secrets>()->values.size(), 1u);
  }
}

TEST(LauncherSystems, notices_and_a_failed_build_reach_the_user_and_the_main_agent) {
  TempFolder home;
  ScopedEnv env{{"GANTRY_RUN", std::nullopt},
                {"GANTRY_HOME", home.path().string()},
                {"GANTRY_NOTICE", "Updated to the new build."},
                {"GANTRY_BUILD_FAILURE", "  error: x does not compile\n"}};
  HostApp host(true, [](ecs::App& app) {
    settings::Settings settings;
    settings.problems = {"settings.toml: not TOML: bad"};
    app.insert_resource(std::move(settings));
  });
  auto delivered = std::make_shared<std::vector<gantry_ecs::inbox::Deliver>>();
  host.app.add_observer(ecs::observer(
      [delivered](ecs::On<gantry_ecs::inbox::Deliver> deliver) {
        delivered->push_back(deliver.event());
      },
      "test::deliveries"));
  host.start();
  ecs::World& world = host.world();
  // The main agent is the first that no agent spawned, by id; a spawned agent comes after it.
  const ecs::Entity main =
      world.spawn(gantry_ecs::agent::Agent{}, gantry_ecs::agent::AgentId{"b"}).id();
  world.spawn(gantry_ecs::agent::Agent{}, gantry_ecs::agent::AgentId{"a"},
              gantry_ecs::agent::SpawnedBy{main});
  world.spawn(gantry_ecs::agent::Agent{}, gantry_ecs::agent::AgentId{"c"});
  host.app.update();
  ASSERT_NE(world.get_resource<launcher::StartBuildFailure>(), nullptr);
  EXPECT_EQ(world.get_resource<launcher::StartBuildFailure>()->text,
            "  error: x does not compile\n");
  EXPECT_TRUE(delivered->empty());  // not before the session is restored
  world.insert_resource(gantry_ecs::session_log::SessionRestored{});
  host.app.update();
  host.app.update();

  using gantry_ecs::agent::NoticeLevel;
  ASSERT_GE(host.notices->size(), 2u);
  EXPECT_EQ((*host.notices)[0], (gantry_ecs::agent::Notice{"Updated to the new build.",
                                                           std::nullopt, NoticeLevel::Info}));
  EXPECT_EQ((*host.notices)[1], (gantry_ecs::agent::Notice{"settings.toml: not TOML: bad",
                                                           std::nullopt, NoticeLevel::Error}));
  ASSERT_EQ(delivered->size(), 1u);
  EXPECT_EQ(delivered->front().entity, main);
  const gantry_ecs::inbox::Incoming& message = delivered->front().message;
  EXPECT_EQ(message.text(),
            "Building the agent (before this start) failed; the previous build keeps running.\n\n"
            "error: x does not compile\n\nWhole build output: " +
                (home.path() / "build.log").string());
  EXPECT_EQ(message.mode, gantry_ecs::inbox::DeliveryMode::Inform);
  EXPECT_FALSE(message.literal);
  EXPECT_EQ(world.get_resource<launcher::StartBuildFailure>(), nullptr);
}

TEST(LauncherSystems, blank_launcher_variables_give_nothing) {
  ScopedEnv env{
      {"GANTRY_RUN", std::nullopt}, {"GANTRY_NOTICE", ""}, {"GANTRY_BUILD_FAILURE", " \n\t "}};
  HostApp host(true);
  host.start();
  host.app.update();
  EXPECT_TRUE(host.notices->empty());
  EXPECT_EQ(host.world().get_resource<launcher::StartBuildFailure>(), nullptr);
}

TEST(LauncherSystems, no_ready_while_the_first_frame_ends_on_an_unexplained_exit) {
  TempFolder run;
  auto held = corvella_system::lock_file(run.path() / "lock");
  ASSERT_TRUE(held);
  ScopedEnv env{{"GANTRY_RUN", run.path().string()}};
  HostApp host(true);
  host.start();
  host.world().write_message(ecs::AppExit{5});
  EXPECT_EQ(host.run(), 5);
  EXPECT_FALSE(std::filesystem::exists(run.path() / "ready"));
}

}  // namespace
}  // namespace gantry_harness::testing
