// `cvSplitText`: cuts the text box holding the text cursor in two. The text before the cursor
// stays in the box, the text after it moves into a copy placed right below, `gap` points apart;
// the white space at the cut goes, and both boxes shrink to fit their text. One undo step.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "bridge/dispatch.h"
#include "core/tool_command.h"

namespace corvella::windows {

// Where a text of n characters is cut for a cursor before character p (1-based UTF-16 units):
// the first part is characters 1 ... end - 1 (white space before the cursor left out), the
// second starts at `start` (white space after it left out). None when either part would be
// empty. Positions outside the text are never read.
struct SplitPoints {
  std::int32_t end = 0;
  std::int32_t start = 0;
  bool operator==(const SplitPoints&) const = default;
};

std::optional<SplitPoints> split_points(std::u16string_view text, std::int32_t n, std::int32_t p);

DispatchResult<void> split_text_box(IDispatch* application, float gap);

// The dispatcher's entry: the command's "gap".
DispatchResult<void> split_text_command(IDispatch* application, const core::ToolCommand& command);

}  // namespace corvella::windows
