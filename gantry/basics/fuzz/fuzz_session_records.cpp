// Fuzz entry for the session records read from disk: any bytes either fail to read as a session's
// record or read into one, without a crash; any bytes that parse as JSON either fail to read as
// open requests with an error text, or read into requests whose saved form reads back the same.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "gantry/basics/session_picker/session_picker.h"
#include "gantry/basics/subagents/subagents.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (auto meta = gantry_basics::session_picker::parse_session_meta(bytes)) {
    require(meta->data.is_object());
  }
  auto value = json::parse(bytes, {.duplicates = json::Duplicates::keep_all});
  if (!value) return 0;
  namespace subagents = gantry_basics::subagents;
  if (auto requests = subagents::read_open_requests(*value)) {
    auto again = subagents::read_open_requests(subagents::open_requests_json(*requests));
    require(again && *again == *requests);
  } else {
    require(!requests.error().text().empty());
  }
  return 0;
}
