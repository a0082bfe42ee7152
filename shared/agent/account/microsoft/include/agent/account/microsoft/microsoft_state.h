// The process's one Microsoft 365 connection: what the account panel shows, the saved account,
// the access token in use, and the queue of notices through which workers reach the pane.
//
// `MicrosoftState` is created on first use and guarded by one lock. Workers change it under the
// lock, release the lock and only then wake the pane (`corvella::agent::wake_pane_now`); the pane
// takes the whole queue with `take_microsoft_notices` when it handles the wake-up. The lock is
// never held across a network request: work that can be overtaken by a newer sign-in or a
// sign-out notes `attempt` before it waits and drops its result when the counter has moved.
//
//   {
//     auto state = lock_microsoft_state();
//     state->access.reset();            // the next token is renewed with the refresh token
//   }
//   push_microsoft_notice(FilesFound{std::move(items), request});   // pushes, then wakes
//
// The account is kept as compact JSON in the credential entry "microsoft-365", read at most once
// per process; its refresh token is never logged or shown.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "agent/account/microsoft/drive_item.h"

namespace corvella::agent::microsoft {

// The credential entry that holds the saved account.
inline constexpr std::string_view account_entry_name = "microsoft-365";

// The saved account. Written as {"name":..,"email":..,"personal":..,"refresh":..}, in that
// order and without white space; on reading all four members are required.
struct Account {
  std::string name;       // display name from the ID token; may be empty
  std::string email;      // sign-in name or e-mail address from the ID token; may be empty
  bool personal = false;  // a personal Microsoft account rather than a work or school one
  std::string refresh;    // the latest refresh token

  bool operator==(const Account&) const = default;
};

std::string account_json(const Account& account);
// The account a credential text holds, or nothing when the text is not such a record.
std::optional<Account> read_account_json(std::string_view text);

// The access token in use; in memory only.
struct AccessToken {
  std::string token;
  std::chrono::steady_clock::time_point expires_at;

  bool operator==(const AccessToken&) const = default;
};

// `message`, `signing_in` or the account changed: the account panel reads them again.
struct Changed {
  bool operator==(const Changed&) const = default;
};

// The answer to one file search: the files found (possibly none) or a failure text, with the
// request number the pane gave the search.
struct FilesFound {
  std::expected<std::vector<DriveItem>, std::string> outcome;
  std::uint64_t request = 0;

  bool operator==(const FilesFound&) const = default;
};

// The end of one file fetch: the saved file's path or a failure text.
struct FileFetched {
  std::string id;
  std::expected<std::filesystem::path, std::string> outcome;

  bool operator==(const FileFetched&) const = default;
};

using MicrosoftNotice = std::variant<Changed, FilesFound, FileFetched>;

struct MicrosoftState {
  std::string message;  // progress or the last failure, for the account panel; empty shows none
  std::vector<MicrosoftNotice> notices;  // not yet taken by the pane
  std::optional<AccessToken> access;
  // The account, once read from the credential store (`account_loaded`); none when signed out.
  bool account_loaded = false;
  std::optional<Account> account;
  // Raised at every start of a browser sign-in and at every sign-out.
  std::uint64_t attempt = 0;
  bool signing_in = false;
};

// The state under its lock, for as long as the guard lives.
class LockedMicrosoftState {
 public:
  LockedMicrosoftState(std::mutex& mutex, MicrosoftState& state) : lock_(mutex), state_(state) {}
  MicrosoftState* operator->() const { return &state_; }
  MicrosoftState& operator*() const { return state_; }
  // Releases the lock early; the guard must not be used afterwards.
  void unlock() { lock_.unlock(); }

 private:
  std::unique_lock<std::mutex> lock_;
  MicrosoftState& state_;
};

LockedMicrosoftState lock_microsoft_state();

// Back to the initial values, as at the process's start (tests).
void reset_microsoft_state();

// Appends the notice under the lock, releases it and wakes the pane.
void push_microsoft_notice(MicrosoftNotice notice);

// All queued notices in the order they were pushed; the queue is left empty.
std::vector<MicrosoftNotice> take_microsoft_notices();

// A copy of the signed-in account, reading the credential entry on first need; none when there is
// no entry, it cannot be read or it is not a valid record.
std::optional<Account> microsoft_account();

// Stores the account in the credential entry; the store's failure text otherwise.
std::expected<void, std::string> save_microsoft_account(const Account& account);

// Signs out: supersedes any sign-in or refresh under way, clears the account, the token and the
// message, tells the pane, then deletes the credential entry and answers how that went.
std::expected<void, std::string> microsoft_sign_out();

// What forgets the OneDrive file index in the folder it is kept in. The index side installs it;
// a refresh that Microsoft refuses for good calls it before signing out. Empty removes it.
using ForgetDriveIndex = std::function<void()>;
void set_forget_drive_index(ForgetDriveIndex forget);

}  // namespace corvella::agent::microsoft
