#include "library/library_window.h"

#include "agent/tools/sandbox/python_run.h"
#include "base/addin_log.h"
#include "desktop/gdi.h"
#include "desktop/input.h"
#include "library/component_picks.h"

namespace corvella::windows {
namespace {

thread_local HWND open_window = nullptr;
thread_local int requests = 0;

// The deck host is stateless; one serves every window.
const BridgeDeckHost& library_deck_host() {
  static const BridgeDeckHost host;
  return host;
}

bool is_input_message(UINT message) {
  switch (message) {
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_RBUTTONDOWN:
    case WM_MOUSEWHEEL:
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_CHAR:
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
    case WM_SIZE:
    case WM_TIMER:
      return true;
    default:
      return false;
  }
}

void paint_panel(HWND window, const LibraryHost* host) {
  PAINTSTRUCT paint{};
  HDC dc = BeginPaint(window, &paint);
  RECT client{};
  GetClientRect(window, &client);
  HBRUSH background = CreateSolidBrush(RGB(255, 255, 255));
  FillRect(dc, &client, background);
  DeleteObject(background);
  HBRUSH row_brush = CreateSolidBrush(RGB(0xE8, 0xEA, 0xED));
  for (std::size_t at = 0; at < library_picks.size(); ++at) {
    const RECT row = library_pick_row(at);
    FillRect(dc, &row, row_brush);
  }
  DeleteObject(row_brush);
  if (host != nullptr && host->panel.working) {
    RECT bar{client.left, client.top, client.right, client.top + 4};
    HBRUSH accent = CreateSolidBrush(RGB(0x2B, 0x57, 0x9A));
    FillRect(dc, &bar, accent);
    DeleteObject(accent);
  }
  EndPaint(window, &paint);
}

HWND make_library_window() {
  HINSTANCE module = GetModuleHandleW(nullptr);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = library_wnd_proc;
  wc.hInstance = module;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = library_class_name;
  RegisterClassExW(&wc);
  HWND window = CreateWindowExW(0, library_class_name, u"Library", WS_OVERLAPPEDWINDOW, 120, 80,
                                720, 520, nullptr, nullptr, module, nullptr);
  if (window == nullptr) return nullptr;
  auto* host = new LibraryHost(library_deck_host());
  SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(host));
  return window;
}

}  // namespace

void show_library_window() {
  ++requests;
  if (open_window == nullptr || !IsWindow(open_window)) open_window = make_library_window();
  if (open_window == nullptr) return;
  ShowWindow(open_window, SW_SHOW);
  SetForegroundWindow(open_window);
  SetFocus(open_window);
  sandbox::open_waiting_runner_slot();
  sandbox::runner_thread();
  write_addin_log("library: opened");
}

int& library_window_requests() {
  return requests;
}

HWND library_window() {
  return open_window;
}

LibraryHost* library_host_of(HWND window) {
  if (window == nullptr || window != open_window) return nullptr;
  return reinterpret_cast<LibraryHost*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

LRESULT CALLBACK library_wnd_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* host = reinterpret_cast<LibraryHost*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  switch (message) {
    case WM_SETCURSOR:
      if (host != nullptr && LOWORD(static_cast<DWORD_PTR>(lparam)) == HTCLIENT &&
          library_busy(*host)) {
        SetCursor(LoadCursorW(nullptr, IDC_APPSTARTING));
        return TRUE;
      }
      break;
    case WM_LBUTTONDOWN:
      // The panel's callback: a picked component becomes an insert command.
      if (host != nullptr) {
        if (auto pick = library_pick_at(GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)))
          host->panel.push(LibraryInsert{std::string(library_picks[*pick].name),
                                         std::string(library_picks[*pick].code)});
      }
      break;
    case WM_PAINT:
      paint_panel(window, host);
      return 0;
    case library_insert_done:
      if (host != nullptr) finish_library_insert(*host, window);
      return 0;
    case library_styles_done:
      if (host != nullptr) take_template_look(*host);
      return 0;
    case WM_NCDESTROY: {
      SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      delete host;
      if (window == open_window) open_window = nullptr;
      sandbox::close_waiting_runner_slot();
      return DefWindowProcW(window, message, wparam, lparam);
    }
    default:
      break;
  }
  const LRESULT answer = DefWindowProcW(window, message, wparam, lparam);
  if (host != nullptr && is_input_message(message)) process_library_commands(*host, window);
  return answer;
}

}  // namespace corvella::windows
