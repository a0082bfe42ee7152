/*
 * Shows message boxes while keeping their texts in a per-thread list, and lets a replaceable
 * process-wide callback answer whether the clipboard is redirected.
 */
#include "base/host_neighbours.h"

#include <atomic>

#include <desktop/hooks.h>
#include <oleauto/bstr.h>

namespace corvella::windows {
namespace {

thread_local std::vector<std::string> boxes;

}  // namespace

std::atomic<bool (*)()> clipboard_hook{nullptr};

void show_message_box(std::string_view text) {
  // Recorded first because `MessageBoxW` returns only once the box is dismissed.
  boxes.emplace_back(text);
  MessageBoxW(nullptr, oleauto::to_utf16(text).c_str(), u"Corvella",
              MB_SETFOREGROUND | MB_ICONINFORMATION);
}

std::vector<std::string>& message_box_texts() {
  return boxes;
}

bool clipboard_redirected() {
  bool (*hook)() = clipboard_hook.load();
  return hook != nullptr && hook();
}

void set_clipboard_hook(bool (*hook)()) {
  clipboard_hook.store(hook);
}

}  // namespace corvella::windows
