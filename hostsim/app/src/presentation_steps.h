// The steps of the program's own that tests put among the screen (and pane) steps: the user
// closing the presentation, the add-in disconnected and connected again from the program's list
// of COM add-ins, and real time passing for a background worker.
//
//   --close-presentation             the active presentation closed now (its window's close)
//   --close-presentation-at NAME     closed inside the add-in's first call of the member NAME,
//                                    before the member does its work (which then finds it gone)
//   --close-presentation-after MS    closed MS ms of real time after the add-in connected,
//                                    whenever the program's queue is next pumped
//   --reconnect                      OnDisconnection(ext_dm_UserClosed), then a new add-in object
//                                    connected (ext_cm_AfterStartup): its hooks attach again
//   --keep-inserted DIR              a copy of each file Slides.InsertFromFile reads kept in DIR
//   --fail-member NAME               every call of the member NAME fails (the host's fault rule)
//   --wait MS                        MS ms of real time, the program's queue pumped and its clock
//                                    kept with it, so a worker's answer comes in meanwhile
#pragma once

#include <string>

#include "hostsim/addin_loader.h"
#include "hostsim/host.h"
#include "pane_steps.h"
#include "screen_steps.h"

namespace CLI {
class App;
}

namespace hostsim_app {

void add_presentation_step_options(CLI::App& cli, const PaneSteps& pane_steps,
                                   std::string& refusal);
// Once the add-in is connected (null: none): arms --close-presentation-at and
// --close-presentation-after, and keeps the add-in for --reconnect.
void arm_presentation_steps(hostsim::Host& host, hostsim::LoadedAddin* addin);
// Before the add-in goes at the run's end: the real-time close no longer comes.
void finish_presentation_steps();
// Carries out a close, reconnect or wait step; `said` gets the line printed after it. False
// when it could not be carried out (no presentation open, no add-in).
bool run_presentation_step(hostsim::Host& host, const ScreenStep& step, std::string& said);

// Closes the active presentation as its window's close does (Presentation.Close: the add-in
// hears PresentationClose and PresentationCloseFinal); the line to print, or "" when none is
// open.
std::string close_active_presentation(hostsim::Host& host);

}  // namespace hostsim_app
