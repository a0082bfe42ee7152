// The thread's `ChartToolbar` over the toolbar's controller: events are dispatched to it, the
// toolbar window is the controller's, charts are re-fitted by `run_toolbar_command` and copies
// of charts become the served charts.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "chart_toolbar/controller.h"
#include "slide_tools/neighbours.h"

namespace corvella::windows {

class ControllerToolbar final : public ChartToolbar {
 public:
  // Dispatches the event; a refresh its effects ask for is dispatched as `RefreshSoon`. A
  // `Closed` record forgets the toolbar window first.
  void toolbar_state(const ToolbarEvent& event) override;
  std::expected<void, std::string> run_toolbar_command(
      std::span<const core::ChartFrame> frames) override;
  CopiedChartsOutcome take_copied_charts(std::span<const std::int32_t> chart_ids) override;
  // Takes and clears the mask of toolbar messages deferred while the controller was in use.
  std::uint32_t take_pending_mask() override;
  HWND window() const override { return toolbar_window(); }
  // Makes the toolbar window with `window_maker` when it is missing; true when it is there.
  bool install_command_hooks() override;

  HWND (*window_maker)() = nullptr;
};

// The UI thread's controller-backed toolbar (install it with `set_chart_toolbar`).
ControllerToolbar& controller_toolbar();

// What the controller holds, for looking at it from outside (read only): its served ids, its
// current chart and the slots of its chart table, one line each ("the controller is in use"
// while it is).
//
//   served ids: [6]
//   current chart: 6, charts [6], frame [48, 120, 864, 380]
//   slot 6: ours, record loaded, frame [48, 120, 864, 380]
// Whether the toolbar serves one of the program's charts at least. Served charts are taken out
// of the presentation's selection, so a reader of that selection alone finds nothing selected
// while the user has a chart of ours selected.
bool toolbar_serves_charts();
// The shape ids of the charts the toolbar serves, in the order it holds them (none: it serves none).
std::vector<std::int32_t> toolbar_served_chart_ids();

std::string describe_toolbar_controller();
std::string describe_toolbar_controller(const chart::ToolbarController& controller);

}  // namespace corvella::windows
