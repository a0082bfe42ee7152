// The account renewal: the session check of the saved account, run about once a day.
//
//   start_account_renewal(false);   // at connection: renews when the last renewal is a day old
//   note_pane_activity();           // the user is back in the pane: renews now, at most every 10 s
//
// One renewal runs at a time, on the thread "corvella-account-renew"; the caller never waits.
// Without a saved account the thread ends at once. A renewal that cannot start leaves the
// schedule as it was, so the next call tries again.
#pragma once

#include <cstdint>
#include <functional>

#include "agent/account/service.h"

namespace corvella::agent::account {

inline constexpr std::uint64_t account_renewal_interval = 86'400;  // seconds

void start_account_renewal(bool force, const ThreadStarter& start_thread = start_named_thread);

// The pane's command handler ran: the moment `note_pane_activity` reads.
void note_pane_command();
// The pane gained the focus or the pointer entered it. When the command handler ran less than
// 1,800 s ago and the last start from here is 10 s old or more (or there was none), starts a
// renewal now (forced).
void note_pane_activity(const ThreadStarter& start_thread = start_named_thread);

// Whether a renewal is running (tests wait on it).
bool account_renewal_running();

// The renewal's clock in whole seconds (monotonic by default); tests put their own in, and
// an empty one puts the default back. Resetting also forgets the last renewal.
void set_account_renewal_clock(std::function<std::uint64_t()> clock);
void reset_account_renewal_for_tests();

}  // namespace corvella::agent::account
