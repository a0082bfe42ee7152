// Fuzz entry for tool command strings, which agents write: any bytes must parse into a command
// whose readers answer without faulting, the name must be the text before the first "?", and no
// layout of the slide tools may compute a box, rotation or adjustment that is not finite from
// the command's numbers (the boxes themselves being ones the program could hold).
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/arrange.h"
#include "core/tool_command.h"
#include "every_layout.h"

namespace {

using corvella::core::ShapeBox;

// Ordinary shapes, and shapes at the far ends of the program's range.
constexpr ShapeBox ordinary[] = {{40, 40, 200, 60}, {300, 45, 120, 50}, {60, 200, 100, 100}};
constexpr ShapeBox extreme[] = {
    {-169056, -169056, 169056, 169056}, {169056, 169056, 0, 0}, {0, 0, 169056, 0.5f}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  corvella::core::ToolCommand command = corvella::core::parse_command_query(text);
  if (command.name != text.substr(0, text.find('?'))) std::abort();
  (void)corvella::core::color_choice(command);
  for (const auto& [key, value] : command.pairs) {
    if (key.find('&') != std::string::npos || value.find('&') != std::string::npos) std::abort();
    (void)corvella::core::parse_number(value);
  }
  if (!corvella::core::checks::first_non_finite_layout(command, ordinary).empty()) std::abort();
  if (!corvella::core::checks::first_non_finite_layout(command, extreme).empty()) std::abort();
  return 0;
}
