// The one event record of the chart toolbar's state machine: a tag and up to four values. The
// add-in's toolbar controller steps it; the slide tools, the hooks and the table of chart slots
// send and read it.
//
// | tag | event | values |
// |---|---|---|
// | 0 | opened | none: the toolbar window now exists |
// | 1 | closed | none: the toolbar window was destroyed |
// | 2 | cause | cause code, value (10 with a chart's id: the add-in changed that shape) |
// | 3 | id replaced | old id, new id |
// | 4 | refresh soon | none |
// | 5 | refresh now | none |
// | 6 | after a command | none |
// | 7 | pointer moved | x, y, drag width, drag height |
#pragma once

#include <array>
#include <cstdint>

namespace chart {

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

namespace toolbar_event {
// The cause code of a shape the add-in moved or resized; the cause's value is the shape's id.
inline constexpr std::int32_t shape_changed = 10;
}  // namespace toolbar_event

inline constexpr ToolbarEvent chart_moved_event(std::int32_t chart_id) {
  return {toolbar_cause, toolbar_event::shape_changed, chart_id};
}
inline constexpr ToolbarEvent toolbar_refresh_event{toolbar_refresh_soon, 0, 0};

}  // namespace chart
