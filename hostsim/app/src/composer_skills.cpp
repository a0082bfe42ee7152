/*
 * Collects skill names from the command line and later appends them to the composer found through
 * the pane window's user data. The options must be parsed and the pane must have its composer by
 * then, or nothing is added.
 */
#include "composer_skills.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <string>
#include <vector>

#include "pane_ui/composer.hpp"
#include "pane_ui/pane_state.hpp"

namespace hostsim_app {
namespace {

std::vector<std::string>& asked_skills() {
  static std::vector<std::string> skills;
  return skills;
}

}  // namespace

void add_composer_skill_option(CLI::App& cli) {
  cli.add_option("--pane-skill", asked_skills(),
                 "a skill the composer offers after \"/\" (repeatable; with --pane)");
}

void apply_composer_skills(HWND pane_window) {
  if (asked_skills().empty()) return;
  auto* state =
      reinterpret_cast<pane_ui::PaneState*>(GetWindowLongPtrW(pane_window, GWLP_USERDATA));
  if (state == nullptr || !state->composer) return;
  // The name fills both of the entry's first two fields. Entries are appended to those already
  // there, so a second call would list them twice.
  for (const std::string& name : asked_skills())
    state->composer->skills.push_back(pane_ui::SkillEntry{name, name, {}});
  std::printf("hostsim: composer skills %zu\n", asked_skills().size());
}

}  // namespace hostsim_app
