// Fuzz entry for stored chat turns, which a reopened chat reads from its database: any bytes must
// either fail to decode or decode into a turn that the writer puts back into a text that reads as
// the same turn, and writing that turn again gives the same text.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "agent/chat/turn_format.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto turn = corvella::agent::deserialize_shown_turn(text);
  if (!turn) return 0;
  const std::string written = corvella::agent::serialize_shown_turn(*turn);
  auto again = corvella::agent::deserialize_shown_turn(written);
  if (!again || *again != *turn) std::abort();
  if (corvella::agent::serialize_shown_turn(*again) != written) std::abort();
  return 0;
}
