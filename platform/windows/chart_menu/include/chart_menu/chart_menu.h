// The chart menu: the small layered popup ("CorvellaChartMenu") that a right click on one of the
// program's charts opens beside the click, listing what can be done with the element under the
// pointer. One window a UI thread, made on the first opening and reused; hidden, not destroyed,
// when a row closes it, when it loses activation or when the overlay asks.
//
//   MenuOverlay overlay = ...;          // the main overlay host as the menu reads it
//   open_chart_menu(overlay, x, y);     // screen pixels of the click
//   ... the user picks a row: the window procedure queues the toolbar's command for the menu's
//   chart and posts WM_APP+3 to the toolbar window, which runs it
//
// The menu's rows, keys and callbacks are the pane UI's (`ChartMenuState`, `chart_menu_model`,
// `chart_menu_apply`, `bind_chart_menu_callbacks`); this library owns the window around them:
// the record in the window's user data, its procedure, hiding and presenting. UI thread only.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <chart/command.h>
#include <chart/handles.h>
#include <chart/overlay_edit.h>
#include <chart/shapes.h>
#include <desktop/win32.h>

#include "layered/present_layered.h"
#include "pane_ui/chart_menu_window.h"
#include "pane_ui/toolbar_model.h"

namespace corvella::windows {

// The chosen rows waiting for the window procedure, with its in-use mark.
struct MenuChoiceQueue {
  std::deque<pane_ui::MenuWindowAction> choices;
  bool in_use = false;
};

// The record of the menu window, its creation parameter and then its user data.
struct ChartMenuRecord {
  std::shared_ptr<MenuChoiceQueue> choice_queue = std::make_shared<MenuChoiceQueue>();
  // The component, its surface and the open menu's model; `in_use` is the window's guard.
  std::shared_ptr<pane_ui::ChartMenuState> state;
  std::vector<chart::HitTarget> targets;  // what the chosen row acts on, the clicked one first
  std::optional<std::int32_t> chart_id;   // the chart the menu belongs to
  // The copy of the chart the menu was filled from (its record, layout and theme).
  std::shared_ptr<const pane_ui::ToolbarChart> chart;
  HWND owner = nullptr;           // the deck window that owns the chart toolbar
  HWND previous_focus = nullptr;  // given the focus back when the menu hides
  LayeredSurface presenter;
  bool presenter_in_use = false;
  bool adopted = false;  // the window holds it (from WM_NCCREATE) and frees it when destroyed
};

// What the menu reads and changes of the thread's main overlay host: a seam the overlay host's
// code fills (until then the add-in builds one from the toolbar's record of the overlay).
struct MenuOverlay {
  HWND window = nullptr;        // its overlay window; null while not attached to one
  std::optional<POINT> origin;  // its layer's top-left corner, screen pixels
  // Its model; null while the model is in use.
  chart::OverlayModel* model = nullptr;
  std::optional<std::int32_t> chart_key;  // the chart it shows
  bool slot_mode = false;                 // one chart of several that the toolbar serves
  std::vector<chart::TextBox> reserved;   // the boxes of the shapes in front, slide points
  // The element under a slide point within a tolerance (points); unset, `menu_hit_target`.
  std::function<std::optional<chart::HitTarget>(const chart::OverlayModel&, double, double, double)>
      hit_test;
  // The overlay's pending work carried out and, when it asks for a redraw, its handles
  // presented (the overlay host's `move_chart_handles` and `present_handles`).
  std::function<void()> run_pending;
};

// The element a grip or a value label under the point stands for: a gap grip its category's
// gap, a label grip or label box its label; none elsewhere.
std::optional<chart::HitTarget> grip_hit_target(const chart::OverlayModel& overlay, double x,
                                                double y, double tolerance);

// The element a right click names: a gap or label grip under the point as `grip_hit_target`
// gives it, else the overlay's own hit test on its chart (`grip_hit_target` when the overlay has
// no chart geometry).
std::optional<chart::HitTarget> menu_hit_target(const chart::OverlayModel& overlay, double x,
                                                double y, double tolerance);

// Opens the chart menu for a right click at the screen point (x, y), physical pixels, on the
// overlay's chart: only when the toolbar shows that chart, its controller holds the chart's
// record and the menu model has rows. Timed as "span: menu open".
void open_chart_menu(MenuOverlay& overlay, std::int32_t x, std::int32_t y);

// The registered procedure of "CorvellaChartMenu".
LRESULT CALLBACK chart_menu_wnd_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

// Hides the thread's menu: the capture released, the owner activated, the focus given back to
// the window that had it when the menu was shown (when it still exists).
void hide_chart_menu();

// Draws the menu's current pixels into its layered window, moved to `position` when given.
void present_menu(HWND hwnd, ChartMenuRecord& record,
                  std::optional<pane_ui::WindowPosition> position);

// The sink of the menu's callbacks: one chosen row at the back of the queue.
void queue_menu_choice(MenuChoiceQueue& queue, pane_ui::MenuWindowAction choice);

// Releases a record's component, queue, chart copy and drawing context.
void release_menu_window(ChartMenuRecord& record);

// The record of the thread's menu window, null while there is none.
ChartMenuRecord* chart_menu_record();

// The menu follows its chart replaced by a command (a new shape id and record).
void follow_menu_chart(std::int32_t old_id, std::int32_t new_id, const chart::LoadedChart& chart);

// Makes the toolbar's chart menu calls reach this menu: its right-click opening (through the
// overlay the caller builds) and the following of a replaced chart.
void install_chart_menu(std::function<std::optional<MenuOverlay>(std::int32_t chart_id)> overlay);

// Destroys the thread's menu window (disconnection).
void destroy_chart_menu();

}  // namespace corvella::windows
