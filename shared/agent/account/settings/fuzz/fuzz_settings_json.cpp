// Fuzz entry for "settings.json", which anything on the user's computer may have written: any
// bytes either fail to read or read as settings that the writer puts into a text reading as the
// same settings, and writing those again gives the same text.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "agent/account/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace account = corvella::agent::account;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto saved = account::read_settings(text);
  if (!saved) return 0;
  const std::string written = account::write_settings(*saved);
  auto again = account::read_settings(written);
  if (!again || *again != *saved) std::abort();
  if (account::write_settings(*again) != written) std::abort();
  return 0;
}
