// The floating chart toolbar of a chart on the current slide (--toolbar-shot NAME FILE), as the
// add-in fills it from the chart action catalog for the selected targets (--toolbar-select
// TARGET), or the strip of several selected charts (--toolbar-charts N): its buttons printed
// with where they stand, clicks given to its window in window coordinates (--toolbar-click X,Y)
// and keys through the keyboard hook's routing (--toolbar-key NAME), with --advance MS between
// them, every toolbar event printed as it is sent and each edit run through the chart command
// interpreter in one undo entry with the chart read back, and the window's picture written at
// --scale.
#pragma once

#include <memory>
#include <string>

#include "hostsim/host.h"
#include "pane_steps.h"

namespace CLI {
class App;
}  // namespace CLI

namespace hostsim_app {

// Adds --toolbar-shot, --toolbar-select and --toolbar-charts; --toolbar-click and --toolbar-key
// become steps of `steps` in command-line order with --advance (the first refused value goes to
// `refusal`).
// The shape of the current slide named `name`, or with that shape id; null when there is none.
std::shared_ptr<hostsim::Shape> toolbar_chart_shape(hostsim::Host& host, const std::string& name);

void add_chart_toolbar_options(CLI::App& cli, PaneSteps& steps, std::string& refusal);
// Whether --toolbar-shot was given.
bool chart_toolbar_requested();
// The steps and the scale of the requested toolbar.
void set_chart_toolbar_run(const PaneSteps& steps, double scale);
// Shows the toolbar, runs the steps and writes the picture; 0, 1 when an edit or the picture
// fails, 2 for a chart, target or step that can't be read.
int run_requested_chart_toolbar(hostsim::Host& host, hostsim::Presentation& deck);

}  // namespace hostsim_app
