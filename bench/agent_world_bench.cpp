// The agent world's own cost, with 100 idle agents present: an idle frame (no effect, no turn)
// against the frames of one turn whose model answers at once (a scripted connection). Only the
// frames are timed: the model call's task runs on the I/O pool between frames and is left out, as
// is the time the loop waits for it. Both run alternately in one loop so that the ratio compares
// like with like (goal: an idle frame under 50 µs). Counters: idle_frame_us, turn_frame_us (per
// frame of a turn), turn_us (all frames of one turn), frames_per_turn, ratio (turn frame / idle
// frame).
//
// Beside it, one turn whose reply asks for 20 tool calls with footprints (some writing, some reading
// the same folders, so that some calls wait for others) against the text-only turn, alternately in
// one loop: binding, footprints, ordering, starting and committing the calls and the next model
// call, world time only (goal: under 1 ms per turn). Counters: text_turn_us, tools_turn_us,
// text_frames, tools_frames (per turn), ratio (tools turn / text turn), calibration_us and
// tools_turn_calibrated (the calibration below, run once in each round of the same loop, and the
// tools turn in its units).
//
// BM_WorldCalibration: a fixed piece of work of the kinds a world's frame is made of (small
// allocations, JSON values built, written and read again, string hashing, map look-ups and shared
// handles copied), about as long as the tools turn. Its time says how fast the machine is at that
// work, so that the tools turn's time measured on two machines compares through
// `tools_turn_calibrated` (counter calibration_us).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "ecs/ecs.h"
#include "gantry/core/catalog/model_spec.h"
#include "gantry/core/conversation/conversation.h"
#include "gantry/core/serve/call.h"
#include "gantry/ecs/agent/agent.h"
#include "gantry/ecs/model/models.h"
#include "gantry/ecs/plugin.h"
#include "gantry/ecs/stage/markers.h"
#include "gantry/ecs/tasks.h"
#include "gantry/ecs/tools/tools.h"
#include "gantry/ecs/turn/components.h"
#include "json/json.h"
#include "world_calibration.h"

namespace {

using bench_support::calibration_work;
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

// A model that asks for 20 calls of `touch` and, once their results are back, answers "Done.".
class TwentyCalls final : public serve::EffectHandler {
 public:
  static constexpr int calls = 20;

  TwentyCalls() {
    auto asking = std::make_shared<completion::CompletionReply>();
    for (int i = 0; i < calls; ++i) {
      const std::string folder = "C:\\work\\d" + std::to_string(i % 4);
      const bool writes = i % 3 == 0;
      json::Value arguments{{"path", writes ? folder + "\\f" + std::to_string(i) + ".txt" : folder},
                            {"write", writes}};
      asking->content.push_back(msg::ToolCall{msg::CallId::provider("c" + std::to_string(i)),
                                              msg::ToolFunction{"touch", std::move(arguments), {}},
                                              {}});
    }
    asking->stop = msg::StopReason{msg::StopReason::Kind::tool_use, {}};
    asking_ = std::move(asking);
    auto done = std::make_shared<completion::CompletionReply>();
    done->content.push_back(msg::Text{"Done.", {}, {}});
    done->stop = msg::StopReason{msg::StopReason::Kind::stop, {}};
    done_ = std::move(done);
  }
  serve::HandlerDefinition describe() const override {
    return serve::HandlerDefinition{{}, serve::HandlerDefinition::Model{}, nullptr};
  }
  serve::BoxFuture<serve::ServedOutcome> call(serve::ServedRequest request,
                                              serve::CallContext) const override {
    const auto& completion = std::get<serve::ServedRequest::Completion>(request.value);
    const auto& messages = completion.request->messages;
    const bool answered = !messages.empty() && has_results(*messages.back());
    return serve::ready_future(serve::ServedOutcome{
        serve::ServedAnswer{serve::ServedAnswer::Completion{answered ? done_ : asking_}}});
  }
  std::optional<serve::Touches> footprint(const serve::ServedRequest&) const override {
    return std::nullopt;
  }
  std::vector<serve::ExtraEntry> extras(const serve::ServedRequest&) const override { return {}; }

