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
  TurnWorld();

  ecs::World& world() { return app.world(); }

  template <class F>
  void run(F&& system) {
    auto result = world().run_system_cached(std::forward<F>(system));
    ASSERT_TRUE(result.has_value());
  }

  // A connection to a model named `name` that reads images or not and caches as listed.
  static model::Connection connection(
      std::string name = "Test Model", bool images = false,
      std::vector<gantry_core::completion::CacheRetention> cache = {});

  ecs::Entity spawn_agent(bool connected = true);
  agent::Conversation& conversation(ecs::Entity agent);
  void say(ecs::Entity agent, std::string text);

  ecs::Entity start_turn(ecs::Entity agent);
  ecs::Entity spawn_call(ecs::Entity turn, ecs::Entity agent);

  // A message accepted for the agent (started, waiting to be taken into a model call).
  ecs::Entity accepted_message(ecs::Entity agent, inbox::DeliveryMode mode, std::string text);

  static std::shared_ptr<CompletionReply> reply(
      std::vector<msg::AssistantContent> content,
      msg::StopReason::Kind stop = msg::StopReason::Kind::stop);
  static msg::AssistantContent text(std::string value);
  static msg::AssistantContent tool_call(std::string id, std::string name,
                                         json::Value arguments = json::Value::object());

  // Answers the call and settles it, as Arrive and Commit would.
  void settle(ecs::Entity call, stage::Outcome outcome);
  // Commits the settled calls and replies and stops what was asked to stop.
  void commit();

  const agent::TurnOutcome* outcome(ecs::Entity turn);
  std::vector<agent::Notice> notices();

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

  const msg::Message& last_message(ecs::Entity agent);

  ecs::App app;
};

}  // namespace gantry_ecs::testing
