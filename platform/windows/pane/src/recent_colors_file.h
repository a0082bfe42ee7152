// Writing recent-colors.txt: one "RRGGBB\n" line per colour, the whole file at once.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "pane_ui/pane_command.hpp"

namespace corvella::windows {

std::string recent_colors_text(const std::vector<pane_ui::Rgb>& colors);

// Creates the missing folders, writes the text to a temporary file beside the target and renames
// it over the target, so an interrupted write never leaves a cut list behind. The error text on
// failure.
std::expected<void, std::string> write_recent_colors(const std::filesystem::path& path,
                                                     const std::vector<pane_ui::Rgb>& colors);

}  // namespace corvella::windows
