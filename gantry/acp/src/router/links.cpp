/*
 * Remembers under which connection and id each editor request was forwarded, so that a
 * cancellation can follow it. An entry goes in before the request is sent and leaves when its
 * outcome arrives. One mutex guards the table.
 */
#include "gantry/acp/router/links.h"

#include <cstdint>
#include <utility>

#include "gantry/acp/protocol/connection.h"
#include "trace/subscriber.h"

namespace gantry_acp::router {

namespace {

// Keyed by JSON text, so the number 1 and the string "1" stay different ids.
std::string key_of(const json::Value& id) {
  return json::write(id);
}

}  // namespace

void ForwardLinks::link(const json::Value& from_id, std::weak_ptr<rpc::Connection> to,
                        json::Value to_id) {
  std::lock_guard lock(mutex_);
  links_.insert_or_assign(key_of(from_id), Link{std::move(to), std::move(to_id)});
}

void ForwardLinks::unlink(const json::Value& from_id) {
  std::lock_guard lock(mutex_);
  links_.erase(key_of(from_id));
}

bool ForwardLinks::pass_on(const json::Value& from_id) const {
  std::shared_ptr<rpc::Connection> to;
  json::Value to_id;
  {
    std::lock_guard lock(mutex_);
    auto found = links_.find(key_of(from_id));
    if (found == links_.end()) return false;
    // The link is weak, so an entry does not keep a finished connection alive. Both values are
    // copied out so that notify runs without the mutex.
    to = found->second.to.lock();
    to_id = found->second.to_id;
  }
  if (!to || to->ended()) {
    const trace::Field fields[] = {
        {"message", std::string("failed to forward cancellation to downstream request")},
        {"code", std::int64_t{protocol::codes::internal_error}},
        {"error", std::string("the connection is no longer running")}};
    trace::event(trace::Level::debug, "gantry_acp::router", fields);
    return false;
  }
  json::Value params = json::Value::object();
  params["requestId"] = std::move(to_id);
  to->notify(std::string(protocol::methods::cancel_request), std::move(params));
  return true;
}

}  // namespace gantry_acp::router
