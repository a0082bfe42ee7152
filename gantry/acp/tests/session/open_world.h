// A session process's world for the tests of the opening answer: a session "1-2" whose connection
// leads to a `RouterEnd`, the streamed-delta messages, and the opening system run on demand.
#pragma once

#include "ecs/ecs.h"
#include "gantry/acp/session/session.h"
#include "router_end.h"

namespace gantry_acp::testing {

struct OpenWorld {
  OpenWorld();

  void open();
  session::Session& session();

  RouterEnd router;
  ecs::World world;
};

}  // namespace gantry_acp::testing
