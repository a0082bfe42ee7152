// The process-wide hook that wakes the task pane when a chat has something for it.
//
// Every harness event send (after the event is in its channel) and every new agent program
// check calls `wake_pane_now`; the task pane installs its hook once its window exists, and the
// hook posts at most one pending wake-up to the pane window, whose handler then drains the
// chats' event channels. The slot is guarded by its own lock, so a hook call and an install
// from another thread never overlap; the hook runs under that lock and must not install itself.
//
//   agent::set_pane_wake_hook([] { pane_ui::wake_pane(); });
//   agent::wake_pane_now();   // any thread
#pragma once

#include <functional>

namespace corvella::agent {

using PaneWakeHook = std::function<void()>;

// Installs the hook, or removes it when given an empty function.
void set_pane_wake_hook(PaneWakeHook hook);

// Calls the hook if one is installed.
void wake_pane_now();

}  // namespace corvella::agent
