// The chart toolbar's record on the presentation program's UI thread, `ToolbarController`, and
// the table of the program's charts under it, `SlotTable`: where each chart lies on the slide,
// how slide points map to screen pixels, which shapes lie in front of each chart, which charts
// are locked, which chart ids the selection tracking last handed on, and one `ToolbarSlot` per
// loaded chart.
//
// Everything that can change what the toolbar shows reaches the controller as a `ToolbarCause`;
// the causes wait in the controller's `causes` list until `apply_pending_slot_updates` folds
// them into the table, each discarding what it makes stale (`apply_slot_update`). Every reader of
// the table applies them first, and again after its calls into the presentation, which may let
// further causes in.
//
// The operations here are the engine's side of the toolbar: the table's re-reading through the
// `ChartHost`, the hit test under a screen point (no call into the presentation), the slot
// look-ups of a pressed chart, the outcome of the program's own commands on our charts, and the
// toolbar update that follows the selection (`track_chart_selection`, with the refit of a chart
// the user resized). The window side (Win32, the presentation's selection) is the add-in's.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "chart/handles.h"
#include "chart/host.h"
#include "chart/loaded_chart.h"
#include "chart/toolbar_event.h"

namespace chart {

// Why the toolbar may have to show something else (the value of a cause is 0 unless said).
enum class ToolbarCause : std::uint32_t {
  Selection = 0,  // WindowSelectionChange
  Slide = 1,      // another slide, or the colour scheme changed
  Window = 2,     // a presentation or window opened, closed, (de)activated; a slide show
  ShapeSize = 3,  // AfterShapeSizeChange
  Undo = 4,       // Ctrl+Z, Ctrl+Y or Alt+Backspace pressed
  Wheel = 5,      // the mouse wheel over the slide
  Resized = 6,    // the display, the DPI or the slide view's frame changed
  Released = 7,   // a press in the slide view left to the program was released; a drag-drop
  Command = 8,    // a double click or a press on another window; after a command
  Nudged = 9,     // an arrow key released
  Edited = 10,    // the add-in changed a shape; value: the shape's id
};

// The causes after which the task pane looks at the selection again: 1, 2, 5, 6, 7 and 8.
inline constexpr std::uint32_t pane_waking_causes = 486;
constexpr bool wakes_pane(std::uint32_t code) {
  return code < 32 && (pane_waking_causes & (1u << code)) != 0;
}

inline constexpr ToolbarEvent cause_event(ToolbarCause cause, std::int32_t value = 0) {
  return {toolbar_cause, static_cast<std::int32_t>(cause), value};
}

// "[Selection, Edited(7)]": the causes by name, as the toolbar's diagnostic lines print them.
std::string cause_list_text(std::span<const std::pair<std::uint32_t, std::uint32_t>> causes);

// "Delete", "Nudge{dx: 2, dy: 0}", "Order(to front)", "Align(left)": a routed command's text.
std::string shape_command_text(const ShapeCommand& command);

// Slide points to screen pixels: pixel = point × scale + origin; the DPI factor is the window's
// DPI / 96, never below 1.
struct ViewTransform {
  double origin_x = 0;
  double origin_y = 0;
  double scale_x = 1;
  double scale_y = 1;
  double dpi_factor = 1;
  bool operator==(const ViewTransform&) const = default;
};

// A rectangle in screen pixels: left ≤ x < right, top ≤ y < bottom.
struct ScreenRect {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t right = 0;
  std::int32_t bottom = 0;
  bool operator==(const ScreenRect&) const = default;
};

// To the nearest integer, halves away from zero, saturated to 32 bits; not-a-number gives 0.
std::int32_t round_to_pixel(double value);
// A frame's screen rectangle under the transform.
ScreenRect screen_rect_of(const ShapeBox& frame, const ViewTransform& view);

// One program chart on the slide and its frame.
struct ChartPlace {
  ChartId id = 0;
  ShapeBox frame{};
  bool operator==(const ChartPlace&) const = default;
};

struct SlotTable {
  std::optional<ViewTransform> view_transform;  // none: compute it again
  std::vector<ChartId> locked_ids;
  // The program's charts of the slide, back first; absent: read the slide again.
  std::optional<std::vector<ChartPlace>> chart_places;
  // What the selection tracking last handed to the toolbar update; absent: read the selection.
  std::optional<std::vector<ChartId>> handed_ids;
  // The frames of the shapes in front of each chart.
  std::unordered_map<ChartId, std::vector<ShapeBox>> in_front;
  std::unordered_map<std::uint32_t, ToolbarSlot> chart_slots;
  // The model last prepared for the toolbar window (the chart it shows), or none.
  std::optional<LoadedChart> toolbar_model;
};

// Where a press that the overlay took began (screen pixels).
struct ToolbarAnchor {
  bool set = false;
  std::int32_t chart_id = 0;
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const ToolbarAnchor&) const = default;
};

