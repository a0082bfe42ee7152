// What the command line asked of the chart toolbar (--toolbar-shot and the options beside it):
// filled by add_chart_toolbar_options and set_chart_toolbar_run, read by
// run_requested_chart_toolbar.
#pragma once

#include <string>
#include <vector>

#include "pane_steps.h"

namespace hostsim_app {

struct ToolbarRequest {
  std::vector<std::string> shot;  // NAME FILE
  std::vector<std::string> select;
  int charts = 0;
  PaneSteps steps;
  double scale = 1.0;
};

// The one request of the run.
ToolbarRequest& toolbar_request();

}  // namespace hostsim_app
