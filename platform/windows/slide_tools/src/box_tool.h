// The frame every box tool shares: read the selection and its boxes (a failing read wins over any
// notice), compute the new boxes, and write back what changed with `apply_boxes`. A computation
// that refuses leaves its notice and the tool ends with success, nothing written and no undo
// entry opened.
#pragma once

#include <utility>
#include <vector>

#include "core/geometry.h"
#include "slide_tools/boxes.h"
#include "slide_tools/neighbours.h"

namespace corvella::windows::detail {

// compute(boxes) -> DispatchResult<core::BoxesOrNotice>
template <class Compute>
DispatchResult<void> run_box_tool(IDispatch* application, Compute&& compute) {
  DispatchResult<SelectionBoxes> read = read_selection(application);
  if (!read) return std::unexpected(std::move(read.error()));
  DispatchResult<core::BoxesOrNotice> computed = compute(read->boxes);
  if (!computed) return std::unexpected(std::move(computed.error()));
  if (!*computed) {
    show_notice(computed->error());
    return {};
  }
  return apply_boxes(application, read->shapes, read->boxes, **computed);
}

// compute(boxes) -> core::BoxesOrNotice
template <class Compute>
DispatchResult<void> run_pure_box_tool(IDispatch* application, Compute&& compute) {
  return run_box_tool(
      application, [&](const std::vector<ShapeBox>& boxes) -> DispatchResult<core::BoxesOrNotice> {
        return compute(boxes);
      });
}

// compute(boxes, slide) -> core::BoxesOrNotice. The slide's size is read after the boxes and
// before the tool counts the shapes.
template <class Compute>
DispatchResult<void> run_slide_box_tool(IDispatch* application, Compute&& compute) {
  return run_box_tool(
      application, [&](const std::vector<ShapeBox>& boxes) -> DispatchResult<core::BoxesOrNotice> {
        DispatchResult<ShapeBox> slide = slide_size(application);
        if (!slide) return std::unexpected(std::move(slide.error()));
        return compute(boxes, *slide);
      });
}

}  // namespace corvella::windows::detail
