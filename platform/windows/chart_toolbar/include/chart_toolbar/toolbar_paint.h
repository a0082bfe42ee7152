// Where the chart toolbar goes and how it reaches the screen. The toolbar is a layered window
// without frame or background: the toolbar component (`ChartToolbarWindow`) renders into its
// surface's pixels, and `draw_toolbar_window` pushes them with `present_layered`.
//
// `paint_toolbar` places the window above the toolbar's current chart, inside the slide view
// under the chart, scaled for the window's DPI (`place_toolbar`, `view_area_at`), shows the chart
// overlays on the first paint after the toolbar was hidden and keeps them in step afterwards,
// draws (the whole window after a move, a resize or a show; else only what changed) and hides
// the toolbar when there is no chart, no transform or no place for it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <core/geometry.h>
#include <desktop/win32.h>

#include "layered/present_layered.h"

namespace pane_ui {
class ChartToolbarWindow;
}

namespace corvella::windows {

// The fields of the toolbar window's record that painting uses.
struct ToolbarPaintRecord {
  bool placed = false;  // placed and drawn at `position`; cleared on a display or DPI change
  POINT position{};     // the window's top-left corner at the last placement, screen pixels
  // The UI part: the component whose surface holds the pixels and the dirty rectangle.
  pane_ui::ChartToolbarWindow* ui = nullptr;
  bool ui_in_use = false;
  LayeredSurface presenter;
  bool presenter_in_use = false;
};

// What painting reads of the toolbar's chart table for its current target, its pending updates
// applied: the primary chart, its frame and rectangle on the screen, the top of its highest
// element, and the charts of the selection.
struct ToolbarPaintTarget {
  std::int32_t chart_id = 0;
  core::ShapeBox frame{};  // slide points
  RECT chart{};            // screen pixels
  // The smallest top of the chart's element boxes, mapped to screen pixels; none without boxes.
  std::optional<std::int32_t> element_top;
  std::vector<std::int32_t> chart_ids;  // the selection's charts (empty: the one chart)
};

// What painting reaches beyond the toolbar window, set by the add-in (the chart table, the
// selection snapshot, the chart overlays). Unset, the toolbar has no target and nothing else is
// done.
struct ToolbarPaintNeighbours {
  // The toolbar's current target with its rectangle; none without a target or a transform.
  std::function<std::optional<ToolbarPaintTarget>()> target;
  // The first paint after the toolbar was hidden: the overlays of the target's charts.
  std::function<void(HWND toolbar, const ToolbarPaintTarget&)> show_overlays;
  // Later paints: the main overlay follows the chart's rectangle.
  std::function<void(const ToolbarPaintTarget&)> follow_overlays;
  // Hiding: the main overlay (ending its drag) and all slot overlays.
  std::function<void()> hide_overlays;
  // The toolbar is owned by this frame window from now on.
  std::function<void(HWND toolbar, HWND owner)> set_toolbar_owner;
};
ToolbarPaintNeighbours& toolbar_paint_neighbours();

// The window's class name (at most 64 characters); empty for a handle that is no window.
std::u16string window_class_of(HWND window);
// One of the program's own windows: its class name begins with "Corvella".
bool own_window(HWND window);

// The client area, in screen pixels, of this process's document window under the point. Over the
// toolbar or another of the program's windows, the first visible window below that takes input
// decides the owner (a "PPTFrameClass" frame of this process) and the cached area is answered.
std::optional<RECT> view_area_at(HWND toolbar, POINT point);
// The per-thread cache `view_area_at` answers from (for tests).
std::optional<RECT>& cached_view_area();

// The window's top-left corner for the chart rectangle, or none when no slide view holds the
// chart. `element_top` raises the chart's top to an element above the frame.
std::optional<POINT> place_toolbar(const ToolbarPaintRecord& record, HWND window,
                                   std::int32_t chart_id, RECT chart,
                                   std::optional<std::int32_t> element_top);

// The bar's measures in logical pixels: its shadow margin, width and height.
struct ToolbarBarMeasures {
  double margin = 0;
  double width = 0;
  double height = 0;
};
// The placement itself: the area, the chart, its top and the bar at `dpi` (96 at least).
POINT toolbar_position(RECT area, RECT chart, std::int32_t chart_top, UINT dpi,
                       const ToolbarBarMeasures& bar);

// Sets the component's scale and sizes it to its content (ceil of logical × scale), resizing
// again while a relayout changes the wanted size, three resizes at most; true when the size
// changed.
bool fit_window_to_content(pane_ui::ChartToolbarWindow& ui, double scale);

// Renders what changed and presents it; with `move`, the placed position too.
void draw_toolbar_window(ToolbarPaintRecord& record, HWND window, bool move);

void paint_toolbar(ToolbarPaintRecord& record, HWND window);

}  // namespace corvella::windows

namespace chart {
struct SlotTable;
}

namespace corvella::windows {

// The top of the chart's highest element in screen pixels: the smallest top of the element
// boxes of its overlay model (slide points) under the table's transform; none without a
// transform, a slot or boxes.
std::optional<std::int32_t> chart_element_top(const chart::SlotTable& table, std::int32_t chart_id);

}  // namespace corvella::windows

namespace corvella::windows {

struct ToolbarWindowRecord;

// The painting of the toolbar windows' records: each window's presenter and placement, its
// toolbar component made on the first paint (with its model, its handlers and the chart shown),
// the target read from the toolbar's current chart and the slot table, and the overlays' named
// stand-ins. Installed by the add-in.
void install_toolbar_painting();
// The window's painting fields (made on first use); `forget_toolbar_painting` releases them.
ToolbarPaintRecord& toolbar_paint_record(HWND window);
void forget_toolbar_painting(HWND window);

// The toolbar placed at once for a chart whose press the overlay takes, before the program sees
// the press: the component scaled for the window's DPI and the window placed above the chart's
// rectangle. False when no slide view holds the chart.
bool place_toolbar_for_press(ToolbarWindowRecord& record, HWND window, std::int32_t chart_id,
                             RECT chart, std::optional<std::int32_t> element_top);
// Then: the whole toolbar drawn at its place and the window shown without activation.
void show_toolbar_for_press(ToolbarWindowRecord& record, HWND window);

}  // namespace corvella::windows
