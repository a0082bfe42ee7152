// --pane: the add-in's task pane opened in the program's task pane container, slide tools run
// from it as a click on its button would, and its picture.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "hostsim/addin_loader.h"
#include "hostsim/deck.h"
#include "hostsim/host.h"
#include "pane_chat.h"
#include "pane_steps.h"

namespace hostsim_app {

struct PaneRun {
  int width = 400;  // logical pixels
  int height = 800;
  double scale = 1.0;
  std::vector<std::string> tools;  // raised through the pane's run_tool_command
  std::filesystem::path shot;      // the PNG of the pane; empty: none
  PaneSteps steps;                 // input, time and pictures before the last picture
  bool print_commands = false;     // each pane command as the drain takes it
  bool print_places = false;       // the window's places that exist after the steps
  bool print_holds = false;        // after each step, the longest one message held the thread
  PaneChatRun chat;                // a chat script played before the steps, and the dumps after
};

// Opens the pane, runs the tools (printing the deck and the pane's status line after each),
// lets 4 s of the desktop's time pass, writes the picture and closes the pane. Prints what went
// wrong and answers the exit code.
int run_pane(hostsim::Host& host, hostsim::LoadedAddin& addin, const hostsim::Presentation& deck,
             const PaneRun& run);

}  // namespace hostsim_app
