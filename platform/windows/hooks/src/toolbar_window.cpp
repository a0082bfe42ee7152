#include "hooks/toolbar_window.h"

#include <atomic>
#include <chrono>
#include <utility>

#include <fmt/format.h>

#include "base/addin_log.h"
#include "bridge/dispatch.h"
#include "bridge/shapes.h"
#include "hooks/command_hooks.h"
#include "slide_tools/neighbours.h"

namespace corvella::windows {
namespace {

thread_local ToolbarWindowState window_state;
thread_local std::map<std::string, std::vector<TimingSample>> timings;
std::atomic<RoutedCommandsDrain> routed_drain{nullptr};

ToolbarWindowRecord* record_of(HWND window) {
  return reinterpret_cast<ToolbarWindowRecord*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

// Marks the toolbar state busy for the handler's run.
class BusyScope {
 public:
  BusyScope() : was_(std::exchange(window_state.busy, true)) {}
  ~BusyScope() { window_state.busy = was_; }
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;

 private:
  bool was_;
};

}  // namespace

ToolbarWindowState& toolbar_window_state() {
  return window_state;
}

std::map<std::string, std::vector<TimingSample>>& toolbar_timings() {
  return timings;
}

std::string toolbar_message_label(UINT message, WPARAM wparam) {
  switch (message) {
    case WM_APP + 1:
      return "toolbar: refresh";
    case WM_APP + 2:
      return "toolbar: pointer";
    case WM_APP + 3:
      return "toolbar: overlay asked";
    case WM_APP + 6:
      return "toolbar: pointer left";
    case WM_APP + 7:
      return "toolbar: shape command";
    case WM_TIMER:
      if (wparam == 1) return "toolbar: frame";
      if (wparam == 3) return "toolbar: after a command";
      return "toolbar: input";
    default:
      return "toolbar: input";
  }
}

void post_deferred_messages(HWND window) {
  const std::uint32_t mask = std::exchange(window_state.pending_mask, 0u);
  if (window == nullptr) return;
  for (UINT bit = 0; bit < 32; ++bit) {
    if ((mask & (1u << bit)) != 0) PostMessageW(window, WM_APP + bit, 0, 0);
  }
}

void set_routed_commands_drain(RoutedCommandsDrain drain) {
  routed_drain.store(drain);
}

void record_toolbar_event(std::int32_t tag) {
  chart_toolbar().toolbar_state(ToolbarEvent{tag});
}

HandlerAnswer toolbar_window_proc(ToolbarWindowRecord& record, HWND, UINT message, WPARAM, LPARAM) {
  record.handled.push_back(message);
  switch (message) {
    case WM_APP + 7:
      if (RoutedCommandsDrain drain = routed_drain.load(); drain != nullptr) drain();
      return {true, 0};
    case WM_HOOK_TARGETS_FOUND:
      attach_found_hooks();
      return {true, 0};
    default:
      return {};
  }
}

LRESULT CALLBACK toolbar_message_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(
        window, GWLP_USERDATA,
        reinterpret_cast<LONG_PTR>(create != nullptr ? create->lpCreateParams : nullptr));
    return DefWindowProcW(window, message, wparam, lparam);
  }
  if (message == WM_NCDESTROY) {
    if (ToolbarWindowRecord* record = record_of(window); record != nullptr) {
      SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      delete record;
    }
    if (command_hook_state().toolbar_window == window)
      command_hook_state().toolbar_window = nullptr;
    window_state.wake_posted = false;
    window_state.refresh_posted = false;
    record_toolbar_event(toolbar_closed);
    return DefWindowProcW(window, message, wparam, lparam);
  }
  ToolbarWindowRecord* record = record_of(window);
  if (record == nullptr) return DefWindowProcW(window, message, wparam, lparam);

  // Re-entered while the toolbar is at work (an object-model call pumps messages): the toolbar's
  // own messages wait in the mask and are posted again once the work is done.
  if (window_state.busy) {
    if (message >= WM_APP + 1 && message <= WM_APP + 7) {
      window_state.pending_mask |= 1u << (message - WM_APP);
      return 0;
    }
    if (message == WM_TIMER && wparam == 3) return 0;
  }

  const std::string label = toolbar_message_label(message, wparam);
  const auto started = std::chrono::steady_clock::now();
  const std::uint64_t calls_before = dispatch_call_count();
  HandlerAnswer answer;
  bool panicked = false;
  {
    ShapeCacheScope cache;
    try {
      BusyScope busy;
      answer = toolbar_window_proc(*record, window, message, wparam, lparam);
    } catch (...) {
      panicked = true;
    }
  }
  const auto spent = std::chrono::steady_clock::now() - started;
  timings[label].push_back(
      {static_cast<std::uint64_t>(
           std::chrono::duration_cast<std::chrono::microseconds>(spent).count()),
       dispatch_call_count() - calls_before});
  if (panicked) {
    write_addin_log(fmt::format("chart toolbar: message {:#x} panicked", message));
    return DefWindowProcW(window, message, wparam, lparam);
  }
  if (!window_state.busy) post_deferred_messages(window);
  if (answer.handled) return answer.result;
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace corvella::windows
