// The pane's account, Microsoft 365 and update commands: the browser sign-ins to the built-in
// model service and to Microsoft 365, the two sign-outs, the searches and downloads of the user's
// Microsoft 365 files and the download of a newer release.
//
// The pane does the quick part on the UI thread (the log line, the notices, the once-a-run
// clearing of the downloads folder) and the accounts subsystem the rest, through
// `AccountOperations`: its sign-in starters bind the loopback listener, open the browser and
// start the named worker ("corvella-account-sign-in", "corvella-microsoft-sign-in"), and its
// search, fetch and sign-out start "corvella-microsoft-search", "corvella-microsoft-fetch" and
// "corvella-account-sign-out". The command drain runs these commands before any other goes to
// `PaneSubsystems`:
//
//   if (run_account_command(state, window, command, account_operations())) return;
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "pane/pane_commands.h"

namespace corvella::windows {

// Opens an address in the browser (the pane's `open_link`).
using OpenAddress = std::function<void(const std::string& address)>;

// A newer release to download: its version and address.
struct PendingUpdate {
  std::string version;
  std::string url;
  bool operator==(const PendingUpdate&) const = default;
};

struct AccountOperations {
  // Logs, binds the listener, shows the status, opens the sign-in page and starts the worker; a
  // listener that cannot be bound becomes the status and opens nothing.
  std::function<void(const OpenAddress& open)> service_sign_in;
  // Logs, starts the sign-out at the service when an account is saved, and forgets the account
  // in any case; the failure is forgetting's.
  std::function<std::expected<void, std::string>()> service_sign_out;
  std::function<void(const OpenAddress& open)> microsoft_sign_in;
  // Resets the Microsoft 365 file index kept under the folder.
  std::function<void(const std::filesystem::path& folder)> reset_drive_cache;
  std::function<std::expected<void, std::string>()> microsoft_sign_out;
  std::function<void(std::string query, std::filesystem::path folder, std::uint64_t sequence)>
      search_files;
  std::function<void(pane_ui::DriveFile file, std::filesystem::path folder)> fetch_file;
  // A release newer than the running add-in that the update check found (`newer_release`).
  std::function<std::optional<PendingUpdate>()> pending_update;
  // Gathers the account snapshot again and refills the pane's agent choices.
  std::function<void()> refresh_accounts;
};

// LOCALAPPDATA joined with "Corvella" and "microsoft"; empty when LOCALAPPDATA is not set or not
// absolute (a relative one would name a folder under whatever folder PowerPoint runs in).
std::filesystem::path microsoft_cache_folder();

// Carries out an account, Microsoft 365 or update command; false for any other command, which
// is left as it was.
bool run_account_command(pane_ui::PaneState& state, HWND window, pane_ui::PaneCommand& command,
                         const AccountOperations& operations);

// The operations the drain uses: the built-in service's sign-in and sign-out from the account
// library; the rest empty until their subsystems are in place. Tests put their own in.
const AccountOperations& account_operations();
void set_account_operations(AccountOperations operations);

// Lets the next `FetchMicrosoftFile` empty the downloads folder again (tests).
void reset_downloads_cleared_for_tests();

}  // namespace corvella::windows
