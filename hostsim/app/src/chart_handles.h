// A selected chart's handles seen from the program: its grips listed (--chart-handles) and one
// grip dragged as the overlay drags it (--chart-drag), the release's command applied through the
// command interpreter in one undo entry.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <chart/handles.h>

#include "hostsim/host.h"

namespace CLI {
class App;
}  // namespace CLI

namespace hostsim_app {

// Adds --chart-handles NAME, --chart-drag NAME GRIP X,Y [X,Y ...] and --chart-dpi DPI.
void add_chart_handle_options(CLI::App& cli);
// Runs what those options asked for, the listing first; 0, 1 when a drag's command fails, 2 for
// a chart, grip or point that can't be read.
int run_requested_chart_handles(hostsim::Host& host, hostsim::Presentation& deck);

// The handle model of the chart with shape id `id` as the toolbar builds it when the chart is
// selected, with the slide's guides; none (and a printed reason) when it has none. `layout`, when
// given, receives the engine's layout of the chart (its annotation texts and lines, the legend).
std::optional<chart::HandleModel> chart_handle_model(chart::ChartHost& host, int id, double dpi,
                                                     chart::SlotLayout* layout = nullptr);

// The grip a --chart-drag GRIP name presses: the model's first grip of that kind, or for
// "label" the first value label, held by its box's centre.
struct HeldGrip {
  chart::Grip grip;  // where it is pressed
  chart::GripId id;
};
std::optional<HeldGrip> held_grip(const chart::HandleModel& model, std::string_view name);

// "X,Y" in slide points.
std::optional<std::pair<double, double>> read_slide_point(std::string_view text);

// What --chart-drag and --chart-dpi asked for (NAME GRIP X,Y ...; empty when not given).
const std::vector<std::string>& requested_chart_drag();
double requested_chart_dpi();

}  // namespace hostsim_app
