// A world with the stage components and a pass schedule of the kernel's own stage systems, on a
// clock that advances 10 ms a frame. Tests add their own probes to the stage sets.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "ecs/ecs.h"
#include "gantry/ecs/agent/notice.h"
#include "gantry/ecs/effects.h"
#include "gantry/ecs/stage/hooks.h"
#include "gantry/ecs/stage/markers.h"
#include "gantry/ecs/stage/passes.h"
#include "gantry/ecs/stage/record.h"
#include "gantry/ecs/stage/schedule.h"
#include "gantry/ecs/stage/systems.h"
#include "gantry/ecs/tasks.h"

namespace gantry_ecs::testing {

using namespace std::chrono_literals;

// A request of an effect known only by its label.
inline stage::EffectRequest named(std::string name) {
  return stage::EffectRequest{
      gantry_core::serve::ServedRequest{gantry_core::serve::ServedRequest::Custom{
          json::Value::object(), std::make_shared<const std::string>(std::move(name))}}};
}

// Reads the messages of one type written since the last read.
template <class M>
class Collected {
 public:
  std::vector<M> take(ecs::World& world) {
    std::vector<M> out;
    const auto* messages = world.get_resource<ecs::Messages<M>>();
    if (!messages) return out;
    for (const M& message : messages->since(cursor_))
      out.push_back(message);
    cursor_ = messages->next_sequence();
    return out;
  }

 private:
  std::uint64_t cursor_ = 0;
};

// Captures the warnings of the library's log sink while alive.
class CapturedLog {
 public:
  CapturedLog();
  ~CapturedLog() { ecs::set_log_sink(previous_); }
  const std::vector<std::string>& lines() const { return *lines_; }

 private:
  std::shared_ptr<std::vector<std::string>> lines_ = std::make_shared<std::vector<std::string>>();
  ecs::LogSink previous_;
};

struct StageApp {
  ecs::App app;
  Collected<stage::EffectRecorded> records;
  Collected<agent::Notice> notices;

  StageApp();

  ecs::World& world() { return app.world(); }
  const stage::Passes& passes() { return world().resource<stage::Passes>(); }
  void update(int frames = 1) {
    for (int i = 0; i < frames; ++i)
      app.update();
  }
  // Frames until a frame's passes end at rest (bounded).
  void settle_down() {
    for (int i = 0; i < 10 && (i == 0 || passes().moved != passes().quiet); ++i)
      app.update();
  }
};

}  // namespace gantry_ecs::testing
