/*
 * Turns the pane's account commands (the service account, Microsoft 365 and its files, the update
 * download) into calls on a table of replaceable functions, `AccountOperations`.
 * `run_account_command` picks a helper by the command's type; the helper calls its operation if
 * one is set and shows a returned failure on the pane's notice line. The table is kept per thread
 * and filled with the real operations at first use, while the mark that the downloads folder was
 * emptied is shared by the whole process. Addresses to open go through `open_link` with the pane's
 * window.
 */
#include "pane/account_commands.h"

#include <atomic>
#include <cstdlib>
#include <system_error>

#include <fmt/format.h>

#include "agent/account/microsoft/graph.h"
#include "agent/account/microsoft/microsoft_state.h"
#include "agent/account/microsoft/onedrive/drive_cache.h"
#include "agent/account/microsoft/onedrive/file_search.h"
#include "agent/account/microsoft/sign_in.h"
#include "agent/account/service.h"
#include "agent/jobs/release.h"
#include "base/addin_log.h"
#include "base/notices.h"
#include "pane_ui/pane_globals.hpp"

namespace corvella::windows {
namespace {

using namespace pane_ui::command;

// Set by the first fetch with a usable cache folder. `exchange` answers the old value, so one
// caller alone sees false and empties the folder; a later fetch, on whatever thread, keeps the
// files already there.
std::atomic<bool> downloads_cleared = false;

// Joins the lambdas into one visitor. A lambda for a named command type wins over the `auto&` one,
// since overload resolution prefers a non-template to an equally good template.
template <class... T>
struct AccountOverloaded : T... {
  using T::operator()...;
};

// Logged as the notice and shown on the pane's notice line.
void show_account_notice(pane_ui::PaneState& state, const std::string& text) {
  show_notice(text);
  if (auto notice = take_latest_notice()) {
    if (pane_ui::PaneStateHold hold(state); hold) {
      pane_ui::show_pane_notice(state, QString::fromStdString(*notice));
    }
  }
}

// An operation may be left unset, and calling an empty `std::function` throws, hence the test
// before each call here and in the helpers below.
void refresh(const AccountOperations& operations) {
  if (operations.refresh_accounts) operations.refresh_accounts();
}

void service_sign_in(const AccountOperations& operations, HWND window) {
  if (!operations.service_sign_in) return;
  // The window handle is captured by value, so the callback doesn't depend on this call's frame.
  operations.service_sign_in([window](const std::string& address) { open_link(window, address); });
}

void service_sign_out(const AccountOperations& operations, pane_ui::PaneState& state) {
  if (!operations.service_sign_out) return;
  if (auto signed_out = operations.service_sign_out(); !signed_out) {
    show_account_notice(state, signed_out.error());
  }
}

agent::microsoft::DriveItem drive_item_of(pane_ui::DriveFile file) {
  // Values are matched by position: keep this order in step with `DriveItem`, as swapped strings
  // would still compile.
  return {std::move(file.drive),
          std::move(file.id),
          std::move(file.name),
          std::move(file.location),
          std::move(file.modified),
          std::move(file.detail),
          std::move(file.web_url),
          file.size,
          file.document};
}

// The OneDrive index's reset and search come with its library; until then they do nothing.
AccountOperations default_account_operations() {
  AccountOperations operations;
  operations.service_sign_in = [](const OpenAddress& open) { agent::account::start_sign_in(open); };
  operations.service_sign_out = [] { return agent::account::sign_out(); };
  operations.microsoft_sign_in = [](const OpenAddress& open) {
    agent::microsoft::start_microsoft_sign_in(
        [&open](std::string_view address) { open(std::string(address)); });
  };
  operations.reset_drive_cache = [](const std::filesystem::path& folder) {
    agent::microsoft::forget_drive_cache(folder);
  };
  operations.microsoft_sign_out = [] { return agent::microsoft::microsoft_sign_out(); };
  operations.search_files = [](std::string query, std::filesystem::path folder,
                               std::uint64_t sequence) {
    agent::microsoft::start_onedrive_search(std::move(query), std::move(folder), sequence);
  };
  operations.fetch_file = [](pane_ui::DriveFile file, std::filesystem::path folder) {
    agent::microsoft::start_drive_file_fetch(drive_item_of(std::move(file)), std::move(folder));
  };
  operations.pending_update = []() -> std::optional<PendingUpdate> {
    auto release = agent::jobs::newer_release();
    if (!release) return std::nullopt;
    return PendingUpdate{std::move(release->version), std::move(release->url)};
  };
  return operations;
}

thread_local std::optional<AccountOperations> installed_operations;

void microsoft_sign_in(const AccountOperations& operations, HWND window) {
  write_addin_log("microsoft: signing in, in the browser");
  if (operations.microsoft_sign_in) {
    operations.microsoft_sign_in(
        [window](const std::string& address) { open_link(window, address); });
  }
  refresh(operations);
}

void microsoft_sign_out(const AccountOperations& operations, pane_ui::PaneState& state) {
  write_addin_log("microsoft: signing out");
  if (operations.reset_drive_cache) operations.reset_drive_cache(microsoft_cache_folder());
  // Starts out as success, so an unset sign-out operation gives no notice. The cache is reset
  // before the sign-out and stays reset if that fails.
  std::expected<void, std::string> signed_out;
  if (operations.microsoft_sign_out) signed_out = operations.microsoft_sign_out();
  refresh(operations);
  if (!signed_out) show_account_notice(state, signed_out.error());
}

void search_files(const AccountOperations& operations, SearchMicrosoftFiles& search) {
  if (!operations.search_files) return;
  operations.search_files(std::move(search.query), microsoft_cache_folder(), search.sequence);
}

void fetch_file(const AccountOperations& operations, pane_ui::PaneState& state,
                FetchMicrosoftFile& fetch) {
  write_addin_log(
      fmt::format("microsoft: downloading {} ({} bytes)", fetch.file.name, fetch.file.size));
  const auto cache = microsoft_cache_folder();
  // This check must come before the removal below: with an empty cache path, `folder` would be a
  // plain "downloads" in the process's working directory, and that would be deleted.
  if (cache.empty()) {
    show_account_notice(state, "The file couldn't be downloaded: LOCALAPPDATA is not set.");
    return;
  }
  const auto folder = cache / "downloads";
  // Files of an earlier run are not kept: each run starts with an empty folder.
  if (!downloads_cleared.exchange(true)) {
    // A failed removal doesn't stop the fetch, and isn't tried again, since the flag is already
    // set.
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
  if (operations.fetch_file) operations.fetch_file(std::move(fetch.file), folder);
}

void download_update(const AccountOperations& operations, HWND window) {
  if (!operations.pending_update) return;
  auto update = operations.pending_update();
  if (!update) return;
  write_addin_log(fmt::format("update: downloading {}", update->version));
  open_link(window, update->url);
}

}  // namespace

std::filesystem::path microsoft_cache_folder() {
  const char* local = std::getenv("LOCALAPPDATA");
  // An empty path stands for "no cache folder". `C:\Local` gives `C:\Local\Corvella\microsoft`; a
  // relative `Local` gives the empty path, so the cache never depends on the working directory.
  if (local == nullptr || *local == '\0') return {};
  std::filesystem::path folder(local);
  if (!folder.is_absolute()) return {};
  return folder / "Corvella" / "microsoft";
}

// True means the command was an account command, not that it succeeded. On false the command is
// untouched and can be passed on; a search or a fetch has its contents moved out.
bool run_account_command(pane_ui::PaneState& state, HWND window, pane_ui::PaneCommand& command,
                         const AccountOperations& operations) {
  return std::visit(
      AccountOverloaded{
          [&](ServiceSignIn&) { return service_sign_in(operations, window), true; },
          [&](ServiceSignOut&) { return service_sign_out(operations, state), true; },
          [&](MicrosoftSignIn&) { return microsoft_sign_in(operations, window), true; },
          [&](MicrosoftSignOut&) { return microsoft_sign_out(operations, state), true; },
          [&](SearchMicrosoftFiles& c) { return search_files(operations, c), true; },
          [&](FetchMicrosoftFile& c) { return fetch_file(operations, state, c), true; },
          [&](DownloadUpdate&) { return download_update(operations, window), true; },
          [&](auto&) { return false; },
      },
      command);
}

const AccountOperations& account_operations() {
  if (!installed_operations) installed_operations = default_account_operations();
  return *installed_operations;
}

void set_account_operations(AccountOperations operations) {
  // Replaces the whole table for this thread only. Members left empty aren't filled from the
  // defaults; their commands then skip that step.
  installed_operations = std::move(operations);
}

void reset_downloads_cleared_for_tests() {
  downloads_cleared = false;
}

}  // namespace corvella::windows
