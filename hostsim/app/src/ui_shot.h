// --ui-shot: one interface component drawn through a window of the desktop, as a picture.
#pragma once

#include <filesystem>
#include <string>

#include "pane_steps.h"

namespace hostsim_app {

struct UiShot {
  std::filesystem::path file;  // the PNG to write
  std::string component;       // a component of the interface's module, e.g. "Gallery"
  int width = 400;             // logical pixels
  int height = 800;
  double scale = 1.0;
  int settle_ms = 100;  // the desktop clock's advance before the picture is taken
  PaneSteps steps;      // input, time and pictures after the settling, before the picture
};

// Renders the component into a desktop window at the scale, lets `settle_ms` of the desktop's
// time pass (animations move, timers fire), runs the steps (the window takes input as the pane
// window does), composes the screen and writes the window's area.
// Prints what went wrong and answers the exit code.
int take_ui_shot(const UiShot& shot);

}  // namespace hostsim_app
