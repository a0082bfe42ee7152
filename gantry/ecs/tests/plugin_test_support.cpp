/*
 * Builds an agent world that tests step frame by frame, with handlers that answer from a script
 * instead of a real model. A test spawns an agent, adds a message, starts a turn and then runs
 * frames until its condition holds. The frame loops read the wake count before each update and
 * then wait for it to change, so a wake that arrives during the frame is not missed.
 */
#include "plugin_test_support.h"

namespace gantry_ecs::testing {

Scripted::Scripted(Script script, std::string name)
    : script_(std::move(script)), name_(std::move(name)) {}

serve::HandlerDefinition Scripted::describe() const {
  return serve::HandlerDefinition{
      {},
      serve::HandlerDefinition::Tool{name_, "", std::nullopt, json::Value::object()},
      std::make_shared<const std::string>("tool:" + name_)};
}

// The lock covers only the recording and is released before the script runs, so a script may take
// its time or read `requests()` without a deadlock. Calls can therefore run the script at the same
// time, and a script with state of its own has to guard it.
serve::BoxFuture<serve::ServedOutcome> Scripted::call(serve::ServedRequest request,
                                                      serve::CallContext context) const {
  {
    std::lock_guard lock(mutex_);
    // Copied, not moved, because the script still needs the request below.
    requests_.push_back(request);
    contexts_.push_back(std::move(context.extensions));
  }
  return serve::ready_future(script_(request));
}

std::optional<serve::Touches> Scripted::footprint(const serve::ServedRequest&) const {
  return std::nullopt;
}

std::vector<serve::ExtraEntry> Scripted::extras(const serve::ServedRequest&) const {
  return {};
}

std::vector<model::DroppedOption> Scripted::dropped_options(
    const std::shared_ptr<const completion::CompletionRequest>&) const {
  // Read without the mutex, so set `handler_drops` before calls begin.
  return handler_drops;
}

std::vector<serve::ServedRequest> Scripted::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::vector<serve::Extensions> Scripted::contexts() const {
  std::lock_guard lock(mutex_);
  return contexts_;
}

std::shared_ptr<Scripted> scripted_model(
    std::vector<std::shared_ptr<const completion::CompletionReply>> script) {
  // Shared because `std::function` needs a copyable callable and an atomic is not one; copies of
  // the script then advance the same count.
  auto next = std::make_shared<std::atomic<std::size_t>>(0);
  return std::make_shared<Scripted>(
      [script = std::move(script), next](const serve::ServedRequest&) {
        // With two replies, successive calls get indexes 0, 1, 1, 1. The script must hold at least
        // one reply, as `size() - 1` wraps around on zero.
        const std::size_t at = std::min(next->fetch_add(1), script.size() - 1);
        return completion_answer(script[at]);
      },
      "model");
}

AgentApp::AgentApp() {
  // Each frame advances the clock by 16 ms however long it really took, so timed behaviour depends
  // on the frame count.
  app.insert_resource(ecs::TimeUpdateStrategy{
      ecs::TimeUpdateStrategy::ManualDuration{std::chrono::milliseconds(16)}});
  app.insert_resource(tasks::Wake([wakes = wakes] { ++*wakes; }));
  app.add_plugins(ecs::TimePlugin{}, AgentPlugin{});
  // Runs in the last schedule, so notices written earlier in a frame are collected in that same
  // frame.
  app.add_systems(ecs::Last{},
                  ecs::system(
                      [seen = seen_notices](ecs::MessageReader<agent::Notice> notices) {
                        for (const agent::Notice& notice : notices.read())
                          seen->push_back(notice);
                      },
                      "test::collect_notices"));
  // Tests call `update()` themselves, so the plugins are finished here, before the first frame.
  app.finish();
  app.cleanup();
}

bool frames_until_woken(ecs::App& app, const std::atomic<std::uint64_t>& wakes,
                        const std::function<bool()>& done, std::chrono::milliseconds limit,
                        std::chrono::milliseconds pause) {
  const auto end = std::chrono::steady_clock::now() + limit;
  for (;;) {
    const std::uint64_t seen = wakes.load();
    app.update();
    if (done()) return true;
    // Checked after the frame and after `done`, so even a limit of zero runs one frame and can
    // succeed.
    if (std::chrono::steady_clock::now() >= end) return false;
    const auto until = std::chrono::steady_clock::now() + pause;
    while (wakes.load() == seen && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
}

bool AgentApp::wait_for_delivery(std::uint64_t seen) {
  // With no task running there is no delivery to wait for, and the next frame may start at once.
  if (running_tasks() == 0) return true;
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
  while (wakes->load() == seen) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
  return true;
}

// Frames count from 1, so a condition met after the first update gives 1; a `max_frames` of zero
// gives none without running a frame.
std::optional<int> AgentApp::frames_until(const std::function<bool()>& done, int max_frames) {
  for (int frame = 1; frame <= max_frames; ++frame) {
    const std::uint64_t seen = wakes->load();
    app.update();
    if (done()) return frame;
    wait_for_delivery(seen);
  }
  return std::nullopt;
}

std::optional<int> AgentApp::frames_until(const std::function<bool()>& done,
                                          std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  int counted = 0;
  bool count = true;
  for (;;) {
    const std::uint64_t seen = wakes->load();
    app.update();
    if (count) ++counted;
    if (done()) return counted;
    if (std::chrono::steady_clock::now() >= until) return std::nullopt;
    // A frame that follows a wait that ran out is not counted. If frame 1 is followed by such a
    // wait, frame 2 by a wake, and `done` holds after frame 3, the result is 2.
    count = wait_for_delivery(seen);
  }
}

std::size_t AgentApp::running_tasks() {
  const ecs::QueryState<ecs::Entity, ecs::With<tasks::Running>> query(world());
  return query.query(world()).count();
}

ecs::Entity AgentApp::spawn_agent(std::optional<model::Connection> connection) {
  auto agent = world().spawn(agent::Agent{});
  if (connection) agent.insert(std::move(*connection));
  return agent.id();
}

// Puts the user message straight into the conversation and starts no turn. The agent must already
// have a `Conversation`, as the pointer is used unchecked.
void AgentApp::say(ecs::Entity agent, std::string text) {
  std::vector<gantry_core::conversation::Entry> entries(1);
  entries[0].message = std::make_shared<const msg::Message>(
      msg::Message::user({msg::Text{std::move(text), {}, {}}}));
  gantry_core::conversation::add_stop_note(*world().get_mut<agent::Conversation>(agent),
                                           std::move(entries));
}

// The turn is spawned first because the call refers to it by entity. Nothing is sent to the
// handler here; that takes frames.
std::pair<ecs::Entity, ecs::Entity> AgentApp::start_turn(ecs::Entity agent) {
  const ecs::Entity turn = world().spawn(agent::TurnOf{agent}, stage::ForAgent{agent}).id();
  const ecs::Entity call =
      world().spawn(turn::TurnCall{}, agent::CallOf{turn}, stage::ForAgent{agent}).id();
  return {turn, call};
}

}  // namespace gantry_ecs::testing
