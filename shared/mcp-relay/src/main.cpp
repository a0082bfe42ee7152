// corvella_mcp_relay <pipe>: see mcp_relay/relay.h.
//
// Exit statuses: 0 when the relay ended normally, 1 with one line "corvella_mcp_relay: <error>"
// on standard error when the token holds a line break or connecting, sending the token line or
// copying failed, 2 with the usage
// line when the pipe argument is missing.
#include <unistd.h>

#include <string>
#include <string_view>

#include "mcp_relay/relay.h"
#include "system/process.h"

namespace {

void write_error_line(std::string_view text) {
  std::string line(text);
  line += '\n';
  std::string_view rest = line;
  while (!rest.empty()) {
    const ssize_t n = ::write(STDERR_FILENO, rest.data(), rest.size());
    if (n <= 0) return;
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    write_error_line("usage: corvella_mcp_relay <pipe>");
    ::_exit(2);
  }
  corvella_system::ignore_sigpipe();
  corvella::mcp_relay::RelaySettings settings;
  settings.pipe = argv[1];
  settings.token = corvella::mcp_relay::token_from_environment();
  auto outcome = corvella::mcp_relay::run_relay(settings);
  if (!outcome) {
    write_error_line("corvella_mcp_relay: " + outcome.error());
    ::_exit(1);
  }
  ::_exit(0);
}
