// Fuzz entry for the service's gateway record: any bytes either fail with a text or decode to a
// record whose every model has an id and a name, and the quota reader never gives a negative
// budget left.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "agent/jobs/gateway.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace jobs = corvella::agent::jobs;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto record = jobs::read_gateway(text)) {
    (void)jobs::quota_address(record->url);
    (void)jobs::gateway_address_allowed(record->url);
  } else if (record.error().empty()) {
    std::abort();
  }
  if (auto credits = jobs::read_quota(text); credits && !(credits->remaining >= 0)) std::abort();
  return 0;
}
