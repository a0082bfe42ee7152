// The pane's agent and model settings commands: web search, the model and effort of a harness,
// favourite models, a refresh of every model list, the OpenRouter key, the compaction threshold
// and the step limit. Each writes the user's settings (`settings.json` in the roaming data
// folder) or the credential store, keeps the open chat consistent with the change (a new
// conversation, a renewed harness session, or the running own agent's live switches) and
// reports in the pane: as the pane's notice, or as the picker's settings message after the
// accounts and the agent choices are read again.
//
// The drain runs them before other commands go to `PaneSubsystems`:
//
//   if (run_settings_command(state, command, settings_operations())) return;
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "pane_ui/pane_command.hpp"
#include "pane_ui/pane_state.hpp"

namespace corvella::windows {

// Where the settings live and how the key and the refreshes are reached; tests put their own in.
struct SettingsOperations {
  // The roaming data folder (APPDATA joined with "Corvella").
  std::function<std::filesystem::path()> data_folder;
  // The OpenRouter key stored or deleted under the credential lock; the store's failure text.
  std::function<std::expected<void, std::string>(std::string_view key)> store_key;
  std::function<std::expected<void, std::string>()> delete_key;
  // Starts every model list's refresh in the background.
  std::function<void(const std::filesystem::path& folder)> refresh_model_lists;
};

// Carries out a settings command; false (and nothing done) for any other command.
bool run_settings_command(pane_ui::PaneState& state, pane_ui::PaneCommand& command,
                          const SettingsOperations& operations);

// The settings folder of the accounts, the credential entry "openrouter" and the model jobs.
const SettingsOperations& settings_operations();
void set_settings_operations(SettingsOperations operations);
// Puts the accounts' own operations back (tests).
void reset_settings_operations();

// A typed compaction threshold ("200K", "1.5m", "200,000 tokens"): none for a cleared one, the
// count, or the message that refuses it. `harness` sets the limits.
std::expected<std::optional<std::uint32_t>, std::string> read_compaction_threshold(
    std::string_view text, std::uint8_t harness);
// A typed step limit: none for a cleared one, the count, or the message that refuses it.
std::expected<std::optional<std::uint32_t>, std::string> read_step_limit(std::string_view text);

}  // namespace corvella::windows
