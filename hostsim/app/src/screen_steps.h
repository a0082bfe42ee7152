// The screen steps: input given to the desktop as a user's hands give it, wherever the windows
// are, and pictures of the screen, in the order they stand on the command line together with
// the pane steps' --advance.
//
//   --click 640,360 --right-click 700,400 --key Down --type 42 --advance 200 --screen-shot a.png
//
// Coordinates are the desktop's screen pixels. A key is named as the pane steps name it (Escape,
// Return, Tab, Up, ..., or one character, after any of "Ctrl+", "Shift+", "Alt+") and goes to the
// window that has the focus; typed text too. A picture is the desktop's composition of the
// monitor the deck's frame window is on.
#pragma once

#include <string>
#include <vector>

#include "hostsim/addin_loader.h"
#include "hostsim/host.h"
#include "pane_steps.h"

namespace CLI {
class App;
}

namespace hostsim_app {

struct ScreenStep {
  enum class Kind {
    click,
    right_click,
    key,
    type,
    shot,
    slide_click,
    slide_drag,
    resize_shape,
    slide_right_click,
    slide_move,
    slide_hold,
    slide_release,
    slide_double_click,
    library_snap,
    close_presentation,
    reconnect,
    wait,
    wait_file,
    wait_log
  };
  Kind kind = Kind::click;
  int x = 0;  // click, right_click: screen pixels
  int y = 0;
  // slide_click, slide_right_click, slide_move, slide_double_click: the point (x2, y2 of
  // slide_drag and slide_hold the end), resize_shape: the size, in points.
  float from_x = 0;
  float from_y = 0;
  float to_x = 0;
  float to_y = 0;
  bool shift = false;  // slide_click, slide_drag: Shift is held
  PaneStep key;        // key: the key and its modifiers
  int ms = 0;          // wait: milliseconds of real time; wait_file: at most
  // wait_file: the file waited for (in `text`); wait_log: the text the add-in's log must hold
  // type: the text; shot, library_snap: the PNG to write; resize_shape: the shape's name
  std::string text;
  // How many pane steps (the --advance among them) the command line gave before this step.
  std::size_t after_pane_steps = 0;
};

// Adds --click, --right-click, --key, --type and --screen-shot. `pane_steps` is the list the
// pane steps' options fill: a screen step keeps its place among them. The first refused value is
// kept in `refusal`.
void add_screen_step_options(CLI::App& cli, const PaneSteps& pane_steps, std::string& refusal);
bool screen_steps_requested();
// Queues a step of another option family (the slide steps) in command-line order.
void queue_screen_step(ScreenStep step, const PaneSteps& pane_steps);
// Runs the screen steps in order, with the --advance steps among `pane_steps` letting the
// desktop's time pass between them (the pane's other steps are the pane's). 0, or 1 when a step
// could not be carried out (a picture not written, a key no key types).
// With the pane open the pane's run carries the screen steps out among its own: the steps the
// command line gave after exactly `at` pane steps. 0, or 1 when one could not be carried out.
int run_screen_steps_after(hostsim::Host& host, const hostsim::Presentation& deck, std::size_t at);
int run_requested_screen_steps(hostsim::Host& host, hostsim::Presentation& deck,
                               const PaneSteps& pane_steps);
// The picture of the deck's monitor, its slide drawn in the slide view; false (with a line on
// stderr) when it could not be written.
bool write_screen_shot(hostsim::Host& host, const hostsim::Presentation& deck,
                       const std::string& file);
// The loaded add-in whose chart toolbar `--describe-toolbar` asks about (none: not loaded).
void set_described_addin(hostsim::LoadedAddin* addin);

}  // namespace hostsim_app
