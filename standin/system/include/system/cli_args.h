// The process's own command line and whether a person types into it: what the agent process's
// argument parse and front choice read from the operating system.
#pragma once

#include <string>
#include <vector>

namespace corvella_system {

// The process arguments without the program's own path, as the kernel holds them
// (/proc/self/cmdline); empty when they cannot be read.
std::vector<std::string> process_arguments();

// Standard input is an interactive terminal.
bool stdin_on_terminal();

}  // namespace corvella_system
