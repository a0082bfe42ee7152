// Reading the command line back from /proc keeps the entry free of argc/argv plumbing: every
// part that needs the arguments asks here, and a test process gets its own (empty) list.
#include "system/cli_args.h"

#include <unistd.h>

#include "system/file_read.h"

namespace corvella_system {

std::vector<std::string> process_arguments() {
  auto read = read_file("/proc/self/cmdline");
  if (!read) return {};
  const std::string all = std::move(*read);
  std::vector<std::string> arguments;
  std::size_t start = 0;
  while (start < all.size()) {
    std::size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    arguments.emplace_back(all, start, end - start);
    start = end + 1;
  }
  if (!arguments.empty()) arguments.erase(arguments.begin());
  return arguments;
}

bool stdin_on_terminal() {
  return ::isatty(STDIN_FILENO) == 1;
}

}  // namespace corvella_system