// The chart the pointer hovers while the toolbar shows another one.
struct ToolbarHover {
  bool set = false;
  std::int32_t chart_id = 0;
  std::array<std::int32_t, 4> rect{};  // left, top, right, bottom
  bool operator==(const ToolbarHover&) const = default;
};

// The chart that the right-press path found; checked when its slot holds a chart record.
struct RightPressNote {
  std::int32_t chart_id = 0;
  bool checked = false;
  bool operator==(const RightPressNote&) const = default;
};

// A press point noted without a modifier while a chart was selected.
struct PendingPress {
  bool set = false;
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const PendingPress&) const = default;
};

// The chart the toolbar shows, the charts its commands act on (empty: the one chart) and its box.
struct CurrentChart {
  std::int32_t chart_id = 0;
  std::vector<std::int32_t> chart_ids;
  ShapeBox box{};
  bool operator==(const CurrentChart&) const = default;
};

using ToolbarInstant = std::chrono::steady_clock::time_point;

struct ToolbarController {
  SlotTable slots;  // the charts on the slide under the toolbar
  std::vector<std::pair<std::uint32_t, std::uint32_t>> causes;  // (code, value) not yet applied
  std::vector<std::string> deferred_notes;  // logged as "chart toolbar: {note}" after release
  std::optional<std::vector<std::int32_t>> selected_ids;  // absent: no chart of ours selected
  std::optional<CurrentChart> current_chart;
  ToolbarAnchor anchor;
  ToolbarHover hover;
  std::optional<RightPressNote> right_press_note;
  std::optional<ToolbarInstant> last_refresh;  // the last asked refresh (the 500 ms throttle)
  PendingPress pending_press;
  bool modifier_press = false;
  bool shown_changed = false;
  bool active = false;  // the toolbar window exists
  bool after_command_pending = false;
  bool after_command_due = false;
  bool command_seen = false;
  bool transform_failed = false;
  bool mixed_selection = false;
  bool chart_pressed = false;
  bool was_hidden = false;

  // What the toolbar update remembers between two refreshes.
  std::optional<LoadedChart> loaded_chart;  // the last record shown for a single chart
  // Absent: nothing; empty: one chart was selected; else the last several charts in order.
  std::optional<std::vector<ChartId>> remembered_selection;
  std::array<float, 2> remembered_position{};  // the first chart's frame at the last refresh
  std::array<float, 2> remembered_size{};
  ChartId remembered_first_id = 0;
  std::optional<std::vector<ChartId>> reread_ids;  // the chart re-read after a refit
  std::uint32_t end_drag = 0;                      // 1: end a running handle drag next time
  bool refit_suspended = false;
  bool repaint_all = false;
};

// ---- the table ----

// Applies one cause: what it makes stale is discarded (a dropped slot releases its content).
void apply_slot_update(SlotTable& table, std::uint32_t cause, std::uint32_t value);
// Takes the controller's causes, leaving the list empty, and applies each in order.
void apply_pending_slot_updates(ToolbarController& controller);

// Re-reads the program's charts of the slide when the places are absent: their frames, the
// shapes in front of each, the locked ones; slots whose chart moved or went are dropped.
void sync_toolbar_chart(ToolbarController& controller, ChartHost& host);

// The program's chart under a screen point: the front-most whose rectangle holds it, else the
// front-most whose rectangle grown by 7 pixels × the DPI factor holds it. `hit` is false when
// none does or a shape in front of the deciding chart lies under the point.
struct ChartHit {
  bool hit = false;
  ChartId id = 0;
  bool operator==(const ChartHit&) const = default;
};
ChartHit chart_at_point(const SlotTable& table, std::int32_t x, std::int32_t y);
bool covered_at(const SlotTable& table, ChartId id, std::int32_t x, std::int32_t y);

