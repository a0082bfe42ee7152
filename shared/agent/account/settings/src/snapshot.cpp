/*
 * Gathers what an account view shows into one AccountsSnapshot: a row and the models per harness,
 * favorites, both sign-in states and an update offer. A refresh first copies the replaceable
 * sources under their lock, then asks each part in turn with that lock released. A source that was
 * not set falls back to the stored account or the live sign-in state.
 */
#include "agent/account/snapshot.h"

#include <mutex>

#include "agent/account/account.h"
#include "agent/account/harnesses.h"
#include "agent/account/microsoft/microsoft_state.h"
#include "agent/account/update.h"
#include "core/names.h"

namespace corvella::agent::account {
namespace {

struct SourcesCell {
  std::mutex lock;
  SnapshotSources sources;
};

// A local static is built on the first call, and the language makes that safe when several threads
// arrive together.
SourcesCell& sources_cell() {
  static SourcesCell cell;
  return cell;
}

std::string signed_in_text(const std::optional<SignedIn>& account) {
  return account ? account_display_text(account->name, account->email) : std::string();
}

// Name and email are all that is taken from the loaded account; its other fields go no further.
std::optional<SignedIn> stored_service_account() {
  auto account = load_account();
  if (!account) return std::nullopt;
  return SignedIn{std::move(account->name), std::move(account->email)};
}

std::optional<SignedIn> stored_microsoft_account() {
  auto account = microsoft::microsoft_account();
  if (!account) return std::nullopt;
  return SignedIn{std::move(account->name), std::move(account->email)};
}

// Message and flag are read through one locked state, so they describe the same moment.
SignInStatus microsoft_sign_in_status() {
  auto state = microsoft::lock_microsoft_state();
  return {state->message, state->signing_in};
}

SignInStatus service_sign_in_status() {
  auto state = lock_account_state();
  return {state->notice, state->signing_in};
}

}  // namespace

std::string account_display_text(std::string_view name, std::string_view email) {
  if (name.empty() || name == email) return std::string(email);
  std::string text(name);
  text.append(" (").append(email).append(")");
  return text;
}

// The split is at the first colon, so the rest may contain more: `h:a:b` gives the number of
// harness `h` and `a:b`. Entries without a colon or with an unknown harness are dropped; order and
// duplicates are kept.
std::vector<std::pair<std::uint8_t, std::string>> favorite_pairs(
    const std::vector<std::string>& favorites) {
  std::vector<std::pair<std::uint8_t, std::string>> pairs;
  for (const auto& favorite : favorites) {
    const auto colon = favorite.find(':');
    if (colon == std::string::npos) continue;
    auto kind = core::harness_number(std::string_view(favorite).substr(0, colon));
    if (!kind) continue;
    pairs.emplace_back(*kind, favorite.substr(colon + 1));
  }
  return pairs;
}

// Swaps the whole set at once; a refresh that has already copied the old set finishes with it.
void set_snapshot_sources(SnapshotSources sources) {
  auto& cell = sources_cell();
  std::lock_guard guard(cell.lock);
  cell.sources = std::move(sources);
}

AccountsSnapshot refresh_accounts() {
  return refresh_accounts(roaming_data_folder());
}

AccountsSnapshot refresh_accounts(const std::filesystem::path& folder) {
  SnapshotSources sources;
  {
    // The callbacks must run without this lock: one that called set_snapshot_sources would
    // otherwise wait on a mutex its own thread holds.
    auto& cell = sources_cell();
    std::lock_guard guard(cell.lock);
    sources = cell.sources;
  }
  AccountsSnapshot snapshot;
  // Read once, so that the rows, `web` and `harness` all come from the same setup.
  const HarnessSetup setup = harness_choices(folder);
  for (std::uint8_t kind : snapshot_order) {
    const auto& harness = harness_of(kind);
    const Choice choice = choice_for(setup.harnesses, kind);
    HarnessRow row{kind,
                   choice.model,
                   choice.reasoning_effort,
                   choice.compact_at,
                   choice.max_steps,
                   harness.status_text(),
                   HarnessProblem::none};
    // A harness that isn't ready still gets its row. The error's `sign_in` flag decides whether
    // the row asks for a sign-in or reports another problem.
    if (auto ready = harness.ready(setup); !ready) {
      row.problem = ready.error().sign_in ? HarnessProblem::sign_in : HarnessProblem::problem;
    }
    snapshot.harnesses.push_back(std::move(row));
  }
  // load_settings answers an unreadable file with defaults, so favorites are then simply empty and
  // the refresh goes on.
  snapshot.favorites = favorite_pairs(load_settings(folder).favorites);
  for (std::uint8_t kind : snapshot_order) {
    auto models = harness_of(kind).models();
    // Appending harness by harness keeps the models grouped in `snapshot_order`. The strings can
    // be moved because `models` is a local list that ends with this round.
    snapshot.models.insert(snapshot.models.end(), std::make_move_iterator(models.begin()),
                           std::make_move_iterator(models.end()));
  }
  snapshot.microsoft_account_text = signed_in_text(
      sources.microsoft_account ? sources.microsoft_account() : stored_microsoft_account());
  {
    auto microsoft_status =
        sources.microsoft_status ? sources.microsoft_status() : microsoft_sign_in_status();
    snapshot.microsoft_message = std::move(microsoft_status.text);
    snapshot.microsoft_signing_in = microsoft_status.signing_in;
  }
  // Without an offer `update` keeps its initial value.
  if (auto release = update_available()) snapshot.update = release->version;
  snapshot.account_text = signed_in_text(sources.service_account ? sources.service_account()
                                                                 : stored_service_account());
  auto status = sources.service_status ? sources.service_status() : service_sign_in_status();
  snapshot.notice = std::move(status.text);
  snapshot.signing_in = status.signing_in;
  snapshot.store_name = credential_store_name;
  snapshot.web = setup.web_search;
  snapshot.harness = setup.harness;
  return snapshot;
}

}  // namespace corvella::agent::account
