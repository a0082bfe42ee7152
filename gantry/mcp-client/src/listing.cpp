/*
 * Carries a server's "tools changed" notice from the client's callback to the code that lists its
 * tools, and makes that listing. Senders and receiver share one locked state: put() raises a
 * single flag, wait() suspends until the flag is up or the last sender is gone, and take() lowers
 * it. Waiters are collected under the lock and finished after it, so finishing them does not run
 * with the mutex held.
 */
#include "gantry/mcp_client/listing.h"

#include <mutex>
#include <utility>

#include "async/waiter_list.h"
#include "gantry/mcp_calls/connection.h"
#include "mcp/client.h"

namespace gantry_mcp_client {
namespace detail {

struct ToolsChangedState {
  std::mutex mutex;
  bool pending = false;
  bool senders_gone = false;
  bool receiver_gone = false;
  async::WaiterList waiters{mutex};

  // Does not lock, so the caller must hold the mutex. Once senders_gone is set it stays set and
  // this stays true, so a loop around wait() has to look at senders_gone() to end.
  bool ready() const { return pending || senders_gone; }
  // Call with the lock held; finish what it returns after unlocking.
  async::WaiterList::Taken ready_waiters() {
    if (!ready()) return {};
    return waiters.take_all();
  }
};

// What every copy of a sending side shares: the last copy's going marks the signal.
struct ToolsChangedSenders {
  std::shared_ptr<ToolsChangedState> state;
  ~ToolsChangedSenders() {
    if (!state) return;
    async::WaiterList::Taken ready;
    {
      std::lock_guard lock(state->mutex);
      state->senders_gone = true;
      ready = state->ready_waiters();
    }
    ready.finish();
  }
};

}  // namespace detail

bool ToolsChangedSender::put() const {
  auto& state = *senders_->state;
  async::WaiterList::Taken ready;
  {
    std::lock_guard lock(state.mutex);
    // Notices that come before take() merge into one, since a single new listing answers them
    // together. False means that this call changed nothing and woke nobody.
    if (state.pending || state.receiver_gone) return false;
    state.pending = true;
    ready = state.ready_waiters();
  }
  ready.finish();
  return true;
}

ToolsChangedReceiver::ToolsChangedReceiver(std::shared_ptr<detail::ToolsChangedState> state)
    : state_(std::move(state)) {}

ToolsChangedReceiver::~ToolsChangedReceiver() {
  if (!state_) return;
  // The guard ends with the body, before the state_ member is released, so the mutex outlives its
  // lock.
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
  auto op = state_->waiters.wait(state_, [state = state_.get()] { return state->ready(); });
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
  // A server without tools gives an empty list, not an error. The flag is lowered before the
  // request, so a notice that comes while the request is under way stays up for the next listing.
  if (!connection.peer || !connection.peer->has_tools()) co_return std::vector<ListedTool>{};
  auto listed = co_await connection.peer->list_tools();
  if (!listed) co_return std::unexpected(listed.error().text());
  co_return std::move(*listed);
}

}  // namespace gantry_mcp_client
