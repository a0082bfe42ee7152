#include "slide_tools/arrange.h"

#include "box_tool.h"

namespace corvella::windows {

using detail::run_pure_box_tool;
using detail::run_slide_box_tool;

DispatchResult<void> dock_to_last(IDispatch* application, float gap, core::Edge edge) {
  return run_pure_box_tool(application,
                           [&](const auto& boxes) { return core::dock_boxes(boxes, gap, edge); });
}

DispatchResult<void> stretch_shapes(IDispatch* application, core::Edge edge) {
  return run_slide_box_tool(application, [&](const auto& boxes, const ShapeBox& slide) {
    return core::stretch_boxes(boxes, slide, edge);
  });
}

DispatchResult<void> extend_to_last(IDispatch* application, float gap, core::Edge edge) {
  return run_pure_box_tool(application,
                           [&](const auto& boxes) { return core::extend_boxes(boxes, gap, edge); });
}

DispatchResult<void> stack_shapes(IDispatch* application, float gap, core::Axis axis) {
  return run_pure_box_tool(application,
                           [&](const auto& boxes) { return core::stack_boxes(boxes, gap, axis); });
}

DispatchResult<void> center_on_corner(IDispatch* application, float fx, float fy) {
  return run_slide_box_tool(application, [&](const auto& boxes, const ShapeBox& slide) {
    return core::center_boxes_on_corner(boxes, slide, fx, fy);
  });
}

DispatchResult<void> distribute_shapes(IDispatch* application, core::Axis axis) {
  return run_pure_box_tool(application,
                           [&](const auto& boxes) { return core::distribute_boxes(boxes, axis); });
}

DispatchResult<void> align_in_matrix(IDispatch* application, const core::ToolCommand& command) {
  const core::MatrixOptions options = core::matrix_options(command);
  return run_pure_box_tool(application,
                           [&](const auto& boxes) { return core::matrix_boxes(boxes, options); });
}

}  // namespace corvella::windows
