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

namespace hostsim_app {

// One step of input or time given to the open pane, in the order of the command line.
struct PaneStep {
  enum class Kind { click, key, advance };
  Kind kind = Kind::advance;
  double x = 0;  // click: logical pane coordinates
  double y = 0;
  std::string key;  // key: Escape, Return, Enter, Tab, Up, Down, Left, Right, Home, End, Delete
  int ms = 0;       // advance: milliseconds of the desktop's time
};

struct PaneRun {
  int width = 400;  // logical pixels
  int height = 800;
  double scale = 1.0;
  std::vector<std::string> tools;  // raised through the pane's run_tool_command
  std::filesystem::path shot;      // the PNG of the pane; empty: none
  std::vector<PaneStep> steps;     // clicks, keys and time before the picture
};

// A --pane-click value "X,Y" as a step; none when it is not two finite numbers.
std::optional<PaneStep> parse_pane_click(const std::string& text);
// A --pane-key name as a step; none for a key the pane does not know.
std::optional<PaneStep> parse_pane_key(const std::string& name);

// Opens the pane, runs the tools (printing the deck and the pane's status line after each),
// lets 4 s of the desktop's time pass, writes the picture and closes the pane. Prints what went
// wrong and answers the exit code.
int run_pane(hostsim::Host& host, hostsim::LoadedAddin& addin, const hostsim::Presentation& deck,
             const PaneRun& run);

}  // namespace hostsim_app
