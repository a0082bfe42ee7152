// A small agent world for the product plugin's tests: the agent plugin, the secrets the build
// reads, a chat folder as the current folder, and the process variables a test sets.
#pragma once

#include "scoped_env.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

#include "corvella/plugin/plugin.h"
#include "ecs/ecs.h"
#include "gantry/ecs/plugin.h"
#include "gantry/ecs/tasks.h"
#include "gantry/harness/load.h"
#include "gantry/harness/secrets/secrets.h"

namespace corvella_test {

using test_support::ScopedEnv;

// A fresh folder made the current folder for the test; the previous one comes back after.
class ChatFolder {
 public:
  ChatFolder() {
    before_ = std::filesystem::current_path();
    folder_ = std::filesystem::temp_directory_path() /
              ("corvella_plugin_" + std::to_string(::getpid()) + "_" + std::to_string(count_++));
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_ / ".corvella");
    std::filesystem::current_path(folder_);
  }
  ~ChatFolder() {
    std::filesystem::current_path(before_);
    std::filesystem::remove_all(folder_);
  }
  const std::filesystem::path& path() const { return folder_; }
  void write(const std::string& name, const std::string& text) const {
    std::ofstream(folder_ / ".corvella" / name, std::ios::binary) << text;
  }
  void remove(const std::string& name) const {
    std::filesystem::remove_all(folder_ / ".corvella" / name);
  }

 private:
  static inline int count_ = 0;
  std::filesystem::path before_;
  std::filesystem::path folder_;
};

// The agent world with the product plugin loaded as the entry loads it.
inline void add_agent_world(ecs::App& app,
                            std::map<std::string, std::string, std::less<>> secrets = {}) {
  app.insert_resource(ecs::TimeUpdateStrategy{
      ecs::TimeUpdateStrategy::ManualDuration{std::chrono::milliseconds(16)}});
  app.insert_resource(gantry_ecs::tasks::Wake([] {}));
  app.add_plugins(ecs::TimePlugin{}, gantry_ecs::AgentPlugin{});
  app.insert_resource(gantry_harness::secrets::Secrets{std::move(secrets)});
}

inline void load_product(ecs::App& app) {
  gantry_harness::load::load(app, corvella_gantry::plugin::CorvellaPlugin{}, "corvella-gantry",
                             "path crates/gantry");
}

// The names of the systems the product plugin added.
inline std::vector<std::string> product_systems(ecs::World& world) {
  std::vector<std::string> names;
  const auto* systems = world.get_resource<gantry_harness::load::PluginSystems>();
  if (!systems) return names;
  for (const auto& [key, plugin] : systems->systems)
    names.push_back(key.first);
  return names;
}

}  // namespace corvella_test
