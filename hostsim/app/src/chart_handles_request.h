// What the command line asked of the chart's grips (--chart-handles, --chart-drag, --chart-dpi):
// filled by add_chart_handle_options, read by run_requested_chart_handles.
#pragma once

#include <string>
#include <vector>

namespace hostsim_app {

struct HandleRequests {
  std::vector<std::string> listed;
  std::vector<std::string> drag;  // NAME GRIP X,Y ...
  double dpi = 96;
};

// The one request of the run.
HandleRequests& chart_handle_requests();

}  // namespace hostsim_app
