// The router's shared state and the stop flag of a session process.
#include "gantry/acp/router/state.h"

#include <exception>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include "async/waiter_list.h"

namespace gantry_acp::router {

// ---- the stop flag ----

struct StopSender::State {
  // Guards the fields below and is shared with the waiter list, so that a look at the flag and
  // joining the waiters can be one step under one lock.
  std::mutex mutex;
  bool value = false;
  int senders = 0;
  int receivers = 0;
  async::WaiterList waiters{mutex};

  // A flag whose last sender is gone counts as raised, so a waiter is not left behind when its
  // sender is destroyed without a raise.
  bool stopped() const { return value || senders == 0; }
  // Call with the lock held; finish what it returns after unlocking.
  async::WaiterList::Taken take_waiters_if_stopped() {
    if (!stopped()) return {};
    return waiters.take_all();
  }
};

StopSender::StopSender(StopSender&& other) noexcept : state_(std::move(other.state_)) {}

StopSender& StopSender::operator=(StopSender&& other) noexcept {
  if (this == &other) return *this;
  // The old state moves into `gone`, whose destructor counts this sender out and wakes waiters at
  // the end of the scope. Without it the count would stay too high.
  StopSender gone(std::move(*this));
  state_ = std::move(other.state_);
  return *this;
}

// A moved-from sender has no state and gives up no count.
StopSender::~StopSender() {
  if (!state_) return;
  async::WaiterList::Taken woken;
  {
    std::lock_guard lock(state_->mutex);
    --state_->senders;
    woken = state_->take_waiters_if_stopped();
  }
  // Finished outside the lock, since what a woken waiter runs may take the same mutex.
  woken.finish();
}

// Gives false and leaves the flag down when no receiver exists. Must not be called on a moved-from
// sender, as the state is used unchecked.
bool StopSender::raise() const {
  async::WaiterList::Taken woken;
  {
    std::lock_guard lock(state_->mutex);
    if (state_->receivers == 0) return false;
    state_->value = true;
    woken = state_->take_waiters_if_stopped();
  }
  woken.finish();
  return true;
}

bool StopSender::watched() const {
  std::lock_guard lock(state_->mutex);
  return state_->receivers > 0;
}

StopReceiver::StopReceiver(std::shared_ptr<StopSender::State> state) : state_(std::move(state)) {
  std::lock_guard lock(state_->mutex);
  ++state_->receivers;
}

// The count moves along with the pointer, so neither side changes `receivers`.
StopReceiver::StopReceiver(StopReceiver&& other) noexcept : state_(std::move(other.state_)) {}

StopReceiver& StopReceiver::operator=(StopReceiver&& other) noexcept {
  if (this == &other) return *this;
  StopReceiver gone(std::move(*this));
  state_ = std::move(other.state_);
  return *this;
}

StopReceiver::~StopReceiver() {
  if (!state_) return;
  std::lock_guard lock(state_->mutex);
  --state_->receivers;
}

StopReceiver StopReceiver::subscribe() const {
  return StopReceiver(state_);
}

std::pair<StopSender, StopReceiver> stop_flag() {
  auto state = std::make_shared<StopSender::State>();
  state->senders = 1;
  // Built from a copy of the pointer before the sender takes the original; it counts itself, while
  // the one sender is counted by hand above.
  StopReceiver receiver(state);
  return {StopSender(std::move(state)), std::move(receiver)};
}

asio::awaitable<void> wait_for_stop(const StopReceiver& receiver) {
  const auto& state = receiver.state_;
  auto op = state->waiters.wait(state, [raw = state.get()] { return raw->stopped(); });
  co_await std::move(op);
}

// ---- the editor's task set ----

void TaskSet::spawn(asio::awaitable<void> work) const {
  // An exception that ends the work is dropped here, so work that must report a failure has to
  // catch it itself.
  asio::co_spawn(executor_, std::move(work), [](const std::exception_ptr&) {});
}

// ---- StartKind ----

std::string_view start_kind_text(StartKind kind) {
  switch (kind) {
    case StartKind::New:
      return "new";
    case StartKind::Resumed:
      return "resumed";
    case StartKind::Reloaded:
      return "reloaded";
    case StartKind::Restarted:
      return "restarted";
  }
  return "new";
}

// ---- RouterState ----

std::optional<json::Value> RouterState::stored_initialize() {
  // The copy is made under the lock, so the caller can use it while another thread stores a new
  // one.
  std::lock_guard lock(initialize_mutex);
  return initialize;
}

void RouterState::store_initialize(json::Value params) {
  std::lock_guard lock(initialize_mutex);
  initialize = std::move(params);
}

std::shared_ptr<SessionHandle> RouterState::session(const std::string& id) {
  std::lock_guard lock(sessions_mutex);
  auto it = sessions.find(id);
  if (it == sessions.end()) return nullptr;
  // The shared pointer keeps the handle alive for the caller even if the map loses its entry
  // meanwhile.
  return it->second;
}

bool RouterState::ended_by_itself(const std::string& id) {
  // The set of ended ids is read under the same mutex as the session map.
  std::lock_guard lock(sessions_mutex);
  return ended_by_themselves.contains(id);
}

}  // namespace gantry_acp::router
