// The Check page's commands: `RunCheckAction` runs the template check on the shown slide or the
// whole deck and fills the page's list, shows a listed finding on its slide, fixes one finding
// or every one that can still be fixed. The check, the fixes and the place of a listed finding
// (`goto_listed_slide`) are platform/windows/check's; this side keeps the order of the steps, the summary texts, the
// rows the page shows and what is told to the user.
//
// The rows' badges carry the slide's number in the deck (`SlideIndex`) at the time of the run;
// the check state keeps the slide's id, so that "Show" still finds a slide that moved since.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "bridge/dispatch.h"
#include "check/template_check.h"
#include "pane/pane_commands.h"
#include "pane_ui/pane_command.hpp"
#include "pane_ui/pane_state.hpp"

namespace corvella::windows {

// Takes the check commands; every other command goes on to `others`.
class CheckCommands final : public PaneSubsystems {
 public:
  explicit CheckCommands(PaneSubsystems& others) : others_(others) {}
  void run(pane_ui::PaneState& state, HWND window, pane_ui::PaneCommand command) override;

 private:
  PaneSubsystems& others_;
};

// Carries out one check action for the pane (the action is logged "pane check {}", a failure
// "pane check {} failed: {}"); refusals are left as the latest notice. Without an application
// object nothing runs.
void run_check_action(pane_ui::PaneState& state, const pane_ui::CheckAction& action);

// The action as the log names it: "Run { whole_deck: true }", "Show { index: 2 }",
// "Fix { index: 2 }", "FixAll".
std::string check_action_text(const pane_ui::CheckAction& action);

// The page's summary of a run: "Nothing to fix on this slide.", "Nothing to fix on 9 slides.",
// "1 finding.", "3 findings on this slide.", "4 findings on 2 of 9 slides.", where the slides
// with findings are counted once each however the findings are ordered.
std::string check_summary(bool whole_deck, std::span<const CheckFinding> findings,
                          std::int32_t slides_checked);

}  // namespace corvella::windows
