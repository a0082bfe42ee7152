// Which harness the chats of a run use (--harness claude-code|codex|copilot|opencode): the developer setting and
// that choice are written into the profile's settings.json before the add-in starts, as a user
// would have set them in the model picker.
#pragma once

#include <filesystem>
#include <string>

namespace CLI {
class App;
}

namespace hostsim_app {

void add_harness_option(CLI::App& cli, std::string& harness);

// Writes the choice into profile/AppData/Roaming/Corvella/settings.json, keeping the file's
// other settings; nothing when `harness` is empty. 0, or 2 with a message on standard error.
int apply_harness_option(const std::filesystem::path& profile, const std::string& harness);

}  // namespace hostsim_app
