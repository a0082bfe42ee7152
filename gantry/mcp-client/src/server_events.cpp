// The report channel of a server task: its sends, its close and the waits for that close (kept
// apart from the task's coroutines so that each file compiles in a batch).
#include "gantry/mcp_client/server_task.h"

#include <functional>
#include <memory>
#include <mutex>
#include <utility>

#include "async/waiter_list.h"

namespace gantry_mcp_client {

struct ServerEvents::Shared {
  std::function<bool(ServerEvent)> send;
  std::shared_ptr<void> keep;
  std::mutex mutex;
  bool closed = false;
  async::WaiterList waiters{mutex};

  void close() {
    async::WaiterList::Taken ready;
    {
      std::lock_guard lock(mutex);
      if (closed) return;
      closed = true;
      ready = waiters.take_all();
    }
    ready.finish();
  }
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
  std::lock_guard lock(shared_->mutex);
  return shared_->closed;
}

asio::awaitable<void> ServerEvents::wait_closed() const {
  auto op = shared_->waiters.wait(shared_, [shared = shared_.get()] { return shared->closed; });
  co_await std::move(op);
}

}  // namespace gantry_mcp_client
