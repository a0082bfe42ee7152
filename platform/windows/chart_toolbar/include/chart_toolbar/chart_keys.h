// The keyboard hook on the presentation program's UI thread: the keys that change what the
// toolbar shows become causes (an arrow key's release `Nudged`; Ctrl+Z, Ctrl+Y and Alt+Backspace
// `Undo`), and a key whose press was swallowed has its release swallowed too. Every other key
// goes on to the program.
#pragma once

#include <desktop/hooks.h>
#include <desktop/win32.h>

namespace corvella::windows {

// A key whose key-down was swallowed, so that its key-up is swallowed as well.
struct SwallowedKey {
  bool set = false;
  UINT virtual_key = 0;
};
SwallowedKey& swallowed_key();

LRESULT CALLBACK chart_key_hook(int code, WPARAM wparam, LPARAM lparam);

}  // namespace corvella::windows
