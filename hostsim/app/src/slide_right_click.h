// The right click on the slide: the user's right button pressed and released at a slide point
// (mapped to the screen through the active window's PointsToScreenPixelsX/Y), in command-line
// order with the other screen steps. On one of the add-in's charts it opens the chart menu
// beside the element under the pointer; a --screen-shot after it pictures the menu.
//
//   --slide-click 300,200 --slide-right-click 300,200 --screen-shot menu.png
#pragma once

#include <string>

#include "hostsim/host.h"
#include "pane_steps.h"
#include "screen_steps.h"

namespace CLI {
class App;
}

namespace hostsim_app {

void add_slide_right_click_option(CLI::App& cli, const PaneSteps& pane_steps, std::string& refusal);
// Carries the right click out; `said` gets the line printed after it. False when there is no
// slide view to map the point through.
bool run_slide_right_click(hostsim::Host& host, const ScreenStep& step, std::string& said);

}  // namespace hostsim_app