// One step that the toolbar update or the selection tracking asks for, run in order after the
// controller was released.
struct ToolbarStep {
  enum class Kind : std::uint8_t {
    Hide,                // hide the toolbar and its overlays
    TakeOursOut,         // take the served charts out of the presentation's selection
    HideIfVisible,       // hide the toolbar when it is visible
    HideOverlay,         // end the overlay's drag and hide the overlays
    ShowChartTools,      // the multi-chart tools for several charts
    ApplyModel,          // the toolbar shows `model` (none: keep its model) for `chart_id`
    ReplaceDataSheetId,  // the data sheet of `old_id` now belongs to `new_id`
    Paint,               // paint the toolbar
  };
  Kind kind = Kind::Paint;
  // ShowChartTools: the selected count, the scalable and chart counts and the all-fixed flag.
  std::uint32_t chart_count = 0;
  std::uint64_t first_count = 0;
  std::uint64_t second_count = 0;
  bool flag = false;
  // ApplyModel
  std::optional<LoadedChart> model;
  ChartId chart_id = 0;
  bool refresh = false;
  // ReplaceDataSheetId
  ChartId old_id = 0;
  ChartId new_id = 0;
  // TakeOursOut: our charts found in the selection, taken out besides the served ones
  std::vector<ChartId> ids;
};
using ToolbarSteps = std::vector<ToolbarStep>;

// After one of the presentation's own commands acted on our charts (`edit_chart_group`): 0 and
// 2 read the selection again, 1 nothing, 3 serves the charts it made, others count as nudged.
void apply_command_outcome(ToolbarController& controller, std::uint8_t outcome,
                           std::vector<ChartId> ids);
// No current chart: `HideIfVisible`; else the current chart and model go and `Hide` follows.
void close_toolbar_charts(ToolbarController& controller, ToolbarSteps& steps);

// ---- slot look-ups of a pressed chart ----

const ToolbarSlot* slot_entry(const SlotTable& table, ChartId id);
// The slot when it holds a handle part (a layout or a handle model).
const ToolbarSlot* slot_place_entry(const SlotTable& table, ChartId id);
bool contains_id(std::span<const std::int32_t> ids, std::int32_t id);
// The chart's first place under the transform; none without either.
std::optional<ScreenRect> chart_screen_rect(const SlotTable& table, ChartId id);
// The current chart and the toolbar's model go.
void clear_current_chart(ToolbarController& controller);
// The slot's handle model when it holds one; else one laid out from its handle part for the
// chart's place at max(DPI factor, 1) / max(|scale x|, 0.000001) points per pixel.
std::optional<HandleModel> handle_model_for_press(const ToolbarSlot& slot, const ShapeBox& place,
                                                  const ViewTransform& view);

// ---- the toolbar update ----

// What the selection tracking tells the toolbar update.
struct RefreshContext {
  std::uint32_t overlay_chart_id = 0;  // the main overlay's chart, when the state is not 2
  // 2: no main overlay, not shown or without a chart; 1: shown interactive; 0: shown otherwise.
  std::uint8_t overlay_state = 2;
  std::uint8_t press_pending = 0;     // a press left to the presentation is pending
  std::uint8_t overlays_resumed = 0;  // a chart window was suspended and resumed by this refresh
  // Opens one undo entry of the presentation (before a refit); unset, none is opened.
  std::function<void()> start_undo_entry;
};

// The toolbar update for the chart ids the selection tracking serves (in selection order, at
// least one): the slots and handle models of those charts, the record the toolbar shows, the
// refit of a single chart whose size the user changed, and the steps to run.
void track_chart_selection(ToolbarController& controller, ChartHost& host,
                           const RefreshContext& context, std::vector<ChartId> selected,
                           ToolbarSteps& steps);

// What came of refitting a chart to its new size.
struct RefitOutcome {
  enum class Kind : std::uint8_t { nothing, repasted, failed };
  Kind kind = Kind::nothing;
  ChartId id = 0;       // repasted: the chart's shape now
  std::string message;  // failed
  bool operator==(const RefitOutcome&) const = default;
};
RefitOutcome refit_resized_chart(ChartHost& host, ChartId id);

// Loads the chart's slot (its record and overlay part) unless the table holds it.
HostResult<void> refresh_chart_overlay(ToolbarController& controller, ChartHost& host, ChartId id,
                                       const ShapeBox& frame);

}  // namespace chart
