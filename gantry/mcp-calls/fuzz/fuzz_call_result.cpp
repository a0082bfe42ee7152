// Fuzz entry for reading a server's `tools/call` answer, which is outside input: any bytes that
// parse as JSON are either refused with a reason or converted into a non-empty block list (or a
// preservation error), and the recorded form always holds the content list.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "gantry/mcp_calls/content.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto value = json::parse(text);
  if (!value) return 0;
  auto result = gantry_mcp_calls::read_call_tool_result(*value);
  if (!result) {
    if (result.error().empty()) std::abort();
    return 0;
  }
  for (bool output_schema : {false, true}) {
    auto blocks = gantry_mcp_calls::convert_call_tool_result(*result, output_schema);
    if (blocks && blocks->empty()) std::abort();
  }
  if (!gantry_mcp_calls::call_tool_result_value(*result)["content"].is_array()) std::abort();
  return 0;
}
