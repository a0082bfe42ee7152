// The arranging tools over the selection: dock, stretch, extend, stack, centre on a corner,
// distribute, and align in a matrix.
//
// Each reads the selection and every box first, computes the new boxes with the arithmetic of
// corvella_core (core/arrange.h), and ends with `apply_boxes`. A selection that does not suit the
// tool gets the tool's notice and success, with nothing written and no undo entry; only failed
// object-model calls come back as errors.
#pragma once

#include "bridge/dispatch.h"
#include "core/arrange.h"
#include "core/tool_command.h"

namespace corvella::windows {

DispatchResult<void> dock_to_last(IDispatch* application, float gap, core::Edge edge);
DispatchResult<void> stretch_shapes(IDispatch* application, core::Edge edge);
DispatchResult<void> extend_to_last(IDispatch* application, float gap, core::Edge edge);
DispatchResult<void> stack_shapes(IDispatch* application, float gap, core::Axis axis);
// The corner is at fractions (fx, fy) of the reference's width and height from its top-left.
DispatchResult<void> center_on_corner(IDispatch* application, float fx, float fy);
DispatchResult<void> distribute_shapes(IDispatch* application, core::Axis axis);
// `cvMatrix` with its whole command ("rows", "cols", "rgap", "cgap", "equal", "halign",
// "valign" and the command's gap).
DispatchResult<void> align_in_matrix(IDispatch* application, const core::ToolCommand& command);

}  // namespace corvella::windows
