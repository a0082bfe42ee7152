// The accounts' snapshot in the form the pane's chat view reads, and the reader the pane's
// background sync calls when the accounts changed.
#pragma once

#include "agent/account/snapshot.h"
#include "pane_ui/chat_view.hpp"

namespace corvella::windows {

pane_ui::AccountSnapshot pane_account_snapshot(const agent::account::AccountsSnapshot& accounts);
// Installs `refresh_accounts` as the pane's account reader, and the harnesses' changed flags as
// what tells the pane's background sync to read it.
void install_pane_account_reader();

}  // namespace corvella::windows
