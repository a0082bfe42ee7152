// The session plugin in a small app: how a start is told, the markers written at the end of a
// frame, the discard of an unsaved session at exit, the opening of the store before the first
// frame with its refusals, and the places of plugin data.
#include <gtest/gtest.h>

#include "ecs/ecs.h"
#include "gantry/core/completion/message.h"
#include "gantry/ecs/agent/agent.h"
#include "gantry/ecs/agent/conversation.h"
#include "gantry/ecs/session/session_log.h"
#include "gantry/harness/describe.h"
#include "gantry/harness/host/cli.h"
#include "gantry/harness/host/exit.h"
#include "gantry/harness/host/launcher.h"
#include "gantry/harness/host/session/markers.h"
#include "gantry/harness/host/session/paths.h"
#include "gantry/harness/host/session/plugin.h"
#include "gantry/harness/plugin_data/plugin_data.h"
#include "gantry/harness/services/services.h"
#include "gantry/harness/workspace/workspace.h"
#include "gantry/tools/workspace/local.h"
#include "session/session_support.h"
#include "trace/subscriber.h"

namespace gantry_harness::host::session {
namespace {

namespace fs = std::filesystem;
using namespace session_test;
using gantry_core::completion::message::Message;

// A fixed, valid id, so that a test can work out the session folder's path before the plugin has
// run.
constexpr const char* kSession = "1700000000-9";

// A home with one session folder, and the app that runs in it.
struct SessionRun {
  TempHome home;
  ScopedEnv env;
  fs::path folder;
  std::unique_ptr<ecs::App> app;

  // Clears GANTRY_DESCRIBE and GANTRY_START so that values from the shell running the tests cannot
  // change the outcome. The folder is only named here, not created, because several tests check
  // whether the plugin creates it.
  SessionRun() {
    env.set("GANTRY_SESSION", kSession)
        .set("GANTRY_DESCRIBE", std::nullopt)
        .set("GANTRY_START", std::nullopt);
    folder = home.path() / "sessions" / kSession;
  }

  ecs::World& world() { return app->world(); }

  // Builds the app; `before` inserts what other plugins would have.
  void build(const std::function<void(ecs::World&)>& before = {}) {
    app = std::make_unique<ecs::App>();
    world().insert_resource(services::GantryHome{home.path()});
    // Has to run before the plugin is added: the plugin respects resources it finds, so an
    // AppStart or SessionStore inserted later would come too late.
    if (before) before(world());
    app->add_plugins(SessionPlugin{});
  }
  // The store is opened during cleanup, not in build. Tests that expect a refusal therefore
  // capture stderr around this call.
  void start() { app->cleanup(); }

