/*
 * Checks thread hooks, window event hooks and recorded message boxes. The callbacks append a line
 * each to one shared list, whose order shows who ran before whom. Thread hooks run while the desk
 * pumps, as messages leave the queue, so input may be fed first and looked at afterwards. The desk
 * is the shared one from sim(), so the tests remove their hooks and windows again.
 */
#include <gtest/gtest.h>

#include <vector>

#include "desktop/desktop.h"
#include "desktop/hooks.h"
#include "desktop/input.h"
#include "desktop/win32.h"

namespace {

// Global because hook procedures are given no pointer to data of the caller's own.
std::vector<std::string> seen;

LRESULT CALLBACK message_hook(int code, WPARAM wparam, LPARAM lparam) {
  const MSG* msg = reinterpret_cast<const MSG*>(lparam);
  seen.push_back("message " + std::to_string(msg->message));
  return CallNextHookEx(nullptr, code, wparam, lparam);
}
LRESULT CALLBACK swallowing_key_hook(int, WPARAM wparam, LPARAM) {
  seen.push_back("key " + std::to_string(wparam));
  // A nonzero answer without CallNextHookEx drops the key before it reaches a window.
  return 1;
}
LRESULT CALLBACK passing_mouse_hook(int code, WPARAM wparam, LPARAM lparam) {
  seen.push_back("mouse " + std::to_string(wparam));
  return CallNextHookEx(nullptr, code, wparam, lparam);
}
LRESULT CALLBACK counting_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_KEYDOWN || msg == WM_LBUTTONDOWN || msg == WM_APP)
    seen.push_back("window " + std::to_string(msg));
  return DefWindowProcW(hwnd, msg, wparam, lparam);
}
void CALLBACK moved(HWINEVENTHOOK, DWORD event, HWND, LONG, LONG, DWORD, DWORD) {
  seen.push_back("event " + std::to_string(event));
}

HWND make_window() {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = counting_proc;
  wc.lpszClassName = u"HookTestWindow";
  RegisterClassExW(&wc);
  return CreateWindowExW(0, u"HookTestWindow", u"", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100, nullptr,
                         nullptr, nullptr, nullptr);
}

TEST(ThreadHooks, run_as_messages_leave_the_queue_and_a_key_hook_may_swallow_the_key) {
  seen.clear();
  desktop::SimDesktop& desk = desktop::sim();
  HWND window = make_window();
  SetFocus(window);
  // Takes what creating and focusing the window left in the queue before the hooks are set.
  desk.pump();
  HHOOK messages = SetWindowsHookExW(WH_GETMESSAGE, message_hook, nullptr, GetCurrentThreadId());
  HHOOK keys = SetWindowsHookExW(WH_KEYBOARD, swallowing_key_hook, nullptr, GetCurrentThreadId());
  HHOOK mouse = SetWindowsHookExW(WH_MOUSE, passing_mouse_hook, nullptr, GetCurrentThreadId());
  ASSERT_NE(messages, nullptr);
  seen.clear();
  PostMessageW(window, WM_APP, 0, 0);
  desk.key(0x41, true);
  desk.mouse_button({10, 10}, desktop::MouseButton::left, true);
  desk.pump();
  // 32768 is WM_APP, 256 WM_KEYDOWN, 65 the key A and 513 WM_LBUTTONDOWN. The message hook comes
  // first each time. There is no "window 256", because the key hook swallowed it, while the mouse
  // hook lets 513 through to the window.
  const std::vector<std::string> expected{"message 32768", "window 32768", "message 256", "key 65",
                                          "message 513",   "mouse 513",    "window 513"};
  std::vector<std::string> relevant;
  // The message hook also notes whatever else the pump takes; those lines are dropped here. The
  // leading space makes the whole number match, not just its last digits.
  for (const std::string& line : seen) {
    if (line.ends_with(" 32768") || line.ends_with(" 256") || line.ends_with(" 65") ||
        line.ends_with(" 513"))
      relevant.push_back(line);
  }
  EXPECT_EQ(relevant, expected);
  EXPECT_TRUE(UnhookWindowsHookEx(messages));
  EXPECT_TRUE(UnhookWindowsHookEx(keys));
  EXPECT_TRUE(UnhookWindowsHookEx(mouse));
  EXPECT_FALSE(UnhookWindowsHookEx(mouse));
  EXPECT_EQ(desktop::thread_hook_count(), 0u);
  // Lets go of the key pressed above, so that the shared desk does not keep it down.
  desk.key(0x41, false);
  DestroyWindow(window);
}

TEST(ThreadHooks, another_threads_hook_needs_a_module) {
  // Thread id 0 asks for a hook on all threads, which needs a module to load the procedure from.
  EXPECT_EQ(SetWindowsHookExW(WH_KEYBOARD, swallowing_key_hook, nullptr, 0), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_HOOK_NEEDS_HMOD);
  EXPECT_EQ(SetWindowsHookExW(5, swallowing_key_hook, nullptr, GetCurrentThreadId()), nullptr);
}

TEST(WinEventHooks, window_moves_and_shows_raise_their_events) {
  seen.clear();
  HWND window = make_window();
  HMODULE module = GetModuleHandleW(nullptr);
  HWINEVENTHOOK hook =
      SetWinEventHook(EVENT_OBJECT_LOCATIONCHANGE, EVENT_OBJECT_LOCATIONCHANGE, module, moved,
                      GetCurrentProcessId(), GetCurrentThreadId(), WINEVENT_INCONTEXT);
  ASSERT_NE(hook, nullptr);
  SetWindowPos(window, nullptr, 5, 5, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  // Nothing changes with these flags, so no second event may come.
  SetWindowPos(window, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER);
  // The callback runs inside SetWindowPos, so nothing has to be pumped first. 32779 is
  // EVENT_OBJECT_LOCATIONCHANGE, 0x800B.
  EXPECT_EQ(seen, std::vector<std::string>{"event 32779"});
  EXPECT_TRUE(UnhookWinEvent(hook));
  // An in-context event hook without a module is refused.
  EXPECT_EQ(SetWinEventHook(1, 1, nullptr, moved, 0, 0, WINEVENT_INCONTEXT), nullptr);
  DestroyWindow(window);
}

TEST(MessageBoxes, are_recorded_with_their_caption_and_flags) {
  desktop::message_boxes().clear();
  EXPECT_EQ(MessageBoxW(nullptr, u"Hello", u"Corvella", MB_ICONINFORMATION | MB_SETFOREGROUND),
            IDOK);
  ASSERT_EQ(desktop::message_boxes().size(), 1u);
  // 0x10040 is MB_SETFOREGROUND, 0x10000, with MB_ICONINFORMATION, 0x40.
  EXPECT_EQ(desktop::message_boxes()[0],
            (desktop::MessageBoxRecord{nullptr, u"Hello", u"Corvella", 0x10040}));
}

}  // namespace
