/*
 * Settles a request's handler in one of three ways: with an error at once when the incoming side
 * has closed, with the connection's outcome, or with none when the callback is destroyed uncalled.
 */
#include "outcome.h"

#include <fmt/format.h>

#include <memory>
#include <utility>

namespace gantry_acp::router::detail {

namespace {

// Calls the handler with none when it is dropped without having been called.
class Once {
 public:
  explicit Once(OnOutcome handler) : handler_(std::move(handler)) {}
  Once(const Once&) = delete;
  Once& operator=(const Once&) = delete;
  ~Once() {
    if (handler_) call(std::nullopt);
  }
  void call(std::optional<Outcome> outcome) {
    auto handler = std::move(handler_);
    // A moved-from function may still test as non-empty; without this reset the destructor could
    // call the handler a second time.
    handler_ = nullptr;
    handler(std::move(outcome));
  }

 private:
  OnOutcome handler_;
};

}  // namespace

void send_now(const SessionConnection& connection, json::Value id, std::string_view method,
              json::Value params, OnOutcome on_outcome) {
  // On this path the handler runs before send_now returns, and nothing is queued.
  if (connection->incoming_closed()) {
    on_outcome(std::unexpected(protocol::errors::incoming_transport_closed(method)));
    return;
  }
  // The callback holds Once by pointer because Once can be neither copied nor moved, while the
  // callback itself must stay movable.
  connection->send_request(std::move(id), std::string(method), std::move(params),
                           [once = std::make_unique<Once>(std::move(on_outcome))](Outcome outcome) {
                             once->call(std::move(outcome));
                           });
}

rpc::Error never_answered(std::string_view method, std::string_view reason) {
  return protocol::errors::internal_with_text(
      fmt::format("response to `{}` never received: {}", method, reason));
}

}  // namespace gantry_acp::router::detail
