#include "harness_choice.h"

#include <cstdio>
#include <fstream>
#include <iterator>

#include <CLI/CLI.hpp>

#include "json/json.h"
#include "system/private_files.h"

namespace hostsim_app {

void add_harness_option(CLI::App& cli, std::string& harness) {
  cli.add_option(
         "--harness", harness,
         "run the chats on this harness (claude-code, codex, copilot or opencode): turns the "
         "developer setting on and chooses it in the profile's settings.json")
      ->check(CLI::IsMember({"claude-code", "codex", "copilot", "opencode"}));
}

// The program writes the file the add-in keeps its settings in as the add-in would have left it
// after the user's choice in the model picker: the members "harness" and "developer" set, the
// others as they stood (a file that does not read as an object starts afresh, as the add-in
// reads it).
int apply_harness_option(const std::filesystem::path& profile, const std::string& harness) {
  if (harness.empty()) return 0;
  const auto folder = profile / "AppData" / "Roaming" / "Corvella";
  const auto file = folder / "settings.json";
  json::Value settings = json::Value::object();
  if (std::ifstream in(file, std::ios::binary); in) {
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (auto read = json::parse(bytes); read && read->is_object()) settings = std::move(*read);
  }
  settings["harness"] = harness;
  settings["developer"] = true;
  std::error_code failed = corvella_system::make_private_folders(folder);
  if (!failed)
    failed = corvella_system::write_private_file(file, json::write(settings, {.pretty = true}));
  if (failed) {
    std::fprintf(stderr, "hostsim: --harness: %s: %s\n", file.string().c_str(),
                 failed.message().c_str());
    return 2;
  }
  return 0;
}

}  // namespace hostsim_app
