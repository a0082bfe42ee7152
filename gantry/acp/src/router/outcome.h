// Requests the router sends on a session connection and the one outcome each gets.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>

#include "gantry/acp/protocol/connection.h"
#include "gantry/acp/protocol/records.h"
#include "gantry/acp/router/handlers.h"

namespace gantry_acp::router::detail {

using Outcome = rpc::Result<json::Value>;
// Called once: with the outcome, or with none when the request ended without one.
using OnOutcome = std::move_only_function<void(std::optional<Outcome>)>;

// Queues the request on the connection before returning, so that messages for one session reach
// its process in the order the handlers ran. `on_outcome` runs as the connection takes the
// answer, in line with what the process sent before and after it, so that the editor sees a
// session's updates and answers in the order the process wrote them. A connection whose incoming
// side has closed settles the request at once as "Incoming transport closed".
void send_now(const SessionConnection& connection, json::Value id, std::string_view method,
              json::Value params, OnOutcome on_outcome);

// "response to `method` never received: <reason>"
rpc::Error never_answered(std::string_view method, std::string_view reason);

// A result decoded into the method's response record and encoded again (members the record does
// not define are dropped), or the "Parse error" of a result that does not decode.
template <class Response>
Outcome reencoded(Outcome outcome) {
  if (!outcome) return outcome;
  auto decoded = protocol::decode<Response>(*outcome);
  if (!decoded)
    return std::unexpected(protocol::errors::result_not_decodable(decoded.error(), *outcome));
  return protocol::encode(*decoded);
}

}  // namespace gantry_acp::router::detail
