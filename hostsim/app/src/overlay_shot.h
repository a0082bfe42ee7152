// The chart overlay of a chart on the current slide as a picture (--overlay-shot NAME FILE):
// the overlay's state built as the add-in builds it when the chart is selected, with the
// elements of --overlay-select selected, the pointer at --overlay-hover (slide points) and a
// --chart-drag of the same chart pressed and moved but not released, its picture synced into
// the overlay window, rendered at --scale and written over a light background.
#pragma once

#include <CLI/CLI.hpp>

#include "hostsim/host.h"

namespace hostsim_app {

// Adds --overlay-shot NAME FILE, --overlay-select TARGET (repeatable) and --overlay-hover X,Y.
void add_overlay_shot_options(CLI::App& cli);
// Whether --overlay-shot was given (a --chart-drag is then shown, not applied).
bool overlay_shot_requested();
void set_overlay_shot_scale(double scale);
// Writes the picture; 0, 1 when the picture cannot be made, 2 for a chart, target, grip or
// point that can't be read.
int run_requested_overlay_shot(hostsim::Host& host);

}  // namespace hostsim_app
