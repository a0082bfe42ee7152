// --pane-dump composer|picker: what the pane's composer and model picker hold once the steps are
// done, as a user would see it: the open menu's rows and the inline chips, or the picker's rows
// and texts.
//
//   hostsim_app --pane --pane-type "/co" --pane-dump composer
//   hostsim: composer menu open (slash pop-up), text "/co"
//   hostsim: composer row 0 "Commands" header
//   hostsim: composer row 1 "/compact" detail "Compress conversation" enabled highlighted
#pragma once

#include <string>
#include <string_view>

#include "desktop/win32.h"

namespace pane_ui {
class ComposerModel;
class ModelPickerData;
class ModelPickerState;
}  // namespace pane_ui

namespace hostsim_app {

// The composer's lines: the menu's state, one line per menu row (label, detail, enabled,
// highlighted) and one per chip.
std::string composer_dump(const pane_ui::ComposerModel& composer);
// The picker's lines: its texts, then one line per list row.
std::string picker_dump(const pane_ui::ModelPickerData& picker,
                        const pane_ui::ModelPickerState& state);

// Prints the dump `what` ("composer" or "picker") of the pane window; false for another name.
bool print_pane_dump(HWND window, std::string_view what);

}  // namespace hostsim_app
