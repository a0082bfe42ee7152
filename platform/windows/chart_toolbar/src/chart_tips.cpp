#include "chart_toolbar/chart_tips.h"

#include <algorithm>
#include <cctype>
#include <mutex>
#include <string>

#include <desktop/dpi.h>
#include <desktop/input.h>
#include <desktop/modules.h>

#include "base/addin_log.h"
#include "chart_toolbar/controller.h"
#include "chart_toolbar/toolbar_paint.h"
#include "chart_toolbar/window_record.h"

namespace corvella::windows {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto recent_leave = std::chrono::milliseconds(500);
constexpr auto shadow_age = std::chrono::seconds(2);
constexpr LONG shadow_reach = 24;
constexpr UINT tooltip_pop = 0x41C;  // TTM_POP

std::mutex over_lock;
PointerOverChart over_record;
std::mutex tip_lock;
std::optional<HiddenTip> tip_record;

struct TipHooks {
  bool installed = false;
  HWINEVENTHOOK show = nullptr;
  HWINEVENTHOOK name_change = nullptr;
};
std::mutex hooks_lock;
TipHooks tip_hooks;

std::string lower_class_of(HWND window) {
  std::u16string name = window_class_of(window);
  std::string text;
  for (char16_t unit : name)
    text.push_back(unit < 0x80 ? static_cast<char>(std::tolower(static_cast<int>(unit))) : '?');
  return text;
}

bool recently_over_chart(Clock::time_point now) {
  const std::optional<PointerOverChart> pointer = pointer_over_chart();
  if (!pointer) return false;
  return pointer->over || (pointer->left && now - *pointer->left < recent_leave);
}

void hide_tooltip(HWND tip) {
  RECT rect{};
  GetWindowRect(tip, &rect);
  ShowWindow(tip, SW_HIDE);
  PostMessageW(tip, tooltip_pop, 0, 0);
  {
    std::unique_lock lock(tip_lock, std::try_to_lock);
    if (lock.owns_lock()) tip_record = HiddenTip{rect, toolbar_now()};
  }
  EnumWindows(hide_tip_shadow, 0);
}

}  // namespace

void note_pointer_over_chart(bool over) {
  std::unique_lock lock(over_lock, std::try_to_lock);
  if (!lock.owns_lock()) return;
  if (over) {
    over_record.over = true;
  } else if (over_record.over) {
    over_record.over = false;
    over_record.left = toolbar_now();
  }
}

std::optional<PointerOverChart> pointer_over_chart() {
  std::unique_lock lock(over_lock, std::try_to_lock);
  if (!lock.owns_lock()) return std::nullopt;
  return over_record;
}

std::optional<HiddenTip> hidden_tip() {
  std::unique_lock lock(tip_lock, std::try_to_lock);
  if (!lock.owns_lock()) return std::nullopt;
  return tip_record;
}

namespace {

// The cursor of the overlay's pointer target: 0 arrow, 1 west-east, 2 north-south, 3 all ways,
// 4 north-west to south-east, 5 north-east to south-west.
LPCWSTR overlay_cursor_name(std::uint32_t target) {
  switch (target) {
    case 1:
      return IDC_SIZEWE;
    case 2:
      return IDC_SIZENS;
    case 3:
      return IDC_SIZEALL;
    case 4:
      return IDC_SIZENWSE;
    case 5:
      return IDC_SIZENESW;
    default:
      return IDC_ARROW;
  }
}

void overlay_cursor_again() {
  const ChartOverlaysStandIn& overlays = chart_overlays();
  if (!overlays.main || !overlays.main->shown || overlays.main->window == nullptr ||
      !overlays.main->area || !overlays.main->model_free)
    return;
  POINT at{};
  if (!GetCursorPos(&at)) return;
  const auto& [left, top, right, bottom] = *overlays.main->area;
  if (at.x < left || at.x >= right || at.y < top || at.y >= bottom) return;
  HCURSOR cursor = LoadCursorW(nullptr, overlay_cursor_name(overlays.main->pointer_target));
  if (cursor != nullptr && GetCursor() != cursor) SetCursor(cursor);
}

}  // namespace

