// The UI thread's latest notice: a short message for the user that a slide tool, the presentation
// bridge or a pane command leaves behind. Whoever started the work takes it afterwards and shows
// it (the pane's notice line) or hands it on (the agents' tools); `run_tool_and_refresh` and the
// pane's command drain (platform/windows/pane) are its takers.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvella::windows {

// Logs "notice: " + text and keeps the text as the thread's latest notice, replacing the one
// before. Never fails.
void show_notice(std::string_view text);
// Takes the latest notice out (none when there is none).
std::optional<std::string> take_latest_notice();
void clear_latest_notice();

}  // namespace corvella::windows
