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

// Reads the messages of one type written since the last read.
template <class M>
class Collected {
 public:
  std::vector<M> take(ecs::World& world) {
    std::vector<M> out;
    const auto* messages = world.get_resource<ecs::Messages<M>>();
    if (!messages) return out;
    for (const M& message : messages->since(cursor_)) out.push_back(message);
    cursor_ = messages->next_sequence();
    return out;
  }

 private:
  std::uint64_t cursor_ = 0;
};

// Captures the warnings of the library's log sink while alive.
class CapturedLog {
 public:
  CapturedLog() {
    previous_ = ecs::set_log_sink([lines = lines_](const ecs::LogRecord& record) {
      if (record.level >= ecs::LogLevel::Warn) {
        lines->push_back(fmt::format("{}: {}", record.target, record.message));
      }
    });
  }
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

  StageApp() {
    using stage::Enter;
    using stage::GatePhase;
    using stage::Stage;
    app.add_plugins(ecs::TimePlugin{});
    app.insert_resource(ecs::TimeUpdateStrategy{ecs::TimeUpdateStrategy::ManualDuration{10ms}});
    stage::register_stage_components(app);
    app.init_resource<stage::Passes>();
    app.insert_resource(effects::Effects{});
    app.add_message<agent::Notice>();

    const stage::AgentPass pass;
    app.configure_sets(
        pass, ecs::chain(Enter{Stage::Arrive}, Stage::Arrive, Enter{Stage::Review}, Stage::Review,
                         Enter{Stage::Commit}, Stage::Commit, Enter{Stage::Admit}, Stage::Admit,
                         Enter{Stage::Prepare}, Stage::Prepare, Enter{Stage::Gate},
                         GatePhase::FromRecord, Stage::Gate, GatePhase::After,
                         GatePhase::Fallback, Enter{Stage::Start}, Stage::Start));
    app.configure_sets(pass, ecs::each_run_if(stage::moved_since_quiet_condition(), Stage::Review,
                                              Stage::Commit, Stage::Admit, Stage::Prepare,
                                              GatePhase::FromRecord, Stage::Gate, GatePhase::After,
                                              GatePhase::Fallback, Stage::Start));
    for (std::uint8_t s = 0; s <= 6; ++s) {
      const auto stage = static_cast<Stage>(s);
      app.add_systems(pass, stage::entering(stage).in_set(Enter{stage}));
    }
    app.add_systems(pass, ECS_SYSTEM(gantry_ecs::tasks::arrive).in_set(Stage::Arrive));
    app.add_systems(pass, ECS_SYSTEM(gantry_ecs::stage::settle).in_set(Stage::Commit));
    app.add_systems(pass, ECS_SYSTEM(gantry_ecs::stage::admit).in_set(Stage::Admit));
    app.add_systems(pass,
                    ECS_SYSTEM(gantry_ecs::stage::answer_unprepared).in_set(Enter{Stage::Gate}));
    app.add_systems(pass,
                    ECS_SYSTEM(gantry_ecs::stage::apply_decisions).in_set(Enter{Stage::Start}));
    app.add_systems(ecs::Update{}, ECS_SYSTEM(gantry_ecs::stage::run_passes)
                                       .in_set(stage::AgentLoop{})
                                       .run_if(ecs::any_with<stage::Effect>()));
  }

  ecs::World& world() { return app.world(); }
  const stage::Passes& passes() { return world().resource<stage::Passes>(); }
  void update(int frames = 1) {
    for (int i = 0; i < frames; ++i) app.update();
  }
  // Frames until a frame's passes end at rest (bounded).
  void settle_down() {
    for (int i = 0; i < 10 && (i == 0 || passes().moved != passes().quiet); ++i) app.update();
  }
};

}  // namespace gantry_ecs::testing
