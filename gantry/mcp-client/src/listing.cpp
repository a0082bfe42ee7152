#include "gantry/mcp_client/listing.h"

#include <mutex>
#include <utility>

#include <asio/error.hpp>
#include <asio/use_awaitable.hpp>

#include "async/completion.h"
#include "gantry/mcp_calls/connection.h"
#include "mcp/client.h"

namespace gantry_mcp_client {
namespace detail {

struct ToolsChangedState {
  std::mutex mutex;
  bool pending = false;
  bool senders_gone = false;
  bool receiver_gone = false;
  std::uint64_t waiter_id = 0;
  async::Completion<asio::error_code> waiter;

  // Call with the lock held; run what it returns after unlocking.
  async::Completion<asio::error_code> ready_waiter() {
    if (!waiter || !(pending || senders_gone)) return {};
    return std::move(waiter);
  }
};

// What every copy of a sending side shares: the last copy's going marks the signal.
struct ToolsChangedSenders {
  std::shared_ptr<ToolsChangedState> state;
  ~ToolsChangedSenders() {
    if (!state) return;
    async::Completion<asio::error_code> ready;
    {
      std::lock_guard lock(state->mutex);
      state->senders_gone = true;
      ready = state->ready_waiter();
    }
    if (ready) ready(asio::error_code());
  }
};

}  // namespace detail

bool ToolsChangedSender::put() const {
  auto& state = *senders_->state;
  async::Completion<asio::error_code> ready;
  {
    std::lock_guard lock(state.mutex);
    if (state.pending || state.receiver_gone) return false;
    state.pending = true;
    ready = state.ready_waiter();
  }
  if (ready) ready(asio::error_code());
  return true;
}

ToolsChangedReceiver::ToolsChangedReceiver(std::shared_ptr<detail::ToolsChangedState> state)
    : state_(std::move(state)) {}

ToolsChangedReceiver::~ToolsChangedReceiver() {
  if (!state_) return;
  std::lock_guard lock(state_->mutex);
  state_->receiver_gone = true;
}

bool ToolsChangedReceiver::pending() const {
  std::lock_guard lock(state_->mutex);
  return state_->pending;
}

bool ToolsChangedReceiver::take() {
  std::lock_guard lock(state_->mutex);
  return std::exchange(state_->pending, false);
}

bool ToolsChangedReceiver::senders_gone() const {
  std::lock_guard lock(state_->mutex);
  return state_->senders_gone;
}

asio::awaitable<void> ToolsChangedReceiver::wait() const {
  auto op = async::initiate<asio::error_code>(
      asio::use_awaitable,
      [state = state_](async::Completion<asio::error_code> done, asio::cancellation_slot slot) {
        std::unique_lock lock(state->mutex);
        if (state->pending || state->senders_gone) {
          lock.unlock();
          done(asio::error_code());
          return;
        }
        const std::uint64_t id = ++state->waiter_id;
        state->waiter = std::move(done);
        // The slot is set before the lock lets the waiter be seen: from then on another thread may
        // finish it, and the coroutine that resumes may already use its slot again.
        if (slot.is_connected()) {
          slot.assign([weak = std::weak_ptr(state), id](asio::cancellation_type) {
            auto state = weak.lock();
            if (!state) return;
            async::Completion<asio::error_code> waiter;
            {
              std::lock_guard lock(state->mutex);
              if (state->waiter_id != id || !state->waiter) return;
              waiter = std::move(state->waiter);
            }
            waiter(asio::error::operation_aborted);
          });
        }
      });
  co_await std::move(op);
}

ToolsChangedSignal make_tools_changed_signal() {
  auto state = std::make_shared<detail::ToolsChangedState>();
  // Made in place: a temporary's end would mark the senders gone.
  auto senders = std::make_shared<detail::ToolsChangedSenders>();
  senders->state = state;
  return {ToolsChangedSender(std::move(senders)), ToolsChangedReceiver(std::move(state))};
}

void McpClientHandler::install(mcp::ClientOptions& options) && {
  options.on_tools_list_changed = [handler = std::move(*this)] { handler.on_tool_list_changed(); };
}

asio::awaitable<std::expected<std::vector<ListedTool>, std::string>> list_server_tools(
    gantry_mcp_calls::McpConnection& connection, ToolsChangedReceiver& tools_changed) {
  // A notice that came before this listing is answered by it.
  tools_changed.take();
  if (!connection.peer || !connection.peer->has_tools()) co_return std::vector<ListedTool>{};
  auto listed = co_await connection.peer->list_tools();
  if (!listed) co_return std::unexpected(listed.error().text());
  co_return std::move(*listed);
}

}  // namespace gantry_mcp_client
