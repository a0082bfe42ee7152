#include "agent/account/renewal.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "agent/account/account.h"
#include "agent/jobs/job.h"

namespace corvella::agent::account {
namespace {

struct RenewalCell {
  std::mutex lock;
  std::atomic<bool> running{false};         // claimed under the lock, cleared by the thread's guard
  std::optional<std::uint64_t> last_start;  // when the last renewal that started began
  std::function<std::uint64_t()> clock;
  std::optional<std::uint64_t> pane_command;  // when the pane's command handler last ran
  std::optional<std::uint64_t> pane_start;    // when the pane's activity last started one
};

// Never destroyed: a renewal thread may still finish while the process exits.
RenewalCell& renewal_cell() {
  static auto* cell = new RenewalCell;
  return *cell;
}

std::uint64_t monotonic_seconds() {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(
                                        std::chrono::steady_clock::now().time_since_epoch())
                                        .count());
}

std::uint64_t renewal_now() {
  auto& cell = renewal_cell();
  std::function<std::uint64_t()> clock;
  {
    std::lock_guard guard(cell.lock);
    clock = cell.clock;
  }
  return clock ? clock() : monotonic_seconds();
}

void renew_saved_account() {
  jobs::RunningMarkGuard done(renewal_cell().running);
  try {
    std::optional<Account> account = load_account();
    if (!account) return;
    std::uint64_t generation = 0;
    {
      auto state = lock_account_state();
      generation = state->generation;
    }
    (void)run_on_own_runtime("corvella-account-renew",
                             check_session(SessionCheckJob{std::move(*account), generation}));
  } catch (...) {
    // A renewal that fails changes nothing: the account stays as it was.
  }
}

}  // namespace

void start_account_renewal(bool force, const ThreadStarter& start_thread) {
  const std::uint64_t now = renewal_now();
  auto& cell = renewal_cell();
  std::optional<std::uint64_t> earlier;
  {
    std::lock_guard guard(cell.lock);
    if (cell.running) return;
    if (!force && cell.last_start && now - *cell.last_start < account_renewal_interval) return;
    cell.running = true;
    earlier = std::exchange(cell.last_start, now);
  }
  if (!start_thread("corvella-account-renew", renew_saved_account)) {
    std::lock_guard guard(cell.lock);
    cell.running = false;
    cell.last_start = earlier;
  }
}

void note_pane_command() {
  const std::uint64_t now = renewal_now();
  auto& cell = renewal_cell();
  std::lock_guard guard(cell.lock);
  cell.pane_command = now;
}

void note_pane_activity(const ThreadStarter& start_thread) {
  const std::uint64_t now = renewal_now();
  auto& cell = renewal_cell();
  {
    std::lock_guard guard(cell.lock);
    if (!cell.pane_command || now - *cell.pane_command >= 1'800) return;
    if (cell.pane_start && now - *cell.pane_start < 10) return;
    cell.pane_start = now;
  }
  start_account_renewal(true, start_thread);
}

bool account_renewal_running() {
  return renewal_cell().running.load();
}

void set_account_renewal_clock(std::function<std::uint64_t()> clock) {
  auto& cell = renewal_cell();
  std::lock_guard guard(cell.lock);
  cell.clock = std::move(clock);
}

void reset_account_renewal_for_tests() {
  auto& cell = renewal_cell();
  std::lock_guard guard(cell.lock);
  cell.running = false;
  cell.last_start.reset();
  cell.clock = nullptr;
  cell.pane_command.reset();
  cell.pane_start.reset();
}

}  // namespace corvella::agent::account
