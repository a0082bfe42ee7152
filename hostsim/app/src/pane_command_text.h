// A pane command as --pane-commands prints it.
#pragma once

#include <string>

#include "pane_ui/pane_command.hpp"

namespace hostsim_app {

// The command's name and what it carries ("RunTool cvStackV", "ResizePane wider"); a message by
// its length and file count, an OpenRouter key by its length only.
std::string describe_pane_command(const pane_ui::PaneCommand& command);

}  // namespace hostsim_app
