// Fuzz entry for the text form of chart commands, which `hostsim_app --chart-command` reads from
// its caller. Any bytes give a command or a failure with its position inside the text, never a
// crash; a command read is written again to a text that reads back to the same text.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "chart/command_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto read = chart::read_command_text(text);
  if (!read) {
    if (read.error().message.empty() || read.error().offset > size) std::abort();
    return 0;
  }
  const std::string written = chart::command_log_text(*read);
  const auto again = chart::read_command_text(written);
  if (!again || chart::command_log_text(*again) != written) std::abort();
  const std::string multi = chart::command_log_text(*read, chart::TextForm::multi_line);
  const auto from_multi = chart::read_command_text(multi);
  if (!from_multi || chart::command_log_text(*from_multi) != written) std::abort();
  return 0;
}