 private:
  static bool has_results(const msg::Message& message) {
    const auto* user = std::get_if<msg::Message::User>(&message.value);
    if (!user) return false;
    for (const auto& part : user->content) {
      if (std::holds_alternative<msg::ToolResult>(part)) return true;
    }
    return false;
  }
  std::shared_ptr<const completion::CompletionReply> asking_;
  std::shared_ptr<const completion::CompletionReply> done_;
};

// A tool that answers at once and says from its arguments which path it reads or writes.
class Touch final : public serve::EffectHandler {
 public:
  serve::HandlerDefinition describe() const override { return {}; }
  serve::BoxFuture<serve::ServedOutcome> call(serve::ServedRequest,
                                              serve::CallContext) const override {
    return serve::ready_future(
        serve::ServedOutcome{serve::ServedAnswer{serve::ServedAnswer::ToolCall{
            msg::ToolDisposition{msg::ToolDisposition::Success{{msg::Text{"ok", {}, {}}}}}}}});
  }
  std::optional<serve::Touches> footprint(const serve::ServedRequest& request) const override {
    const auto* call = std::get_if<serve::ServedRequest::ToolCall>(&request.value);
    if (!call) return std::nullopt;
    const json::Value arguments = json::Value::parse(call->arguments, nullptr, false);
    if (!arguments.is_object() || !arguments.contains("path")) return std::nullopt;
    auto reach = serve::Reach::of_paths({arguments["path"].get<std::string>()});
    if (arguments.value("write", false)) return serve::Touches::writes(std::move(reach));
    return serve::Touches::reads(std::move(reach));
  }
  std::vector<serve::ExtraEntry> extras(const serve::ServedRequest&) const override { return {}; }
};

using Clock = std::chrono::steady_clock;

// The agent world of the benchmarks: the assembled plugin on a manual clock.
struct BenchWorld {
  ecs::App app;
  std::shared_ptr<std::atomic<std::uint64_t>> wakes =
      std::make_shared<std::atomic<std::uint64_t>>(0);

  BenchWorld() {
    app.insert_resource(ecs::TimeUpdateStrategy{
        ecs::TimeUpdateStrategy::ManualDuration{std::chrono::milliseconds(16)}});
    app.insert_resource(gantry_ecs::tasks::Wake([wakes = wakes] { ++*wakes; }));
    app.add_plugins(ecs::TimePlugin{}, gantry_ecs::AgentPlugin{});
    app.finish();
    app.cleanup();
    ecs::io_task_pool();
  }
  ecs::World& world() { return app.world(); }

  model::Connection connection(std::shared_ptr<const serve::EffectHandler> handler) {
    auto spec = std::make_shared<gantry_core::catalog::ModelSpec>();
    spec->id = "bench-model";
    spec->display_name = "Bench Model";
    spec->tools = true;
    return model::Connection{spec, std::move(handler),
                             std::make_shared<const std::string>("model:bench")};
  }

  // One turn of `speaker` from a fresh conversation with one user message, until the turn is gone
  // and no effect is left. Gives the time spent in frames (and in spawning the turn) and the
  // number of frames; the waits for tasks between frames are not counted.
  std::pair<Clock::duration, std::uint64_t> turn(ecs::Entity speaker) {
    ecs::World& world = app.world();
    const ecs::QueryState<ecs::Entity, ecs::With<gantry_ecs::tasks::Running>> running(world);
    const ecs::QueryState<ecs::Entity, ecs::With<gantry_ecs::stage::Effect>> effects(world);
    world.insert(speaker, agent::Conversation{});
    std::vector<gantry_core::conversation::Entry> entries(1);
    entries[0].message =
        std::make_shared<const msg::Message>(msg::Message::user({msg::Text{"Go on.", {}, {}}}));
    gantry_core::conversation::add_stop_note(*world.get_mut<agent::Conversation>(speaker),
                                             std::move(entries));
    Clock::time_point start = Clock::now();
    const ecs::Entity turn =
        world.spawn(agent::TurnOf{speaker}, gantry_ecs::stage::ForAgent{speaker}).id();
    world.spawn(gantry_ecs::turn::TurnCall{}, agent::CallOf{turn},
                gantry_ecs::stage::ForAgent{speaker});
    Clock::duration spent = Clock::now() - start;
    std::uint64_t frames = 0;
    for (int frame = 0; frame < 400; ++frame) {
      const std::uint64_t seen = wakes->load();
      start = Clock::now();
      app.update();
      spent += Clock::now() - start;
      ++frames;
      const bool done = !world.contains(turn) && !world.has<agent::ActiveTurn>(speaker) &&
                        running.query(world).is_empty() && effects.query(world).is_empty();
      if (done) break;
      // A wake-up (a reply's streamed items, a settle frame) may come before a task's result,
      // so a frame may find it not yet done; the wait is bounded, as the frame loop's settle
      // frames are.
      const Clock::time_point waited = Clock::now();
      while (!running.query(world).is_empty() && wakes->load() == seen &&
             Clock::now() - waited < std::chrono::milliseconds(1)) {
        std::this_thread::yield();
      }
    }
    return {spent, frames};
  }
};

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
  for (int i = 0; i < 100; ++i)
    agents.push_back(world.spawn(agent::Agent{}, connection).id());
  for (int i = 0; i < 10; ++i)
    app.update();  // settle the first frames' work

