// The box tools of the bridge: align to the last shape (or to the slide for one shape), give
// shapes the width, height or size of the last one, swap places, duplicate the selection beside
// itself, and match the corner radius or point depth of the last shape.
//
// Like the arranging tools they read first, refuse with a notice, and open one undo entry only
// once their checks have passed.
#pragma once

#include "bridge/dispatch.h"
#include "core/geometry.h"

namespace corvella::windows {

// Aligns with the last selected shape; one shape alone is aligned with the slide.
DispatchResult<void> align_selected(IDispatch* application, core::BoxAlign align);

DispatchResult<void> same_width_shapes(IDispatch* application);
DispatchResult<void> same_height_shapes(IDispatch* application);
DispatchResult<void> same_size_shapes(IDispatch* application);

// Each shape takes the position of the next selected one, the last that of the first.
DispatchResult<void> swap_selected(IDispatch* application, bool horizontal, bool vertical,
                                   bool by_centre);

enum class Direction : std::uint8_t { left, right, up, down };

// Copies the selection beside itself, 7.2 points off its bounding box, each copy keeping its place
// relative to the others; copied charts are handed to the chart toolbar, the other copies
// selected.
DispatchResult<void> duplicate_shapes(IDispatch* application, Direction direction);

// Gives every selected rounded rectangle, pentagon or chevron of the last shape's kind the same
// absolute corner radius or point depth as the last shape.
DispatchResult<void> match_corners_to_last(IDispatch* application);

}  // namespace corvella::windows
