// Fuzz entry: a reply line of the file helper as the client reads it, and the stat answer in it.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fs/client.h"
#include "json/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  if (!json::utf8::is_valid(line)) return 0;
  auto value = corvella::fs_client::reply_value(line);
  if (value) (void)corvella::fs_client::stat_answer(*value);
  return 0;
}
