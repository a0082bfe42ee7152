// Fuzz entry for the saved form of a waiting message (the "gantry.inbox" aside a restart reads
// back). Any bytes give a message or an error, never a crash or an exception; a message that
// reads is written, and from the written form on reading and writing change nothing.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "gantry/ecs/inbox/inbox.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto value = json::parse(text, {json::Duplicates::keep_all});
  if (!value) return 0;
  auto first = gantry_ecs::inbox::read_incoming(*value);
  if (!first) return 0;
  const std::string written = json::write(gantry_ecs::inbox::incoming_value(*first));
  auto reparsed = json::parse(written);
  require(reparsed.has_value());
  auto second = gantry_ecs::inbox::read_incoming(*reparsed);
  require(second.has_value());
  require(json::write(gantry_ecs::inbox::incoming_value(*second)) == written);
  return 0;
}
