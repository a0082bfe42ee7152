// The chart toolbar window's record (the creation parameter of "CorvellaChartToolbar", kept in
// its user data) as far as the toolbar's selection tracking, commands and multi-chart tools use
// it, and the stand-ins of what they reach beyond it: the toolbar's painting (the presenter) and
// the chart overlays, which record what they were asked until their own code lands.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <chart/command.h>
#include <chart/toolbar_controller.h>
#include <core/theme_colors.h>
#include <desktop/win32.h>
#include <oleauto/oleauto.h>
#include <pane_ui/toolbar_model.h>
#include <pane_ui/window_surface.h>

namespace corvella::windows {

using oleauto::ComPtr;

// The two slide objects of the last refresh: the application, and the slide the last reading of
// the selection pointed at (null: the slide in the active window).
struct ToolbarSlideObjects {
  ComPtr<IDispatch> application;
  ComPtr<IDispatch> slide;
};

// What the toolbar shows and which of its chart's elements are selected, shared with the
// toolbar's action callback.
struct ToolbarChartState {
  std::shared_ptr<const pane_ui::ToolbarChart> chart;  // none: no chart model
  std::vector<chart::HitTarget> targets;               // the first is the primary one
  // The multi-chart strip shown instead of a chart's tools; kept so that a toolbar component
  // made after the selection changed (its first showing) shows it too.
  std::optional<pane_ui::SeveralCharts> several;
  bool writing = false;  // being written: the callback skips it
};

using ToolbarActionQueue = std::deque<pane_ui::ToolbarAction>;

struct ToolbarWindowRecord {
  std::optional<ToolbarSlideObjects> host;  // the host of the last refresh
  std::optional<core::ThemePalette> theme_colors;
  bool placed = false;                                    // cleared: the next painting places it
  std::optional<std::array<std::int32_t, 2>> shown_size;  // the size last shown
  pane_ui::FrameTimer frame_timer;                        // id 1 and its deadline while armed
  bool leave_tracking = false;  // TrackMouseEvent(TME_LEAVE) is armed for the window
  bool ui_in_use = false;       // the component is taking the window's input
  // The toolbar component's model part (its `in_use` mark is the interface's).
  std::shared_ptr<pane_ui::ToolbarModel> model;
  std::shared_ptr<ToolbarChartState> chart_state = std::make_shared<ToolbarChartState>();
  std::shared_ptr<ToolbarActionQueue> actions = std::make_shared<ToolbarActionQueue>();
  std::string status_text;    // the toolbar's status line ("Sorting…" during a long command)
  std::vector<UINT> handled;  // the messages the window's handler saw, for observing it
};

// The record kept in a toolbar window's user data, or null.
ToolbarWindowRecord* toolbar_record_of(HWND window);

// ---- beyond the record: the toolbar's painting (stand-in until the presenter lands) ----

struct ToolbarPainting {
  // `paint_toolbar`: places and presents the toolbar for its current chart.
  std::function<void(ToolbarWindowRecord&, HWND)> paint_toolbar;
  // `draw_toolbar_window`: draws the toolbar at once (the "Sorting…" text before a long command).
  std::function<void(ToolbarWindowRecord&, HWND)> draw_toolbar_window;
  // Counts of what was asked while unset.
  int paints = 0;
  int draws = 0;
};
ToolbarPainting& toolbar_painting();
void paint_toolbar(ToolbarWindowRecord& record, HWND window);
void draw_toolbar_window(ToolbarWindowRecord& record, HWND window);

// ---- the chart overlays (named stand-in until the overlay windows land) ----

// The overlay hosts of the UI thread as the toolbar sees them, and what it asked of them.
struct ChartOverlaysStandIn {
  struct MainHost {
    bool shown = false;
    std::optional<chart::ChartId> chart_key;
    bool interactive = false;  // shown in the Interactive mode (else Passive)
    bool model_free = true;
    std::vector<chart::HitTarget> selection;
    bool suspended = false;
    std::optional<std::array<double, 4>> second_bounds;  // left, top, right, bottom
  };
  std::optional<MainHost> main;            // none: the main host does not exist
  std::vector<bool> slot_hosts_suspended;  // the slot hosts' suspended flags
  bool layout_host_shown = false;

  // Recorded.
  int main_hidden = 0;
  int drags_ended = 0;
  std::vector<std::size_t> hide_chart_overlay_from;  // each `hide_chart_overlay` first index
  int layout_hidden = 0;
  int relayouts = 0;
  int handle_moves = 0;     // `move_chart_handles` runs
  int presents = 0;         // `present_handles` runs
  int drags_cancelled = 0;  // `cancel_overlay_drags` runs
  std::vector<std::vector<chart::HitTarget>> selections_set;
};
ChartOverlaysStandIn& chart_overlays();

// `hide_chart_overlay`: hides every shown slot host from that index on.
void hide_chart_overlay(std::size_t first);
// Hides the main host (ending its drag first when asked) when it exists.
void hide_main_overlay(bool end_drag);

}  // namespace corvella::windows
