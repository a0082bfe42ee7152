#include "slide_tools/neighbours.h"

#include <utility>

#include <fmt/format.h>

#include "base/addin_log.h"
#include "base/host_neighbours.h"
#include "bridge/shapes.h"

namespace corvella::windows {
namespace {

thread_local ToolbarStandIn stand_in;
thread_local ChartToolbar* installed_toolbar = nullptr;

thread_local std::vector<std::string> recorded_about_texts;

}  // namespace

std::expected<void, std::string> ToolbarStandIn::run_toolbar_command(
    std::span<const core::ChartFrame> frames) {
  frame_batches.emplace_back(frames.begin(), frames.end());
  if (rebuild_failure) return std::unexpected(*rebuild_failure);
  for (const core::ChartFrame& frame : frames) {
    write_addin_log(
        fmt::format("chart toolbar: chart {} resized with the selection", frame.chart_id));
  }
  return {};
}

CopiedChartsOutcome ToolbarStandIn::take_copied_charts(std::span<const std::int32_t> chart_ids) {
  copied_chart_batches.emplace_back(chart_ids.begin(), chart_ids.end());
  return copied_outcome;
}

std::uint32_t ToolbarStandIn::take_pending_mask() {
  return std::exchange(pending_mask, 0u);
}

bool ToolbarStandIn::install_command_hooks() {
  ++hooks_installed;
  if (toolbar_window == nullptr && window_maker != nullptr) toolbar_window = window_maker();
  return hooks_create_window || toolbar_window != nullptr;
}

ChartToolbar& chart_toolbar() {
  if (installed_toolbar != nullptr) return *installed_toolbar;
  return stand_in;
}

void set_chart_toolbar(ChartToolbar* toolbar) {
  installed_toolbar = toolbar;
}

ToolbarStandIn& toolbar_stand_in() {
  return stand_in;
}

void show_about(IDispatch* application) {
  std::size_t count = 0;
  if (DispatchResult<std::vector<ComPtr<IDispatch>>> shapes = active_view_type(application)) {
    count = shapes->size();
  }
  std::string text =
      fmt::format("Corvella 0.2.0\n\nConnected to PowerPoint. {} shape(s) selected.", count);
  recorded_about_texts.push_back(text);
  show_message_box(text);
}

std::vector<std::string>& about_texts() {
  return recorded_about_texts;
}

}  // namespace corvella::windows
