// The chart toolbar window's record (the creation parameter of "CorvellaChartToolbar", kept in
// its user data) as far as the toolbar's selection tracking, commands and multi-chart tools use
// it, and the stand-ins of what they reach beyond it: the toolbar's painting (the presenter) and
// the chart overlays, which record what they were asked until their own code lands.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <chart/command.h>
#include <chart/handles.h>
#include <chart/menu.h>
#include <chart/overlay_state.h>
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
  std::string status_text;  // the toolbar's status line ("Sorting…" during a long command)
  // The chart a command of the toolbar replaced and its new one, until the new one is shown.
  std::optional<std::pair<chart::ChartId, chart::ChartId>> replaced_chart;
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

// ---- the chart overlays and the chart menu (named stand-ins until their windows land) ----

// One element box of a chart's overlay model: its kind and its corners in slide points.
struct OverlayElementBox {
  std::uint32_t kind = 0;
  double x0 = 0;
  double y0 = 0;
  double x1 = 0;
  double y1 = 0;
  bool operator==(const OverlayElementBox&) const = default;
};

// A chart action the toolbar's rebuilt items hand back, with the overlay's continue-undo flag
// (consecutive nudges continue one undo entry).
struct ReturnedChartAction {
  chart::MenuAction action;
  bool continue_undo = false;
};

// The overlay hosts of the UI thread as the toolbar sees them, and what it asked of them. Tests
// set the fields that stand for the overlay's state; the hooks and the toolbar window record
// their calls.
struct ChartOverlaysStandIn {
  struct MainHost {
    bool shown = false;
    std::optional<chart::ChartId> chart_key;
    bool interactive = false;  // shown in the Interactive mode (else Passive)
    bool model_free = true;
    std::vector<chart::HitTarget> selection;
    bool suspended = false;
    std::optional<std::array<double, 4>> second_bounds;  // left, top, right, bottom
    // Its window (null: not attached to one), where its client origin stands (screen pixels)
    // and its DPI.
    HWND window = nullptr;
    std::array<std::int32_t, 2> origin{0, 0};
    UINT dpi = 96;
    // The area it covers on the screen (left, top, right, bottom), none while it shows nothing.
    std::optional<std::array<std::int32_t, 4>> area;
    bool accepts_press = true;  // a press given to it lands on the chart
    bool drag_running = false;  // a handle drag is under way
    bool captured = false;      // it holds the mouse capture after a press it took
    // What it answers: whether `overlay_key_command` handled a key, whether a text size step
    // sent a chart command, and its pointer target under the cursor (0 arrow … 5 NE-SW).
    bool takes_keys = false;
    bool text_step_sends_command = false;
    std::uint32_t pointer_target = 0;
    std::optional<chart::HoverTip> tip;  // the hover label it shows
  };
  // Set once the overlay hosts are installed: the calls below hand their work on to them (they
  // keep `main` in step with their main host).
  struct Hosts {
    std::function<void(std::size_t first)> hide_from;     // `hide_chart_overlay`
    std::function<void(bool end_drag)> hide_main;         // `hide_main_overlay`
    std::function<void()> suspend_idle;                   // `suspend_idle_overlays`
    std::function<void()> resume;                         // the selection tracking resumes them
    std::function<bool(std::uint32_t code)> key_command;  // `overlay_key_command`
    std::function<bool(bool grow)> text_step;             // `overlay_step_text_size`
    // The chart windows' share of the toolbar's frame: how long until they want one (none: no
    // wish), and the frame itself (their hover labels).
    std::function<std::optional<std::chrono::nanoseconds>()> frame_due;
    std::function<void()> frame;
  };
  Hosts hosts;
  std::optional<MainHost> main;            // none: the main host does not exist
  std::vector<bool> slot_hosts_suspended;  // the slot hosts' suspended flags
  // A toolbar command wrote the first chart anew as the second: the overlay's selection goes
  // over to it when the overlay next shows it (any other chart starts with the chart selected).
  std::optional<std::pair<chart::ChartId, chart::ChartId>> selection_carried;
  bool layout_host_shown = false;
  // The element boxes of each chart's overlay model, by chart id (the slots' overlay part).
  std::unordered_map<std::int32_t, std::vector<OverlayElementBox>> element_boxes;
  // The chart actions the toolbar's items, rebuilt for its chart, hand back.
  std::vector<ReturnedChartAction> returned_actions;

