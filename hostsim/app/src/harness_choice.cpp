#include "harness_choice.h"

#include <cstdio>

#include <CLI/CLI.hpp>

#include "agent/account/settings.h"
#include "core/names.h"

namespace hostsim_app {

void add_harness_option(CLI::App& cli, std::string& harness) {
  cli.add_option(
         "--harness", harness,
         "run the chats on this harness (claude-code, codex, copilot or opencode): turns the "
         "developer setting on and chooses it in the profile's settings.json")
      ->check(CLI::IsMember({"claude-code", "codex", "copilot", "opencode"}));
}

int apply_harness_option(const std::filesystem::path& profile, const std::string& harness) {
  if (harness.empty()) return 0;
  const auto kind = corvella::core::harness_number(harness);
  if (!kind) {
    std::fprintf(stderr, "hostsim: --harness: unknown harness %s\n", harness.c_str());
    return 2;
  }
  const auto folder = profile / "AppData" / "Roaming" / "Corvella";
  namespace account = corvella::agent::account;
  account::Saved saved = account::load_settings(folder);
  saved.developer = true;
  saved.harness = *kind;
  if (auto written = account::save_settings(folder, saved); !written) {
    std::fprintf(stderr, "hostsim: --harness: %s\n", written.error().c_str());
    return 2;
  }
  return 0;
}

}  // namespace hostsim_app
