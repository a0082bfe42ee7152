// The slide-tool dispatcher: the one entry through which the ribbon, the colour strip, the
// arrange dialogs, the format colours popover and the agents run a slide tool.
//
// `run_slide_tool` parses the command text (`cv<Name>?key=value&...`), picks the tool by its id
// (exact, case-sensitive) and runs it on the active window's selection. Whatever the user should
// read is left as the thread's latest notice, never put in the result: a refusal (too few shapes,
// a wrong kind, nothing saved) is a notice and success, with no undo entry; a tool that passes its
// checks opens one undo entry, so it undoes in one step; only failed object-model calls come back
// as errors, with the changes made before them kept inside the undo entry. An unknown id is
// logged and ignored.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "bridge/dispatch.h"

namespace corvella::windows {

DispatchResult<void> run_slide_tool(IDispatch* application, std::string_view command_text);

// A run together with the notice the tool left: the thread's latest notice is cleared first and
// taken afterwards. The add-in's `Run` member drops the notice; the pane shows it.
struct ToolRun {
  DispatchResult<void> result;
  std::optional<std::string> notice;
};

ToolRun run_tool_command(IDispatch* application, std::string_view command_text);

// Every tool id the dispatcher knows, in table order.
std::span<const std::string_view> tool_ids();

// `cvMarginsStep`'s margins ("side": "left", "right", "top", "bottom" one each, "h" left and
// right, "v" top and bottom, anything else all four) and its step: 3.6 points with the sign of
// "by" (default 1), NaN staying NaN.
struct MarginSides {
  bool left = true;
  bool right = true;
  bool top = true;
  bool bottom = true;
  bool operator==(const MarginSides&) const = default;
};

MarginSides margin_sides(std::string_view side);
float margin_step(float by);

}  // namespace corvella::windows
