// The screen's DPI: `--screen-dpi 144` runs the program on a monitor of that DPI (the system DPI
// too), as a user with a 150 % display has it. The program fits the slide to its window as it
// does on such a screen: the zoom becomes 96 / DPI, so a slide point lands on the same screen
// pixel at every DPI while the add-in's own windows (toolbar, overlay grips, menus) grow with the
// DPI. Slide points given to --slide-click and the other slide steps therefore mean the same
// place on the slide at any DPI; screen points given to --click scale with the windows.
//
//   --screen-dpi 144 --ribbon OnChart:cvChart_clustered --slide-click 300,200 --screen-shot s.png
#pragma once

#include "hostsim/host.h"

namespace CLI {
class App;
}

namespace hostsim_app {

void add_screen_dpi_option(CLI::App& cli);
// Sets the desktop's DPI when one was asked for; run before any window is made.
void apply_screen_dpi();
// The host's options for the asked DPI (the zoom that fits the slide).
hostsim::HostOptions screen_dpi_host_options();

}  // namespace hostsim_app
