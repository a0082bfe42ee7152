#include "outcome.h"

#include <fmt/format.h>

#include <utility>

namespace gantry_acp::router::detail {

OutcomeReceiver send_now(const SessionConnection& connection, json::Value id,
                         std::string_view method, json::Value params) {
  auto [sender, receiver] = async::channel<Outcome>();
  if (connection->incoming_closed()) {
    sender.send(std::unexpected(protocol::errors::incoming_transport_closed(method)));
    return std::move(receiver);
  }
  // A `done` dropped without being called closes the channel: no outcome at all.
  connection->send_request(std::move(id), std::string(method), std::move(params),
                           [sender = std::move(sender)](Outcome outcome) {
                             sender.send(std::move(outcome));
                           });
  return std::move(receiver);
}

rpc::Error never_answered(std::string_view method, std::string_view reason) {
  return protocol::errors::internal_with_text(
      fmt::format("response to `{}` never received: {}", method, reason));
}

}  // namespace gantry_acp::router::detail
