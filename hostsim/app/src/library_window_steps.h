// The library window as the screen steps drive it: where it stands once the ribbon opened it
// ("hostsim: library window at X,Y (WxH)"), --library-snap FILE, a picture of its client area
// taken in command-line order with the other screen steps, and --library-wait, which after the
// screen steps waits for the insert a look click started and prints the library's log lines.
//
//   --ribbon OnAction:cvLibrary --click 345,121 --click 735,141 --library-snap looks.png
#pragma once

#include <string>

#include "hostsim/model.h"
#include "pane_steps.h"

namespace CLI {
class App;
}

namespace hostsim_app {

// Where the first look tile of a picked component stands in the window's client area (logical
// pixels): beside the component list, below the name, the description and the count row.
inline constexpr double library_first_look_x = 667;
inline constexpr double library_first_look_y = 186;

void add_library_snap_option(CLI::App& cli, const PaneSteps& pane_steps, std::string& refusal);
void add_library_wait_option(CLI::App& cli);
// Prints the open library window's screen rectangle; false when none is open.
bool print_library_window();
// Writes the library window's client area to the PNG file; false (with a line on stderr) when no
// library window is open or the file could not be written.
bool write_library_snap(const std::string& file);
// With --library-wait: waits for the library window's insert (see `wait_for_library_insert`).
// 0, or 1 when no library window was opened or no slide went in.
int run_library_wait(const hostsim::Presentation& deck);

}  // namespace hostsim_app
