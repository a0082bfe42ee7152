/*
 * Fills the world with the delta message and the resources before a test calls `open()` by hand;
 * the session shares the connection of `router`, so tests can read there what it sends.
 */
#include "open_world.h"

#include "gantry/acp/session/opening.h"
#include "gantry/acp/session/output.h"
#include "gantry/ecs/turn/stream.h"

namespace gantry_acp::testing {

OpenWorld::OpenWorld() {
  world.add_message<gantry_ecs::turn::StreamDelta>();
  session::Session state;
  state.session_id = "1-2";
  state.connection = router.connection;
  world.insert_resource(std::move(state));
  world.insert_resource(session::output::Read{});
}

void OpenWorld::open() {
  world.run_system_cached(session::open).value();
}

session::Session& OpenWorld::session() {
  // Dereferenced unchecked: it relies on the constructor's insert.
  return *world.get_resource_mut<session::Session>();
}

}  // namespace gantry_acp::testing
