// --insert-slide FILE[:AFTER]: the first slide of a .pptx file put into the open deck after slide
// AFTER (default: after the last) with the program's own Slides.InsertFromFile, as the add-in puts
// a python run's slide.pptx in: `python_run ... && hostsim_app DECK --insert-slide slide.pptx`.
#pragma once

#include <CLI/CLI.hpp>

#include "hostsim/host.h"

namespace hostsim_app {

void add_insert_slide_option(CLI::App& cli);

// Runs the requested insertions in order, each printed ("hostsim: inserted slide 3 from FILE");
// 0, 1 when the program refused one, 2 for a request that can't be read.
int run_requested_slide_inserts(hostsim::Host& host, hostsim::Presentation& deck);

}  // namespace hostsim_app
