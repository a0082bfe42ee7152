// --check-findings FILE: the template check answers the findings scripted in a JSON file (the
// form of `check/template_check.h`) in place of its own, so that a run can show a chosen list on
// the Check page: `--pane --check-findings F --pane-click ...` on Check.
#pragma once

#include <CLI/CLI.hpp>

#include "desktop/win32.h"

namespace hostsim_app {

// Adds the option; given, it hands the file to the add-in through its environment before the
// add-in is loaded.
void add_check_findings_option(CLI::App& cli);

// Once a check has run in the pane window: its summary and each listed finding ("hostsim: pane
// finding 1 Font \"Title\" on slide 1: ... (fixable)"), as the Check page shows them.
void print_check_findings(HWND pane_window);

}  // namespace hostsim_app
