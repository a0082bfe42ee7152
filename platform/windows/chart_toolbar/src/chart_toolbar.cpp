#include "chart_toolbar/chart_toolbar.h"

#include <utility>

#include "chart_toolbar/commands.h"

namespace corvella::windows {
namespace {

thread_local ControllerToolbar thread_toolbar;

}  // namespace

void ControllerToolbar::toolbar_state(const ToolbarEvent& event) {
  if (event.tag == toolbar_closed) toolbar_window() = nullptr;
  if (dispatch_toolbar_event(event)) dispatch_toolbar_event(toolbar_refresh_event);
}

std::expected<void, std::string> ControllerToolbar::run_toolbar_command(
    std::span<const core::ChartFrame> frames) {
  return corvella::windows::run_toolbar_command(frames);
}

CopiedChartsOutcome ControllerToolbar::take_copied_charts(std::span<const std::int32_t> chart_ids) {
  CopiedChartsOutcome outcome;
  if (toolbar_controller_in_use()) {
    outcome.failures.push_back("copies not taken in: the toolbar's state is in use");
    return outcome;
  }
  // The copies become the served charts (outcome 3); the toolbar then shows them.
  ToolbarUse use;
  chart::apply_command_outcome(use.controller(), 3, {chart_ids.begin(), chart_ids.end()});
  use.release();
  outcome.refresh_due = !chart_ids.empty();
  return outcome;
}

std::uint32_t ControllerToolbar::take_pending_mask() {
  return std::exchange(deferred_toolbar_messages(), 0u);
}

bool ControllerToolbar::install_command_hooks() {
  if (toolbar_window() == nullptr && window_maker != nullptr) toolbar_window() = window_maker();
  return toolbar_window() != nullptr;
}

ControllerToolbar& controller_toolbar() {
  return thread_toolbar;
}

}  // namespace corvella::windows
