// A stand-in of the gateway state and the OpenRouter refresh for the unit tests: the state is
// whatever the test sets, and the requests are counted.
#include "fake_jobs.h"

#include <mutex>

namespace corvella::agent::jobs {
namespace {

// The lock guards the state and both counters. The changed flag is atomic, so it can be taken
// without the lock.
struct FakeState {
  std::mutex lock;
  GatewayState state;
  std::atomic<bool> changed = false;
  int fetches = 0;
  int refreshes = 0;
};

FakeState& fake() {
  static FakeState state;
  return state;
}

}  // namespace

std::optional<double> Gateway::web_price(std::string_view tool) const {
  for (const auto& [name, price] : web)
    if (name == tool) return price;
  return std::nullopt;
}

// The walk follows effort_order, not the input, which fixes the order. The break keeps a repeated
// effort to one entry, and an unknown one never matches: high, low, turbo, low gives low, high.
std::vector<std::string> normalize_efforts(const std::vector<std::string>& efforts) {
  std::vector<std::string> ordered;
  for (std::string_view effort : effort_order) {
    for (const std::string& given : efforts) {
      if (given != effort) continue;
      ordered.emplace_back(effort);
      break;
    }
  }
  return ordered;
}

GatewayState gateway_snapshot() {
  std::lock_guard guard(fake().lock);
  return fake().state;
}

bool take_gateway_changed() {
  // Reading and clearing are one step, so a change is reported once.
  return fake().changed.exchange(false);
}

void spend_gateway_credits(double amount) {
  // Written as a negation so that NaN is turned away along with zero and negative amounts.
  if (!(amount > 0)) return;
  std::lock_guard guard(fake().lock);
  auto& credits = fake().state.credits;
  if (!credits) return;
  // Spending more than remains stops at zero: 0.005 less 1 gives 0.
  credits->remaining = credits->remaining - amount > 0 ? credits->remaining - amount : 0;
  fake().changed = true;
}

void spawn_gateway_thread(bool) {
  std::lock_guard guard(fake().lock);
  ++fake().fetches;
}

void openrouter_refresh_models(const std::filesystem::path&) {
  std::lock_guard guard(fake().lock);
  ++fake().refreshes;
}

void set_fake_gateway_state(GatewayState state) {
  std::lock_guard guard(fake().lock);
  fake().state = std::move(state);
}

}  // namespace corvella::agent::jobs
