// What the user asks of one of the program's charts through the toolbar, the chart menu or the
// overlay, carried out: a chart command applied through the chart engine and the chart rebuilt
// on the slide in one undo entry, the chart's data sheet or its data in Excel, the overlay's
// selection, the toolbar's annotation panel, or one of the presentation's own commands on the
// charts. Also the re-fit of charts after the shape tools moved or resized them, the multi-chart
// tools (same size, aligned plots, one scale) with the new charts selected again, and the
// bookkeeping every command ends with. UI thread only.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <chart/host.h>
#include <chart/loaded_chart.h>
#include <chart/menu.h>
#include <chart/toolbar_controller.h>
#include <core/geometry.h>

#include "chart_toolbar/window_record.h"

namespace corvella::windows {

// One request for a chart: Edit, Data, OpenInExcel, Select, SelectAll, Annotate, Shape, Nothing.
using ChartAction = chart::MenuAction;

// "Edit(…)", "Data", "Select(…)", "Shape(Delete)": the action's debug text.
std::string chart_action_text(const ChartAction& action);

// A copy of the controller's current chart (its ids, box and id); none without a chart.
std::optional<chart::CurrentChart> toolbar_selection_snapshot();

// The thread's toolbar trace: absent (off, the default) or the texts appended so far.
std::optional<std::vector<std::string>>& toolbar_trace();
void record_toolbar_trace(std::string text);

// Ends every pending handle drag of the overlays.
void cancel_overlay_drags();

// After a command replaced the chart `old_id` by `new_id`: the controller follows the new id,
// the table is brought up to date and re-read, the chart's slot is rebuilt from the record.
void after_toolbar_command(chart::ToolbarController& controller, chart::ChartHost& host,
                           chart::ChartId old_id, chart::ChartId new_id,
                           const chart::LoadedChart& chart);

// Carries one action out for the toolbar's current chart `chart_id`. `continue_undo` continues
// the previous undo entry (consecutive overlay nudges).
void run_toolbar_button(ToolbarWindowRecord& record, HWND window, chart::ChartId chart_id,
                        const ChartAction& action, bool continue_undo = false);

// Re-fits each chart to its new box (the `Resize` command with the chart's stored layout), in
// order; the first failure ends the run with its text.
std::expected<void, std::string> run_toolbar_command(std::span<const core::ChartFrame> frames);

// One of the presentation's own commands on the charts, in one undo entry, and the toolbar's
// reaction to its outcome (the routed commands' runner, set by the add-in).
using MsoCommandRunner =
    std::function<void(std::span<const std::int32_t>, const chart::ShapeCommand&)>;
void set_mso_command_runner(MsoCommandRunner runner);
const MsoCommandRunner& mso_command_runner();
// The presentation's own command by its name on the program's selection (the shapes beside our
// charts), without the add-in catching it again (set by the add-in, which owns the routing).
using MsoCommandExecutor = std::function<void(std::string_view)>;
void set_mso_command_executor(MsoCommandExecutor executor);
const MsoCommandExecutor& mso_command_executor();

// What the data sheet and Excel are reached through (the add-in's data sheet window; tests
// record). Unset, the data sheet opens with its own defaults.
struct ToolbarDataLinks {
  std::function<std::expected<void, std::string>(std::uint32_t)> open_data_sheet;
  std::function<std::expected<void, std::string>(IDispatch*, IDispatch*, std::int32_t)>
      open_chart_data;
};
ToolbarDataLinks& toolbar_data_links();
// The open data sheet edits the chart the toolbar serves: another chart served alone, the sheet
// opens for that one (the old sheet writes what it holds to its own chart as it closes) and the
// focus stays where it was. Nothing when no sheet is open or it is already that chart's.
void follow_data_sheet(chart::ChartId chart_id);

// ---- several charts ----

// A multi-chart tool's own step: the charts after the tool (as many as given: the i-th new id
// takes the place of the i-th old one), or an error text.
using ChartToolStep = std::function<chart::HostResult<std::vector<std::uint32_t>>(
    chart::ChartHost&, const std::vector<std::uint32_t>&)>;
// Runs the tool on the served charts (at least two) in one undo entry, selects the new charts in
// the presentation and refreshes the toolbar for them.
void reselect_charts(ToolbarWindowRecord& record, HWND window, std::string_view tool_name,
                     const ChartToolStep& step);

// One queued toolbar action: a chart action for the current chart, or a multi-chart tool.
void run_toolbar_action(ToolbarWindowRecord& record, HWND window,
                        const pane_ui::ToolbarAction& action, bool continue_undo = false);

// ---- the toolbar component's callback ----

// Widens one chart command to every selected target (a series list to all selected series, other
// commands once per target of the primary's kind, formats across kinds).
pane_ui::ToolbarAction spread_over_selection(const pane_ui::ToolbarAction& action,
                                             const std::vector<chart::HitTarget>& targets,
                                             const pane_ui::ToolbarChart& chart);
// Queues one action as the toolbar component built it, widened over the selected targets.
void toolbar_pane_event(ToolbarChartState& state, ToolbarActionQueue& queue,
                        pane_ui::ToolbarAction action);
// The toolbar component's action callback: holds the record's chart state and action queue.
pane_ui::ToolbarEventSender toolbar_action_callback(const ToolbarWindowRecord& record);

}  // namespace corvella::windows
