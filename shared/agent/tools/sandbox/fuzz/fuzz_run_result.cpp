// Fuzz entry for the reader of the runner's result.json, which the agent's code can write as it
// likes: any bytes give an object or nothing, never a crash, and an object read writes a text
// that reads back as the same object.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "agent/tools/sandbox/python_run.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto result = corvella::sandbox::read_run_result(bytes);
  if (!result) return 0;
  if (!result->is_object()) std::abort();
  auto again = corvella::sandbox::read_run_result(json::write(*result));
  if (!again || *again != *result) std::abort();
  return 0;
}
