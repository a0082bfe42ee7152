// The file watch on real folders and the local disk: the first listing, batches, what the
// backend leaves out, removed folders and renames, refused watches, stopping and replacing, and
// a frame loop that falls behind (the merging of waiting batches).
#include <linux/magic.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <thread>

#include "ecs/ecs.h"
#include "gantry/ecs/tasks.h"
#include "gantry/harness/host/cli.h"
#include "gantry/harness/plugins.h"
#include "gantry/harness/watch/watch.h"
#include "gantry/harness/workspace/workspace.h"
#include "gantry/tools/workspace/local.h"
#include "scoped_env.h"
#include "scratch_folder.h"
#include "trace/subscriber.h"

namespace gantry_harness::watch {
namespace {

namespace fs = std::filesystem;
namespace tools = gantry_tools::workspace;
using namespace std::chrono_literals;
using gantry_ecs::tasks::Done;
using gantry_ecs::tasks::Running;
using Paths = std::vector<fs::path>;

void touch(const fs::path& path, std::string_view content = "x") {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

struct Recorded {
  static constexpr std::string_view type_path = "test::Recorded";
  std::vector<FileChanges> changes;
};

void record_changes(ecs::MessageReader<FileChanges> reader, ecs::ResMut<Recorded> recorded) {
  for (const FileChanges& changes : reader.read())
    recorded->changes.push_back(changes);
}

// A backend whose watch the test feeds by hand, or which refuses to watch.
class HandFed : public tools::Local {
 public:
  explicit HandFed(bool refuses = false) : refuses_(refuses) {}
  // Batches the next watch holds from its start; with `ends`, nothing follows them.
  void preload(std::vector<tools::ChangedPaths> batches, bool ends) {
    preloaded_ = std::move(batches);
    preloaded_end_ = ends;
  }
  std::expected<tools::WatchHandle, tools::IoError> watch(const fs::path&, bool,
                                                          tools::Listing) const override {
    if (refuses_) return std::unexpected(tools::IoError{tools::IoErrorKind::other, "refused"});
    auto [sender, receiver] = async::channel<tools::ChangedPaths>();
    for (const tools::ChangedPaths& batch : preloaded_)
      sender.send(batch);
    std::lock_guard lock(mutex_);
    if (!preloaded_end_) senders_.push_back(std::move(sender));
    return tools::WatchHandle{nullptr, std::move(receiver)};
  }
  // The sender of the latest watch, once it has started.
  std::optional<async::Sender<tools::ChangedPaths>> sender() const {
    std::lock_guard lock(mutex_);
    if (senders_.empty()) return std::nullopt;
    return senders_.back();
  }
  void drop_senders() {
    std::lock_guard lock(mutex_);
    senders_.clear();
  }

 private:
  bool refuses_;
  std::vector<tools::ChangedPaths> preloaded_;
  bool preloaded_end_ = false;
  mutable std::mutex mutex_;
  mutable std::vector<async::Sender<tools::ChangedPaths>> senders_;
};

// The warnings the process logs, from any thread, while it is installed.
class Warnings final : public trace::Layer {
 public:
  void on_event(const trace::Event& event) override {
    if (event.level != trace::Level::warn) return;
    const trace::FieldValue* message = event.field("message");
    std::lock_guard lock(mutex_);
    if (message != nullptr && std::holds_alternative<std::string>(*message))
      texts_.push_back(std::string(event.target) + ": " + std::get<std::string>(*message));
  }
  std::vector<std::string> texts() const {
    std::lock_guard lock(mutex_);
    return texts_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> texts_;
};

struct InstalledWarnings {
  InstalledWarnings() {
    previous = trace::install(std::make_shared<trace::Subscriber>(
        trace::Level::warn, std::vector<std::shared_ptr<trace::Layer>>{layer}));
  }
  ~InstalledWarnings() { trace::install(previous); }
  std::shared_ptr<Warnings> layer = std::make_shared<Warnings>();
  std::shared_ptr<const trace::Subscriber> previous;
};

// A world with the watch plugin and the task poller, and no `Wake` or `ProjectWorkspace` unless
// a test inserts one; HOME is the test's own, so no git configuration of the machine counts.
struct WatchWorld {
  // `base`, when given, is the folder the test's tree is made in instead of a scratch folder.
  explicit WatchWorld(std::string_view name, std::optional<fs::path> base = std::nullopt)
      : root(base ? *base : test_support::scratch_folder(name)),
        env{{"HOME", (root / "home").string()},
            {"XDG_CONFIG_HOME", (root / "home" / ".config").string()}} {
    fs::create_directories(root / "home");
    root /= "tree";
    fs::create_directories(root);
    app.add_plugins(WatchPlugin{});
    app.init_resource<Recorded>();
    app.add_systems(ecs::Update{}, ECS_SYSTEM(gantry_ecs::tasks::poll_tasks));
    app.add_systems(ecs::Last{}, ECS_SYSTEM(record_changes));
  }

  ecs::World& world() { return app.world(); }
  const std::vector<FileChanges>& changes() { return world().resource<Recorded>().changes; }

  // Runs frames until `done` holds (or a generous while passes; the test's checks then fail).
  bool frames_until(const std::function<bool()>& done, std::chrono::seconds wait = 20s) {
    const auto end = std::chrono::steady_clock::now() + wait;
    while (std::chrono::steady_clock::now() < end) {
      app.update();
      if (done()) return true;
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }
  bool changes_reach(std::size_t count) {
    return frames_until([&] { return changes().size() >= count; });
  }
  // Frames for a while more, to show that nothing further comes.
  void frames_for(std::chrono::milliseconds span) {
    const auto end = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < end) {
      app.update();
      std::this_thread::sleep_for(10ms);
    }
  }
  ecs::Entity watch(const fs::path& path, bool recursive, std::optional<bool> hidden = {}) {
    return world().spawn(FileWatch{path, recursive, hidden}).id();
  }
  // Every path announced after the first listing.
  std::set<fs::path> later_paths() {
    std::set<fs::path> paths;
    for (std::size_t i = 1; i < changes().size(); ++i)
      paths.insert(changes()[i].paths.begin(), changes()[i].paths.end());
    return paths;
  }

  fs::path root;
  test_support::ScopedEnv env;
  ecs::App app;
};

// The number of values waiting for the world in the entity's task channel.
std::size_t waiting(ecs::World& world, ecs::Entity entity) {
  Running& running = world.get_mut<Running>(entity).bypass_change_detection();
  return std::get<Running::Stream>(running.value).updates.size();
}

bool task_finished(ecs::World& world, ecs::Entity entity) {
  Running& running = world.get_mut<Running>(entity).bypass_change_detection();
  return std::get<Running::Stream>(running.value).pump.poll() == ecs::Task<void>::State::Finished;
}

TEST(FileWatch, the_first_listing_keeps_to_the_folder_unless_recursive_in_path_order) {
  struct Case {
    bool recursive;
    Paths listed;  // below the tree
  };
  const Case cases[] = {{false, {"a.txt", "c.txt"}},
                        {true, {"a.txt", "c.txt", "sub/b.txt", "sub/deeper/d.txt"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.recursive);
    WatchWorld w("watch-listing");
    for (const char* file : {"c.txt", "sub/deeper/d.txt", "a.txt", "sub/b.txt"})
      touch(w.root / file);
    const ecs::Entity watcher = w.watch(w.root, c.recursive);
    ASSERT_TRUE(w.changes_reach(1));
    Paths expected;
    for (const fs::path& file : c.listed)
      expected.push_back(w.root / file);
    EXPECT_EQ(w.changes()[0], (FileChanges{expected, watcher}));
    EXPECT_EQ(w.world().get<Done<Seen>>(watcher)->value.paths, expected);
  }
}

TEST(FileWatch, an_empty_folder_gives_an_empty_first_listing) {
  WatchWorld w("watch-empty");
  const ecs::Entity watcher = w.watch(w.root, true);
  ASSERT_TRUE(w.changes_reach(1));
  EXPECT_EQ(w.changes()[0], (FileChanges{{}, watcher}));
}

TEST(FileWatch, a_burst_of_writes_is_one_batch_and_later_bursts_follow_in_order) {
  WatchWorld w("watch-bursts");
  const ecs::Entity watcher = w.watch(w.root, true);
  ASSERT_TRUE(w.changes_reach(1));
  for (int i = 0; i < 3; ++i)
    touch(w.root / "one.txt", std::string(i + 1, 'x'));
  touch(w.root / "two.txt");
  ASSERT_TRUE(w.changes_reach(2));
  EXPECT_EQ(w.changes()[1].paths, (Paths{w.root / "one.txt", w.root / "two.txt"}));
  // Two batches that arrive while no frame runs both reach the world in the next frame, in
  // arrival order.
  const std::size_t before = w.changes().size();
  touch(w.root / "three.txt");
  while (waiting(w.world(), watcher) < 1)
    std::this_thread::sleep_for(5ms);
  touch(w.root / "four.txt");
  while (waiting(w.world(), watcher) < 2)
    std::this_thread::sleep_for(5ms);
  w.app.update();
  ASSERT_EQ(w.changes().size(), before + 2);
  EXPECT_EQ(w.changes()[before].paths, Paths{w.root / "three.txt"});
  EXPECT_EQ(w.changes()[before + 1].paths, Paths{w.root / "four.txt"});
  EXPECT_EQ(w.world().get<Done<Seen>>(watcher)->value.paths, Paths{w.root / "four.txt"});
}

TEST(FileWatch, hidden_and_ignored_names_count_only_as_the_watch_asks) {
  struct Case {
    std::optional<bool> hidden;
    Paths seen;
  };
  const Case cases[] = {{std::nullopt, {"kept.txt"}},
                        {false, {"kept.txt"}},
                        {true, {".hidden/h.txt", ".secret", "kept.txt"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hidden ? (*c.hidden ? "hidden" : "not hidden") : "unset");
    WatchWorld w("watch-hidden");
    touch(w.root / ".ignore", "skipped.log\n");
    const ecs::Entity watcher = w.watch(w.root, true, c.hidden);
    ASSERT_TRUE(w.changes_reach(1));
    for (const char* file : {"kept.txt", ".secret", ".hidden/h.txt", "skipped.log"})
      touch(w.root / file);
    ASSERT_TRUE(w.changes_reach(2));
    w.frames_for(700ms);
    std::set<fs::path> expected;
    for (const fs::path& file : c.seen)
      expected.insert(w.root / file);
    EXPECT_EQ(w.later_paths(), expected);
    (void)watcher;
  }
}

TEST(FileWatch, a_rename_reports_both_names_and_a_removed_folder_its_files) {
  WatchWorld w("watch-moves");
  touch(w.root / "old.txt");
  touch(w.root / "gone" / "inner.txt");
  w.watch(w.root, true);
  ASSERT_TRUE(w.changes_reach(1));
  fs::rename(w.root / "old.txt", w.root / "new.txt");
  ASSERT_TRUE(w.changes_reach(2));
  EXPECT_EQ(w.changes()[1].paths, (Paths{w.root / "new.txt", w.root / "old.txt"}));
  fs::remove_all(w.root / "gone");
  ASSERT_TRUE(w.changes_reach(3));
  EXPECT_EQ(w.changes()[2].paths, (Paths{w.root / "gone", w.root / "gone" / "inner.txt"}));
}

TEST(FileWatch, a_refused_watch_delivers_the_listing_once_and_stops) {
  InstalledWarnings warnings;
  WatchWorld w("watch-refused");
  touch(w.root / "a.txt");
  w.world().insert_resource(workspace::ProjectWorkspace{std::make_shared<HandFed>(true)});
  const ecs::Entity watcher = w.watch(w.root, true);
  ASSERT_TRUE(w.frames_until([&] { return (w.world().get<Running>(watcher) == nullptr); }));
  touch(w.root / "b.txt");
  w.frames_for(700ms);
  ASSERT_EQ(w.changes().size(), 1u);
  EXPECT_EQ(w.changes()[0], (FileChanges{{w.root / "a.txt"}, watcher}));
  EXPECT_EQ(warnings.layer->texts(),
            std::vector<std::string>{"gantry_harness::watch: cannot watch " + w.root.string() +
                                     ": refused"});
  EXPECT_TRUE((w.world().get<Done<Seen>>(watcher) != nullptr));
}

TEST(FileWatch, the_end_of_the_backends_batches_ends_the_task) {
  WatchWorld w("watch-ended");
  auto backend = std::make_shared<HandFed>();
  w.world().insert_resource(workspace::ProjectWorkspace{backend});
  const ecs::Entity watcher = w.watch(w.root, true);
  ASSERT_TRUE(w.changes_reach(1));
  backend->sender()->send({w.root / "late.txt"});
  backend->drop_senders();
  ASSERT_TRUE(w.frames_until([&] { return (w.world().get<Running>(watcher) == nullptr); }));
  ASSERT_EQ(w.changes().size(), 2u);
  EXPECT_EQ(w.world().get<Done<Seen>>(watcher)->value.paths, Paths{w.root / "late.txt"});
}

// How many threads of this process are named "gantry-watch".
int watch_threads() {
  int count = 0;
  for (const auto& task : fs::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    if (name == tools::watch_thread_name) ++count;
  }
  return count;
}

TEST(FileWatch, removing_the_watch_takes_its_task_and_value_and_stops_the_backend) {
  WatchWorld w("watch-removed");
  const ecs::Entity watcher = w.watch(w.root, true);
  ASSERT_TRUE(w.changes_reach(1));
  // The first listing can arrive before the backend's thread has started on a busy machine.
  ASSERT_TRUE(w.frames_until([] { return watch_threads() == 1; }));
  w.world().remove<FileWatch>(watcher);
  w.app.update();
  EXPECT_FALSE((w.world().get<Running>(watcher) != nullptr));
  EXPECT_FALSE((w.world().get<Done<Seen>>(watcher) != nullptr));
  touch(w.root / "after.txt");
  EXPECT_TRUE(w.frames_until([] { return watch_threads() == 0; }));
  w.frames_for(700ms);
  EXPECT_EQ(w.changes().size(), 1u);
}

TEST(FileWatch, despawning_the_entity_stops_the_watch_without_error) {
  WatchWorld w("watch-despawned");
  const ecs::Entity watcher = w.watch(w.root, true);
  w.world().despawn(watcher);
  EXPECT_TRUE(w.frames_until([] { return watch_threads() == 0; }));
  EXPECT_TRUE(w.changes().empty());
}

TEST(FileWatch, a_new_watch_in_place_of_the_old_lists_the_new_folder) {
  WatchWorld w("watch-replaced");
  touch(w.root / "first" / "a.txt");
  touch(w.root / "second" / "b.txt");
  const ecs::Entity watcher = w.watch(w.root / "first", true);
  ASSERT_TRUE(w.changes_reach(1));
  w.world().insert(watcher, FileWatch{w.root / "second", true, std::nullopt});
  ASSERT_TRUE(w.changes_reach(2));
  EXPECT_EQ(w.changes()[1], (FileChanges{{w.root / "second" / "b.txt"}, watcher}));
  touch(w.root / "first" / "ignored.txt");
  touch(w.root / "second" / "c.txt");
  ASSERT_TRUE(w.changes_reach(3));
  EXPECT_EQ(w.changes()[2].paths, Paths{w.root / "second" / "c.txt"});
  EXPECT_EQ(watch_threads(), 1);
}

TEST(FileWatch, a_value_on_an_entity_without_a_watch_is_not_announced) {
  WatchWorld w("watch-none");
  w.world().spawn(Done<Seen>{Seen{{"x.txt"}}});
  w.app.update();
  EXPECT_TRUE(w.changes().empty());
}

TEST(FileWatch, the_harness_group_watches_with_its_own_frames_and_resources) {
  const fs::path home = test_support::scratch_folder("watch-group");
  const fs::path tree = home / "tree";
  touch(tree / "a.txt");
  test_support::ScopedEnv env{{"GANTRY_HOME", home.string()},
                              {"GANTRY_SESSION", "1700000001-7"},
                              {"GANTRY_RUN", std::nullopt},
                              {"GANTRY_DESCRIBE", std::nullopt},
                              {"GANTRY_START", std::nullopt}};
  ecs::App app;
  app.add_plugins(ecs::TaskPoolPlugin{}, ecs::TimePlugin{});
  app.world().insert_resource(host::cli::Invoked{});
  app.add_plugins(GantryHarnessPlugins{});
  app.cleanup();
  app.init_resource<Recorded>();
  app.add_systems(ecs::Last{}, ECS_SYSTEM(record_changes));
  const ecs::Entity watcher = app.world().spawn(FileWatch{tree, true, std::nullopt}).id();
  const auto& changes = app.world().resource<Recorded>().changes;
  const auto end = std::chrono::steady_clock::now() + 20s;
  while (changes.size() < 2 && std::chrono::steady_clock::now() < end) {
    app.update();
    if (changes.size() == 1) touch(tree / "b.txt");
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_EQ(changes[0], (FileChanges{{tree / "a.txt"}, watcher}));
  EXPECT_EQ(changes[1], (FileChanges{{tree / "b.txt"}, watcher}));
  app.world().write_message(ecs::AppExit{0});
  app.update();
}

TEST(FileWatch, paths_compare_by_components) {
  struct Case {
    fs::path left, right;
    bool same;
  };
  const Case cases[] = {{"a/b", "a/b/", true}, {"a\\b", "a/b", true},  {"/a/b", "a/b", false},
                        {"a//b", "a/b", true}, {"a/b", "a/bc", false}, {"", "", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.left.string() + " | " + c.right.string());
    EXPECT_EQ(same_path(c.left, c.right), c.same);
  }
}

TEST(FileWatch, merged_batches_hold_each_path_once_in_path_order) {
  Paths into{"a", "c/d", "e"};
  merge_paths(into, {"e", "b", "c/d", "c-d"});
  EXPECT_EQ(into, (Paths{"a", "b", "c/d", "c-d", "e"}));
}

// A frame loop that falls behind: batches beyond the limit wait merged into one; nothing is lost.
TEST(FileWatch, batches_that_wait_past_the_limit_are_merged_into_one) {
  WatchWorld w("watch-merged");
  auto backend = std::make_shared<HandFed>();
  const std::size_t batches = 200;
  std::vector<tools::ChangedPaths> fed;
  for (std::size_t i = 0; i < batches; ++i)
    fed.push_back({w.root / fmt::format("f{:03}", i), w.root / "shared.txt"});
  backend->preload(fed, true);
  w.world().insert_resource(workspace::ProjectWorkspace{backend});
  const ecs::Entity watcher = w.watch(w.root, true);
  w.world().flush();
  // No frame runs until the task has handed on the listing and every batch.
  while (!task_finished(w.world(), watcher))
    std::this_thread::sleep_for(1ms);
  EXPECT_EQ(waiting(w.world(), watcher), waiting_limit + 1);
  ASSERT_TRUE(w.frames_until([&] { return w.world().get<Running>(watcher) == nullptr; }));
  // The listing and 63 batches went as they came; the other 137 as one.
  ASSERT_EQ(w.changes().size(), waiting_limit + 1);
  EXPECT_EQ(w.changes()[1].paths, fed[0]);
  EXPECT_EQ(w.changes()[waiting_limit - 1].paths, fed[waiting_limit - 2]);
  Paths merged;
  for (std::size_t i = waiting_limit - 1; i < batches; ++i)
    merged.push_back(fed[i][0]);
  merged.push_back(w.root / "shared.txt");
  EXPECT_EQ(w.changes().back().paths, merged);
}

// A folder for many files in memory (/dev/shm, when it is a tmpfs), where making and removing a
// hundred thousand files costs no disk's time however loaded the machine is; else a scratch
// folder of the temporary folder.
fs::path folder_for_many_files(std::string_view name) {
  struct statfs facts {};
  if (::statfs("/dev/shm", &facts) == 0 && facts.f_type == TMPFS_MAGIC) {
    const fs::path path =
        fs::path("/dev/shm") / fmt::format("corvella-{}-{}", name, static_cast<long>(::getpid()));
    std::error_code ignored;
    fs::remove_all(path, ignored);
    return path;
  }
  return test_support::scratch_folder(name);
}

TEST(FileWatch, a_hundred_thousand_files_written_while_frames_are_slow_are_all_announced) {
  const fs::path base = folder_for_many_files("watch-many");
  // The files go inside the test, not when the program ends: with the watcher stopped first.
  struct RemovedAtEnd {
    fs::path path;
    ~RemovedAtEnd() {
      std::error_code ignored;
      fs::remove_all(path, ignored);
    }
  } removed{base};
  std::optional<WatchWorld> world;
  world.emplace("watch-many", base);
  WatchWorld& w = *world;
  const ecs::Entity watcher = w.watch(w.root, true);
  ASSERT_TRUE(w.changes_reach(1));
  // Bursts with pauses longer than the backend's quiet time, so that the backend closes many
  // more batches than may wait, while a frame runs only now and then.
  const int bursts = 125, per_burst = 800;
  std::atomic<bool> written = false;
  std::thread writer([&] {
    for (int burst = 0; burst < bursts; ++burst) {
      const fs::path folder = w.root / fmt::format("b{:03}", burst);
      fs::create_directories(folder);
      for (int i = 0; i < per_burst; ++i)
        std::ofstream(folder / fmt::format("{:03}", i)) << "x";
      std::this_thread::sleep_for(80ms);
    }
    written = true;
  });
  std::size_t most_waiting = 0;
  // A frame every few seconds: more batches than may wait come between two frames.
  while (!written) {
    for (int i = 0; i < 80 && !written; ++i)
      std::this_thread::sleep_for(100ms);
    most_waiting = std::max(most_waiting, waiting(w.world(), watcher));
    w.app.update();
  }
  writer.join();
  ASSERT_TRUE(w.frames_until([&] { return w.later_paths().size() == bursts * per_burst; }, 60s));
  EXPECT_LE(most_waiting, waiting_limit + 1);
  for (std::size_t i = 1; i < w.changes().size(); ++i) {
    const Paths& paths = w.changes()[i].paths;
    EXPECT_TRUE(std::is_sorted(paths.begin(), paths.end()));
    EXPECT_EQ(std::set<fs::path>(paths.begin(), paths.end()).size(), paths.size());
  }
  world.reset();
}

}  // namespace
}  // namespace gantry_harness::watch
