// A session process's world for the tests of prompts, options, tool calls and completion: an
// open session whose connection and responders lead to a `RouterEnd`, one agent "a" with a model
// connection, and a count of the exits asked for.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ecs/ecs.h"
#include "gantry/acp/protocol/records.h"
#include "gantry/acp/session/output.h"
#include "gantry/acp/session/plugin_updates.h"
#include "gantry/acp/session/session.h"
#include "gantry/ecs/agent/agent.h"
#include "gantry/ecs/agent/notice.h"
#include "gantry/ecs/inbox/inbox.h"
#include "gantry/ecs/model/models.h"
#include "gantry/ecs/turn/stream.h"
#include "gantry/harness/host/exit.h"
#include "router_end.h"

namespace gantry_acp::testing {

struct TurnsWorld {
  TurnsWorld() {
    world.add_message<gantry_ecs::turn::StreamDelta>();
    world.add_message<gantry_ecs::agent::Notice>();
    world.add_message<gantry_ecs::inbox::Recalled>();
    world.add_message<session::PluginUpdate>();
    session::Session state;
    state.session_id = "1-2";
    state.connection = router.connection;
    world.insert_resource(std::move(state));
    world.insert_resource(session::output::Read{});
    agent = world
                .spawn(gantry_ecs::agent::Agent{}, gantry_ecs::agent::AgentId{"a"},
                       gantry_ecs::model::Connection{})
                .id();
    world.spawn(
        ecs::observer([exits = exits](ecs::On<gantry_harness::host::exit::Exit>) { ++*exits; }));
    world.spawn(ecs::observer([stops = stops](ecs::On<gantry_ecs::agent::StopTurn> stop) {
      stops->push_back(stop->entity);
    }));
  }

  session::Session& session() { return *world.get_resource_mut<session::Session>(); }
  void push(session::SessionRequest item) { session().request_queue.sender.send(std::move(item)); }

  // A "session/prompt" of these blocks answered through the router end's id `id`.
  session::request::Prompt prompt(int id, std::vector<protocol::ContentBlock> blocks) {
    protocol::PromptRequest request;
    request.session_id = "1-2";
    request.prompt = std::move(blocks);
    return {std::move(request), router.responder(id)};
  }
  static protocol::ContentBlock text(std::string words) {
    protocol::TextContent block;
    block.text = std::move(words);
    return block;
  }

  RouterEnd router;
  ecs::World world;
  ecs::Entity agent;
  std::shared_ptr<int> exits = std::make_shared<int>(0);
  std::shared_ptr<std::vector<ecs::Entity>> stops = std::make_shared<std::vector<ecs::Entity>>();
};

// {"code": c, "message": m} of an error answer, for comparisons.
inline json::Value error_of(const json::Value& answer) {
  if (!answer.contains("error")) return answer;
  json::Value out = json::Value::object();
  out["code"] = answer["error"]["code"];
  out["message"] = answer["error"]["message"];
  return out;
}

inline json::Value error_value(int code, std::string_view message) {
  json::Value out = json::Value::object();
  out["code"] = code;
  out["message"] = std::string(message);
  return out;
}

}  // namespace gantry_acp::testing
