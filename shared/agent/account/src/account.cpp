/*
 * Keeps the signed-in account for the process and stores it as one JSON text among the secrets.
 * The first `load_account` reads that text and later calls use the copy in memory, which is
 * reached only under the account lock. Changes are announced through `account_state_changed`,
 * which runs a hook, marks the pane's snapshot as stale and wakes the pane.
 */
#include "agent/account/account.h"

#include <array>
#include <atomic>

#include "agent/account/secrets.h"
#include "agent/wake/pane_wake_hook.h"
#include "json/json.h"

namespace corvella::agent::account {

namespace {

// The order counts: `read_account_json` receives a key's index here and picks the field by it.
constexpr std::array<std::string_view, 3> account_keys = {"name", "email", "token"};

struct Shared {
  std::mutex account_lock;
  AccountState state;
  std::atomic<bool> snapshot_stale{false};
  // Separate from the account lock, so the hook and the log can be reached while a caller holds
  // the account state.
  std::mutex hooks_lock;
  std::function<void()> changed_hook;
  std::function<void(std::string_view)> log;
};

// Never destroyed: a worker thread may still finish while the process exits.
Shared& shared() {
  static auto* value = new Shared;
  return *value;
}

// Moves a read string into its field, or passes the error on and leaves the field as it was.
json::Result<void> into(json::Result<std::string> read, std::string& field) {
  if (!read) return std::unexpected(read.error());
  field = std::move(*read);
  return {};
}

}  // namespace

std::string account_json(const Account& account) {
  std::string out;
  json::Writer writer(out);
  writer.begin_object()
      .key("name")
      .string(account.name)
      .key("email")
      .string(account.email)
      .key("token")
      .string(account.token)
      .end_object();
  return out;
}

std::expected<Account, std::string> read_account_json(std::string_view text) {
  Account account;
  json::Reader reader(text);
  auto read = json::read_record(reader, {"Account", account_keys, account_keys.size()},
                                [&](std::size_t index) -> json::Result<void> {
                                  switch (index) {
                                    case 0:
                                      return into(reader.read_string(), account.name);
                                    case 1:
                                      return into(reader.read_string(), account.email);
                                    default:
                                      return into(reader.read_string(), account.token);
                                  }
                                });
  // Text after the record is an error too. On failure the partly filled account is dropped.
  if (read) read = reader.finish();
  if (!read) return std::unexpected(read.error().text());
  return account;
}

// The lock is held for as long as the result lives. The mutex is not recursive, so calling
// `load_account` or `forget_account` on the same thread meanwhile would deadlock.
LockedAccountState lock_account_state() {
  Shared& s = shared();
  return LockedAccountState(std::unique_lock(s.account_lock), s.state);
}

std::optional<Account> load_account() {
  auto state = lock_account_state();
  if (std::holds_alternative<AccountNotLoaded>(state->account)) {
    // Read once per process; a stored text that does not read is no account, silently.
    std::optional<Account> loaded;
    if (const std::optional<std::string> text = read_secret(account_entry_name))
      if (auto account = read_account_json(*text)) loaded = std::move(*account);
    // Stored even when nothing was found, so a missing account is not looked up again.
    state->account = std::move(loaded);
  }
  return std::get<std::optional<Account>>(state->account);
}

// Writes only the secret. The account in memory and the pane are left as they are.
std::expected<void, std::string> save_account(const Account& account) {
  return write_secret(account_entry_name, account_json(account));
}

std::expected<void, std::string> forget_account() {
  {
    auto state = lock_account_state();
    // Code that noted the earlier number can tell that the account has been forgotten since.
    ++state->generation;
    state->signing_in = false;
    // Set to "no account" rather than "not loaded", so the secret is not read again even if
    // deleting it fails below.
    state->account = std::optional<Account>();
    state->notice.clear();
  }
  auto deleted = delete_secret(account_entry_name);
  // Called after the lock is released, since the hook may want the account state. It runs even
  // when the deletion failed.
  account_state_changed();
  return deleted;
}

void account_state_changed() {
  Shared& s = shared();
  std::function<void()> hook;
  {
    std::lock_guard lock(s.hooks_lock);
    // Copied so that it runs without the lock; a hook that sets another hook would otherwise
    // deadlock.
    hook = s.changed_hook;
  }
  if (hook) hook();
  // Set before the wake, so that the woken pane finds the mark.
  s.snapshot_stale.store(true);
  wake_pane_now();
}

bool take_account_snapshot_stale() {
  // Reads and clears in one step, so a change that arrives in between is not lost.
  return shared().snapshot_stale.exchange(false);
}

void set_account_changed_hook(std::function<void()> hook) {
  Shared& s = shared();
  std::lock_guard lock(s.hooks_lock);
  s.changed_hook = std::move(hook);
}

void set_account_log(std::function<void(std::string_view)> log) {
  Shared& s = shared();
  std::lock_guard lock(s.hooks_lock);
  s.log = std::move(log);
}

void write_account_log(std::string_view text) {
  Shared& s = shared();
  std::function<void(std::string_view)> log;
  {
    std::lock_guard lock(s.hooks_lock);
    log = s.log;
  }
  if (log) log(text);
}

// Resets the account state only; the hook, the log and the stale mark stay.
void reset_account_state_for_tests() {
  auto state = lock_account_state();
  *state = AccountState{};
}

}  // namespace corvella::agent::account
