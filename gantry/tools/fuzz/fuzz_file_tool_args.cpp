// Fuzz entry for the seven file tools' argument decoders: any bytes either fail to decode or give
// a record, and the same record comes from the compact JSON the serving hands the tools (the
// decoders must not depend on white space, escapes or number spelling).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "gantry/tools/files/tools.h"

namespace {

using namespace gantry_tools::files;

template <class Read>
void same_from_compact(Read read, std::string_view text, const std::string* compact) {
  auto first = read(text);
  if (compact == nullptr) return;
  auto again = read(*compact);
  if (first.has_value() != again.has_value()) std::abort();
  if (first && !(*first == *again)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  json::Result<json::Value> value = json::parse(text);
  std::string compact;
  if (value) compact = json::write(*value);
  const std::string* written = value ? &compact : nullptr;
  same_from_compact(read_read_args, text, written);
  same_from_compact(read_write_args, text, written);
  same_from_compact(read_edit_args, text, written);
  same_from_compact(read_list_args, text, written);
  same_from_compact(read_search_args, text, written);
  same_from_compact(read_move_args, text, written);
  same_from_compact(read_delete_args, text, written);
  return 0;
}
