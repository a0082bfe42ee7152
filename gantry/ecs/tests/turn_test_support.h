// A small agent world for the turn systems' tests: the stage, agent, turn, prompt, tool and inbox
// components registered, an effect counter, and helpers that run one system at a time and build
// agents, turns, calls, replies and messages.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ecs/ecs.h"
#include "gantry/core/catalog/model_spec.h"
#include "gantry/ecs/agent/agent.h"
#include "gantry/ecs/agent/notice.h"
#include "gantry/ecs/effects.h"
#include "gantry/ecs/inbox/inbox.h"
#include "gantry/ecs/stage/hooks.h"
#include "gantry/ecs/tools/tools.h"
#include "gantry/ecs/turn/components.h"
#include "gantry/ecs/turn/systems.h"

namespace gantry_ecs::testing {

namespace msg = gantry_core::completion::message;
using gantry_core::completion::CompletionReply;

struct TurnWorld : ::testing::Test {
  TurnWorld() {
    stage::register_stage_components(app);
    agent::register_agent_types(app);
    turn::register_turn_types(app);
    prompt::register_prompt_types(app);
    inbox::install_inbox_components(world());
    tools::install_tool_components(world());
    world().insert_resource(effects::Effects{});
  }

  ecs::World& world() { return app.world(); }

  template <class F>
  void run(F&& system) {
    auto result = world().run_system_cached(std::forward<F>(system));
    ASSERT_TRUE(result.has_value());
  }

  // A connection to a model named `name` that reads images or not and caches as listed.
  static model::Connection connection(std::string name = "Test Model", bool images = false,
                                      std::vector<gantry_core::completion::CacheRetention> cache = {}) {
    auto spec = std::make_shared<gantry_core::catalog::ModelSpec>();
    spec->id = "test-model";
    spec->display_name = std::move(name);
    spec->input.image = images;
    spec->caching.retention = std::move(cache);
    return model::Connection{std::move(spec), nullptr,
                             std::make_shared<const std::string>("model:test/test-model")};
  }

  ecs::Entity spawn_agent(bool connected = true) {
    auto agent = world().spawn(agent::Agent{});
    if (connected) agent.insert(connection());
    return agent.id();
  }

  agent::Conversation& conversation(ecs::Entity agent) {
    return *world().get_mut<agent::Conversation>(agent);
  }

  void say(ecs::Entity agent, std::string text) {
    std::vector<gantry_core::conversation::Entry> entries(1);
    entries[0].message = std::make_shared<const msg::Message>(
        msg::Message::user({msg::Text{std::move(text), {}, {}}}));
    gantry_core::conversation::add_stop_note(conversation(agent), std::move(entries));
  }

  ecs::Entity start_turn(ecs::Entity agent) {
    return world().spawn(agent::TurnOf{agent}, stage::ForAgent{agent}).id();
  }

  ecs::Entity spawn_call(ecs::Entity turn, ecs::Entity agent) {
    return world().spawn(turn::TurnCall{}, agent::CallOf{turn}, stage::ForAgent{agent}).id();
  }

  // A message accepted for the agent (started, waiting to be taken into a model call).
  ecs::Entity accepted_message(ecs::Entity agent, inbox::DeliveryMode mode, std::string text) {
    inbox::Incoming incoming;
    incoming.parts.push_back(inbox::MessagePart{inbox::MessagePart::Text{std::move(text)}});
    incoming.mode = mode;
    return world()
        .spawn(std::move(incoming), stage::ForAgent{agent}, stage::Admitted{}, stage::Started{})
        .id();
  }

  static std::shared_ptr<CompletionReply> reply(std::vector<msg::AssistantContent> content,
                                                      msg::StopReason::Kind stop =
                                                          msg::StopReason::Kind::stop) {
    auto out = std::make_shared<CompletionReply>();
    out->content = std::move(content);
    out->stop = msg::StopReason{stop, {}};
    return out;
  }

  static msg::AssistantContent text(std::string value) { return msg::Text{std::move(value), {}, {}}; }

  static msg::AssistantContent tool_call(std::string id, std::string name,
                                         json::Value arguments = json::Value::object()) {
    return msg::ToolCall{msg::CallId::provider(std::move(id)),
                         msg::ToolFunction{std::move(name), std::move(arguments), {}},
                         {}};
  }

  // Answers the call and settles it, as Arrive and Commit would.
  void settle(ecs::Entity call, stage::Outcome outcome) {
    world().insert(call, std::move(outcome));
    world().insert(call, stage::Settled{});
  }

  void commit() {
    run(&turn::commit_turn_calls);
    run(&turn::commit_replies);
    run(&turn::stop_calls);
  }

  const agent::TurnOutcome* outcome(ecs::Entity turn) {
    return world().get<agent::TurnOutcome>(turn);
  }

  std::vector<agent::Notice> notices() {
    std::vector<agent::Notice> out;
    const auto* messages = world().get_resource<ecs::Messages<agent::Notice>>();
    if (!messages) return out;
    for (std::uint64_t s = messages->oldest_sequence(); s < messages->next_sequence(); ++s) {
      if (const auto* notice = messages->at(s)) out.push_back(*notice);
    }
    return out;
  }

  // The calls of the turn that carry a component T.
  template <class T>
  std::vector<ecs::Entity> calls_with(ecs::Entity turn) {
    std::vector<ecs::Entity> out;
    if (const auto* calls = world().get<agent::Calls>(turn)) {
      for (const ecs::Entity call : calls->entities) {
        if (world().has<T>(call)) out.push_back(call);
      }
    }
    return out;
  }

  const msg::Message& last_message(ecs::Entity agent) {
    return *conversation(agent).messages.back();
  }

  ecs::App app;
};

}  // namespace gantry_ecs::testing
