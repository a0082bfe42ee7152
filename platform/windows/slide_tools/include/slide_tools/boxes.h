// Shape boxes over the object model: reading a shape's box, writing one back, the slide as a box,
// and `apply_boxes`, the common last step of every tool that moves or sizes shapes.
//
// A tool reads the selection and every box first (`read_selection`), computes new boxes with the
// pure geometry of corvella_core, and ends with `apply_boxes`: one undo entry, nothing written
// for a box that did not change, `Left` and `Top` only for a box whose size stayed, and the
// program's own charts handed to the chart toolbar to be rebuilt when their size changes (a chart
// cannot simply be stretched). Everything here runs on the presentation program's UI thread.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "bridge/dispatch.h"
#include "bridge/object_model.h"
#include "core/geometry.h"

namespace corvella::windows {

using core::ShapeBox;

// `Left`, `Top`, `Width`, `Height` as 32-bit floats, in that order; the first failed read.
DispatchResult<ShapeBox> shape_box(IDispatch* shape);
// The boxes in order, or the first failure (no partial list).
DispatchResult<std::vector<ShapeBox>> shape_boxes(std::span<const ComPtr<IDispatch>> shapes);

// Writes the box. The size is written only when it differs from the old one, with a set
// `LockAspectRatio` switched off meanwhile so the new height is not rescaled from the new width;
// then `Left` and `Top`. The first failed write ends it.
DispatchResult<void> set_shape_box(IDispatch* shape, float old_width, float old_height,
                                   const ShapeBox& box);

// The active presentation's slide: (0, 0, `SlideWidth`, `SlideHeight`).
DispatchResult<ShapeBox> slide_size(IDispatch* application);

// The selection and the box of every entry, read before a tool checks anything else, so that a
// failing read wins over a notice about too few shapes.
struct SelectionBoxes {
  std::vector<SelectedShape> shapes;
  std::vector<ShapeBox> boxes;
};

DispatchResult<SelectionBoxes> read_selection(IDispatch* application);

// Whether the computed boxes (and values written beside them, such as rotations) must be
// refused: a field that is not a finite number, or a box outside the program's range
// (`core::within_program_range`). The user is then told `out_of_range_text`; the tool ends with
// success, before it opens its undo entry.
bool refuse_unwritable(std::span<const ShapeBox> boxes, std::span<const float> values = {});

// Opens one undo entry and writes the new boxes onto the selection (see above); boxes that
// `refuse_unwritable` refuses are not written at all and no undo entry is opened. A chart that
// cannot be rebuilt is logged and told to the user but is not the tool's failure.
DispatchResult<void> apply_boxes(IDispatch* application, std::span<const SelectedShape> selection,
                                 std::span<const ShapeBox> old_boxes,
                                 std::span<const ShapeBox> new_boxes);

// The frame a resized chart is rebuilt in: the chart's shape found by its id on the current slide
// moves and scales as the selected shape did. An error text when it can't be found or read.
std::expected<core::ChartFrame, std::string> next_shape_box(IDispatch* application,
                                                            const core::ChartResize& resize);

// ---- saved position ----

// Which parts of the saved box `apply_saved_position` copies.
struct PositionParts {
  bool position = true;  // left and top
  bool width = true;
  bool height = true;
  bool operator==(const PositionParts&) const = default;
};

// The parts named by `cvApplyPosition`'s "what": "" or "all" everything, "position", "width",
// "height", "size" (width and height), anything else nothing.
PositionParts position_parts(std::string_view what);

// The UI thread's saved position: empty at start, replaced by each successful `save_position`,
// never cleared.
std::optional<ShapeBox>& saved_position();

// `cvSavePosition`: keeps the box of the shape selected last and tells the user what was saved.
DispatchResult<void> save_position(IDispatch* application);

// Gives every selected shape the chosen parts of the saved box.
DispatchResult<void> apply_saved_position(IDispatch* application, const ShapeBox& saved,
                                          PositionParts parts);

}  // namespace corvella::windows
