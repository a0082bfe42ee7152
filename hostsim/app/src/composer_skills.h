// The composer's skills: `--pane-skill pptx` offers a skill of that name in the composer's "/"
// pop-up and its skills list, as the add-in does once it has read the reference documents, so
// that a picked skill stands in the text as a chip.
//
//   --pane --pane-skill pptx --pane-skill docx --pane-type / --pane-key Down --pane-key Return
#pragma once

#include "desktop/win32.h"

namespace CLI {
class App;
}

namespace hostsim_app {

void add_composer_skill_option(CLI::App& cli);
// Gives the pane window's composer the asked skills (none asked: leaves it alone).
void apply_composer_skills(HWND pane_window);

}  // namespace hostsim_app
