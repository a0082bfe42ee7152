// --preview-shot FILE: the screen's picture after the pane's steps, so that what the add-in shows
// over the slide while a pane dialog is open (the circle arrangement preview) is in it.
//
//   hostsim_app deck.json --select A,B,C --pane --pane-click 90,18 --pane-click 60,296
//     --advance 300 --preview-shot circle-preview.png
#pragma once

#include <string>

#include "hostsim/host.h"

namespace CLI {
class App;
}

namespace hostsim_app {

void add_preview_shot_option(CLI::App& cli);
// Writes the picture when the option was given; 0, or 1 when it could not be written.
int write_requested_preview_shot(hostsim::Host& host, const hostsim::Presentation& deck);

}  // namespace hostsim_app
