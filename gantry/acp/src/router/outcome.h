// Requests the router sends on a session connection and the one outcome each gets.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>

#include "async/channel.h"
#include "gantry/acp/protocol/connection.h"
#include "gantry/acp/protocol/records.h"
#include "gantry/acp/router/handlers.h"

namespace gantry_acp::router::detail {

using Outcome = rpc::Result<json::Value>;
// Closed without a value when the request ended with no outcome at all.
using OutcomeReceiver = async::Receiver<Outcome>;

// Queues the request on the connection before returning, so that messages for one session reach
// its process in the order the handlers ran; its outcome arrives on the receiver. A connection
// whose incoming side has closed settles it at once as "Incoming transport closed".
OutcomeReceiver send_now(const SessionConnection& connection, json::Value id,
                         std::string_view method, json::Value params);

// "response to `method` never received: <reason>"
rpc::Error never_answered(std::string_view method, std::string_view reason);

// A result decoded into the method's response record and encoded again (members the record does
// not define are dropped), or the "Parse error" of a result that does not decode.
template <class Response>
Outcome reencoded(Outcome outcome) {
  if (!outcome) return outcome;
  auto decoded = protocol::decode<Response>(*outcome);
  if (!decoded) return std::unexpected(protocol::errors::result_not_decodable(decoded.error(), *outcome));
  return protocol::encode(*decoded);
}

}  // namespace gantry_acp::router::detail
