// Fuzz entry for the file helper's request lines: any bytes give a request or a description,
// never a crash; a description is never empty, and every reply is one line.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "fs/protocol.h"
#include "json/base64.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto request = fs::decode_request(text);
  if (!request) {
    if (request.error().empty()) std::abort();
    const std::string line = fs::reply_line(
        std::unexpected(fs::Failure{fs::Kind::invalid_input, "not a request: " + request.error()}));
    if (line.find('\n') != std::string::npos) std::abort();
  }
  auto decoded = json::decode_base64_checked(text);
  if (decoded && json::encode_base64(*decoded) != text) std::abort();
  return 0;
}
