// What the slide tools hand to their neighbours on the UI thread: the notice they leave for the
// user, the chart toolbar's events and chart rebuilds, and the about box.
//
// The notices are the UI thread's latest notice (base/notices.h): a tool calls
// `show_notice` and returns success; whoever started the tool takes the notice afterwards. The
// chart toolbar is reached through `ChartToolbar`, one per UI thread; until the chart toolbar exists the thread holds `ToolbarStandIn`, which records what
// it was handed so the tools' traffic can be observed, and can be told to fail. The about box is
// likewise a recording stand-in until the ribbon's own lands.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <oleauto/oleauto.h>

#include "base/notices.h"
#include "chart/toolbar_event.h"
#include "core/geometry.h"

namespace corvella::windows {

// ---- chart toolbar ----

// The toolbar's event record (chart/toolbar_event.h), named here as the add-in uses it.
using chart::chart_moved_event;
using chart::toolbar_after_command;
using chart::toolbar_cause;
using chart::toolbar_closed;
using chart::toolbar_id_replaced;
using chart::toolbar_opened;
using chart::toolbar_pointer_moved;
using chart::toolbar_refresh_event;
using chart::toolbar_refresh_now;
using chart::toolbar_refresh_soon;
using chart::ToolbarEvent;
using chart::ToolbarEventTag;

// What the toolbar answers when copies of charts were made: failure texts to log, and whether a
// refresh is due after it closed its window (its `close_toolbar_window` answer).
struct CopiedChartsOutcome {
  std::vector<std::string> failures;
  bool refresh_due = false;
};

class ChartToolbar {
 public:
  virtual ~ChartToolbar() = default;
  // `toolbar_state`: handles the record now, or after the toolbar's own work when it is busy.
  virtual void toolbar_state(const ToolbarEvent& event) = 0;
  // Rebuilds each chart in its frame, in order; an error text when one could not be rebuilt.
  virtual std::expected<void, std::string> run_toolbar_command(
      std::span<const core::ChartFrame> frames) = 0;
  // Takes copied charts as new charts of the toolbar (its record's slots reset with mode 3) and
  // runs the window effects that asks for.
  virtual CopiedChartsOutcome take_copied_charts(std::span<const std::int32_t> chart_ids) = 0;
  // Takes and clears the toolbar window's mask of pending requests.
  virtual std::uint32_t take_pending_mask() = 0;
  // The toolbar window, null while it does not exist.
  virtual HWND window() const = 0;
  // Creates the toolbar window (and attaches the command hooks) when it is missing; true when
  // the window is there afterwards.
  virtual bool install_command_hooks() = 0;
};

// Records the tools' traffic with the chart toolbar until the real one exists.
class ToolbarStandIn final : public ChartToolbar {
 public:
  void toolbar_state(const ToolbarEvent& event) override { events.push_back(event); }
  std::expected<void, std::string> run_toolbar_command(
      std::span<const core::ChartFrame> frames) override;
  CopiedChartsOutcome take_copied_charts(std::span<const std::int32_t> chart_ids) override;
  std::uint32_t take_pending_mask() override;
  HWND window() const override { return toolbar_window; }
  bool install_command_hooks() override;

  std::vector<ToolbarEvent> events;
  std::vector<std::vector<core::ChartFrame>> frame_batches;  // each run_toolbar_command's frames
  std::optional<std::string> rebuild_failure;                // set: run_toolbar_command fails
  std::vector<std::vector<std::int32_t>> copied_chart_batches;
  CopiedChartsOutcome copied_outcome;  // what take_copied_charts answers
  std::uint32_t pending_mask = 0;
  HWND toolbar_window = nullptr;
  int hooks_installed = 0;
  bool hooks_create_window = false;  // install_command_hooks answers true (the window is there)
  // Makes the real toolbar window and its hooks (the hooks module's `install_command_hooks`,
  // handed over at connection); unset, no window is made.
  HWND (*window_maker)() = nullptr;
};

// The UI thread's chart toolbar: the one installed with `set_chart_toolbar`, else the thread's
// stand-in.
ChartToolbar& chart_toolbar();
// Installs the thread's toolbar (null puts the stand-in back). The caller keeps it alive.
void set_chart_toolbar(ChartToolbar* toolbar);
// The thread's stand-in, for observing it.
ToolbarStandIn& toolbar_stand_in();

// ---- about box ----

// Counts the shapes selected in the active window (0 when that can't be read) and shows the
// about text in a message box (`show_message_box`); the texts are also kept for observing.
void show_about(IDispatch* application);
// The texts `show_about` would have shown on this thread, oldest first.
std::vector<std::string>& about_texts();

}  // namespace corvella::windows
