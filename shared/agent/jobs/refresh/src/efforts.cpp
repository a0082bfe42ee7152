/*
 * Walks the fixed order and keeps each id the input holds, so "high", "odd", "low", "high" gives
 * "low", "high".
 */
#include <algorithm>

#include "agent/jobs/openrouter.h"

namespace corvella::agent::jobs {

std::vector<std::string> normalize_efforts(const std::vector<std::string>& efforts) {
  std::vector<std::string> ordered;
  for (const std::string_view effort : effort_order) {
    if (std::find(efforts.begin(), efforts.end(), effort) != efforts.end())
      ordered.emplace_back(effort);
  }
  return ordered;
}

}  // namespace corvella::agent::jobs
