// The agent world's own cost, with 100 idle agents present: an idle frame (no effect, no turn)
// against the frames of one turn whose model answers at once (a scripted connection). Only the
// frames are timed: the model call's task runs on the I/O pool between frames and is left out, as
// is the time the loop waits for it. Both run alternately in one loop so that the ratio compares
// like with like (goal: an idle frame under 50 µs). Counters: idle_frame_us, turn_frame_us (per
// frame of a turn), turn_us (all frames of one turn), frames_per_turn, ratio (turn frame / idle
// frame).
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "ecs/ecs.h"
#include "gantry/core/catalog/model_spec.h"
#include "gantry/core/conversation/conversation.h"
#include "gantry/core/serve/call.h"
#include "gantry/ecs/agent/agent.h"
#include "gantry/ecs/model/models.h"
#include "gantry/ecs/plugin.h"
#include "gantry/ecs/stage/markers.h"
#include "gantry/ecs/tasks.h"
#include "gantry/ecs/turn/components.h"

namespace {

namespace serve = gantry_core::serve;
namespace completion = gantry_core::completion;
namespace msg = gantry_core::completion::message;
namespace agent = gantry_ecs::agent;
namespace model = gantry_ecs::model;

// A model that answers every request at once with the same short text.
class AnswerAtOnce final : public serve::EffectHandler {
 public:
  AnswerAtOnce() {
    auto reply = std::make_shared<completion::CompletionReply>();
    reply->content.push_back(msg::Text{"Done.", {}, {}});
    reply->stop = msg::StopReason{msg::StopReason::Kind::stop, {}};
    reply_ = std::move(reply);
  }
  serve::HandlerDefinition describe() const override {
    return serve::HandlerDefinition{{}, serve::HandlerDefinition::Model{}, nullptr};
  }
  serve::BoxFuture<serve::ServedOutcome> call(serve::ServedRequest,
                                              serve::CallContext) const override {
    return serve::ready_future(
        serve::ServedOutcome{serve::ServedAnswer{serve::ServedAnswer::Completion{reply_}}});
  }
  std::optional<serve::Touches> footprint(const serve::ServedRequest&) const override {
    return std::nullopt;
  }
  std::vector<serve::ExtraEntry> extras(const serve::ServedRequest&) const override { return {}; }

 private:
  std::shared_ptr<const completion::CompletionReply> reply_;
};

using Clock = std::chrono::steady_clock;

void BM_TurnFramesAgainstIdleFrame(benchmark::State& state) {
  ecs::App app;
  auto wakes = std::make_shared<std::atomic<std::uint64_t>>(0);
  app.insert_resource(ecs::TimeUpdateStrategy{
      ecs::TimeUpdateStrategy::ManualDuration{std::chrono::milliseconds(16)}});
  app.insert_resource(gantry_ecs::tasks::Wake([wakes] { ++*wakes; }));
  app.add_plugins(ecs::TimePlugin{}, gantry_ecs::AgentPlugin{});
  app.finish();
  app.cleanup();
  ecs::World& world = app.world();
  ecs::io_task_pool();

  auto spec = std::make_shared<gantry_core::catalog::ModelSpec>();
  spec->id = "bench-model";
  spec->display_name = "Bench Model";
  spec->tools = true;
  const model::Connection connection{spec, std::make_shared<AnswerAtOnce>(),
                                     std::make_shared<const std::string>("model:bench")};
  std::vector<ecs::Entity> agents;
  for (int i = 0; i < 100; ++i) agents.push_back(world.spawn(agent::Agent{}, connection).id());
  for (int i = 0; i < 10; ++i) app.update();  // settle the first frames' work

  const ecs::QueryState<ecs::Entity, ecs::With<gantry_ecs::tasks::Running>> running(world);
  constexpr int idle_frames = 16;
  Clock::duration idle{};
  Clock::duration turns{};
  std::uint64_t turn_frames = 0;
  std::size_t next_agent = 0;
  for (auto _ : state) {
    Clock::time_point start = Clock::now();
    for (int i = 0; i < idle_frames; ++i) app.update();
    idle += Clock::now() - start;

    // One turn of one agent, from a fresh conversation with one user message.
    const ecs::Entity speaker = agents[next_agent++ % agents.size()];
    world.insert(speaker, agent::Conversation{});
    std::vector<gantry_core::conversation::Entry> entries(1);
    entries[0].message = std::make_shared<const msg::Message>(
        msg::Message::user({msg::Text{"Go on.", {}, {}}}));
    gantry_core::conversation::add_stop_note(*world.get_mut<agent::Conversation>(speaker),
                                             std::move(entries));
    start = Clock::now();
    const ecs::Entity turn =
        world.spawn(agent::TurnOf{speaker}, gantry_ecs::stage::ForAgent{speaker}).id();
    world.spawn(gantry_ecs::turn::TurnCall{}, agent::CallOf{turn},
                gantry_ecs::stage::ForAgent{speaker});
    Clock::duration spent = Clock::now() - start;
    // Frames until the turn is gone and no settled effect is left; the waits for the model's
    // task between frames are not counted.
    for (int frame = 0; frame < 100; ++frame) {
      const std::uint64_t seen = wakes->load();
      start = Clock::now();
      app.update();
      spent += Clock::now() - start;
      ++turn_frames;
      const bool done = !world.contains(turn) && !world.has<agent::ActiveTurn>(speaker) &&
                        running.query(world).is_empty() &&
                        ecs::QueryState<ecs::Entity, ecs::With<gantry_ecs::stage::Effect>>(world)
                            .query(world)
                            .is_empty();
      if (done) break;
      // A task wakes the loop just before it publishes its result, so a frame may find it not
      // yet done; the wait is bounded, as the frame loop's settle frames are.
      const Clock::time_point waited = Clock::now();
      while (!running.query(world).is_empty() && wakes->load() == seen &&
             Clock::now() - waited < std::chrono::milliseconds(1)) {
        std::this_thread::yield();
      }
    }
    turns += spent;
  }
  const double iterations = static_cast<double>(state.iterations());
  const auto micros = [](Clock::duration total) {
    return std::chrono::duration<double, std::micro>(total).count();
  };
  const double idle_frame = micros(idle) / (iterations * idle_frames);
  const double turn_frame = micros(turns) / static_cast<double>(turn_frames);
  state.counters["idle_frame_us"] = idle_frame;
  state.counters["turn_frame_us"] = turn_frame;
  state.counters["turn_us"] = micros(turns) / iterations;
  state.counters["frames_per_turn"] = static_cast<double>(turn_frames) / iterations;
  state.counters["ratio"] = turn_frame / idle_frame;
}
BENCHMARK(BM_TurnFramesAgainstIdleFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
