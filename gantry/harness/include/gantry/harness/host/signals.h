// Console signals and unread input: how a run ends when its terminal or its parent says so.
//
// SIGINT, SIGTERM and SIGHUP (Ctrl+C, a kill from the parent, a closed terminal) are handled on
// a signal thread of their own. The first one records its time and wakes the frame loop; the
// next frame's `exit_on_signal` triggers `Exit` with `Signal`, so the run ends through the usual
// exit path (status 130, the unsaved session discarded). Should that orderly exit hang, a further
// signal 2 seconds or more after the first ends the process at once with 130.
//
// A front whose input can run dry without a signal (its reader saw the end of its input) inserts
// `ExitWhenUnread` with its test; the run then ends the same way the first time the test says
// yes.
//
// The three values the signal thread and the worlds share are process-wide and never reset: the
// first signal's time, a copy of the first world's `Wake`, and whether the exit was asked for.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "ecs/ecs.h"
#include "gantry/ecs/tasks.h"

namespace gantry_harness::host::signals {

inline constexpr std::string_view log_target = "gantry_harness::host::signals";
// A further signal this long (in whole seconds) after the first ends the process at once.
inline constexpr std::chrono::seconds hard_exit_after{2};
inline constexpr int signal_exit_code = 130;

// While present, `exit_when_unread` asks `test` every frame; a yes ends the run.
struct ExitWhenUnread {
  static constexpr std::string_view type_path = "gantry_harness::host::signals::ExitWhenUnread";
  std::function<bool()> test;
};

// What the signal thread does for one signal.
enum class SignalAction : unsigned char { Wake, EndNow };
// `EndNow` once `now` is `hard_exit_after` or more after `first` (whole seconds: 1.9 s is not).
SignalAction signal_action(std::chrono::steady_clock::time_point first,
                           std::chrono::steady_clock::time_point now);

// When the first console signal arrived; none before it. Any part of the process may read it.
std::optional<std::chrono::steady_clock::time_point> first_signal();
inline bool signal_arrived() {
  return first_signal().has_value();
}

// The signal thread's callback, once per signal: records the first signal's time, then either
// ends the process (a later signal, see `signal_action`) or wakes the frame loop through the
// lent `Wake` (when one was lent).
void on_console_signal();

// PostStartup: lends the world's `Wake` to the signal thread (the first world to get here wins).
void exit_on_signal_build_closure(ecs::Opt<ecs::Res<gantry_ecs::tasks::Wake>> wake);
// First: once a signal has arrived, triggers `Exit` with `Signal`, once per process.
void exit_on_signal(ecs::Commands commands);
// First, while `ExitWhenUnread` exists: triggers `Exit` with `Signal` the first time the test
// says yes, once per run.
void exit_when_unread(ecs::Local<bool> asked, ecs::Res<ExitWhenUnread> unread,
                      ecs::Commands commands);

// Installs the signal handler (once per process; a second install only logs "signals will not
// exit cleanly: {}") and adds the three systems.
class ExitOnSignalPlugin : public ecs::Plugin {
 public:
  void build(ecs::App& app) override;
  std::string name() const override { return "gantry_harness::host::signals::ExitOnSignalPlugin"; }
};

}  // namespace gantry_harness::host::signals
