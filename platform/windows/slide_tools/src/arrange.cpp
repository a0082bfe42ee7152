/*
 * Turns each arranging command into one pure geometry calculation run inside the shared box-tool
 * frame, which reads the selection's boxes, passes them to the lambda, and then writes the result
 * or shows the refusal. Calculations that depend on the slide go through `run_slide_box_tool`,
 * which also reads its size; the others need the boxes alone. The matrix tool adds a check of its
 * options before the frame runs and a notice after it.
 */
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

// Rows or spacings too large for the slide are carried out as asked, and the notice says how
// many shapes went past its edges.
DispatchResult<void> align_in_matrix(IDispatch* application, const core::ToolCommand& command) {
  // Options that don't read as the dialog takes them are refused before anything is read or
  // changed.
  if (std::optional<std::string> refusal = core::matrix_option_refusal(command)) {
    show_notice(*refusal);
    return {};
  }
  const core::MatrixOptions options = core::matrix_options(command);
  // Filled in by the lambda below and read once the frame has returned.
  std::size_t off_slide = 0;
  DispatchResult<void> done =
      run_slide_box_tool(application, [&](const auto& boxes, const ShapeBox& slide) {
        core::BoxesOrNotice placed = core::matrix_boxes(boxes, options);
        // A refusal holds no boxes to count, and boxes outside the program's range are not counted
        // either, so both leave the count at 0.
        if (placed && core::within_program_range(*placed))
          off_slide = core::boxes_off_slide(*placed, slide);
        return placed;
      });
  // Success alone is not enough, because a refused calculation also ends with success and its own
  // notice has to stay the latest one.
  if (done && off_slide > 0) show_notice(core::off_slide_text(off_slide));
  return done;
}

}  // namespace corvella::windows
