// The maker's service account and the process-wide state the sign-in, the sign-out, the session
// check and the pane's snapshot share.
//
// `Account` is kept as compact JSON {"name","email","token"} in the split text
// "corvella-account". `AccountState` sits behind the account lock; lock order is the account
// lock before the credential lock, and nothing takes the account lock while holding the
// credential lock. Every change of the state is announced with `account_state_changed`, called
// with no lock held.
//
//   {
//     auto state = lock_account_state();     // the account lock
//     state->notice = "...";
//   }
//   account_state_changed();
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace corvella::agent::account {

inline constexpr std::string_view account_entry_name = "corvella-account";

struct Account {
  std::string name;
  std::string email;
  std::string token;

  bool operator==(const Account&) const = default;
};

// The stored form: compact, members in the order name, email, token.
std::string account_json(const Account& account);
// The read form: an object in any order (unknown members skipped) or an array of the three;
// each once, nothing but whitespace around it. The error text never holds the token.
std::expected<Account, std::string> read_account_json(std::string_view text);

struct AccountNotLoaded {
  bool operator==(const AccountNotLoaded&) const = default;
};

struct AccountState {
  // not loaded / none (std::nullopt) / an account
  std::variant<AccountNotLoaded, std::optional<Account>> account;
  std::string notice;
  std::uint64_t generation = 0;
  bool signing_in = false;
};

// The state under the account lock, created on first use.
class LockedAccountState {
 public:
  LockedAccountState(std::unique_lock<std::mutex> lock, AccountState& state)
      : lock_(std::move(lock)), state_(&state) {}
  AccountState* operator->() const { return state_; }
  AccountState& operator*() const { return *state_; }
  void unlock() { lock_.unlock(); }

 private:
  std::unique_lock<std::mutex> lock_;
  AccountState* state_;
};
LockedAccountState lock_account_state();

// A copy of the account; the store is read once per process.
std::optional<Account> load_account();
// Writes the stored form under "corvella-account"; the caller updates `account` itself.
std::expected<void, std::string> save_account(const Account& account);
// Forgets the account in memory (raising `generation`) and in the store; the failure is the
// store's, the account is forgotten in memory all the same.
std::expected<void, std::string> forget_account();

// Announces a change of the account or update state: runs the installed hook (the built-in
// harness's settings refresh), marks the snapshot stale and wakes the pane. No lock held.
void account_state_changed();
// Whether the pane's snapshot is stale; taken by an atomic swap to false.
bool take_account_snapshot_stale();
// Installs what `account_state_changed` runs first (the harness settings); empty removes it.
void set_account_changed_hook(std::function<void()> hook);

// The add-in's log for the accounts' lines ("account: ..."); empty drops them.
void set_account_log(std::function<void(std::string_view)> log);
void write_account_log(std::string_view text);

// Drops the state and the cached account (tests).
void reset_account_state_for_tests();

}  // namespace corvella::agent::account
