// One served call end to end: `effects::dispatch` (spawn_task on the I/O pool, the handler answering
// at once, the record opened in the effect log) until `arrive` has applied its `Outcome`, against
// a bare lib/ecs task spawned on the same pool and taken by polling. Both run alternately in the
// same loop so that the ratio compares like with like (goal: under 20 µs per served call and
// within 3x of the bare task). Counters: served_us, bare_us, ratio, and the served call's
// start_us (spawn and dispatch) and apply_us (until the outcome is applied).
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include "ecs/ecs.h"
#include "gantry/core/serve/call.h"
#include "gantry/ecs/effects.h"
#include "gantry/ecs/stage/markers.h"
#include "gantry/ecs/tasks.h"

namespace {

namespace serve = gantry_core::serve;
namespace effects = gantry_ecs::effects;
namespace tasks = gantry_ecs::tasks;
namespace stage = gantry_ecs::stage;

struct Arrive {
  friend std::string label_name(const Arrive&) { return "Arrive"; }
};

class ServeAnswerAtOnce final : public effects::EffectHandler {
 public:
  serve::HandlerDefinition describe() const override {
    return serve::HandlerDefinition{
        {},
        serve::HandlerDefinition::Tool{"echo", "", std::nullopt, json::Value()},
        std::make_shared<const std::string>("tool:echo")};
  }
  serve::BoxFuture<serve::ServedOutcome> call(serve::ServedRequest,
                                              serve::CallContext) const override {
    return serve::ready_future(
        serve::ServedOutcome{serve::ServedAnswer{serve::ServedAnswer::Custom{json::Value(1)}}});
  }
  std::optional<serve::Touches> footprint(const serve::ServedRequest&) const override {
    return std::nullopt;
  }
  std::vector<serve::ExtraEntry> extras(const serve::ServedRequest&) const override { return {}; }
};

using Clock = std::chrono::steady_clock;

void BM_ServedCallAgainstBareTask(benchmark::State& state) {
  ecs::World world;
  world.schedules().entry(Arrive{}).add_systems(
      ecs::SystemConfigs(ecs::system(&tasks::arrive, "gantry_ecs::tasks::arrive")));
  const tasks::Wake wake;
  const effects::Effects log;
  const auto handler = std::make_shared<ServeAnswerAtOnce>();
  ecs::io_task_pool();  // the pool's threads exist before timing starts

  Clock::duration served{};
  Clock::duration bare{};
  Clock::duration started{};  // spawning the effect and dispatching it
  Clock::duration applied{};  // from the dispatch until `arrive` has applied the outcome
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    const ecs::Entity e = world.spawn(stage::Effect{}).id();
    ecs::Commands commands = world.commands();
    effects::dispatch(commands, e,
                      effects::Dispatch{serve::ServedRequest::tool_call("echo", "{}"),
                                        handler,
                                        std::nullopt,
                                        serve::ResultSink(),
                                        {}},
                      log, wake);
    world.flush();
    const Clock::time_point dispatched = Clock::now();
    while (!world.has<stage::Outcome>(e))
      world.run_schedule(Arrive{});
    applied += Clock::now() - dispatched;
    started += dispatched - start;
    world.despawn(e);
    log.log->take_finished(e.to_bits());
    const Clock::time_point middle = Clock::now();

    ecs::Task<int> task = ecs::io_task_pool().spawn([] { return 1; });
    while (task.poll() != ecs::Task<int>::State::Finished) {
    }
    benchmark::DoNotOptimize(task.take());
    const Clock::time_point end = Clock::now();
    served += middle - start;
    bare += end - middle;
  }
  const auto micros = [&](Clock::duration total) {
    return std::chrono::duration<double, std::micro>(total).count() /
           static_cast<double>(state.iterations());
  };
  state.counters["served_us"] = micros(served);
  state.counters["bare_us"] = micros(bare);
  state.counters["ratio"] = micros(served) / micros(bare);
  state.counters["start_us"] = micros(started);
  state.counters["apply_us"] = micros(applied);
}
BENCHMARK(BM_ServedCallAgainstBareTask)->Unit(benchmark::kMicrosecond);

}  // namespace
