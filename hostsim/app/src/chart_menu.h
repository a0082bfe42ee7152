// The chart menu of a chart element on the current slide (--chart-menu NAME TARGET), as the
// add-in builds it from the chart action catalog: its rows printed, its window pictured
// (--ui-shot), a row picked (--menu-pick ROW[/SUB]) or a value typed into a row
// (--menu-type ROW[/SUB]=TEXT), and the outcome run: an edit through the chart command
// interpreter in one undo entry (the chart read back is printed), any other action printed.
#pragma once

#include <filesystem>

#include <CLI/CLI.hpp>

#include "hostsim/host.h"

namespace hostsim_app {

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
