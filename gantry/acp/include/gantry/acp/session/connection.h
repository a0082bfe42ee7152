// The session process's end of its link to the router: one ACP connection named
// "gantry-acp-session" on the process's standard input and output, for the whole life of the
// process.
//
// Its handlers never act on what arrives: "initialize", "session/new", "session/load",
// "session/resume", "session/prompt", "session/cancel", "session/set_config_option" and
// "session/close" each become one `SessionRequest` handed to the world with `forward_request`,
// carrying the request's responder. Only "initialize" is answered here, with the router's fixed
// answer. When the connection ends the world gets `SessionRequest` `Ended`, after one line
// "gantry acp-session: <error>" on standard error when it ended with an error.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "gantry/acp/session/session.h"
#include "rpc/rpc.h"

namespace gantry_acp::session {

inline constexpr std::string_view connection_name = "gantry-acp-session";

// Starts the connection on `transport` (the process's standard streams when none is given) on
// the runtime's executor; detached: it runs until the router closes the stream. Gives the
// connection for tests; the process itself keeps nothing.
std::shared_ptr<rpc::Connection> connect_router(const std::shared_ptr<async::Runtime>& runtime,
                                                RequestSender queue, gantry_ecs::tasks::Wake wake,
                                                std::unique_ptr<rpc::Transport> transport = {});

}  // namespace gantry_acp::session
