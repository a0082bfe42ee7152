// Neighbours of the add-in host that later parts of the add-in provide, each a recording
// stand-in until then: the library window; the message box and the clipboard hooks' entry.
//
// Each stand-in keeps what it was handed on the calling (UI) thread, so that the callers'
// traffic can be observed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace corvella::windows {

// A message box without owner window, captioned "Corvella", with the information icon and
// brought to the foreground (`MessageBoxW`); the texts are also kept.
void show_message_box(std::string_view text);
// The texts `show_message_box` was handed on this thread, oldest first.
std::vector<std::string>& message_box_texts();

// Brings the library window forward, or opens it. Recorded: the number of calls on this thread.
void show_library_window();
int& library_window_requests();

// Attaches the clipboard hooks that stand between the program's own Copy and Paste; answers
// whether they are attached. The hooks module installs them (`set_clipboard_hook`, at
// connection); until it has, false, so the real clipboard is used.
bool hook_clipboard();
void set_clipboard_hook(bool (*hook)());

}  // namespace corvella::windows
