/*
 * Builds both ends of an in-memory connection on one runtime and plays the editor. Handlers on the
 * editor's end put incoming requests and notifications into two queues, and the test thread takes
 * them out by polling, with one mutex guarding both queues.
 */
#include "editor_end.h"

#include <chrono>
#include <stdexcept>
#include <thread>

#include "connection_ends.h"
#include "gantry/acp/protocol/connection.h"
#include "rpc/transport.h"

namespace gantry_acp::session::questions::question_support {

Editor::Editor() {
  auto started = async::Runtime::start({"test-editor", 1});
  if (!started) throw std::runtime_error(started.error());
  runtime = *started;
  auto [ours, theirs] = rpc::memory_pair();
  const asio::any_io_executor executor(runtime->executor());
  session_side = rpc::Connection::start(executor, std::move(ours), rpc::Handlers{},
                                        protocol::connection_options());
  rpc::Handlers handlers;
  // The handler returns without answering. The responder is kept in the queue entry, so the
  // request stays open until the test responds.
  handlers.on_request = [this](const std::string& method, json::Value params,
                               rpc::Responder responder) {
    std::lock_guard lock(mutex_);
    asked_.push_back(
        {method, std::move(params), std::make_shared<rpc::Responder>(std::move(responder))});
  };
  handlers.on_notification = [this](const std::string& method, json::Value params) {
    std::lock_guard lock(mutex_);
    // A notification expects no reply, so its responder is null and must not be used.
    told_.push_back({method, std::move(params), nullptr});
  };
  editor_side = rpc::Connection::start(executor, std::move(theirs), std::move(handlers));
}

Editor::~Editor() {
  // This runs before the members are destroyed, which matters because the handlers hold `this` and
  // write to the queues.
  test_support::close_connections({&session_side, &editor_side});
}

Editor::Asked Editor::next_request() {
  return next(asked_);
}

Editor::Asked Editor::next_notification() {
  return next(told_);
}

bool Editor::quiet() {
  // The pause gives a late message time to arrive. Messages that came earlier and were not taken
  // also count against quiet.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::lock_guard lock(mutex_);
  return asked_.empty() && told_.empty();
}

Editor::Asked Editor::next(std::deque<Asked>& from) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < deadline) {
    {
      std::lock_guard lock(mutex_);
      if (!from.empty()) {
        Asked front = std::move(from.front());
        from.pop_front();
        return front;
      }
    }
    // The lock is released before sleeping, otherwise the handlers could not add what this loop
    // waits for.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  throw std::runtime_error("nothing came");
}

}  // namespace gantry_acp::session::questions::question_support
