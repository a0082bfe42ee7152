// The pane's command handling on the UI thread: `handle_pane_command` drains the pane's queue and
// carries each command out; the rules shared by every command (the latest notice, the refresh
// request, the hold on the pane state) are here, and the slide-tool, dialog, pane-size, colour,
// file and link commands. The chat, settings and account commands have their own files
// (`pane/chat_commands.h`, `pane/settings_commands.h`, `pane/account_commands.h`); the rest go to
// `PaneSubsystems`: the template check's `CheckCommands` (`pane/check_commands.h`) takes the
// check commands, and a recording stand-in the others until those subsystems exist.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <oleauto/oleauto.h>

#include "base/notices.h"
#include "bridge/dispatch.h"
#include "pane_ui/pane_command.hpp"
#include "pane_ui/pane_state.hpp"
#include "pane_ui/pane_wnd_proc.hpp"

namespace corvella::windows {

// Drains the state's queue: each command runs to its end before the next is taken; commands
// queued meanwhile run in the same drain after those already waiting.
void handle_pane_command(pane_ui::PaneState& state, HWND window);

// The add-in side the window procedure calls: the command drain and the presentation reads.
class PaneCommandHost final : public pane_ui::PaneHost, public pane_ui::PaneDeckReader {
 public:
  void handle_pane_commands(pane_ui::PaneState& state, HWND window) override {
    handle_pane_command(state, window);
  }
  std::optional<pane_ui::PaneSelection> read_selection() override;
  void preview_circle_arrangement(pane_ui::PaneState& state, HWND window) override;
  // The focus or the pointer came to the pane: the account may be renewed.
  void note_pane_activity() override;
  void revoke_drop_target(HWND window) override;
  std::optional<QColor> pixel_under_cursor() override;
};

// Where the commands of the chat, settings, accounts and template check go.
class PaneSubsystems {
 public:
  virtual ~PaneSubsystems() = default;
  virtual void run(pane_ui::PaneState& state, HWND window, pane_ui::PaneCommand command) = 0;
};

// Records what it was given until the subsystems exist.
class PaneSubsystemsStandIn final : public PaneSubsystems {
 public:
  void run(pane_ui::PaneState&, HWND, pane_ui::PaneCommand command) override {
    commands.push_back(std::move(command));
    if (on_command) on_command();
  }
  std::vector<pane_ui::PaneCommand> commands;
  std::function<void()> on_command;  // tests: runs after each recorded command
};

// The UI thread's subsystems (null puts the thread's own back: the check commands to the check,
// the others to the stand-in); the stand-in, to observe it.
void set_pane_subsystems(PaneSubsystems* subsystems);
PaneSubsystemsStandIn& pane_subsystems_stand_in();

// The custom task pane's automation object of this thread (kept by whoever created the task
// pane); `ResizePane` changes its `Width`.
void set_task_pane_object(IDispatch* task_pane);
oleauto::ComPtr<IDispatch> task_pane_object();

// ---- small services of the UI thread (with the latest notice of base/notices.h) ----

// Runs a tool command (the latest notice cleared first), asks the pane for a refresh, and answers
// the command's result with the notice it left.
struct ToolRunAndNotice {
  DispatchResult<void> result;
  std::optional<std::string> notice;
};
ToolRunAndNotice run_tool_and_refresh(IDispatch* application, std::string_view command_text);

// Opens an http, https or mailto address in the browser; other addresses are logged and dropped.
void open_link(HWND window, const std::string& address);

// Posts WM_APP+1 to `window`; the error of the system's last error when the post fails.
std::expected<void, HRESULT> post_app_wake(HWND window);

// The screen colour under the cursor; none when it cannot be read.
std::optional<QColor> screen_color_under_cursor();

// The file-open dialog's class and answer for a cancelled dialog.
inline constexpr HRESULT cancelled_hresult = static_cast<HRESULT>(0x800704C7);

}  // namespace corvella::windows
