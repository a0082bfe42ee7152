// A selected chart's handles seen from the program: its grips listed (--chart-handles) and one
// grip dragged as the overlay drags it (--chart-drag), the release's command applied through the
// command interpreter in one undo entry.
#pragma once

#include <CLI/CLI.hpp>

#include "hostsim/host.h"

namespace hostsim_app {

// Adds --chart-handles NAME, --chart-drag NAME GRIP X,Y [X,Y ...] and --chart-dpi DPI.
void add_chart_handle_options(CLI::App& cli);
// Runs what those options asked for, the listing first; 0, 1 when a drag's command fails, 2 for
// a chart, grip or point that can't be read.
int run_requested_chart_handles(hostsim::Host& host, hostsim::Presentation& deck);

}  // namespace hostsim_app
