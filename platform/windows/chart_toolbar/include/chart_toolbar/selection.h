// Which of the program's charts the toolbar serves, and the refresh that follows every cause.
//
// The program takes its charts out of the presentation's own selection: a chart of ours that the
// user selected or pressed is served by the toolbar and its overlay, and the presentation keeps
// only the other shapes. A locked chart, a native chart without the program's tag and every other
// shape stay the presentation's. `sync_toolbar_with_selection` decides the served set (the
// controller's `selected_ids`) from the presses the input hooks noted, the presentation's
// selection and view and the table of charts on the slide; it hands the served ids to the
// toolbar update (`chart::track_chart_selection`) and runs the steps it asked for once the
// controller is released. `refresh_toolbar` runs it first, then publishes the selection.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <bridge/dispatch.h>
#include <chart/toolbar_controller.h>

#include "chart_toolbar/window_record.h"

namespace corvella::windows {

using chart::RefreshContext;
using chart::SlotTable;
using chart::ToolbarStep;
using chart::ToolbarSteps;
using chart::ViewTransform;

// The charts in the presentation's selection and whether other shapes are selected beside them;
// absent when nothing is selected or the selection cannot be read. Points `host` at the slide
// of the active window's view.
struct SelectionCharts {
  std::vector<std::int32_t> ids;
  bool other_shapes = false;
};
std::optional<SelectionCharts> selection_charts(ToolbarSlideObjects& host);
// The shapes of the active window's selection (shapes, or text in a shape), or an error text.
std::expected<std::vector<ComPtr<IDispatch>>, std::string> selection_shape_range(
    IDispatch* application);
// The selected native charts, in selection order: absent during a slide show, in views other
// than slide and normal, or when any selected shape bears no chart.
std::optional<std::vector<std::int32_t>> selected_native_charts(ToolbarSlideObjects& host);
// The ids still on the active window's slide, in the order given.
std::vector<std::int32_t> charts_still_on_slide(ToolbarSlideObjects& host,
                                                std::span<const std::int32_t> ids);
DispatchResult<void> unselect_all(IDispatch* application);
DispatchResult<void> activate_object(IDispatch* object);

// The selected shapes whose chart is not one of `ids`, in order.
std::vector<ComPtr<IDispatch>> other_selected_shapes(std::span<const ComPtr<IDispatch>> shapes,
                                                     std::span<const std::int32_t> ids);
// The ids of A not in B in A's order, then the ids of B not in A in B's order.
std::vector<std::int32_t> changed_ids(std::span<const std::int32_t> a,
                                      std::span<const std::int32_t> b);

// Computes the controller's view transform unless it is none and the last attempt failed.
void refresh_view_transform(chart::ToolbarController& controller, IDispatch* application);

// The shapes the toolbar keeps with its chart: the other charts it serves with it, then the
// shapes it left in the presentation's selection beside them when it took its charts out and
// that are selected still; empty when it does not serve the chart.
std::vector<std::int32_t> toolbar_shape_ids(std::int32_t chart_id);
// The shapes left in the presentation's selection when the served charts were taken out; emptied
// when the toolbar hides.
std::vector<std::int32_t>& shapes_kept_beside_charts();

// Hides the toolbar, its overlays and its frame timer; the current chart goes.
void hide_chart_toolbar(ToolbarWindowRecord& record, HWND window);
// Runs one step of the toolbar update (after the controller was released).
void run_toolbar_step(ToolbarWindowRecord& record, HWND window, ToolbarStep step);

// The tracking: called by `refresh_toolbar` as its first step.
void sync_toolbar_with_selection(ToolbarWindowRecord& record, HWND window);

// The 27 built-in controls whose enabled state follows whether a chart of ours is selected.
std::span<const std::u16string_view> chart_command_controls();

// The refresh: the tracking, then the published selection (the command controls invalidated
// when it flipped, the overlay's selection frame, the task pane told); answers whether it
// handled the pointer afterwards and its result.
std::pair<bool, LRESULT> refresh_toolbar(ToolbarWindowRecord& record, HWND window);

// What the refresh reaches beyond the toolbar: the ribbon (to invalidate the command controls),
// the task pane window (WM_APP+1 once), the pending chart session and the pointer handling.
// Unset, each does nothing.
struct RefreshNeighbours {
  std::function<void(std::u16string_view)> invalidate_control;
  std::function<HWND()> pane_window;
  std::function<void()> end_chart_session;
  std::function<void()> install_tip_hooks;
  // Whether a press left to the presentation is pending (the input hooks' drag state is not 2).
  std::function<bool()> press_pending;
  // `on_toolbar_pointer`; answers handled and a result.
  std::function<std::pair<bool, LRESULT>(ToolbarWindowRecord&, HWND)> on_toolbar_pointer;
};
RefreshNeighbours& refresh_neighbours();

// The last selection sent to the task pane, and its coalescing flag.
struct PublishedSelection {
  std::vector<std::int32_t> ids;
  bool shown_changed = false;
  bool operator==(const PublishedSelection&) const = default;
};
PublishedSelection& published_selection();
bool& pane_refresh_posted();

}  // namespace corvella::windows
