/*
 * Builds the app the stage tests run on, and a log capture that replaces the log sink and keeps
 * the former one for its destructor to put back. Each pass runs one fixed chain from Arrive to
 * Start, with an Enter set ahead of each stage. The driver sits in Update and runs only while an
 * effect exists, so a world without effects makes no passes.
 */
#include "stage_fixture.h"

namespace gantry_ecs::testing {

CapturedLog::CapturedLog() {
  // The sink shares ownership of the list and does not refer to this object.
  previous_ = ecs::set_log_sink([lines = lines_](const ecs::LogRecord& record) {
    if (record.level >= ecs::LogLevel::Warn) {
      lines->push_back(fmt::format("{}: {}", record.target, record.message));
    }
  });
}

StageApp::StageApp() {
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
                       GatePhase::FromRecord, Stage::Gate, GatePhase::After, GatePhase::Fallback,
                       Enter{Stage::Start}, Stage::Start));
  // Arrive and the Enter sets are left out, so they run in every pass, even when nothing has moved
  // since the last quiet one.
  app.configure_sets(
      pass, ecs::each_run_if(stage::moved_since_quiet_condition(), Stage::Review, Stage::Commit,
                             Stage::Admit, Stage::Prepare, GatePhase::FromRecord, Stage::Gate,
                             GatePhase::After, GatePhase::Fallback, Stage::Start));
  // Seven values for the seven stages chained above.
  for (std::uint8_t s = 0; s <= 6; ++s) {
    const auto stage = static_cast<Stage>(s);
    app.add_systems(pass, stage::entering(stage).in_set(Enter{stage}));
  }
  app.add_systems(pass, ECS_SYSTEM(gantry_ecs::tasks::arrive).in_set(Stage::Arrive));
  app.add_systems(pass, ECS_SYSTEM(gantry_ecs::stage::settle).in_set(Stage::Commit));
  app.add_systems(pass, ECS_SYSTEM(gantry_ecs::stage::admit).in_set(Stage::Admit));
  // On entering Gate, Prepare is over and no Gate system has run yet.
  app.add_systems(pass,
                  ECS_SYSTEM(gantry_ecs::stage::answer_unprepared).in_set(Enter{Stage::Gate}));
  app.add_systems(pass, ECS_SYSTEM(gantry_ecs::stage::apply_decisions).in_set(Enter{Stage::Start}));
  app.add_systems(ecs::Update{}, ECS_SYSTEM(gantry_ecs::stage::run_passes)
                                     .in_set(stage::AgentLoop{})
                                     .run_if(ecs::any_with<stage::Effect>()));
}

}  // namespace gantry_ecs::testing