  // Recorded.
  struct ShownMain {
    std::int32_t chart_id = 0;
    chart::LoadedChart chart;
    std::optional<chart::HandleModel> handles;
    bool interactive = false;
  };
  int main_hidden = 0;
  int drags_ended = 0;
  std::vector<std::size_t> hide_chart_overlay_from;  // each `hide_chart_overlay` first index
  int layout_hidden = 0;
  int relayouts = 0;
  int handle_moves = 0;     // `move_chart_handles` runs
  int presents = 0;         // `present_handles` runs
  int drags_cancelled = 0;  // `cancel_overlay_drags` runs
  std::vector<std::vector<chart::HitTarget>> selections_set;
  std::vector<ShownMain> main_shown;                      // each `show_main_overlay`
  std::vector<std::array<double, 2>> main_pointer_moves;  // in the host's coordinates
  std::vector<std::array<double, 2>> main_presses;
  int main_updates = 0;                     // the main host updated, laid out and redrawn
  int presses_finished = 0;                 // a taken press released on the main host
  int idle_suspended = 0;                   // `suspend_idle_overlays` runs
  std::vector<std::uint32_t> overlay_keys;  // the codes given to `overlay_key_command`
  std::vector<bool> text_steps;             // each `overlay_step_text_size`, by its grow flag
  std::vector<std::int32_t> items_rebuilt;  // each `refresh_toolbar_items`, by chart id
  int chart_windows_rendered = 0;           // the chart windows redrawn after WM_APP+3
  int chart_frames = 0;                     // frames of all chart windows (timer 1)
};
ChartOverlaysStandIn& chart_overlays();

// `hide_chart_overlay`: hides every shown slot host from that index on.
void hide_chart_overlay(std::size_t first);
// Hides the main host (ending its drag first when asked) when it exists.
void hide_main_overlay(bool end_drag);
// `show_main_overlay`: the main host shows the chart with these copies; recorded, and when the
// main host exists it is shown for the chart in the mode asked.
void show_main_overlay(std::int32_t chart_id, const chart::LoadedChart& chart,
                       const std::optional<chart::HandleModel>& handles, bool interactive);
// The main host's scale: max(its window's DPI, 96) / 96 when attached to a window, else 1.
double main_overlay_scale(const ChartOverlaysStandIn::MainHost& host);
// A screen point in the main host's coordinates.
std::array<double, 2> main_overlay_point(const ChartOverlaysStandIn::MainHost& host, POINT at);
// `suspend_idle_overlays`: the overlays step aside for a press left to the program.
void suspend_idle_overlays();
// The main host ends the press it took (capture released, updated, a handle drag completed).
void finish_main_overlay_press();
// `overlay_key_command`: whether the main host's model handled the overlay key code.
bool overlay_key_command(std::uint32_t code);
// `overlay_step_text_size`: whether the step sent a chart command.
bool overlay_step_text_size(bool grow);
// `refresh_toolbar_items`: the toolbar's items rebuilt for the chart; the actions they return.
std::vector<ReturnedChartAction> refresh_toolbar_items(std::int32_t chart_id);

// The chart menu's record as the toolbar sees it (the menu window is `chart_menu_window()`).
struct ChartMenuStandIn {
  std::optional<std::int32_t> chart_id;  // the chart the menu shows
  std::optional<chart::LoadedChart> chart;
  bool command_running = false;  // set while a command runs with the menu open
  // Recorded.
  struct Opened {
    std::int32_t chart_id = 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
  };
  std::vector<Opened> opened;  // each `open_chart_menu`
  // Set once the chart menu window is linked in (the add-in): the opening and the following of
  // a replaced chart reach it, instead of the two fields above standing for it.
  std::function<void(std::int32_t chart_id, std::int32_t x, std::int32_t y)> open;
  std::function<void(std::int32_t old_id, std::int32_t new_id, const chart::LoadedChart&)>
      follow_chart;
};
ChartMenuStandIn& chart_menu();
// `open_chart_menu`: the chart menu opens at the screen point for the main host's chart.
void open_chart_menu(std::int32_t chart_id, std::int32_t x, std::int32_t y);

// The rows chosen in the chart menu, each the toolbar's action for the menu's chart, and the
// flag of the one WM_APP+3 that wakes the toolbar window for them.
struct MenuCommand {
  std::int32_t chart_id = 0;
  pane_ui::ToolbarAction action;
};
struct ToolbarCommandQueue {
  std::deque<MenuCommand> commands;
  bool posted = false;
};
ToolbarCommandQueue& toolbar_command_queue();

}  // namespace corvella::windows
