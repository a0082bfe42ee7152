// The chart grips' options (--chart-handles, --chart-drag, --chart-dpi): the command line read into
// the run's request, apart from the run itself so that neither compile is too dear to batch.
#include "chart_handles.h"

#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "chart_handles_request.h"

namespace hostsim_app {

HandleRequests& chart_handle_requests() {
  static HandleRequests requested;
  return requested;
}

const std::vector<std::string>& requested_chart_drag() {
  return chart_handle_requests().drag;
}

double requested_chart_dpi() {
  return chart_handle_requests().dpi;
}

void add_chart_handle_options(CLI::App& cli) {
  HandleRequests& r = chart_handle_requests();
  cli.add_option("--chart-handles", r.listed,
                 "NAME: print the grips (kind, end, point in slide points) and segments of the "
                 "chart of the current slide with that name or shape id (repeatable)");
  cli.add_option("--chart-drag", r.drag,
                 "NAME GRIP X,Y [X,Y ...]: press at the chart's first grip of that kind (gap, "
                 "break, spacing, angle, hole, bubbles, other, scale, ...), move to each point "
                 "(slide points) printing the caption, preview and command, release at the last "
                 "and apply its command")
      ->expected(3, -1);
  cli.add_option("--chart-dpi", r.dpi, "the overlay's DPI for the handles (default 96)")
      ->check(CLI::Range(24.0, 960.0));
}

}  // namespace hostsim_app
