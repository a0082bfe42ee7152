// The pane's account snapshot: everything the model picker, the agent list and the account panel
// show about harnesses, models and accounts, gathered in one record on PowerPoint's UI thread.
//
// `refresh_accounts` only reads: the settings file, the harnesses' cached lists and checks, the
// update offer, and the two accounts with their states through `SnapshotSources`, which the
// account stores install (the service account and `AccountState`; the Microsoft 365 account
// and `MicrosoftState`). A source that is missing or cannot be read gives its empty value.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "agent/account/models.h"

namespace corvella::agent::account {

inline constexpr std::string_view credential_store_name = "Windows Credential Manager";

enum class HarnessProblem : std::uint8_t { none, problem, sign_in };

struct HarnessRow {
  std::uint8_t kind = 0;
  std::string model;   // empty: the harness's default
  std::string effort;  // empty: the default
  std::optional<std::uint32_t> compact_at;
  std::optional<std::uint32_t> max_steps;
  std::string status;
  HarnessProblem problem = HarnessProblem::none;
  bool operator==(const HarnessRow&) const = default;
};

struct AccountsSnapshot {
  std::vector<HarnessRow> harnesses;  // corvella, claude-code, codex, copilot, opencode, openrouter
  std::vector<std::pair<std::uint8_t, std::string>> favorites;  // (harness kind, model id)
  std::vector<ModelInfo> models;  // every harness's list, in the order of `harnesses`
  std::string microsoft_account_text;
  std::string microsoft_message;
  bool microsoft_signing_in = false;
  std::string account_text;
  std::string notice;
  std::optional<std::string> update;  // the newer release's version
  bool signing_in = false;
  std::string store_name;
  bool web = true;
  std::uint8_t harness = 0;
  bool operator==(const AccountsSnapshot&) const = default;
};

// The harness kinds in the order the pane lists them.
inline constexpr std::uint8_t snapshot_order[] = {0, 2, 3, 4, 5, 1};

// An account as shown: the e-mail address alone when the name is empty or the same, else
// "Name (address)".
std::string account_display_text(std::string_view name, std::string_view email);
// The favourites' "<harness id>:<model id>" texts as pairs; other texts are left out.
std::vector<std::pair<std::uint8_t, std::string>> favorite_pairs(
    const std::vector<std::string>& favorites);

// Who is signed in, as a source tells it.
struct SignedIn {
  std::string name;
  std::string email;
};
// A sign-in's state as a source tells it: the status or notice text and whether one runs.
struct SignInStatus {
  std::string text;
  bool signing_in = false;
};
// Empty sources read the account stores: `load_account` and `AccountState`, `microsoft_account`
// and `MicrosoftState`. Tests put their own in.
struct SnapshotSources {
  std::function<std::optional<SignedIn>()> service_account;
  std::function<SignInStatus()> service_status;
  std::function<std::optional<SignedIn>()> microsoft_account;
  std::function<SignInStatus()> microsoft_status;  // `MicrosoftState` under its lock
};
void set_snapshot_sources(SnapshotSources sources);

// The snapshot for the roaming data folder of this process.
AccountsSnapshot refresh_accounts();
AccountsSnapshot refresh_accounts(const std::filesystem::path& folder);

}  // namespace corvella::agent::account