  // Sends the exit message and runs the one frame in which the session is kept or discarded.
  void exit_with(int code) {
    world().write_message(ecs::AppExit{code});
    app->update();
  }
};

// The `started` marker is decisive: without it the start is New whatever GANTRY_START says. With
// it only the exact words `reloaded` and `restarted` change the answer, and anything else,
// including `new`, means Resumed.
TEST(SessionPluginBuild, HowTheStartIsTold) {
  struct Case {
    bool started;
    std::optional<std::string> start;
    AppStart::Value expected;
  } cases[] = {
      {false, "restarted", AppStart::New},    {true, std::nullopt, AppStart::Resumed},
      {true, "", AppStart::Resumed},          {true, "new", AppStart::Resumed},
      {true, "resumed", AppStart::Resumed},   {true, "Resumed", AppStart::Resumed},
      {true, "reloaded", AppStart::Reloaded}, {true, "restarted", AppStart::Restarted},
  };
  for (const Case& c : cases) {
    SessionRun run;
    run.env.set("GANTRY_START", c.start);
    // The marker has to be on disk before build, since the plugin decides then how the start is
    // told.
    if (c.started) write_text(run.folder / "started", "");
    run.build();
    SCOPED_TRACE(c.start.value_or("<unset>"));
    EXPECT_EQ(run.world().resource<AppStart>().value, c.expected);
    EXPECT_EQ(run.world().contains_resource<Unmarked>(), !c.started);
    EXPECT_EQ(run.world().resource<Scratch>().folder, run.folder);
    EXPECT_TRUE(run.world().contains_resource<StoreOpener>());
  }

  // What another plugin inserted before stays.
  SessionRun run;
  write_text(run.folder / "started", "");
  // An empty Scratch is kept as well: the plugin goes by the presence of the resource, not by
  // whether it holds a folder.
  run.build([](ecs::World& world) {
    world.insert_resource(AppStart{AppStart::Restarted});
    world.insert_resource(Scratch{std::nullopt});
  });
  EXPECT_EQ(run.world().resource<AppStart>().value, AppStart::Restarted);
  EXPECT_EQ(run.world().resource<Scratch>().folder, std::nullopt);
}

TEST(SessionMarkers, StartedAtTheEndOfTheFirstFrame) {
  SessionRun run;
  run.build();
  run.start();
  // Start-up alone leaves no marker, so a run that ends before its first frame is not taken for a
  // started session later.
  EXPECT_FALSE(present(run.folder / "started"));
  run.app->update();
  EXPECT_TRUE(present(run.folder / "started"));
  EXPECT_FALSE(run.world().contains_resource<Unmarked>());
  // The next run of the session is a resume and leaves `started` alone.
  SessionRun again;
  write_text(again.folder / "started", "");
  again.build();
  EXPECT_FALSE(again.world().contains_resource<Unmarked>());
  EXPECT_EQ(again.world().resource<AppStart>().value, AppStart::Resumed);
}

TEST(SessionMarkers, SavedOnceTheLogWroteAndAnAgentSpoke) {
  struct Case {
    bool written;
    bool user_message;
    bool marked;
  } cases[] = {{true, true, true}, {true, false, false}, {false, true, false}};
  // Both conditions are needed: the log has written something and an agent has a user message. A
  // system message alone does not count, while a user message with no content does.
  for (const Case& c : cases) {
    SessionRun run;
    run.build();
    run.start();
    ASSERT_TRUE(run.world().contains_resource<Unsaved>());
    gantry_ecs::agent::Conversation conversation;
    conversation.messages.push_back(std::make_shared<const Message>(Message::system("be brief")));
    if (c.user_message)
      conversation.messages.push_back(std::make_shared<const Message>(Message::user({})));
    run.world().spawn(gantry_ecs::agent::Agent{}, std::move(conversation));
    {
      // Sets the flag directly, without real log output. The inner block releases the mutex before
      // update, because the frame looks at the writer's state and could otherwise wait for a lock
      // this thread holds.
      const auto& writer = run.world().resource<gantry_ecs::session_log::SessionLog>().writer();
      std::lock_guard lock(writer->mutex);
      writer->state.written_something = c.written;
    }
    run.app->update();
    EXPECT_EQ(present(run.folder / "saved"), c.marked) << c.written << c.user_message;
    // The Unsaved resource mirrors the missing marker: it goes away in the frame that writes
    // `saved` and stays otherwise.
    EXPECT_EQ(run.world().contains_resource<Unsaved>(), !c.marked);
  }
}

// An unsaved session is removed on an ordinary exit but kept for a reload or a switch. An inserted
// ExitReason outweighs the exit code: code 75 alone keeps the folder, code 75 with a signal reason
// does not. For a router front the start decides instead: a New one is removed even if saved, a
// Resumed one kept even if not.
TEST(SessionMarkers, UnsavedSessionsAreDiscardedAtExit) {
  struct Case {
    std::string name;
    int code;
    std::optional<exit::ExitReason> reason;
    bool saved;
    bool switched;
    bool launcher;
    bool router;
    std::optional<AppStart::Value> start;
    bool kept;
    bool log_in_run_folder;
  } cases[] = {
      {"clean exit", 0, {}, false, false, false, false, {}, false, false},
      {"reload", 75, {}, false, false, false, false, {}, true, false},
      {"reload reason", 0, exit::ExitReason::reload(), false, false, false, false, {}, true, false},
      {"reason decides",
       75,
       exit::ExitReason::signal(),
       false,
       false,
       false,
       false,
       {},
       false,
       false},
      {"switch left", 0, {}, false, true, false, false, {}, true, false},
      {"saved", 0, {}, true, false, false, false, {}, true, false},
      {"interrupt under launcher", 130, {}, false, false, true, false, {}, false, true},
      {"clean exit under launcher", 0, {}, false, false, true, false, {}, false, false},
      {"router fresh though saved", 0, {}, true, false, false, true, AppStart::New, false, false},
      {"router resumed", 0, {}, false, false, false, true, AppStart::Resumed, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SessionRun run;
    const fs::path run_folder = run.home.path() / "run" / "r1";
    fs::create_directories(run_folder);
    run.build([&](ecs::World& world) {
      if (c.launcher) world.insert_resource(launcher::LauncherRun{run_folder});
      // Set before the plugin is built, so the router rows choose their start without needing a
      // `started` file on disk.
      if (c.start) world.insert_resource(AppStart{*c.start});
      if (c.router) {
        cli::Front front;
        front.name = "acp";
        front.router = true;
        world.insert_resource(cli::Cli{front});
      }
    });
    run.start();
    // The first frame comes before the files below are written, so the session is already marked
    // as started when the exit is handled.
    run.app->update();
    // Gives the session a log to lose. When an interrupted run under a launcher is discarded, this
    // text must turn up in the launcher's run folder; after a clean exit it goes with the session.
    write_text(agent_log_path(run.folder), "a line\n");
    if (c.saved) write_text(run.folder / "saved", "");
    if (c.switched) write_text(run.folder / "switch", "");
    if (c.reason) run.world().insert_resource(*c.reason);
    run.exit_with(c.code);
    EXPECT_EQ(present(run.folder), c.kept);
    if (c.kept) {
      // Guards against a removal that empties the folder but leaves the folder itself in place.
      EXPECT_TRUE(present(run.folder / "started"));
    }
    EXPECT_EQ(present(run_folder / "agent.log"), c.log_in_run_folder);
    if (c.log_in_run_folder) {
      EXPECT_EQ(read_text(run_folder / "agent.log"), "a line\n");
    }
  }
}

// ---- opening the store ----

std::string header(std::string_view format) {
  // Doubled braces are how fmt writes a literal brace. The newline is added outside the raw
  // string, where a backslash and an n would stay two characters.
  return fmt::format(R"({{"type":"header","format":"{}","log":"x"}})", format) + "\n";
}

// A refusal names one log. Among several it is the one furthest behind: with `a` in format 3 and
// `b` in format 2 it names `b`, and a log with no header comes before one in format 4. When the
// formats are equal, `a` is named although `b` was added first. A blank line ahead of the header
// is skipped.
TEST(SessionStoreOpening, RefusalsNameTheFormat) {
  const std::string prefix =
      "corvella_gantry: the session cannot be opened, so nothing of it was changed: ";
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, std::string>> logs;
    std::vector<std::string> files;
    std::string text;
  } cases[] = {
      {"older format",
       {{"b", header("gantry-session/3")}, {"a", "\n" + header("gantry-session/3")}},
       {},
       "this session was made by another version of gantry; start a new session (the log `a` is in "
       "format "
       "gantry-session/3, not gantry-session/5)"},
      {"unfinished migration",
       {{"a", header("gantry-session/3")}},
       {"gantry/kept/gantry-session/3/logs/a"},
       "a migration from gantry-session/3 did not finish; the session as it was is under "
       "`gantry/kept/gantry-session/3/`: put it back and remove it, or remove it, to migrate "
       "again"},
      {"two formats",
       {{"a", header("gantry-session/3")}, {"b", header("gantry-session/2")}},
       {},
       "this session was made by another version of gantry; start a new session (the log `b` is in "
       "format "
       "gantry-session/2, not gantry-session/5)"},
      {"a log without a header beside one in the current format",
       {{"a", "{\"type\":\"push\"}\n"}, {"b", header("gantry-session/4")}},
       {},
       "this session was made by another version of gantry; start a new session (the log `a` is in "
       "format (none), not gantry-session/5)"},
      {"an older format beside the current and the earlier one",
       {{"a", header("gantry-session/5")},
        {"b", header("gantry-session/4")},
        {"c", header("gantry-session/3")}},
       {},
       "this session was made by another version of gantry; start a new session (the log `c` is in "
       "format gantry-session/3, not gantry-session/5)"},
      {"no header",
       {{"a", "{\"type\":\"push\"}\n"}},
       {},
       "this session was made by another version of gantry; start a new session (the log `a` is in "
       "format "
       "(none), not gantry-session/5)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SessionRun run;
    auto store = std::make_shared<gantry_memory::InMemoryStore>();
    for (const auto& [log, text] : c.logs)
      ASSERT_TRUE(store->append_log(log, 0, text).has_value());
    // A file under `gantry/kept/` is what turns the older-format refusal into the message about an
    // unfinished migration; the log itself is the same as in the other rows.
    for (const auto& file : c.files)
      ASSERT_TRUE(store->write_file(file, "x").has_value());
    // The store is put in place before the plugin is built, so the check runs on these logs and
    // not on a store opened from the session folder.
    run.build([&](ecs::World& world) {
      world.insert_resource(gantry_ecs::session_log::SessionStore{store});
    });
    ::testing::internal::CaptureStderr();
    run.start();
    // Compared in full, so any other output on stderr during the start fails the test too.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), prefix + c.text + ".\n");
    EXPECT_TRUE(run.world().contains_resource<launcher::Refused>());
    // The test inserted this store itself, so a refusal must actively take it out of the World.
    // Nothing can then be written to a session that was refused.
    EXPECT_FALSE(run.world().contains_resource<gantry_ecs::session_log::SessionStore>());
    EXPECT_FALSE(run.world().contains_resource<Unsaved>());
    // Plugin data is provided even after a refusal, so code that asks for the resource still finds
    // it.
    EXPECT_TRUE(run.world().contains_resource<plugin_data::PluginData>());
  }
}

TEST(SessionStoreOpening, OpenerAndUnsavedCheck) {
  struct Case {
    std::string name;
    bool saved;
    // Three states: no value means that no front was chosen at all, while false and true describe
    // a chosen front.
    std::optional<bool> sessionless;  // a chosen front
    bool front_store;
    bool old_layout;
    bool unsaved;
    bool refused;
    // These two come last with default values so that most rows can leave them out.
    bool router = false;
    bool deleting = false;
  } cases[] = {
      {"fresh", false, {}, false, false, true, false},
      {"saved", true, {}, false, false, false, false},
      {"saved but being deleted", true, {}, false, false, true, false, false, true},
      {"session front", false, false, false, false, true, false},
      {"router front", false, false, false, false, false, false, true},
      {"sessionless front", false, true, false, false, false, false},
      {"sessionless front with its store", false, true, true, true, false, false},
      {"older layout", false, {}, false, true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SessionRun run;
    if (c.saved) write_text(run.folder / "saved", "");
    if (c.old_layout) write_text(run.folder / "a.jsonl", "{}\n");
    if (c.deleting) write_text(run.folder / "deleting", "");
    // Shared with the opener's lambda, which the World keeps, so the test can see afterwards
    // whether the front's own store was used.
    auto front_opened = std::make_shared<bool>(false);
    run.build([&](ecs::World& world) {
      if (c.sessionless) {
        cli::Front front;
        front.name = "acp-session";
        front.sessionless = *c.sessionless;
        front.router = c.router;
        if (c.front_store) {
          // The last but one row pairs this opener with a folder in the older layout. The default
          // opener would refuse that folder, so a start without refusal shows that the front's
          // opener took its place.
          front.store =
              std::make_shared<const StoreOpener>(StoreOpener{std::make_shared<const OpenStore>(
                  [front_opened](const fs::path&) -> gantry_memory::StoreResult<OpenedStore> {
                    *front_opened = true;
                    return std::make_shared<gantry_memory::InMemoryStore>();
                  })});
        }
        world.insert_resource(cli::Cli{front});
      }
    });
    ::testing::internal::CaptureStderr();
    run.start();
    const std::string err = ::testing::internal::GetCapturedStderr();
    // Only a run that owns a session can have an unsaved one: router and sessionless fronts do not
    // get the resource. A saved session that is being deleted counts as unsaved again.
    EXPECT_EQ(run.world().contains_resource<Unsaved>(), c.unsaved);
    EXPECT_EQ(run.world().contains_resource<launcher::Refused>(), c.refused) << err;
    // A start ends with either a refusal or a store, not with both and not with neither.
    EXPECT_EQ(run.world().contains_resource<gantry_ecs::session_log::SessionStore>(), !c.refused);
    EXPECT_EQ(*front_opened, c.front_store);
    if (c.refused) {
      EXPECT_EQ(err,
                "corvella_gantry: the session cannot be opened, so nothing of it was changed: this "
                "session "
                "was made by "
                "another version of gantry; start a new session.\n");
    }
  }
}

TEST(SessionStoreOpening, DescribingOpensNothingButGivesPluginData) {
  SessionRun run;
  // Describing is told in two ways here: the environment variable keeps the session folder from
  // being created, and the resource inserted below tells the plugins.
  run.env.set("GANTRY_DESCRIBE", "1");
  const fs::path project = run.home.path() / "work" / "proj";
  fs::create_directories(project);
  run.build([&](ecs::World& world) {
    world.insert_resource(describe::Describing{});
    world.insert_resource(services::ProjectRoot{project});
  });
  run.start();
  EXPECT_FALSE(present(run.folder));
  EXPECT_FALSE(run.world().contains_resource<gantry_ecs::session_log::SessionStore>());
  EXPECT_FALSE(run.world().contains_resource<Unsaved>());
  const auto& data = run.world().resource<plugin_data::PluginData>();
  auto* project_place = dynamic_cast<plugin_data::FolderPlace*>(data.project.get());
  auto* user_place = dynamic_cast<plugin_data::FolderPlace*>(data.user.get());
  // The casts give null for any other kind of place, so the test has to stop here before the
  // pointers are used.
  ASSERT_TRUE(project_place && user_place);
  const std::string key = project_place->folder().filename().string();
  EXPECT_EQ(project_place->folder().parent_path(), run.home.path() / "projects");
  // The key is made from the resolved path, so the expected value is resolved as well; the
  // temporary folder may be reached through a symbolic link.
  EXPECT_EQ(key, plugin_data::project_key("proj", fs::canonical(project).string()));
  EXPECT_EQ(user_place->folder(), run.home.path() / "data");
  // Working out the place of the project's data must not create it, since a describing run is
  // meant to leave no trace on disk.
  EXPECT_FALSE(present(run.home.path() / "projects"));
  // The session place keeps plugin files under "plugins/" of an in-memory store here.
  ASSERT_TRUE(data.session->write_file("notes", "n").has_value());
  EXPECT_EQ(data.session->read_file("notes").value(), "n");
}

TEST(PluginData, ProjectKeyAndFolderPlace) {
  // Pins the exact form: the name, a dash and eight hexadecimal characters drawn from the second
  // argument. Changing it would give existing projects another folder and hide the data they
  // already have.
  EXPECT_EQ(plugin_data::project_key("proj", "abc"), "proj-ba7816bf");
  TempHome home;
  plugin_data::FolderPlace place(home.path() / "p");
  // The folder `a` does not exist beforehand, so writing must create it. The append then adds to
  // the same file, giving `12`.
  ASSERT_TRUE(place.write_file("a/b.txt", "1").has_value());
  ASSERT_TRUE(place.append_file("a/b.txt", "2").has_value());
  EXPECT_EQ(place.read_file("a/b.txt").value(), "12");
  EXPECT_EQ(place.list_files().value(), (std::vector<std::string>{"a/b.txt"}));
  // Four ways of missing the place: climbing out at once, an absolute path, climbing out after
  // going in (`a/../../x` comes down to `../x`), and no name at all.
  for (const char* outside : {"../x", "/etc/passwd", "a/../../x", ""}) {
    EXPECT_FALSE(place.write_file(outside, "x").has_value()) << outside;
  }
  ASSERT_TRUE(place.remove_file("a/b.txt").has_value());
  // Reading a removed file is an error, not an empty text, so callers can tell a missing file from
  // an empty one.
  EXPECT_FALSE(place.read_file("a/b.txt").has_value());
}

// ---- the fault hook ----

struct Capture final : trace::Layer {
  std::vector<std::pair<std::string, std::string>> events;  // target, message
  // Keeps copies of the texts, because the test reads them after the event has passed. An event
  // without a message is recorded with an empty one and so still counts.
  void on_event(const trace::Event& event) override {
    const trace::FieldValue* message = event.field("message");
    events.emplace_back(std::string(event.target), message ? trace::render(*message) : "");
  }
};

TEST(SessionFaults, ReportedAsOneErrorEvent) {
  auto capture = std::make_shared<Capture>();
  // Set only for the scope of this test, so events of other tests do not reach the capture.
  trace::ScopedSubscriber scoped(std::make_shared<trace::Subscriber>(
      trace::Level::info, std::vector<std::shared_ptr<trace::Layer>>{capture}));
  // With a message the text ends in a colon, a line break and the message. Without one it stops
  // after the column, with no colon left hanging.
  report_fault(Fault{"src/a.cpp", 12, 5, "index out of range"});
  report_fault(Fault{"src/b.cpp", 3, 1, std::nullopt});
  ASSERT_EQ(capture->events.size(), 2u);
  EXPECT_EQ(capture->events[0],
            std::make_pair(std::string(log_target),
                           std::string("panicked at src/a.cpp:12:5:\nindex out of range")));
  EXPECT_EQ(capture->events[1].second, "panicked at src/b.cpp:3:1");
}

}  // namespace
}  // namespace gantry_harness::host::session

namespace gantry_harness::host::session {
namespace {

struct NamedWorkspace final : gantry_tools::workspace::Local {
  // Gives the same identity for any root, so the test can tell which parts of the project key come
  // from the workspace and which from the path.
  std::optional<std::string> identity(const std::filesystem::path&) const override {
    return "repo:abc";
  }
};

TEST(SessionStoreOpening, WorkspaceIdentityKeysTheProject) {
  SessionRun run;
  run.env.set("GANTRY_DESCRIBE", "1");
  run.build([&](ecs::World& world) {
    world.insert_resource(describe::Describing{});
    // This path does not exist, so resolving it on disk could not succeed. The expected key joins
    // the identity, a colon and the root exactly as written.
    world.insert_resource(services::ProjectRoot{"/no/such/place/proj"});
    world.insert_resource(workspace::ProjectWorkspace{std::make_shared<NamedWorkspace>()});
  });
  run.start();
  const auto& data = run.world().resource<plugin_data::PluginData>();
  auto* project_place = dynamic_cast<plugin_data::FolderPlace*>(data.project.get());
  ASSERT_TRUE(project_place);
  // The root is taken as it is, not made canonical.
  EXPECT_EQ(project_place->folder().filename(),
            plugin_data::project_key("proj", "repo:abc:/no/such/place/proj"));
}

TEST(SessionStoreOpening, KnownKeysReplaceTheSharedSet) {
  ecs::World world;
  StoreOpener opener = default_store_opener_resource();
  // The World gets its own copy of the opener. Both copies point to one key holder, so what
  // list_keys changes through the World is visible through the local `opener`.
  world.insert_resource(opener);
  auto before = opener.keys->get();
  (void)world.run_system_cached(&list_keys);
  // Without a SavedKeys resource the system leaves the set empty.
  EXPECT_TRUE(opener.keys->get()->empty());
  gantry_ecs::restore::SavedKeys saved;
  // Maps type names to the keys used in saved sessions. Only the keys end up in the set; the type
  // names are dropped.
  saved.key_of_type = {{"gantry_basics::models::Model", "gantry::model"},
                       {"gantry_harness::agent_title::AgentTitle", "gantry::title"}};
  world.insert_resource(saved);
  (void)world.run_system_cached(&list_keys);
  // The set is swapped for a new one and not edited in place, so a store that is reading the old
  // set is not disturbed.
  EXPECT_EQ(*opener.keys->get(), (KeySet{"gantry::model", "gantry::title"}));
  EXPECT_TRUE(before->empty());  // a holder of the old set keeps it unchanged
}

}  // namespace
}  // namespace gantry_harness::host::session
