// The toolkit platform of the add-in's interface windows: the process's one QGuiApplication
// (offscreen, software scene graph; never run, never destroyed), the project's fonts, the
// desktop clock as the toolkit's time, and the clipboard.
//
//   pane_ui::install_pane_platform();           // a window creator, before building its scene
//   pane_ui::update_toolkit();                  // before a handler changes the interface
//   auto next = pane_ui::toolkit_next_timer();  // for the window's frame timer
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class QGuiApplication;

namespace pane_ui {

// Makes the platform on first use and answers it; later calls answer the same application.
// Throws std::runtime_error when the toolkit cannot start (no platform plugin).
QGuiApplication& install_pane_platform();
// Whether the platform is installed on this process.
bool pane_platform_installed();

// Brings the toolkit up to date with the desktop clock: delivers posted events (deferred deletes
// included: a Loader's old items wait for them), advances animations, fires due `PaneTimer`s and
// the animation clock. Nothing happens on the real clock.
void update_toolkit();

// The toolkit's time until its next timer or animation step: zero while an animation runs (or
// the animation clock is watched), the time to the earliest `PaneTimer` otherwise, none when
// nothing is due.
std::optional<std::chrono::nanoseconds> toolkit_next_timer();
// Whether an animation runs or markup watches the animation clock.
bool toolkit_animating();

// The desktop clock as the toolkit's time, in milliseconds.
std::int64_t toolkit_now_ms();

// Clipboard text as the toolkit sees it. The ordinary clipboard is the desktop's Unicode text
// (the toolkit's own clipboard follows it both ways: what a text field copies reaches the
// desktop, what the desktop holds is what a text field pastes); the selection clipboard is
// always empty.
enum class ClipboardKind { ordinary, selection };
// None when there is no text or the clipboard cannot be opened.
std::optional<std::u16string> clipboard_text(ClipboardKind kind);
// Failures leave the clipboard as it was; the selection clipboard ignores writes.
void set_clipboard_text(std::u16string_view text, ClipboardKind kind);

}  // namespace pane_ui
