// Fuzz entry for the saved usage records: any bytes that parse as JSON either fail to read as an
// agent record (and as a totals record) with an error text, or read into a record whose own
// saved form reads back to the same record.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "gantry/basics/telemetry/usage.h"

namespace {

namespace usage = gantry_basics::telemetry::usage;

void require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto value = json::parse(bytes, {.duplicates = json::Duplicates::keep_all});
  if (!value) return 0;

  if (auto agent = usage::read_agent_usage(*value)) {
    auto again = usage::read_agent_usage(usage::agent_usage_to_json(*agent));
    require(again && *again == *agent);
  } else {
    require(!agent.error().text().empty());
  }
  if (auto totals = usage::read_totals(*value)) {
    auto again = usage::read_totals(usage::totals_to_json(*totals));
    require(again && *again == *totals);
  } else {
    require(!totals.error().text().empty());
  }
  return 0;
}
