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
#include "core/geometry.h"

namespace corvella::windows {

// ---- chart toolbar ----

// One event record for the toolbar's state machine: a tag and up to four values.
//
// | tag | event | values |
// |---|---|---|
// | 0 | opened | none: the toolbar window now exists |
// | 1 | closed | none: the toolbar window was destroyed |
// | 2 | cause | cause code, value (10 with a chart's id: moved by a slide tool, not resized) |
// | 3 | id replaced | old id, new id |
// | 4 | refresh soon | none |
// | 5 | refresh now | none |
// | 6 | after a command | none |
// | 7 | pointer moved | x, y, drag width, drag height |
struct ToolbarEvent {
  std::int32_t tag = 0;
  std::array<std::int32_t, 4> values{};
  constexpr ToolbarEvent() = default;
  constexpr ToolbarEvent(std::int32_t tag, std::int32_t first = 0, std::int32_t second = 0,
                         std::int32_t third = 0, std::int32_t fourth = 0)
      : tag(tag), values{first, second, third, fourth} {}
  bool operator==(const ToolbarEvent&) const = default;
};

enum ToolbarEventTag : std::int32_t {
  toolbar_opened = 0,
  toolbar_closed = 1,
  toolbar_cause = 2,
  toolbar_id_replaced = 3,
  toolbar_refresh_soon = 4,
  toolbar_refresh_now = 5,
  toolbar_after_command = 6,
  toolbar_pointer_moved = 7,
};

inline constexpr ToolbarEvent chart_moved_event(std::int32_t chart_id) {
  return {2, 10, chart_id};
}
inline constexpr ToolbarEvent toolbar_refresh_event{4, 0, 0};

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
