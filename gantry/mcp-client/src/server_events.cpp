// The report channel of a server task: its sends, its close and the waits for that close (kept
// apart from the task's coroutines so that each file compiles in a batch).
#include "gantry/mcp_client/server_task.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include <asio/error.hpp>
#include <asio/use_awaitable.hpp>

#include "async/completion.h"

namespace gantry_mcp_client {

struct ServerEvents::Shared {
  std::function<bool(ServerEvent)> send;
  std::shared_ptr<void> keep;
  std::mutex mutex;
  bool closed = false;
  std::uint64_t next_waiter = 0;
  std::map<std::uint64_t, async::Completion<asio::error_code>> waiters;

  void close() {
    std::map<std::uint64_t, async::Completion<asio::error_code>> ready;
    {
      std::lock_guard lock(mutex);
      if (closed) return;
      closed = true;
      ready.swap(waiters);
    }
    for (auto& [id, waiter] : ready)
      waiter(asio::error_code());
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
  auto op = async::initiate<asio::error_code>(
      asio::use_awaitable,
      [shared = shared_](async::Completion<asio::error_code> done, asio::cancellation_slot slot) {
        std::unique_lock lock(shared->mutex);
        if (shared->closed) {
          lock.unlock();
          done(asio::error_code());
          return;
        }
        const std::uint64_t id = ++shared->next_waiter;
        shared->waiters.emplace(id, std::move(done));
        // The slot is set before the lock lets the waiter be seen: from then on another thread may
        // finish it, and the coroutine that resumes may already use its slot again.
        if (slot.is_connected()) {
          slot.assign([weak = std::weak_ptr(shared), id](asio::cancellation_type) {
            auto shared = weak.lock();
            if (!shared) return;
            async::Completion<asio::error_code> waiter;
            {
              std::lock_guard lock(shared->mutex);
              auto found = shared->waiters.find(id);
              if (found == shared->waiters.end()) return;
              waiter = std::move(found->second);
              shared->waiters.erase(found);
            }
            waiter(asio::error::operation_aborted);
          });
        }
      });
  co_await std::move(op);
}

}  // namespace gantry_mcp_client
