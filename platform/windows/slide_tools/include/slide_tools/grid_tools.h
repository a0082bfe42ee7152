// Slice and multiply, and the circle tool: the slide tools that turn each selected shape into a
// grid of shapes, and that place the selection evenly on a circle.
//
// Slice cuts each selected shape into rows x columns pieces (copies of the whole shape resized
// to their cells); multiply copies it into a grid of its own size. Every shape's pieces are
// planned before anything changes, so one shape that is too small leaves the whole selection
// untouched, and a grid of more than 1000 pieces per shape is refused. The program's own charts
// are left out of both with a notice: the chart engine, not a copy, makes charts.
//
// The circle tool moves the shapes onto the circle and turns them when asked; a program chart is
// moved as the arranging tools move it (its position only, the chart toolbar told) and never
// turned. `read_rotations` gives the circle dialog what its preview and fit command need.
#pragma once

#include <vector>

#include "bridge/dispatch.h"
#include "core/geometry.h"
#include "core/tool_command.h"

namespace corvella::windows {

DispatchResult<void> slice_or_multiply(IDispatch* application, const core::GridOptions& options,
                                       bool multiply);

DispatchResult<void> circle_tool(IDispatch* application, const core::CircleOptions& options);

// The boxes and current rotations of the selected shapes, in selection order.
struct BoxesAndRotations {
  std::vector<core::ShapeBox> boxes;
  std::vector<float> rotations;
  bool operator==(const BoxesAndRotations&) const = default;
};

DispatchResult<BoxesAndRotations> read_rotations(IDispatch* application);

// The dispatcher's entries.
DispatchResult<void> slice_command(IDispatch* application, const core::ToolCommand& command);
DispatchResult<void> multiply_command(IDispatch* application, const core::ToolCommand& command);
DispatchResult<void> circle_command(IDispatch* application, const core::ToolCommand& command);

}  // namespace corvella::windows