void CALLBACK chart_tooltip_hook(HWINEVENTHOOK, DWORD event, HWND window, LONG object, LONG, DWORD,
                                 DWORD) {
  const DPI_AWARENESS_CONTEXT before =
      SetThreadDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  try {
    // The program sets its own cursor over the slide; over our overlay the overlay's target
    // decides. Another thread's view of the chart windows is empty.
    if (event == EVENT_OBJECT_NAMECHANGE && object == OBJID_CURSOR && charts_selected_for_tips)
      overlay_cursor_again();
    if (event == EVENT_OBJECT_SHOW && object == OBJID_WINDOW && window != nullptr &&
        lower_class_of(window) == "tooltips_class32") {
      const bool recent = recently_over_chart(toolbar_now());
      POINT at{};
      HWND under = GetCursorPos(&at) ? WindowFromPoint(at) : nullptr;
      const std::u16string under_class = under != nullptr ? window_class_of(under) : u"";
      const bool over_ours = under_class == u"mdiClass" || under_class == u"CorvellaChartOverlay";
      if (recent || (charts_selected_for_tips && over_ours)) hide_tooltip(window);
    }
  } catch (...) {
    // a fault leaves the tooltip as it is
  }
  if (before != nullptr) SetThreadDpiAwarenessContext(before);
}

BOOL CALLBACK hide_tip_shadow(HWND window, LPARAM) {
  if (IsWindowVisible(window) == FALSE || lower_class_of(window) != "sysshadow") return TRUE;
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  if (process != GetCurrentProcessId()) return TRUE;
  const std::optional<HiddenTip> tip = hidden_tip();
  if (!tip || toolbar_now() - tip->at > shadow_age) return TRUE;
  RECT rect{};
  if (!GetWindowRect(window, &rect)) return TRUE;
  const RECT& near = tip->rect;
  if (rect.left < near.right + shadow_reach && rect.right > near.left - shadow_reach &&
      rect.top < near.bottom + shadow_reach && rect.bottom > near.top - shadow_reach)
    ShowWindow(window, SW_HIDE);
  return TRUE;
}

void install_tip_hooks() {
  std::lock_guard lock(hooks_lock);
  if (tip_hooks.installed) return;
  HMODULE module = nullptr;
  GetModuleHandleExW(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCWSTR>(&chart_tooltip_hook), &module);
  const DWORD process = GetCurrentProcessId();
  tip_hooks.show = SetWinEventHook(EVENT_OBJECT_SHOW, EVENT_OBJECT_SHOW, module, chart_tooltip_hook,
                                   process, 0, WINEVENT_INCONTEXT);
  tip_hooks.name_change = SetWinEventHook(EVENT_OBJECT_NAMECHANGE, EVENT_OBJECT_NAMECHANGE, module,
                                          chart_tooltip_hook, process, 0, WINEVENT_INCONTEXT);
  if (tip_hooks.show == nullptr || tip_hooks.name_change == nullptr) {
    if (tip_hooks.show != nullptr) UnhookWinEvent(tip_hooks.show);
    if (tip_hooks.name_change != nullptr) UnhookWinEvent(tip_hooks.name_change);
    tip_hooks = {};
    write_addin_log("tips: no hook to keep PowerPoint's chart tips and cursor off our charts");
    return;
  }
  tip_hooks.installed = true;
}

void remove_tip_hooks() {
  {
    std::lock_guard lock(hooks_lock);
    if (tip_hooks.show != nullptr) UnhookWinEvent(tip_hooks.show);
    if (tip_hooks.name_change != nullptr) UnhookWinEvent(tip_hooks.name_change);
    tip_hooks = {};
  }
  std::lock_guard over(over_lock);
  over_record = {};
  std::lock_guard tip(tip_lock);
  tip_record.reset();
}

}  // namespace corvella::windows
