#include "pane/account_commands.h"

#include <atomic>
#include <cstdlib>
#include <system_error>

#include <fmt/format.h>

#include "base/addin_log.h"
#include "base/notices.h"
#include "pane_ui/pane_globals.hpp"

namespace corvella::windows {
namespace {

using namespace pane_ui::command;

std::atomic<bool> downloads_cleared = false;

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

void refresh(const AccountOperations& operations) {
  if (operations.refresh_accounts) operations.refresh_accounts();
}

void service_sign_in(const AccountOperations& operations, HWND window) {
  write_addin_log("account: signing in, in the browser");
  if (!operations.service_sign_in) return;
  operations.service_sign_in([window](const std::string& address) { open_link(window, address); });
}

void service_sign_out(const AccountOperations& operations, pane_ui::PaneState& state) {
  write_addin_log("account: signing out");
  if (operations.sign_out_at_service) operations.sign_out_at_service();
  // The account goes whether or not the service heard of it.
  if (!operations.forget_account) return;
  if (auto forgotten = operations.forget_account(); !forgotten) {
    show_account_notice(state, forgotten.error());
  }
}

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
  if (cache.empty()) {
    show_account_notice(state, "The file couldn't be downloaded: LOCALAPPDATA is not set.");
    return;
  }
  const auto folder = cache / "downloads";
  // Files of an earlier run are not kept: each run starts with an empty folder.
  if (!downloads_cleared.exchange(true)) {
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
  if (local == nullptr || *local == '\0') return {};
  std::filesystem::path folder(local);
  if (!folder.is_absolute()) return {};
  return folder / "Corvella" / "microsoft";
}

void AccountCommands::run(pane_ui::PaneState& state, HWND window, pane_ui::PaneCommand command) {
  std::visit(AccountOverloaded{
                 [&](ServiceSignIn&) { service_sign_in(operations_, window); },
                 [&](ServiceSignOut&) { service_sign_out(operations_, state); },
                 [&](MicrosoftSignIn&) { microsoft_sign_in(operations_, window); },
                 [&](MicrosoftSignOut&) { microsoft_sign_out(operations_, state); },
                 [&](SearchMicrosoftFiles& c) { search_files(operations_, c); },
                 [&](FetchMicrosoftFile& c) { fetch_file(operations_, state, c); },
                 [&](DownloadUpdate&) { download_update(operations_, window); },
                 [&](auto&) { next_.run(state, window, std::move(command)); },
             },
             command);
}

void reset_downloads_cleared_for_tests() {
  downloads_cleared = false;
}

}  // namespace corvella::windows
