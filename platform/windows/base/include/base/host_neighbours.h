// Neighbours of the add-in host that later parts of the add-in provide, each a recording
// stand-in until then: the message box and the clipboard hooks' entry.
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

// Whether the chart code's copies and pastes go through the clipboard hooks: runs the hooks
// module's `hook_clipboard` (handed over with `set_clipboard_hook` at connection), which attaches
// them once and answers whether they are in; false until it is handed over, so the real
// clipboard is used.
bool clipboard_redirected();
void set_clipboard_hook(bool (*hook)());

}  // namespace corvella::windows
