// The pointer over the slide as the toolbar sees it. The slide view owns the pointer; the mouse
// hook only notes where it is (`last_pointer`) and posts WM_APP+2 to the toolbar window, whose
// `on_toolbar_pointer` turns the note into an outcome:
//
// - with a current chart, the pointer goes to the chart windows and to the hover preview of the
//   slide's other charts (`chart_hover_pointer`);
// - without one, `pointer_decision` decides between the Passive hover preview of the chart under
//   the pointer (show), passing the pointer on over the chart already previewed (same chart),
//   hiding the preview when the pointer leaves it (leave) and doing nothing (ignore).
//
// Pointer input on the toolbar window itself goes straight to the toolbar component.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include <desktop/win32.h>

#include "chart_toolbar/controller.h"

namespace corvella::windows {

// Where the mouse hook last saw the pointer, and its coalescing flag (WM_APP+2 is posted).
struct PointerNote {
  std::int32_t x = 0;
  std::int32_t y = 0;
  HWND window = nullptr;  // the window under the pointer
};
struct LastPointer {
  bool posted = false;
  std::optional<PointerNote> note;
};
LastPointer& last_pointer();

// The thread's last slide view ("mdiClass") window the pointer was over.
HWND& last_slide_view_window();
// The thread's chart menu window (null while there is none).
HWND& chart_menu_window();
// The input hooks' drag state: 2 while no press left to the presentation awaits its release.
std::int32_t& input_drag_state();

enum class PointerWindowKind : std::uint8_t { SlideView, ChartOverlay, Other };

struct PointerContext {
  std::int32_t x = 0;
  std::int32_t y = 0;
  PointerWindowKind kind = PointerWindowKind::Other;
  bool menu_open = false;
  bool button_held = false;
  bool operator==(const PointerContext&) const = default;
};

// What the main overlay host shows: a chart in Interactive mode, a chart otherwise (Passive or
// Slot), or no chart.
enum class OverlayShowing : std::uint8_t { Interactive, Other, NoChart };
// The slide view's area under the pointer: not asked yet, none there, or found.
enum class ViewAreaAnswer : std::uint8_t { Unknown, None, Found };

// A chart of the program under the pointer and its screen rectangle.
struct ChartUnderPointer {
  std::int32_t chart_id = 0;
  RECT rect{};
  bool operator==(const ChartUnderPointer&) const = default;
};

// The overlay data shown for a hovered chart.
struct HoverOverlay {
  std::int32_t chart_id = 0;
  RECT rect{};
  bool operator==(const HoverOverlay&) const = default;
};

struct PointerDecision {
  enum class Kind : std::uint8_t { Ignore, Leave, NeedArea, SameChart, Show };
  Kind kind = Kind::Ignore;
  bool was_hovering = false;  // leave: a preview was shown
  std::int32_t chart_id = 0;  // leave: the chart it was shown for
  HoverOverlay overlay;       // show
  bool operator==(const PointerDecision&) const = default;
};

// The table look-ups a decision makes, over the controller's slot table and the application.
struct PointerHitTests {
  // The program's chart under the point, none for no chart and for the current chart's.
  std::function<std::optional<ChartUnderPointer>(std::int32_t x, std::int32_t y)> hit_chart_at;
  // The overlay data to show for a chart and its rectangle, none when there is nothing to show.
  std::function<std::optional<HoverOverlay>(const ChartUnderPointer&)> hover_overlay_for;
};

// The context of a pointer position over `window`; a slide view window is remembered as the
// thread's last one.
PointerContext pointer_context(std::int32_t x, std::int32_t y, HWND window);

// The decision for a pointer position (see the header's comment); a leave reads the hover
// record into the decision and clears it, a show stores the hovered chart and its rectangle.
PointerDecision pointer_decision(ToolbarController& controller, const PointerHitTests& tests,
                                 const PointerContext& context,
                                 std::optional<std::int32_t> overlay_chart, OverlayShowing showing,
                                 ViewAreaAnswer area);

// What the pointer outcomes reach beyond the toolbar (the chart overlays, the add-in's hover of
// the other charts, the application object), set by the add-in. Unset, nothing is shown.
struct ToolbarPointerNeighbours {
  std::function<bool()> application_known;
  PointerHitTests tests;
  // The main overlay host's chart and whether it is Interactive; none without a chart shown.
  std::function<std::optional<std::pair<std::int32_t, bool>>()> main_overlay_chart;
  std::function<void(const HoverOverlay&, bool interactive)> show_main_overlay;
  std::function<void()> hide_main_overlay;
  std::function<void()> hide_slot_overlays;
  std::function<bool()> layout_host_shown;
  std::function<void()> hide_layout_host;
  // Passes the pointer to every host of the chart windows.
  std::function<void(std::int32_t x, std::int32_t y)> pointer_to_chart_windows;
  // The add-in's preview of the slide's other charts while the toolbar has a chart.
  std::function<void(HWND toolbar, std::int32_t x, std::int32_t y, HWND window)>
      chart_hover_pointer;
};
ToolbarPointerNeighbours& toolbar_pointer_neighbours();

// WM_APP+2: takes the pointer note and acts on it by the controller's mode.
void on_toolbar_pointer(HWND toolbar);
// The outcome without a current chart.
void toolbar_pointer_event(HWND toolbar, std::int32_t x, std::int32_t y, HWND window);
// The current chart's id when it stands alone (no list of chart ids), else none.
std::optional<std::int32_t> current_toolbar_chart_id();

}  // namespace corvella::windows
