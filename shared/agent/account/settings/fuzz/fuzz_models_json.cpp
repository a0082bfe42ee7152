// Fuzz entry for "models.json", the cached model list: any bytes either fail to read or read as
// rows that the writer puts into a text reading as the same rows, and writing those again gives
// the same text.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "agent/account/models.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace account = corvella::agent::account;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto models = account::read_models_json(text);
  if (!models) return 0;
  const std::string written = account::write_models_json(*models);
  auto again = account::read_models_json(written);
  if (!again || *again != *models) std::abort();
  if (account::write_models_json(*again) != written) std::abort();
  return 0;
}
