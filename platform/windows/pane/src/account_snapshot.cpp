#include "pane/account_snapshot.h"

#include "agent/account/account.h"
#include "agent/account/harnesses.h"
#include "agent/account/microsoft/microsoft_state.h"
#include "agent/harness/harness.h"
#include "pane_ui/pane_wnd_proc.hpp"

namespace corvella::windows {

pane_ui::AccountSnapshot pane_account_snapshot(const agent::account::AccountsSnapshot& accounts) {
  pane_ui::AccountSnapshot snapshot;
  for (const agent::account::HarnessRow& row : accounts.harnesses) {
    pane_ui::PickerHarness harness;
    harness.model_id = row.model;
    harness.effort = row.effort;
    harness.status_text = row.status;
    harness.compaction_threshold = row.compact_at;
    harness.step_limit = row.max_steps;
    // Only OpenRouter has a key of its own; its row reports a problem while none is saved.
    if (row.kind == agent::account::openrouter_kind) {
      harness.key_state = row.problem == agent::account::HarnessProblem::none ? 1 : 0;
    } else {
      harness.key_state = 2;
    }
    harness.kind = row.kind;
    snapshot.harnesses.push_back(std::move(harness));
  }
  for (const auto& [kind, id] : accounts.favorites)
    snapshot.favourites.push_back(pane_ui::FavouriteModel{kind, id});
  for (const agent::account::ModelInfo& info : accounts.models) {
    pane_ui::PickerModel model;
    model.price = info.price;
    model.id = info.id;
    model.name = info.name;
    model.provider = info.maker;
    model.description = info.note;
    model.efforts = info.efforts;
    model.context_tokens = info.window;
    model.takes_images = info.images;
    model.kind = info.harness;
    snapshot.models.push_back(std::move(model));
  }
  snapshot.key_store_name = accounts.store_name;
  snapshot.harness = accounts.harness;
  snapshot.web_search = accounts.web;
  snapshot.account_text = accounts.account_text;
  snapshot.update_version = accounts.update.value_or("");
  snapshot.sign_in_status = accounts.notice;
  snapshot.signing_in = accounts.signing_in;
  snapshot.m365_account = accounts.microsoft_account_text;
  snapshot.m365_notice = accounts.microsoft_message;
  snapshot.m365_sign_in_pending = accounts.microsoft_signing_in;
  return snapshot;
}

void install_pane_account_reader() {
  pane_ui::set_account_reader(
      [] { return pane_account_snapshot(agent::account::refresh_accounts()); });
  // Each harness's changed flag, swapped by the pane's background sync; every harness is asked.
  pane_ui::set_harness_change_reader([] {
    bool changed = false;
    for (const agent::harness::Harness* harness : agent::account::all_harnesses())
      if (harness != nullptr && harness->take_changed()) changed = true;
    // The service account's changes (a sign-in's outcome, a sign-out, a session ended), marked
    // by account_state_changed; a sign-out changes no harness's models, so only this tells it.
    if (agent::account::take_account_snapshot_stale()) changed = true;
    // The Microsoft 365 connection's changes (a sign-in started or ended, a sign-out) reach the
    // composer's "@" menu through the snapshot; its queue is taken here, at each wake-up.
    if (!agent::microsoft::take_microsoft_notices().empty()) changed = true;
    return changed;
  });
}

}  // namespace corvella::windows
