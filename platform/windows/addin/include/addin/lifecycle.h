// The add-in's start-up and teardown around PowerPoint's connection: the UI thread's slots, the
// trace of the steps taken, and the steps that belong to parts of the add-in built later.
//
// `OnConnection` and `OnDisconnection` (in addin.cpp) run their steps in a fixed order. Steps
// whose owners do not exist yet (the chart toolbar and its
// windows, the pane windows, the hooks) are the recording stand-ins below, so that one trace shows
// the whole order; each is replaced by the real call when its owner is built.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <oleauto/oleauto.h>

namespace corvella::windows {

// ---- the UI thread's slots (the application's own slot is `ui_application` in the bridge) ----

struct EventsConnection {
  oleauto::ComPtr<IConnectionPoint> point;
  DWORD cookie = 0;
};

struct UiSlots {
  std::optional<EventsConnection> app_events_connection;  // the advised application events
  oleauto::ComPtr<IDispatch> ribbon;                      // `ui_ribbon`: IRibbonUI
  oleauto::ComPtr<IDispatch> task_pane;                   // `ui_task_pane`: the CustomTaskPane
};

// This thread's slots.
UiSlots& ui_slots();

// ---- the step trace ----

// Records one step when tracing is on (tests turn it on); otherwise costs one atomic load.
void trace_step(std::string_view step);
void set_step_tracing(bool on);
// The steps recorded since the last call, in order.
std::vector<std::string> take_step_trace();

// The warm-up thread's work: the sandbox's Python found (and probed) and the installed font files
// listed once each, both results dropped; both keep what they found for the first python run.
void warm_sandbox_caches();

// ---- stand-ins for parts built later ----

// Gives the chart engine its text measurer (the project fonts' measurer) when it has none yet.
void set_text_measurer_once();
// How many warm-up threads have finished (tests wait on it).
std::uint64_t warm_up_runs();
// The account renewal (a day after the last one, or now when forced) and the update check,
// which also arms the UI thread's update timer: when it fires, the check is evaluated again.
void start_account_renewal(bool force);
void start_update_check();
// Stops the update timer (disconnection).
void stop_update_timer();
// The accounts' log lines ("account: ...", "microsoft: ...") go to addin.log, and a change of
// the account brings the own agent's gateway data in line with it.
void install_account_log();
// Teardown steps 4 to 10 of `OnDisconnection`.
// Hands the hooks module what it reaches of the add-in: the clipboard hooks' entry, the drain of
// the routed commands and the data sheet's wake-up.
void connect_hooks_module();
void remove_keyboard_hook();
void take_out_function_hooks();
void destroy_chart_menu_window();
void drop_chart_windows();
void destroy_chart_handles_layers();
void remove_slide_and_chart_input_hooks();
void destroy_tool_windows();
// The application and task-pane events (handled once the pane and the chart toolbar exist).
void on_application_event(DISPID dispid);
void on_task_pane_event(DISPID dispid);

}  // namespace corvella::windows
