#include "gantry/acp/protocol/initialize.h"
#include "gantry/acp/router/handlers.h"

namespace gantry_acp::router {

namespace {

void respond_initialize(rpc::Responder& responder, const protocol::InitializeResponse& response) {
  responder.respond(protocol::encode(response));
}

}  // namespace

Handled handle_initialize(const StatePtr& state, protocol::InitializeRequest params,
                          rpc::Responder& responder, const Editor&) {
  // Stored before the answer leaves: a session/new sent after the answer always finds it.
  state->store_initialize(protocol::encode(params));
  respond_initialize(responder, protocol::build_initialize_response());
  return {};
}

}  // namespace gantry_acp::router
