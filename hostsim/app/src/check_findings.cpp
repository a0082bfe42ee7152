/*
 * Connects a run to the template check at both ends. Before the add-in loads, the option puts the
 * path of a findings file in the environment; after a check, the results are read straight from
 * the pane window's state and printed. The two share nothing but that variable, so the printing
 * works for any finished check, scripted or not.
 */
#include "check_findings.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "pane_ui/global_types.hpp"
#include "pane_ui/pane_globals.hpp"
#include "pane_ui/pane_state.hpp"
#include "pane_ui/ui_window.h"

namespace hostsim_app {
namespace {

// The add-in's stand-in check reads the file this variable names (`scripted_findings_variable`).
constexpr const char* findings_variable = "CORVELLA_CHECK_FINDINGS";

}  // namespace

void add_check_findings_option(CLI::App& cli) {
  // The callback runs while the command line is parsed, so the variable is set from then on; the 1
  // makes it replace a value inherited from the shell.
  cli.add_option_function<std::string>(
         "--check-findings",
         [](const std::string& file) {
           // Absolute: the add-in reads it later, whatever the folder is then.
           const std::string path = std::filesystem::absolute(file).string();
           ::setenv(findings_variable, path.c_str(), 1);
         },
         "a JSON file of template check findings the add-in's check answers "
         "({\"findings\": [{\"kind\": \"font\", \"explanation\": ..., \"slide\": SLIDE_ID, "
         "\"shape\": SHAPE_ID, \"shape_name\": ..., \"fixable\": true}]})")
      ->check(CLI::ExistingFile);
}

// The window must be the pane's own: its user data is taken as a PaneState without a further test.
// A pane without state or surface, or whose check hasn't finished, prints nothing.
void print_check_findings(HWND pane_window) {
  auto* state =
      reinterpret_cast<pane_ui::PaneState*>(GetWindowLongPtrW(pane_window, GWLP_USERDATA));
  if (state == nullptr || !state->surface.window) return;
  const pane_ui::TemplateCheck& check = *state->surface.window->globals().template_check();
  if (!check.check_done()) return;
  std::printf("hostsim: pane check: %s\n", check.summary().toStdString().c_str());
  const std::vector<pane_ui::TemplateFinding>& rows = pane_ui::pane_ui_of(*state).findings->rows();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const pane_ui::TemplateFinding& row = rows[i];
    std::printf("hostsim: pane finding %zu %s \"%s\" on slide %d: %s%s\n", i + 1,
                row.title.toStdString().c_str(), row.aside.toStdString().c_str(), row.number,
                row.detail.toStdString().c_str(),
                row.fixed     ? " (fixed)"
                : row.fixable ? " (fixable)"
                              : "");
  }
}

}  // namespace hostsim_app
