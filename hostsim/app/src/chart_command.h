// One chart command run on a chart of the current slide (--chart-command), as the chart toolbar
// runs it: in one undo entry, through the bridge's ChartHost and the command interpreter.
#pragma once

#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "hostsim/host.h"

namespace hostsim_app {

// Runs the command written as its log text (e.g. "Gap(150)", "Kind(Pie)") on the chart named
// `chart` (a shape name or id) of the current slide, prints the decision and the chart as read
// back. 0, 1 when the command fails, 2 for a chart or text that can't be read.
// Adds --chart-command NAME TEXT (repeatable) to the command line.
void add_chart_command_option(CLI::App& cli);
// Runs the commands given on the command line in order; 0, or the first failure's code.
int run_requested_chart_commands(hostsim::Host& host, hostsim::Presentation& deck);

int run_chart_command(hostsim::Host& host, hostsim::Presentation& deck, const std::string& chart,
                      const std::string& text);

}  // namespace hostsim_app
