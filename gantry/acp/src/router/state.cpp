// The router's shared state, its one-time moments and the stop flag of a session process.
#include "gantry/acp/router/state.h"

#include <exception>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/use_awaitable.hpp>

#include <asio/error.hpp>

#include "async/completion.h"

namespace gantry_acp::router {

// ---- EndSignal ----

namespace {

// Waiters of a moment, each with an id so that a cancelled wait can take its own out again.
struct Waiters {
  std::uint64_t next = 0;
  std::vector<std::pair<std::uint64_t, async::Completion<asio::error_code>>> list;

  std::uint64_t add(async::Completion<asio::error_code> done) {
    list.emplace_back(next, std::move(done));
    return next++;
  }
  async::Completion<asio::error_code> take(std::uint64_t id) {
    for (auto it = list.begin(); it != list.end(); ++it) {
      if (it->first != id) continue;
      auto done = std::move(it->second);
      list.erase(it);
      return done;
    }
    return {};
  }
  std::vector<std::pair<std::uint64_t, async::Completion<asio::error_code>>> take_all() {
    return std::exchange(list, {});
  }
};

void wake_all(std::vector<std::pair<std::uint64_t, async::Completion<asio::error_code>>> woken) {
  for (auto& [id, done] : woken)
    done({});
}

// Waits until `ready` (called under `mutex`) holds; a cancelled wait ends with operation_aborted.
template <class State, class Ready>
asio::awaitable<void> wait_on(std::shared_ptr<State> state, Ready ready) {
  auto op = async::initiate<asio::error_code>(
      asio::use_awaitable, [state, ready](async::Completion<asio::error_code> done,
                                          asio::cancellation_slot slot) mutable {
        std::unique_lock lock(state->mutex);
        if (ready(*state)) {
          lock.unlock();
          done({});
          return;
        }
        const std::uint64_t id = state->waiters.add(std::move(done));
        lock.unlock();
        if (!slot.is_connected()) return;
        slot.assign([weak = std::weak_ptr<State>(state), id](asio::cancellation_type) {
          auto state = weak.lock();
          if (!state) return;
          async::Completion<asio::error_code> taken;
          {
            std::lock_guard lock(state->mutex);
            taken = state->waiters.take(id);
          }
          if (taken) taken(asio::error::operation_aborted);
        });
      });
  co_await std::move(op);
}

}  // namespace

struct EndSignal::State {
  std::mutex mutex;
  bool set = false;
  Waiters waiters;
};

EndSignal::EndSignal() : state_(std::make_shared<State>()) {}

void EndSignal::set() const {
  decltype(state_->waiters.take_all()) woken;
  {
    std::lock_guard lock(state_->mutex);
    if (state_->set) return;
    state_->set = true;
    woken = state_->waiters.take_all();
  }
  wake_all(std::move(woken));
}

bool EndSignal::is_set() const {
  std::lock_guard lock(state_->mutex);
  return state_->set;
}

asio::awaitable<void> EndSignal::wait() const {
  auto op = wait_on(state_, [](const State& state) { return state.set; });
  co_await std::move(op);
}

// ---- the stop flag ----

struct StopSender::State {
  std::mutex mutex;
  bool value = false;
  int senders = 0;
  int receivers = 0;
  Waiters waiters;

  bool stopped() const { return value || senders == 0; }
  // Call with the lock held; wake what it returns after unlocking.
  auto take_waiters_if_stopped() {
    return stopped() ? waiters.take_all() : decltype(waiters.take_all()){};
  }
};

StopSender::StopSender(StopSender&& other) noexcept : state_(std::move(other.state_)) {}

StopSender& StopSender::operator=(StopSender&& other) noexcept {
  if (this == &other) return *this;
  StopSender gone(std::move(*this));
  state_ = std::move(other.state_);
  return *this;
}

StopSender::~StopSender() {
  if (!state_) return;
  decltype(state_->take_waiters_if_stopped()) woken;
  {
    std::lock_guard lock(state_->mutex);
    --state_->senders;
    woken = state_->take_waiters_if_stopped();
  }
  wake_all(std::move(woken));
}

bool StopSender::raise() const {
  decltype(state_->take_waiters_if_stopped()) woken;
  {
    std::lock_guard lock(state_->mutex);
    if (state_->receivers == 0) return false;
    state_->value = true;
    woken = state_->take_waiters_if_stopped();
  }
  wake_all(std::move(woken));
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
  StopReceiver receiver(state);
  return {StopSender(std::move(state)), std::move(receiver)};
}

asio::awaitable<void> wait_for_stop(const StopReceiver& receiver) {
  auto op =
      wait_on(receiver.state_, [](const StopSender::State& state) { return state.stopped(); });
  co_await std::move(op);
}

// ---- the editor's task set ----

void TaskSet::spawn(asio::awaitable<void> work) const {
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
  return it->second;
}

}  // namespace gantry_acp::router
