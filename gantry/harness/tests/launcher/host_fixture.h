// A small host: the agent world (or none) with the exit and launcher plugins, frames on a manual
// clock, a counting waker, the notices collected, and the process environment set per test.
#pragma once

#include "scoped_env.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ecs/ecs.h"
#include "gantry/ecs/agent/notice.h"
#include "gantry/ecs/plugin.h"
#include "gantry/ecs/tasks.h"
#include "gantry/harness/host/cli.h"
#include "gantry/harness/host/exit.h"
#include "gantry/harness/host/launcher.h"

namespace gantry_harness::testing {

namespace exit = host::exit;
namespace launcher = host::launcher;

using test_support::ScopedEnv;

// A fresh folder under the test temp folder, removed with the fixture.
class TempFolder {
 public:
  TempFolder() {
    static std::atomic<int> counter{0};
    path_ = std::filesystem::temp_directory_path() /
            ("gantry-launcher-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline std::optional<std::string> read_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

struct HostApp {
  ecs::App app;
  std::shared_ptr<std::atomic<int>> wakes = std::make_shared<std::atomic<int>>(0);
  std::shared_ptr<std::vector<gantry_ecs::agent::Notice>> notices =
      std::make_shared<std::vector<gantry_ecs::agent::Notice>>();
  std::shared_ptr<std::vector<int>> exit_codes = std::make_shared<std::vector<int>>();

  // `before` runs before the plugins are added (resources a test supplies); `launcher` adds the
  // launcher plugin between the agent plugin and the exit plugin, as the harness group does;
  // without `agent_world` the agent plugin is left out, as a router's application does.
  explicit HostApp(bool launcher = false, const std::function<void(ecs::App&)>& before = {},
                   bool agent_world = true) {
    app.insert_resource(ecs::TimeUpdateStrategy{
        ecs::TimeUpdateStrategy::ManualDuration{std::chrono::milliseconds(16)}});
    app.insert_resource(gantry_ecs::tasks::Wake([wakes = wakes] { ++*wakes; }));
    // The launcher parses the process arguments only when no `Invoked` is given.
    app.insert_resource(host::cli::Invoked{});
    if (before) before(app);
    app.add_plugins(ecs::TimePlugin{});
    if (agent_world) {
      app.add_plugins(gantry_ecs::AgentPlugin{});
    } else {
      app.add_message<gantry_ecs::agent::Notice>();
    }
    if (launcher) app.add_plugins(launcher::LauncherPlugin{});
    app.add_plugins(exit::ExitPlugin{});
    app.add_systems(ecs::Last{},
                    ecs::system(
                        [seen = notices](ecs::MessageReader<gantry_ecs::agent::Notice> read) {
                          for (const auto& notice : read.read())
                            seen->push_back(notice);
                        },
                        "test::collect_notices"));
    app.add_systems(ecs::Last{}, ecs::system(
                                     [seen = exit_codes](ecs::MessageReader<ecs::AppExit> read) {
                                       for (const auto& exit : read.read())
                                         seen->push_back(exit.code);
                                     },
                                     "test::collect_exits"));
  }

  ecs::World& world() { return app.world(); }

  void start() {
    app.finish();
    app.cleanup();
  }

  // Runs frames until the application asks to exit; its exit status, or none after `max_frames`.
  std::optional<int> run(int max_frames = 20) {
    for (int frame = 0; frame < max_frames; ++frame) {
      app.update();
      if (auto exit = app.should_exit()) return exit->code;
    }
    return std::nullopt;
  }

  void trigger(exit::ExitReason reason) { world().trigger(exit::Exit{std::move(reason)}); }
};

}  // namespace gantry_harness::testing
