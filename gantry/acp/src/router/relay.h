// The handlers the router registers on every session connection: what a session process sends
// goes on to the editor (updates at once, its questions as new requests of the router).
#pragma once

#include "gantry/acp/router/state.h"
#include "rpc/rpc.h"

namespace gantry_acp::router {

inline constexpr std::string_view log_target = "gantry_acp::router";
inline constexpr std::string_view ignored_notification_text =
    "Ignoring message-processing error because there is no request to answer";

// Handlers of a session connection that relay to `editor`.
rpc::Handlers session_handlers(const Editor& editor);

// Logs a notification handler's error as the dispatch does: nothing reaches the peer.
void warn_ignored(const rpc::Error& error);

}  // namespace gantry_acp::router
