// The slide steps: the user's hands on the slide view, given in slide points and mapped to the
// screen through the active window's PointsToScreenPixelsX/Y, in command-line order with the
// other screen steps.
//
//   --slide-click 300,200            a left click on the slide at (300 pt, 200 pt)
//   --slide-click Revenue            a left click at the centre of the shape "Revenue"
//   --shift --slide-click 500,200    the same with Shift held (adds to the selection)
//   --slide-drag 300,200:340,220     press, move and release: the shape under the press moves
//   --resize-shape "Chart 1" 400,250 resize by the shape's grip (AfterShapeSizeChange)
//   --slide-move 300,200             the pointer over the slide, no button (hover)
//   --slide-move Revenue             the pointer over the centre of the shape "Revenue"
//   --slide-hold 300,200:340,220 --screen-shot drag.png --slide-release
//                                    a drag pictured before its release
//   --slide-double-click 300,200     two presses within the double-click time
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "hostsim/host.h"
#include "pane_steps.h"
#include "screen_steps.h"

namespace CLI {
class App;
}

namespace hostsim_app {

// "X,Y" in points, finite and within the program's range; none otherwise.
std::optional<std::pair<float, float>> slide_pair_text(std::string_view text);
// A slide point on the screen, through the active window's PointsToScreenPixelsX/Y; none
// without an active window.
std::optional<POINT> slide_to_screen(hostsim::Host& host, float x, float y);

void add_slide_step_options(CLI::App& cli, const PaneSteps& pane_steps, std::string& refusal);
// Carries out a slide step; `said` gets the line printed after it. False when it could not be
// carried out (no window to map through, no shape of that name).
bool run_slide_step(hostsim::Host& host, const ScreenStep& step, std::string& said);

}  // namespace hostsim_app
