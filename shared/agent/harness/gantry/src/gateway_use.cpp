// The harnesses' and the corvella profile's reads of the gateway state and the OpenRouter
// refresh: the environment, the picker's rows and status line, web prices and spending.
#include "gateway_use.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <thread>

#include <fmt/format.h>

#include "agent/harness/gantry/agent_errors.h"
#include "agent/harness/gantry/agent_launch.h"
#include "agent/harness/gantry/gantry_harnesses.h"
#include "agent/harness/gantry/web_sources.h"
#include "agent/jobs/gateway.h"
#include "agent/jobs/openrouter.h"

namespace corvella::agent::harness::gantry {
namespace fs = std::filesystem;

void request_gateway_fetch(bool refetch) {
  jobs::spawn_gateway_thread(refetch);
}

bool take_gateway_changed() {
  return jobs::take_gateway_changed();
}

void request_openrouter_refresh(const fs::path& data_folder) {
  jobs::openrouter_refresh_models(data_folder);
}

namespace {

// The longest a turn waits for the record's new fetch: the fetch's own limit, and some.
constexpr std::chrono::seconds refetch_wait{25};

// The state once a new fetch of the record ended (or the wait ran out): a kept failure may have
// passed since, and it would otherwise stand until the picker asks again.
jobs::GatewayState refetched_state() {
  request_gateway_fetch(true);
  const auto until = std::chrono::steady_clock::now() + refetch_wait;
  // Idle twice in a row: a job's end hands its pending re-run on to a new job in between.
  int idle = 0;
  while (idle < 2 && std::chrono::steady_clock::now() < until) {
    const bool busy = jobs::gateway_running().load() || jobs::gateway_pending().load() != 0;
    idle = busy ? 0 : idle + 1;
    if (idle < 2) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return jobs::gateway_snapshot();
}

}  // namespace

std::expected<std::vector<ChildVariable>, std::string> corvella_agent_env(
    const fs::path& chat_folder) {
  jobs::GatewayState snapshot = jobs::gateway_snapshot();
  if (!snapshot.token) {
    return std::unexpected(std::string("Sign in to Corvella to use its models."));
  }
  // A kept failure, or a record still loading with no fetch under way (one that ended without
  // an outcome): a new fetch is the only way on, since nothing else would start one.
  const bool fetching = jobs::gateway_running().load() || jobs::gateway_pending().load() != 0;
  if (!snapshot.record && (snapshot.error || !fetching)) snapshot = refetched_state();
  if (!snapshot.token) {
    return std::unexpected(std::string("Sign in to Corvella to use its models."));
  }
  if (!snapshot.record) {
    if (snapshot.error) return std::unexpected(*snapshot.error);
    return std::unexpected(
        std::string("Corvella's models are still loading. Send your message again in a moment."));
  }
  std::vector<AgentModel> models;
  for (const jobs::Listed& listed : snapshot.record->models) {
    models.push_back({listed.id, listed.name, listed.window, listed.images, listed.efforts});
  }
  auto home = agent_home_folder(chat_folder);
  if (!home) return std::unexpected(home.error());
  return std::vector<ChildVariable>{
      {"GANTRY_HOME", std::move(*home), false},
      {"CORVELLA_GATEWAY_URL", snapshot.record->url, false},
      {"CORVELLA_MODELS", agent_models_text(models), false},
      {"GANTRY_SECRET_GATEWAY_KEY", snapshot.record->key, true},
  };
}

std::string corvella_default_model() {
  const jobs::GatewayState snapshot = jobs::gateway_snapshot();
  if (!snapshot.record || snapshot.record->models.empty()) return {};
  return snapshot.record->models.front().id;
}

std::optional<std::string> corvella_model_left(std::string_view model) {
  const jobs::GatewayState snapshot = jobs::gateway_snapshot();
  if (!snapshot.record) return std::nullopt;
  for (const jobs::Listed& listed : snapshot.record->models) {
    if (listed.id == model) return std::nullopt;
  }
  return fmt::format(fmt::runtime(model_left_text), model);
}

std::optional<std::string> gateway_key_now() {
  const jobs::GatewayState snapshot = jobs::gateway_snapshot();
  if (!snapshot.record) return std::nullopt;
  return snapshot.record->key;
}

std::function<bool()> gateway_key_changed_since(std::optional<std::string> key) {
  // A session started before any record was known takes the first one it sees as its own.
  auto given = std::make_shared<std::optional<std::string>>(std::move(key));
  return [given] {
    std::optional<std::string> now = gateway_key_now();
    if (!now) return false;
    if (!*given) {
      *given = std::move(now);
      return false;
    }
    return *now != **given;
  };
}

std::vector<ModelEntry> corvella_models() {
  const jobs::GatewayState snapshot = jobs::gateway_snapshot();
  std::vector<ModelEntry> entries;
  if (!snapshot.record) return entries;
  for (const jobs::Listed& listed : snapshot.record->models) {
    ModelEntry entry;
    entry.harness = 0;
    entry.id = listed.id;
    entry.name = listed.name;
    entry.maker = listed.maker;
    entry.window = listed.window;
    entry.price = listed.price;
    entry.images = listed.images;
    entry.efforts = normalize_efforts(listed.efforts);
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::string corvella_summary() {
  const jobs::GatewayState snapshot = jobs::gateway_snapshot();
  if (!snapshot.token) return "Sign in to Corvella to use these models.";
  if (!snapshot.record) {
    if (snapshot.error) return *snapshot.error;
    return "Loading Corvella's models\u2026";
  }
  const std::size_t count = snapshot.record->models.size();
  const std::optional<jobs::Credits>& credits = snapshot.credits;
  if (!credits || !std::isfinite(credits->remaining)) return fmt::format("{} models", count);
  // Whole credits, rounded down; what was spent past the budget shows as none left.
  const double whole = std::floor(credits->remaining);
  const std::uint64_t left = whole > 0 ? static_cast<std::uint64_t>(std::min(whole, 1e18)) : 0;
  return fmt::format("{} models \u00b7 {} credits left", count, left);
}

double web_tool_price(std::string_view tool) {
  std::string_view key;
  if (tool == "web_search") key = "web_search_exa";
  if (tool == "web_fetch") key = "web_fetch_exa";
  if (key.empty()) return 0;
  const jobs::GatewayState snapshot = jobs::gateway_snapshot();
  if (!snapshot.record) return 0;
  return snapshot.record->web_price(key).value_or(0);
}

void spend_credits(double amount) {
  if (!(amount > 0)) return;
  jobs::spend_gateway_credits(amount);
}

}  // namespace corvella::agent::harness::gantry
