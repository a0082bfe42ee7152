// Carries pane steps out on a window of the simulated desktop, as a user's hands and the clock
// would: input goes in through the desktop's injection (the pointer, the wheel, the keyboard with
// its modifier state, typed text, a file manager's drag), so the window sees what it would see
// on the real desktop. Used by --pane (the add-in's pane) and --ui-shot (one component).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "desktop/win32.h"
#include "pane_steps.h"

namespace hostsim {
class HeldDrag;
}

namespace hostsim_app {

// Presses the step's key on the desktop's keyboard, to the window with the focus: a named key
// ("Return", "Down" ...) or the key of the US layout that types the one character, with the
// step's modifiers held (and Shift where the character needs it); a character no key types is
// typed as text. False (printed, naming `option`) for such a character with Ctrl or Alt.
bool press_step_key(const PaneStep& step, std::string_view option);

class PaneStepRunner {
 public:
  // `window` takes the input; `scale` turns the steps' logical pixels into physical ones;
  // `let_time_pass` moves the desktop's time on by that many milliseconds, drawing what is due.
  PaneStepRunner(HWND window, double scale, std::function<void(int ms)> let_time_pass);
  // A drag still held is taken away.
  ~PaneStepRunner();
  PaneStepRunner(const PaneStepRunner&) = delete;
  PaneStepRunner& operator=(const PaneStepRunner&) = delete;

  // Runs the step and prints it ("hostsim: pane click 30,18"). A drag held by the step before is
  // held through this step and taken away after it. False when the step could not be carried
  // out (printed): a picture not written, a key no key of the keyboard types with modifiers.
  bool run(const PaneStep& step);
  // How a raise step reaches the window's globals (the task pane's only): raises the named
  // callback and answers whether there was one.
  void set_raiser(std::function<bool(const std::string&)> raise) { raise_ = std::move(raise); }
  // After each step, "hostsim: pane thread held N ms at most by "STEP"": the longest one message
  // held the window's thread while the step was given and taken (a wait's: what came meanwhile).
  void print_holds(bool print) { print_holds_ = print; }
  // How a wait-idle step waits for the pane's chat: at most that many milliseconds, answering
  // whether the chat became idle.
  void set_idle_waiter(std::function<bool(int ms)> wait) { wait_idle_ = std::move(wait); }
  // How a wait-chat step waits for a text in the pane's chat log, answering whether it came.
  void set_chat_waiter(std::function<bool(const std::string&)> wait) {
    wait_chat_ = std::move(wait);
  }
  // How the press, browse and wait steps reach the window (the task pane's only): carries the
  // step out and answers whether it could.
  void set_account_steps(std::function<bool(const PaneStep&)> run) {
    account_steps_ = std::move(run);
  }
  // How a reactivate step closes and activates the pane control that many times (the task
  // pane's only): the new pane window, which takes the next steps' input, or null when an
  // activation failed.
  void set_reactivator(std::function<HWND(int times)> reactivate) {
    reactivate_ = std::move(reactivate);
  }

 private:
  POINT screen_point(double x, double y) const;
  void give_focus();
  bool press_key(const PaneStep& step);
  bool snap(const PaneStep& step);
  bool paste(const PaneStep& step);
  void type_altgr(const PaneStep& step);
  void drop(const PaneStep& step);
  void drop_text(const PaneStep& step);
  void hold_drag(const PaneStep& step);

  HWND window_;
  double scale_;
  std::function<void(int ms)> let_time_pass_;
  std::unique_ptr<hostsim::HeldDrag> held_;
  bool print_holds_ = false;
  std::function<bool(const std::string&)> raise_;
  std::function<bool(int ms)> wait_idle_;
  std::function<bool(const std::string&)> wait_chat_;
  std::function<bool(const PaneStep&)> account_steps_;
  std::function<HWND(int times)> reactivate_;
};

}  // namespace hostsim_app
