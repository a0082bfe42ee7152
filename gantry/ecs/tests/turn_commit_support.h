// What the turn-commit tests share: a running turn whose model call was admitted, and the tool
// results and outcomes the tests answer and read back.
#pragma once

#include <string>
#include <vector>

#include "gantry/core/conversation/call_marks.h"
#include "gantry/core/serve/turn_record.h"
#include "turn_test_support.h"

namespace gantry_ecs::testing {

using gantry_core::serve::ServedAnswer;
using Commit = TurnWorld;

struct Running {
  ecs::Entity agent;
  ecs::Entity turn;
  ecs::Entity call;
};

// An agent with one message and a turn whose model call has been admitted.
inline Running running_turn(TurnWorld& w) {
  const ecs::Entity agent = w.spawn_agent();
  w.say(agent, "please");
  gantry_core::serve::open_turn_record(w.conversation(agent));
  const ecs::Entity turn = w.start_turn(agent);
  const ecs::Entity call = w.spawn_call(turn, agent);
  w.world().insert(call, stage::Admitted{});
  return {agent, turn, call};
}

// The turn's model call answers with two tool calls ("c1" reads, "c2" lists), committed: their
// tool requests, in the reply's order.
inline std::vector<ecs::Entity> two_tool_calls(TurnWorld& w, const Running& r) {
  w.settle(r.call, stage::Outcome::completion(TurnWorld::reply(
                       {TurnWorld::tool_call("c1", "read"), TurnWorld::tool_call("c2", "list")},
                       msg::StopReason::Kind::tool_use)));
  w.commit();
  return w.calls_with<tools::ToolRequest>(r.turn);
}

inline const msg::ToolResult& result_at(const msg::Message& message, std::size_t i) {
  return std::get<msg::ToolResult>(std::get<msg::Message::User>(message.value).content.at(i));
}

inline std::string result_text(const msg::ToolResult& result) {
  return std::get<msg::Text>(result.content.at(0)).text;
}

inline stage::Outcome tool_outcome(std::string text) {
  return stage::Outcome{gantry_core::serve::ReadyOutcome::answer(
      ServedAnswer{ServedAnswer::ToolCall{msg::ToolDisposition{
          msg::ToolDisposition::Success{{msg::Text{std::move(text), {}, {}}}}}}})};
}

}  // namespace gantry_ecs::testing
