/*
 * Asks for fresh model lists: a gateway re-fetch, tool checks for kinds 2 to 5, and OpenRouter's
 * list when due.
 */
#include "agent/jobs/refresh.h"

#include <cstdint>

#include "agent/account/harnesses.h"
#include "agent/jobs/gateway.h"
#include "agent/jobs/openrouter.h"

namespace corvella::agent::jobs {

void refresh_model_lists(const std::filesystem::path& folder) {
  spawn_gateway_thread(true);
  for (std::uint8_t kind = 2; kind <= 5; ++kind)
    account::refresh_tool_check(kind);
  openrouter_refresh_models(folder);
}

}  // namespace corvella::agent::jobs
