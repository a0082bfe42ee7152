// The watchdog of a run: a thread that watches the program's (main) thread and, once that thread
// has made no progress for a while (it used no processor time: it waits, on a lock, a child, a
// pipe), prints where it waits, its stack with function, file and line, to stderr:
//
//   hostsim: watchdog: the program's thread made no progress for 30 s; it waits in:
//     #0 0x7f... __futex_abstimed_wait_common (futex-internal.c:57)
//     #1 0x55... hostsim_app::wait_for_library_insert(...) (library_insert.cpp:103)
//
// It reports once a stall and again after the thread moved on and stalled anew; it never ends
// the run.
#pragma once

namespace CLI {
class App;
}

namespace hostsim_app {

// --watchdog SECONDS (default 30; 0 turns it off).
void add_watchdog_option(CLI::App& cli);
// Starts the watch on the calling thread, which is the program's thread; stopped at exit.
void start_watchdog();

}  // namespace hostsim_app
