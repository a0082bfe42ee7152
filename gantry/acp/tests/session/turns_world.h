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
  TurnsWorld();

  session::Session& session();
  void push(session::SessionRequest item);

  // A "session/prompt" of these blocks answered through the router end's id `id`.
  session::request::Prompt prompt(int id, std::vector<protocol::ContentBlock> blocks);
  static protocol::ContentBlock text(std::string words);

  RouterEnd router;
  ecs::World world;
  ecs::Entity agent;
  std::shared_ptr<int> exits = std::make_shared<int>(0);
  std::shared_ptr<std::vector<ecs::Entity>> stops = std::make_shared<std::vector<ecs::Entity>>();
};

// {"code": c, "message": m} of an error answer, for comparisons.
json::Value error_of(const json::Value& answer);
json::Value error_value(int code, std::string_view message);

}  // namespace gantry_acp::testing
