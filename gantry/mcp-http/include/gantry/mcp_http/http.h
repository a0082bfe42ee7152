// MCP's streamable HTTP transport, client side, over the agent framework's HTTP client.
//
//   mcp::HttpTransportConfig config{"http://127.0.0.1:3001/mcp", headers, {}};
//   auto client = co_await mcp::Client::connect(executor, mcp::http_transport(executor, config));
//
// Every message the client writes is POSTed to the endpoint on its own (`Content-Type:
// application/json`, `Accept: application/json, text/event-stream`, plus the configured headers).
// The answer is a JSON body or an event stream whose events' data are messages; an event without
// data (the priming event that only carries an id) is skipped. Notifications and our answers to
// the server are accepted with 202 and no body. The session id the server gives with its answer
// to `initialize` (`Mcp-Session-Id`) and the protocol version it answered (`MCP-Protocol-Version`)
// go with every later request. Notifications and answers are sent in order, each after the
// previous one was accepted; requests are not held up by other requests' answers.
//
// Before `notifications/initialized` goes out, a GET stream is opened for the server's own
// messages, so that nothing the server says once it hears that notice is missed (its head is
// awaited up to 2 s); 405 means the server offers none. A stream that ends is opened again after
// a second, up to three times in a row without an event (with `Last-Event-ID` when events had
// ids).
//
// Failures: a request whose POST fails gets the HTTP error's text as its JSON-RPC error (code 0)
// so the caller sees why. A failure to reach the server at all (no HTTP status) also ends the
// session, as a broken pipe would; a 404 once a session id is known means the server forgot the
// session and ends it. Closing the transport cancels what is in flight and, when a session id is
// known and the server has not ended the session, sends DELETE with it.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include <asio/any_io_executor.hpp>

#include "gantry/http/headers.h"
#include "gantry/http/http.h"
#include "rpc/transport.h"

namespace mcp {

struct HttpTransportConfig {
  std::string endpoint;            // used as written
  gantry_http::HeaderMap headers;  // sent with every request
  // None: the process's default HTTP client.
  std::optional<gantry_http::HttpClient> client;
};

std::unique_ptr<rpc::Transport> http_transport(const asio::any_io_executor& executor,
                                               HttpTransportConfig config);

}  // namespace mcp
