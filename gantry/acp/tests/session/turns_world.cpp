/*
 * Sets up the world that the session tests share and the helpers that feed it and read its
 * answers. The constructor registers the message types first, then inserts the session wired to
 * the router end, and last spawns the agent and the observers that record exits and stops.
 */
#include "turns_world.h"

namespace gantry_acp::testing {

TurnsWorld::TurnsWorld() {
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
  // The observers hold copies of the shared pointers, so what they record shows up in the
  // fixture's own fields.
  world.spawn(
      ecs::observer([exits = exits](ecs::On<gantry_harness::host::exit::Exit>) { ++*exits; }));
  world.spawn(ecs::observer([stops = stops](ecs::On<gantry_ecs::agent::StopTurn> stop) {
    stops->push_back(stop->entity);
  }));
}

session::Session& TurnsWorld::session() {
  return *world.get_resource_mut<session::Session>();
}

void TurnsWorld::push(session::SessionRequest item) {
  session().request_queue.sender.send(std::move(item));
}

session::request::Prompt TurnsWorld::prompt(int id, std::vector<protocol::ContentBlock> blocks) {
  protocol::PromptRequest request;
  // Must equal the session id set in the constructor.
  request.session_id = "1-2";
  request.prompt = std::move(blocks);
  return {std::move(request), router.responder(id)};
}

protocol::ContentBlock TurnsWorld::text(std::string words) {
  protocol::TextContent block;
  block.text = std::move(words);
  return block;
}

json::Value error_of(const json::Value& answer) {
  // An answer without an error comes back whole, so a failed comparison shows what arrived
  // instead.
  if (!answer.contains("error")) return answer;
  json::Value out = json::Value::object();
  out["code"] = answer["error"]["code"];
  out["message"] = answer["error"]["message"];
  return out;
}

json::Value error_value(int code, std::string_view message) {
  json::Value out = json::Value::object();
  out["code"] = code;
  out["message"] = std::string(message);
  return out;
}

}  // namespace gantry_acp::testing
