// Small plugins for the command-line and attribution tests: each is a name and three closures.
#pragma once

#include <functional>
#include <string>
#include <utility>

#include "ecs/ecs.h"

namespace gantry_harness::testing {

class StepsPlugin : public ecs::Plugin {
 public:
  using Step = std::function<void(ecs::App&)>;
  explicit StepsPlugin(std::string name, Step build = {}, Step finish = {}, Step cleanup = {})
      : name_(std::move(name)),
        build_(std::move(build)),
        finish_(std::move(finish)),
        cleanup_(std::move(cleanup)) {}
  void build(ecs::App& app) override {
    if (build_) build_(app);
  }
  void finish(ecs::App& app) override {
    if (finish_) finish_(app);
  }
  void cleanup(ecs::App& app) override {
    if (cleanup_) cleanup_(app);
  }
  std::string name() const override { return name_; }

 private:
  std::string name_;
  Step build_, finish_, cleanup_;
};

// A second plugin type, for `PluginEntity<T>` per type.
class OtherPlugin : public StepsPlugin {
 public:
  using StepsPlugin::StepsPlugin;
};

}  // namespace gantry_harness::testing
