// The compaction plugin tests' world: the agent world as the program assembles it, with the
// compaction plugin and a settings file, and the conversations and requests the tests build and
// read.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "plugin_test_support.h"

namespace gantry_basics::compaction::testing {

namespace msg = gantry_core::completion::message;

// The agent world as the program assembles it, with the compaction plugin and a settings file.
struct CompactionApp {
  ecs::App app;
  std::shared_ptr<std::atomic<std::uint64_t>> wakes =
      std::make_shared<std::atomic<std::uint64_t>>(0);
  std::shared_ptr<std::vector<gantry_ecs::agent::Notice>> notices =
      std::make_shared<std::vector<gantry_ecs::agent::Notice>>();

  explicit CompactionApp(const std::string& settings,
                         const std::function<void(ecs::App&)>& before = {});
  ecs::World& world() { return app.world(); }

  // Runs frames until `done` holds after one or `limit` is up, waiting (at most 50 ms) between
  // frames for a task's wake. What these tests wait for comes from the model's pool thread, which
  // a loaded machine can keep off for seconds while each frame waits out its 50 ms.
  bool frames_until(const std::function<bool()>& done,
                    std::chrono::milliseconds limit = std::chrono::seconds(20));

  // An agent on a model with the given limits, its conversation already long.
  ecs::Entity agent_with(std::shared_ptr<gantry_ecs::testing::Scripted> model,
                         std::uint32_t context, std::uint32_t output,
                         std::vector<std::shared_ptr<const msg::Message>> messages);

  std::pair<ecs::Entity, ecs::Entity> start_turn(ecs::Entity agent);
};

std::shared_ptr<const msg::Message> user_text(std::string text);
std::shared_ptr<const msg::Message> read_call(std::string id, std::string path);
std::shared_ptr<const msg::Message> read_result(std::string id, std::size_t bytes);

// The text of the last user message of a served completion request.
std::string last_user_text(const gantry_core::serve::ServedRequest& request);

}  // namespace gantry_basics::compaction::testing
