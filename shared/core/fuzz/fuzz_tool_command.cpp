// Fuzz entry for tool command strings, which agents write: any bytes must parse into a command
// whose readers answer without faulting, and the name must be the text before the first "?".
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/arrange.h"
#include "core/tool_command.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  corvella::core::ToolCommand command = corvella::core::parse_command_query(text);
  if (command.name != text.substr(0, text.find('?'))) std::abort();
  (void)corvella::core::grid_options(command);
  (void)corvella::core::chain_options(command);
  (void)corvella::core::circle_options(command);
  (void)corvella::core::margin_options(command);
  (void)corvella::core::matrix_options(command);
  (void)corvella::core::color_choice(command);
  (void)corvella::core::step_by(command);
  for (const auto& [key, value] : command.pairs) {
    if (key.find('&') != std::string::npos || value.find('&') != std::string::npos) std::abort();
    (void)corvella::core::parse_number(value);
  }
  return 0;
}
