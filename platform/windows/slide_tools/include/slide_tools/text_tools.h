// The text tools: text margins set or stepped, shapes fitted to their text, bullets and numbering
// toggled, indent levels moved, and text boxes merged into the last one selected.
//
// The frame tools (margins, fit) work on the text frames of the selection and refuse with "Select
// a shape with text."; the paragraph tools work on the selected text ranges (the selected text,
// or the whole text of each selected shape) and refuse with "Select a shape with text, or some
// text.". After their checks each opens one undo entry; the first failed call ends the tool with
// the changes before it kept.
#pragma once

#include <cstdint>
#include <string_view>

#include "bridge/dispatch.h"
#include "core/text_steps.h"
#include "core/tool_command.h"
#include "slide_tools/dispatcher.h"

namespace corvella::windows {

// The notice of a text tool run without a shape that holds text.
inline constexpr std::string_view select_text_shape_notice = "Select a shape with text.";

DispatchResult<void> set_text_margins(IDispatch* application, const core::MarginOptions& margins);
// Adds the step to each chosen margin, never going below 0.
DispatchResult<void> step_margins(IDispatch* application, const MarginSides& sides, float step);
// `AutoSize` 1: every selected shape is resized to fit its text.
DispatchResult<void> fit_text(IDispatch* application);
DispatchResult<void> toggle_bullets(IDispatch* application, core::BulletKind kind);
// Moves every paragraph of the selected text by the change (+1 or -1), held to levels 1 ... 9.
DispatchResult<void> change_indent(IDispatch* application, std::int32_t change);
// Appends the text of each selected text box, as new paragraphs in selection order, to the last
// one selected and deletes the others. The text moves as plain characters.
DispatchResult<void> merge_text_boxes(IDispatch* application);

// The dispatcher's entries.
DispatchResult<void> margins_command(IDispatch* application, const core::ToolCommand& command);
// "side" and "by"; a "by" that is not a finite number counts as absent.
DispatchResult<void> margins_step_command(IDispatch* application, const core::ToolCommand& command);
DispatchResult<void> fit_text_command(IDispatch* application, const core::ToolCommand& command);
DispatchResult<void> bullets_command(IDispatch* application, const core::ToolCommand& command);
DispatchResult<void> numbering_command(IDispatch* application, const core::ToolCommand& command);
DispatchResult<void> indent_command(IDispatch* application, const core::ToolCommand& command);
DispatchResult<void> outdent_command(IDispatch* application, const core::ToolCommand& command);
DispatchResult<void> merge_text_command(IDispatch* application, const core::ToolCommand& command);

}  // namespace corvella::windows
