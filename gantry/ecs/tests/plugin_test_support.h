// An agent world as the program assembles it (`AgentPlugin` on a virtual clock), with scripted
// model and tool handlers and a frame driver that waits for task deliveries as the frame loop
// does.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ecs/ecs.h"
#include "gantry/core/catalog/model_spec.h"
#include "gantry/core/completion/poll.h"
#include "gantry/core/conversation/conversation.h"
#include "gantry/core/serve/call.h"
#include "gantry/ecs/agent/agent.h"
#include "gantry/ecs/agent/notice.h"
#include "gantry/ecs/model/models.h"
#include "gantry/ecs/plugin.h"
#include "gantry/ecs/stage/markers.h"
#include "gantry/ecs/tasks.h"
#include "gantry/ecs/tools/tools.h"
#include "gantry/ecs/turn/components.h"

namespace gantry_ecs::testing {

namespace serve = gantry_core::serve;
namespace completion = gantry_core::completion;
namespace msg = gantry_core::completion::message;

// A handler answering every call with what its script makes of the request. It keeps the
// requests it was given, and the call information of each.
class Scripted final : public serve::EffectHandler, public model::DropsOptions {
 public:
  using Script = std::function<serve::ServedOutcome(const serve::ServedRequest&)>;

  explicit Scripted(Script script, std::string name = "scripted");

  serve::HandlerDefinition describe() const override;
  serve::BoxFuture<serve::ServedOutcome> call(serve::ServedRequest request,
                                              serve::CallContext context) const override;
  std::optional<serve::Touches> footprint(const serve::ServedRequest&) const override;
  std::vector<serve::ExtraEntry> extras(const serve::ServedRequest&) const override;
  std::vector<model::DroppedOption> dropped_options(
      const std::shared_ptr<const completion::CompletionRequest>&) const override;

  std::vector<serve::ServedRequest> requests() const;
  std::vector<serve::Extensions> contexts() const;

  std::vector<model::DroppedOption> handler_drops;

 private:
  Script script_;
  std::string name_;
  mutable std::mutex mutex_;
  mutable std::vector<serve::ServedRequest> requests_;
  mutable std::vector<serve::Extensions> contexts_;
};

inline std::shared_ptr<const completion::CompletionReply> reply_of(
    std::vector<msg::AssistantContent> content) {
  auto reply = std::make_shared<completion::CompletionReply>();
  reply->content = std::move(content);
  reply->stop = msg::StopReason{msg::StopReason::Kind::stop, {}};
  return reply;
}

inline msg::AssistantContent text_part(std::string text) {
  return msg::Text{std::move(text), {}, {}};
}

inline msg::AssistantContent call_part(std::string id, std::string name,
                                       json::Value arguments = json::Value::object()) {
  return msg::ToolCall{msg::CallId::provider(std::move(id)),
                       msg::ToolFunction{std::move(name), std::move(arguments), {}},
                       {}};
}

inline serve::ServedOutcome completion_answer(
    std::shared_ptr<const completion::CompletionReply> reply) {
  return serve::ServedOutcome{
      serve::ServedAnswer{serve::ServedAnswer::Completion{std::move(reply)}}};
}

inline serve::ServedOutcome tool_answer(std::string text) {
  return serve::ServedOutcome{serve::ServedAnswer{serve::ServedAnswer::ToolCall{
      msg::ToolDisposition{msg::ToolDisposition::Success{{msg::Text{std::move(text), {}, {}}}}}}}};
}

// A model that answers the replies of `script` in turn (the last one again once they run out).
std::shared_ptr<Scripted> scripted_model(
    std::vector<std::shared_ptr<const completion::CompletionReply>> script);

// A catalog entry of a test model.
inline std::shared_ptr<gantry_core::catalog::ModelSpec> test_model_spec() {
  auto spec = std::make_shared<gantry_core::catalog::ModelSpec>();
  spec->id = "test-model";
  spec->display_name = "Test Model";
  spec->tools = true;
  return spec;
}

inline model::Connection connection_to(
    std::shared_ptr<const serve::EffectHandler> handler,
    std::shared_ptr<const gantry_core::catalog::ModelSpec> spec = test_model_spec()) {
  return model::Connection{std::move(spec), std::move(handler),
                           std::make_shared<const std::string>("model:test/test-model")};
}

// Runs `app`'s frames until `done` holds after one, or `limit` is up; between frames it waits (at
// most `pause`) for a wake that `wakes` counts. For a world of a test's own whose work comes from a
// pool thread, which a loaded machine can keep off for seconds: the frames go on for a time, not a
// count.
bool frames_until_woken(ecs::App& app, const std::atomic<std::uint64_t>& wakes,
                        const std::function<bool()>& done, std::chrono::milliseconds limit,
                        std::chrono::milliseconds pause);

struct AgentApp {
  ecs::App app;
  std::shared_ptr<std::atomic<std::uint64_t>> wakes =
      std::make_shared<std::atomic<std::uint64_t>>(0);
  std::shared_ptr<std::vector<agent::Notice>> seen_notices =
      std::make_shared<std::vector<agent::Notice>>();

  AgentApp();
  ecs::World& world() { return app.world(); }

  // Runs frames until `done` holds after one. Between frames it waits (at most 50 ms) for a
  // task's delivery while a task still runs, as the frame loop does; a task wakes the loop just
  // before it publishes its result, so the wait is bounded like the loop's settle frames. Gives
  // the number of frames run, or none when `done` never held.
  // With a frame count it runs at most that many frames: for what the world does by itself in a
  // known number of frames. With a time it runs frames until that time is up: for what waits on a
  // pool thread, which a loaded machine can keep off for seconds while each frame waits out its
  // 50 ms; the frames it counts are then those that ran on a wake or with no task running (one
  // that only followed a task's silence is not), so that a bound on them speaks of the work and
  // not of how long the machine kept the pool thread off.
  std::optional<int> frames_until(const std::function<bool()>& done, int max_frames);
  std::optional<int> frames_until(const std::function<bool()>& done,
                                  std::chrono::milliseconds limit = std::chrono::seconds(20));

  std::size_t running_tasks();

  // Waits (at most 50 ms) for a wake after `seen` while a task still runs; false when the wait
  // ran out without one.
  bool wait_for_delivery(std::uint64_t seen);

  ecs::Entity spawn_agent(std::optional<model::Connection> connection);

  void say(ecs::Entity agent, std::string text);

  // A turn with its first model call, as accepting a message starts one.
  std::pair<ecs::Entity, ecs::Entity> start_turn(ecs::Entity agent);

  // Every notice written so far, as the frames' last schedules read them.
  const std::vector<agent::Notice>& notices() const { return *seen_notices; }
};

}  // namespace gantry_ecs::testing