  const ecs::QueryState<ecs::Entity, ecs::With<gantry_ecs::tasks::Running>> running(world);
  constexpr int idle_frames = 16;
  Clock::duration idle{};
  Clock::duration turns{};
  std::uint64_t turn_frames = 0;
  std::size_t next_agent = 0;
  for (auto _ : state) {
    Clock::time_point start = Clock::now();
    for (int i = 0; i < idle_frames; ++i)
      app.update();
    idle += Clock::now() - start;

    // One turn of one agent, from a fresh conversation with one user message.
    const ecs::Entity speaker = agents[next_agent++ % agents.size()];
    world.insert(speaker, agent::Conversation{});
    std::vector<gantry_core::conversation::Entry> entries(1);
    entries[0].message =
        std::make_shared<const msg::Message>(msg::Message::user({msg::Text{"Go on.", {}, {}}}));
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
      // A wake-up (a reply's streamed items, a settle frame) may come before a task's result,
      // so a frame may find it not yet done; the wait is bounded, as the frame loop's settle
      // frames are.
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

void BM_WorldCalibration(benchmark::State& state) {
  bench_support::world_calibration(state);
}
BENCHMARK(BM_WorldCalibration)->Unit(benchmark::kMicrosecond);

void BM_ToolCallTurnAgainstTextTurn(benchmark::State& state) {
  BenchWorld bench;
  ecs::World& world = bench.world();
  auto touch = std::make_shared<Touch>();
  gantry_ecs::tools::register_tool(
      world,
      gantry_ecs::tools::ToolDefinition{
          "touch",
          "Reads or writes a path.",
          {{"type", "object"},
           {"properties", {{"path", {{"type", "string"}}}, {"write", {{"type", "boolean"}}}}}},
          {}},
      gantry_ecs::tools::ToolHandler::of(touch, "tool:touch"), std::nullopt,
      serve::Touches::writes(serve::Reach::anything()));
  const ecs::Entity talker =
      world.spawn(agent::Agent{}, bench.connection(std::make_shared<AnswerAtOnce>())).id();
  const ecs::Entity worker =
      world.spawn(agent::Agent{}, bench.connection(std::make_shared<TwentyCalls>())).id();
  for (int i = 0; i < 10; ++i)
    bench.app.update();

  Clock::duration text{};
  Clock::duration tools{};
  Clock::duration calibration{};
  std::uint64_t text_frames = 0;
  std::uint64_t tools_frames = 0;
  for (auto _ : state) {
    const auto [text_time, text_count] = bench.turn(talker);
    const auto [tools_time, tools_count] = bench.turn(worker);
    text += text_time;
    tools += tools_time;
    text_frames += text_count;
    tools_frames += tools_count;
    // The calibration in the same loop, so that a change of load weighs on both alike.
    const auto calibration_start = Clock::now();
    benchmark::DoNotOptimize(calibration_work());
    calibration += Clock::now() - calibration_start;
  }
  const double iterations = static_cast<double>(state.iterations());
  const auto micros = [](Clock::duration total) {
    return std::chrono::duration<double, std::micro>(total).count();
  };
  state.counters["text_turn_us"] = micros(text) / iterations;
  state.counters["tools_turn_us"] = micros(tools) / iterations;
  state.counters["text_frames"] = static_cast<double>(text_frames) / iterations;
  state.counters["tools_frames"] = static_cast<double>(tools_frames) / iterations;
  state.counters["ratio"] = micros(tools) / micros(text);
  state.counters["calibration_us"] = micros(calibration) / iterations;
  state.counters["tools_turn_calibrated"] = micros(tools) / micros(calibration);
}
BENCHMARK(BM_ToolCallTurnAgainstTextTurn)->Unit(benchmark::kMicrosecond);

}  // namespace
