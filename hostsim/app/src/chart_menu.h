// The chart menu of a chart element on the current slide (--chart-menu NAME TARGET), as the
// add-in builds it from the chart action catalog: its rows printed, its window pictured
// (--ui-shot), a row picked (--menu-pick ROW[/SUB]) or a value typed into a row
// (--menu-type ROW[/SUB]=TEXT), and the outcome run: an edit through the chart command
// interpreter in one undo entry (the chart read back is printed), any other action printed.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "chart/scatter_menu.h"
#include "hostsim/host.h"

namespace CLI {
class App;
}  // namespace CLI

namespace hostsim_app {

// A chart element as the command line names it: chart, plot, series:S, point:S,C, category:C,
// label:S,C, axis:value, axis:category, legend, annotation:I, break, gap:C or gridlines.
std::optional<chart::MenuTarget> read_menu_target(std::string_view text);
// What a menu action asks, as hostsim prints it ("edit Gap(150)", "open the data sheet", ...).
std::string action_text(const chart::MenuAction& action);

// Adds --chart-menu NAME TARGET, --menu-pick ROW[/SUB] and --menu-type ROW[/SUB]=TEXT.
void add_chart_menu_options(CLI::App& cli);
// Whether --chart-menu was given (--ui-shot then pictures the menu).
bool chart_menu_requested();
// Where --ui-shot writes the menu's picture and at which scale.
void set_chart_menu_shot(const std::filesystem::path& file, double scale);
// Opens the requested menu and runs the picks and typed values in order; 0, 1 when a command
// fails, 2 for a chart, target, row or text that can't be read.
int run_requested_chart_menu(hostsim::Host& host, hostsim::Presentation& deck);

}  // namespace hostsim_app
