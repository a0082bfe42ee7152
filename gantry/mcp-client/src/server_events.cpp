// The report channel of a server task: its sends, its close and the waits for that close (kept
// apart from the task's coroutines so that each file compiles in a batch).
#include "gantry/mcp_client/server_task.h"

#include <functional>
#include <memory>
#include <utility>

#include "async/latch.h"

namespace gantry_mcp_client {

struct ServerEvents::Shared {
  std::function<bool(ServerEvent)> send;
  std::shared_ptr<void> keep;
  async::Latch closed;

  void close() { closed.set(); }
};

ServerEvents::ServerEvents(std::function<bool(ServerEvent)> send, std::shared_ptr<void> keep)
    : shared_(std::make_shared<Shared>()) {
  shared_->send = std::move(send);
  shared_->keep = std::move(keep);
}

ServerEvents ServerEvents::feeding(gantry_ecs::tasks::Feeder<ServerEvent> feeder) {
  auto held = std::make_shared<gantry_ecs::tasks::Feeder<ServerEvent>>(std::move(feeder));
  auto* raw = held.get();
  ServerEvents events([raw](ServerEvent event) { return raw->send(std::move(event)); }, held);
  raw->on_stop([weak = std::weak_ptr(events.shared_)] {
    if (auto shared = weak.lock()) shared->close();
  });
  return events;
}

bool ServerEvents::send(ServerEvent event) const {
  if (closed()) return false;
  if (shared_->send(std::move(event))) return true;
  // The receiving side is gone: the channel is closed.
  shared_->close();
  return false;
}

void ServerEvents::close() const {
  shared_->close();
}

bool ServerEvents::closed() const {
  return shared_->closed.is_set();
}

asio::awaitable<void> ServerEvents::wait_closed() const {
  // The wait keeps the channel, and what it keeps, alive until it ends.
  return shared_->closed.wait_keeping(shared_);
}

}  // namespace gantry_mcp_client
