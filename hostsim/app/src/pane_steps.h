// The steps a pane window is driven with: input, time and pictures given to an open pane (or to
// the --ui-shot window) in the order they stand on the command line.
//
//   --pane-click 30,18 --pane-type "hello" --pane-key Ctrl+/ --pane-drag a.pdf --pane-snap o.png
//   --pane-raise toggle_picker
//
// Coordinates are the window's logical pixels; the run turns them into the desktop's physical
// ones. A step names a key as the desktop's key names (Escape, Return, Tab, ...) or as one
// character, with any of the modifiers "Ctrl+", "Shift+" and "Alt+" before it.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace CLI {
class App;
}

namespace hostsim_app {

// One step of input or time given to the open window.
struct PaneStep {
  enum class Kind {
    click,
    key,
    advance,
    type,
    type_altgr,
    paste,
    move,
    wheel,
    drop,
    drop_text,
    drag,
    snap,
    raise,
    press,
    pick,
    browse,
    wait,
    wait_idle,
    wait_chat,
    wait_file,
    linger,
    reactivate
  };
  Kind kind = Kind::advance;
  double x = 0;  // click, move, wheel: logical window coordinates
  double y = 0;
  int notches = 0;  // wheel: notches, positive turned away from the user (WHEEL_DELTA each)
  std::string key;  // key: a key name (Escape, Return, ...) or one character ("/", "a")
  bool ctrl = false;
  bool shift = false;
  bool alt = false;
  // type, type_altgr, paste, drop_text: the text; drop, drag: the file's path; snap: the PNG to write; raise: the callback;
  // press: the item's object name or text; pick: "PROGRAM/MODEL"; browse: "follow", "forged" or "silent"; wait: the
  // text awaited; wait_file: the file's path
  std::string text;
  int ms = 0;     // advance: milliseconds of the desktop's time
  int times = 0;  // reactivate: how many times the pane control is closed and activated again

  bool operator==(const PaneStep&) const = default;
};

using PaneSteps = std::vector<PaneStep>;

// The step an option ("--pane-click", "--pane-key", "--advance", "--pane-type", "--pane-move",
// "--pane-paste", "--pane-wheel", "--pane-drop", "--pane-drag", "--pane-snap", "--pane-raise", "--pane-press",
// "--pane-pick", "--pane-browse", "--pane-wait", "--pane-reactivate") makes of its value,
// or the reason
// it makes none, as "--pane-wheel: not X,Y,NOTCHES: 3,4".
std::expected<PaneStep, std::string> parse_pane_step(std::string_view option,
                                                     std::string_view value);

// The model picker's callbacks without arguments that --pane-raise raises.
bool raisable_picker_callback(std::string_view name);

// Adds the step options to the command line. Each value becomes a step at its place among the
// others; the first refused value is kept in `refusal` (the rest are ignored) for the caller to
// report once the line is read.
void add_pane_step_options(CLI::App& cli, PaneSteps& steps, std::string& refusal);

// How a run prints the step once done: "pane click 30,18", "pane key Ctrl+/", ...
std::string describe_pane_step(const PaneStep& step);

}  // namespace hostsim_app
