// Session ids, the folder a run chooses, the launcher-lock probe, the store opener and the
// deletion of sessions.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "ecs/ecs.h"
#include "gantry/ecs/agent/notice.h"
#include "gantry/harness/describe.h"
#include "gantry/harness/host/session/deletion.h"
#include "gantry/harness/host/session/markers.h"
#include "gantry/harness/host/session/paths.h"
#include "gantry/harness/services/services.h"
#include "session/session_support.h"

namespace gantry_harness::host::session {
namespace {

namespace fs = std::filesystem;
using namespace session_test;

// An id starts with a digit and goes on with digits and dashes; a trailing dash, as in `1-`, is
// accepted. `../1` and `1/2` are refused, which matters because an id is used as a folder name
// under `sessions`.
TEST(SessionIds, ParseTable) {
  struct Case {
    std::string text;
    bool valid;
  } cases[] = {{"1734500000-42", true},
               {"1", true},
               {"1734500000-42-3", true},
               {"", false},
               {"abc", false},
               {"-12", false},
               {"12a", false},
               {"../1", false},
               {"1/2", false},
               {"1-", true}};
  for (const Case& c : cases) {
    auto parsed = parse_session_id(c.text);
    EXPECT_EQ(parsed.has_value(), c.valid) << c.text;
    if (!c.valid) {
      EXPECT_EQ(parsed.error(),
                "`" + c.text + "` is not a session id: it must be digits and dashes");
    }
  }
  // Only the last path component is judged, by the same rule, and a folder with another name
  // yields no id instead of an error.
  EXPECT_EQ(session_id_of_folder("/h/sessions/17-3"), "17-3");
  EXPECT_EQ(session_id_of_folder("/h/sessions/x17"), std::nullopt);
}

TEST(SessionIds, NewKeysOfOneProcessDiffer) {
  const std::string first = new_session_key();
  const std::string second = new_session_key();
  const std::string pid = std::to_string(::getpid());
  ASSERT_NE(first, second);
  // "<secs>-<pid>" for the process's first key, "-<n>" appended after: n counts earlier keys.
  const std::size_t dash = first.find('-');
  ASSERT_NE(dash, std::string::npos);
  // Compares just as many characters as the pid has, because this test may not be the first in the
  // process to ask for a key, and then a count follows the pid.
  EXPECT_EQ(first.substr(dash + 1, pid.size()), pid);
  // With pid 42 and a first key `1700000000-42-3`, the base is `1700000000-42` and the count is 3,
  // so the second key must end in `-4`. A first key without a count is taken as 0 and must be
  // followed by `-1`.
  std::string first_base = first.substr(0, dash + 1 + pid.size());
  std::string count = first.size() > first_base.size() ? first.substr(first_base.size() + 1) : "0";
  // The clock may move to the next second between the two calls. The bases then differ, and only
  // the inequality above is checked.
  if (second.starts_with(first_base)) {
    EXPECT_EQ(second, first_base + "-" + std::to_string(std::stoull(count) + 1));
  }
}

// A GANTRY_SESSION that is not a valid id is ignored, not reported: the run gets a fresh id, just
// as when the variable is unset or empty. GANTRY_DESCRIBE set to `1` picks the folder but does not
// create it, while an empty value counts as not describing.
TEST(SessionFolder, ChosenFromTheEnvironment) {
  struct Case {
    std::optional<std::string> session;
    std::optional<std::string> describe;
    bool named;    // the folder is the one GANTRY_SESSION names
    bool created;  // the folder exists afterwards
  } cases[] = {
      {"1700000000-5", std::nullopt, true, true}, {"abc", std::nullopt, false, true},
      {"-12", std::nullopt, false, true},         {"", std::nullopt, false, true},
      {std::nullopt, std::nullopt, false, true},  {"1700000000-6", "1", true, false},
      {"1700000000-7", "", true, true},
  };
  for (const Case& c : cases) {
    TempHome home;
    ScopedEnv env;
    env.set("GANTRY_SESSION", c.session).set("GANTRY_DESCRIBE", c.describe);
    ecs::World world;
    world.insert_resource(services::GantryHome{home.path()});
    const fs::path folder = init_session_paths(world);
    EXPECT_EQ(folder.parent_path(), home.path() / "sessions");
    if (c.named) {
      EXPECT_EQ(folder.filename(), *c.session);
    }
    // Holds for generated names as well as given ones, so a later run can be pointed at the folder
    // by its name.
    EXPECT_TRUE(parse_session_id(folder.filename().string()).has_value()) << folder;
    EXPECT_EQ(fs::is_directory(folder), c.created) << c.session.value_or("<unset>");
    // A second call keeps the run's session.
    EXPECT_EQ(init_session_paths(world), folder);
    // For rows without a usable GANTRY_SESSION, choosing again would make a different key. The
    // equal result therefore shows that the first choice is kept in the World.
    EXPECT_EQ(world.resource<SessionPaths>().folder, folder);
  }
}

TEST(SessionFolder, MarkersAndDirectory) {
  TempHome home;
  const fs::path folder = home.path() / "sessions" / "17-1";
  ASSERT_TRUE(write_session_directory(folder, "/work/some project"));
  EXPECT_EQ(read_text(folder / "directory"), "/work/some project");
  // The byte ff is not valid UTF-8 and is stored as the replacement character U+FFFD, whose three
  // bytes are EF BF BD. The file thus stays readable as text, though the original byte is lost.
  ASSERT_TRUE(write_session_directory(folder, "/other\xff"));
  EXPECT_EQ(read_text(folder / "directory"), "/other\xEF\xBF\xBD");
  // Trailing newlines are dropped on reading, so a file ending in line breaks still gives the
  // plain path `/a`.
  write_text(folder / "directory", "/a\n\n");
  EXPECT_EQ(read_session_directory(folder), "/a");
  // A `directory` that is a folder is no recorded folder (and no exception out of the read).
  fs::remove(folder / "directory");
  fs::create_directories(folder / "directory");
  EXPECT_EQ(read_session_directory(folder), std::nullopt);
  fs::remove(folder / "directory");

  EXPECT_FALSE(saved_session(folder));
  ASSERT_TRUE(write_marker(folder / "saved"));
  EXPECT_TRUE(saved_session(folder));
  // From here the `deleting` mark outweighs `saved`: a session whose removal has begun no longer
  // counts as saved.
  ASSERT_TRUE(mark_deleting(folder));
  EXPECT_TRUE(marked_deleting(folder));
  EXPECT_FALSE(saved_session(folder));
}

// The mark of turns a failed log held is kept where a file can be written: the session folder,
// beside it, or (neither taking one: both read-only, or gone) the user's runtime folder. The next
// run tells each mark once and removes it; the turns saved after all remove it at once.
TEST(SessionFolder, TheUnsavedMarkIsKeptWhereAFileCanBeWritten) {
  // The rows walk down the fallback order. `where` is a piece of the path relative to the home; in
  // the second row the mark is a sibling named after the session folder, joined with a dot instead
  // of a slash.
  const struct Case {
    const char* name;
    bool folder;  // the session folder takes a file
    bool parent;  // the folder that holds it does
    const char* where;
  } cases[] = {
      {"in the session folder", true, true, "17-1/unsaved-"},
      {"beside it", false, true, "17-1.unsaved-"},
      {"in the runtime folder", false, false, "corvella-gantry-unsaved/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempHome home;
    const fs::path runtime = home.path() / "runtime";
    fs::create_directories(runtime);
    ScopedEnv env("XDG_RUNTIME_DIR", runtime.string());
    // A folder that is not there takes no file, as a read-only one does.
    const fs::path sessions = home.path() / (c.parent ? "sessions" : "gone/sessions");
    if (c.parent) fs::create_directories(sessions);
    const fs::path folder = sessions / "17-1";
    if (c.folder) fs::create_directories(folder);
    // Searches the whole home, which also contains the runtime folder, so a mark left in a second
    // place would be counted too. The folder `corvella-gantry-unsaved` does not match, because its
    // name has no dash after `unsaved`.
    const auto marks = [&] {
      std::vector<std::string> found;
      for (const auto& entry : fs::recursive_directory_iterator(home.path()))
        if (entry.path().filename().string().find("unsaved-") != std::string::npos)
          found.push_back(entry.path().lexically_relative(home.path()).generic_string());
      return found;
    };
    auto keeper = unsaved_mark_keeper(folder);
    keeper(std::uint64_t{1'767'312'000'000});  // 2026-01-02 00:00:00 UTC
    const auto kept = marks();
    // Exactly one mark is expected: the keeper stops at the first place that takes a file.
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_NE(kept[0].find(c.where), std::string::npos) << kept[0];
    // The fallback folder lies outside the session tree and must be open to its owner alone
    // (0700). Masking with perms::all leaves out the set-id and sticky bits.
    if (!c.parent) {
      EXPECT_EQ(fs::status(runtime / "corvella-gantry-unsaved").permissions() & fs::perms::all,
                fs::perms::owner_all);
    }
    EXPECT_EQ(
        take_unsaved_marks(folder),
        std::vector<std::string>{"the turns after 2026-01-02 00:00:00 UTC could not be saved"});
    // Taking the marks also removes them, so a second call has nothing to tell.
    EXPECT_TRUE(take_unsaved_marks(folder).empty());
    // The same keeper can write again after its mark was taken. Passing no time means that the
    // held turns were saved after all, and the mark is removed without being told.
    keeper(std::uint64_t{1'767'312'000'000});
    keeper(std::nullopt);
    EXPECT_TRUE(marks().empty());
  }
}

// With no runtime folder and a temporary folder of each start's own, the mark goes to the
// user's cache folder, where the next start (with another temporary folder) finds it; a mark
// the release before left in the temporary folder is still told.
TEST(SessionFolder, TheUnsavedMarkOfAStartWithItsOwnTemporaryFolderIsFoundByTheNext) {
  const struct Case {
    const char* name;
    bool cache_variable;  // XDG_CACHE_HOME set (else ~/.cache)
    const char* where;
  } cases[] = {
      {"XDG_CACHE_HOME", true, "cache/corvella-gantry-unsaved/"},
      {"~/.cache", false, "user/.cache/corvella-gantry-unsaved/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempHome home;
    // Neither this folder nor its parent exists, which rules out the first two places for a mark
    // and forces the fallback.
    const fs::path folder = home.path() / "gone" / "sessions" / "17-1";  // takes no file
    const fs::path first_start = home.path() / "tmp-1";
    const fs::path next_start = home.path() / "tmp-2";
    fs::create_directories(first_start);
    fs::create_directories(next_start);
    fs::create_directories(home.path() / "user");
    const auto marks = [&] {
      std::vector<std::string> found;
      for (const auto& entry : fs::recursive_directory_iterator(home.path()))
        if (entry.path().filename().string().find("unsaved-") != std::string::npos)
          found.push_back(entry.path().lexically_relative(home.path()).generic_string());
      return found;
    };
    // An empty optional leaves XDG_CACHE_HOME unset, so the second row depends on HOME and expects
    // the mark under `user/.cache`.
    const std::optional<std::string> cache =
        c.cache_variable ? std::optional((home.path() / "cache").string()) : std::nullopt;
    {
      // This environment belongs to the first start and ends with the block. The keeper goes out
      // of scope here without being called with nullopt, and its mark must outlast it.
      ScopedEnv env{{"XDG_RUNTIME_DIR", std::nullopt},
                    {"XDG_CACHE_HOME", cache},
                    {"HOME", (home.path() / "user").string()},
                    {"TMPDIR", first_start.string()}};
      auto keeper = unsaved_mark_keeper(folder);
      keeper(std::uint64_t{1'767'312'000'000});  // 2026-01-02 00:00:00 UTC; then a kill -9
    }
    const auto kept = marks();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_NE(kept[0].find(c.where), std::string::npos) << kept[0];
    // The path in `kept` is relative to the home, so it is joined again before the mark's folder
    // is checked for mode 0700.
    EXPECT_EQ(
        fs::status(fs::path(home.path() / kept[0]).parent_path()).permissions() & fs::perms::all,
        fs::perms::owner_all);
    ScopedEnv env{{"XDG_RUNTIME_DIR", std::nullopt},
                  {"XDG_CACHE_HOME", cache},
                  {"HOME", (home.path() / "user").string()},
                  {"TMPDIR", next_start.string()}};
    // The release before, killed in the same way, left one in its temporary folder.
    fs::create_directories(next_start / "corvella-gantry-unsaved");
    // Reuses the real mark's file name so that the second mark refers to the same session without
    // this test spelling out the naming scheme.
    const fs::path earlier = fs::path(home.path() / kept[0]).filename();
    const std::string name = earlier.string();
    // The name ends in a time in milliseconds, 13 digits long. Replacing these digits with
    // 1767398400000, which is 86400000 more, gives a mark exactly one day later.
    write_text(next_start / "corvella-gantry-unsaved" /
                   (name.substr(0, name.size() - 13) + "1767398400000"),
               "");
    // The marks come from two different folders, the cache and the new temporary one. Both are
    // told in a single call, the earlier date first, and both files are gone afterwards.
    EXPECT_EQ(
        take_unsaved_marks(folder),
        (std::vector<std::string>{"the turns after 2026-01-02 00:00:00 UTC could not be saved",
                                  "the turns after 2026-01-03 00:00:00 UTC could not be saved"}));
    EXPECT_TRUE(marks().empty());
  }
}

TEST(SessionFolder, LauncherLockProbe) {
  TempHome home;
  const fs::path folder = home.path() / "s";
  fs::create_directories(folder);
  // The result reads the other way round from the name: true means that somebody else holds the
  // lock, false that it is free. A missing lock file counts as free.
  EXPECT_FALSE(try_lock_launcher_file(folder));
  EXPECT_FALSE(present(launcher_lock_path(folder)));  // the probe creates nothing
  {
    LockHolder holder(launcher_lock_path(folder));
    EXPECT_TRUE(try_lock_launcher_file(folder));
    // While another holder has the lock, asking to hold it gives an empty result at once instead
    // of waiting.
    EXPECT_FALSE(hold_launcher_file(folder).has_value());
    // The lock ends with its holder, so a launcher that was killed does not block the session for
    // good.
    holder.kill();
    EXPECT_FALSE(try_lock_launcher_file(folder));
  }
  auto held = hold_launcher_file(folder);
  ASSERT_TRUE(held.has_value());
  EXPECT_TRUE(try_lock_launcher_file(folder));  // a second open file conflicts, even in-process
  // The lock lasts as long as the returned value. Dropping that value is the release, so a caller
  // that ignores the result holds nothing.
  held.reset();
  EXPECT_FALSE(try_lock_launcher_file(folder));
}

TEST(SessionFolder, DefaultOpenerRefusesTheOlderLayout) {
  TempHome home;
  const fs::path old_layout = home.path() / "old";
  // A `.jsonl` file directly in the session folder is what marks the older layout. The same file
  // name one level down, under `logs`, is accepted below.
  write_text(old_layout / "a.jsonl", "{}\n");
  auto refused = default_store_opener(old_layout);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().text(),
            "this session was made by another version of gantry; start a new session");

  const fs::path nested = home.path() / "nested";
  write_text(nested / "logs" / "a.jsonl", "");
  EXPECT_TRUE(default_store_opener(nested).has_value());
  // A folder that does not exist yet opens without an error, and opening alone does not create it,
  // as the next check shows.
  EXPECT_TRUE(default_store_opener(home.path() / "missing").has_value());
  EXPECT_FALSE(present(home.path() / "missing"));
}

// ---- deletion ----

struct Deletions {
  // Declared before the app so that it is destroyed after it; the home stays in place while the
  // app and its resources are torn down.
  TempHome home;
  ecs::App app;
  fs::path own;

  // Sets up what the delete observer works with: the home, this run's own session `100-1`, a store
  // opener, and the three message types through which it reports. The own folder is created on
  // disk because one test asks for its deletion and expects it to survive.
  Deletions() {
    app.world().insert_resource(services::GantryHome{home.path()});
    own = home.path() / "sessions" / "100-1";
    fs::create_directories(own);
    app.world().insert_resource(SessionPaths{own});
    app.world().insert_resource(default_store_opener_resource());
    app.add_message<SessionDeleted>();
    app.add_message<SessionDeleteFailed>();
    app.add_message<gantry_ecs::agent::Notice>();
    app.add_observer(
        ecs::observer(&delete_session, "gantry_harness::host::session::delete_session"));
  }

  // Makes a session in the current layout, with no marker and no lock file. Tests add those
  // themselves when a case needs them.
  fs::path session(const std::string& id) {
    fs::path folder = home.path() / "sessions" / id;
    write_text(folder / "files" / "meta.json", "{}");
    return folder;
  }

  template <class M>
  std::vector<M> messages() {
    std::vector<M> out;
    auto& all = app.world().resource<ecs::Messages<M>>();
    // Reads from position 0, so the result does not depend on what an earlier call has already
    // read.
    for (const M& m : all.since(0))
      out.push_back(m);
    return out;
  }

  // Flushes after the trigger so that work the observer queued in the World is done before a test
  // looks at messages or folders.
  void remove(const std::string& id) {
    app.world().trigger(DeleteSession{id});
    app.world().flush();
  }
};

// Each refusal must yield one failure message and one error notice. The id `..` is the row to
// keep: joined to `sessions` it would name the home itself, which is why the home's presence is
// checked at the end.
TEST(DeleteSession, RefusalsLeaveEverythingInPlace) {
  struct Case {
    std::string id;
    std::string reason;
  } cases[] = {{"100-1", "it is this session"},
               {"200-1", "there is no such session"},
               {"300-1", "there is no such session"},  // a file of that name
               {"..", "there is no such session"},
               {"abc", "there is no such session"},
               {"400-1", "another corvella_gantry runs it"}};
  Deletions d;
  write_text(d.home.path() / "sessions" / "300-1", "");
  const fs::path held = d.session("400-1");
  // Must be taken before the deletions are tried and stay alive through the loop; otherwise
  // `400-1` would be an ordinary deletable session.
  LockHolder holder(launcher_lock_path(held));
  for (const Case& c : cases)
    d.remove(c.id);

  auto failed = d.messages<SessionDeleteFailed>();
  auto notices = d.messages<gantry_ecs::agent::Notice>();
  // Stops the test on a wrong count, because the loop below indexes both vectors by the position
  // in `cases`. It also relies on the messages arriving in the order of the requests.
  ASSERT_EQ(failed.size(), std::size(cases));
  ASSERT_EQ(notices.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(failed[i], (SessionDeleteFailed{cases[i].id, cases[i].reason}));
    EXPECT_EQ(notices[i].text,
              "Could not delete session " + cases[i].id + ": " + cases[i].reason + ".");
    EXPECT_EQ(notices[i].level, gantry_ecs::agent::NoticeLevel::Error);
  }
  EXPECT_TRUE(d.messages<SessionDeleted>().empty());
  EXPECT_TRUE(fs::is_directory(d.own));
  EXPECT_TRUE(fs::is_directory(held));
  // The refused session must not carry a `deleting` mark, or the next start would remove it as an
  // unfinished deletion.
  EXPECT_FALSE(present(held / "deleting"));
  EXPECT_TRUE(present(d.home.path()));
}

TEST(DeleteSession, RemovesHoldingTheLauncherLockThroughout) {
  Deletions d;
  const fs::path target = d.session("500-1");
  // The default opener refuses this layout, yet the session must still be deletable.
  const fs::path old_layout = d.home.path() / "sessions" / "600-1";
  write_text(old_layout / "a.jsonl", "{}\n");

  // The opener runs after the marker is written and before the folder goes: the lock must be
  // held there, so no run can take the session in between.
  struct Seen {
    bool marked = false;
    bool held = false;
  };
  // Shared between the test and the opener stored in the World, so the test can read the flags
  // after the deletion has run.
  auto seen = std::make_shared<Seen>();
  d.app.world().insert_resource(
      StoreOpener{std::make_shared<const OpenStore>([seen](const fs::path& folder) {
        seen->marked = marked_deleting(folder);
        // True here means that the lock is taken. Probing works inside the same process because
        // the probe opens the file anew, and that conflicts with the deletion's own lock.
        seen->held = try_lock_launcher_file(folder);
        return default_store_opener(folder);
      })});
  d.remove("500-1");
  d.remove("600-1");
  EXPECT_TRUE(seen->marked);
  EXPECT_TRUE(seen->held);
  EXPECT_FALSE(present(target));
  EXPECT_FALSE(present(old_layout));
  EXPECT_EQ(d.messages<SessionDeleted>(), (std::vector<SessionDeleted>{{"500-1"}, {"600-1"}}));
  EXPECT_TRUE(d.messages<SessionDeleteFailed>().empty());
  EXPECT_TRUE(d.messages<gantry_ecs::agent::Notice>().empty());
}

TEST(DeleteSession, FailedRemovalIsFinishedAtTheNextStart) {
  Deletions d;
  const fs::path target = d.session("700-1");
  // Makes the store fail after the deletion has begun. The text of the error becomes the reason in
  // the failure message, word for word.
  d.app.world().insert_resource(StoreOpener{std::make_shared<const OpenStore>([](const fs::path&) {
    return gantry_memory::StoreResult<OpenedStore>(std::unexpected(
        gantry_memory::StoreError::io(gantry_memory::IoKind::other, "disk on fire")));
  })});
  d.remove("700-1");
  EXPECT_EQ(d.messages<SessionDeleteFailed>(),
            (std::vector<SessionDeleteFailed>{{"700-1", "disk on fire"}}));
  // The mark stays behind after the failure. It is the only record that the deletion was asked
  // for, and the next start goes by it.
  EXPECT_TRUE(marked_deleting(target));

  // The next start: marked folders go, except this run's own and those a run holds.
  const fs::path unnamed = d.home.path() / "sessions" / "not-an-id";
  const fs::path held = d.session("800-1");
  ASSERT_TRUE(mark_deleting(unnamed.parent_path() / "800-1"));
  // A marked folder whose name is not a session id. It must be removed too, but no SessionDeleted
  // can name it, so it is missing from the list checked below.
  write_text(unnamed / "deleting", "");
  ASSERT_TRUE(mark_deleting(d.own));
  // The control case: a session without a mark must be left alone.
  const fs::path kept = d.session("900-1");
  // A link in `sessions` to a marked folder elsewhere is not followed.
  const fs::path elsewhere = d.home.path() / "elsewhere";
  write_text(elsewhere / "deleting", "");
  write_text(elsewhere / "files" / "meta.json", "{}");
  fs::create_directory_symlink(elsewhere, d.home.path() / "sessions" / "950-1");
  LockHolder holder(launcher_lock_path(held));

  // A second app on the same home stands for the next start. It gets the default opener, so the
  // removal that failed before can now succeed.
  ecs::App next;
  next.world().insert_resource(services::GantryHome{d.home.path()});
  next.world().insert_resource(SessionPaths{d.own});
  next.world().insert_resource(default_store_opener_resource());
  next.add_message<SessionDeleted>();
  next.add_message<SessionDeleteFailed>();
  next.add_message<gantry_ecs::agent::Notice>();
  finish_deletes(next.world());
  std::vector<std::string> deleted;
  for (const auto& m : next.world().resource<ecs::Messages<SessionDeleted>>().since(0))
    deleted.push_back(m.id);
  // Five entries in `sessions` lead to a `deleting` file, counting the link, but only `700-1` is
  // reported: the own folder, the held one and the link are skipped, and the unnamed one goes
  // silently.
  EXPECT_EQ(deleted, (std::vector<std::string>{"700-1"}));
  EXPECT_FALSE(present(target));
  EXPECT_FALSE(present(unnamed));
  EXPECT_TRUE(present(held));
  EXPECT_TRUE(present(d.own));
  EXPECT_TRUE(present(kept));
  EXPECT_TRUE(present(elsewhere / "files" / "meta.json"));
}

TEST(DeleteSession, FinishDeletesSkipsADescribingRun) {
  TempHome home;
  const fs::path marked = home.path() / "sessions" / "5-5";
  write_text(marked / "deleting", "");
  ScopedEnv env;
  env.set("GANTRY_SESSION", std::nullopt).set("GANTRY_DESCRIBE", std::nullopt);
  ecs::App app;
  app.world().insert_resource(services::GantryHome{home.path()});
  app.world().insert_resource(describe::Describing{});
  app.world().insert_resource(default_store_opener_resource());
  app.add_message<SessionDeleted>();
  app.add_message<SessionDeleteFailed>();
  app.add_message<gantry_ecs::agent::Notice>();
  // The condition sits on the system, not inside finish_deletes, so calling the function directly,
  // as the test above does, would not respect Describing.
  app.add_systems(ecs::Startup{}, ECS_SYSTEM(gantry_harness::host::session::finish_deletes)
                                      .run_if(!ecs::resource_exists<describe::Describing>()));
  app.update();
  EXPECT_TRUE(present(marked));
  app.world().remove_resource<describe::Describing>();
  // Runs the same schedule again with only the Describing resource taken away, which shows that
  // the condition alone had kept the folder.
  app.world().run_schedule(ecs::Startup{});
  EXPECT_FALSE(present(marked));
}

}  // namespace
}  // namespace gantry_harness::host::session
