/*
 * Aligns, resizes and swaps the selected shapes through the shared box-tool frame, while
 * duplicating shapes and copying corner rounding run loops of their own because they change more
 * than boxes. Duplicating moves all copies by one offset taken from the bounds of the whole
 * selection, hands copied charts to the chart toolbar and selects the other copies. Both loops
 * finish their checks before opening the undo entry; a call that fails later returns its error
 * without rolling back what was already changed.
 */
#include "slide_tools/box_tools.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <desktop/win32.h>
#include <fmt/format.h>

#include "base/addin_log.h"
#include "box_tool.h"
#include "bridge/object_model.h"
#include "bridge/shapes.h"
#include "shape_types.h"
#include "slide_tools/utilities.h"

namespace corvella::windows {
namespace {

using detail::run_pure_box_tool;
using detail::run_slide_box_tool;

constexpr float duplicate_gap = 7.2f;
constexpr float float_epsilon = 1.1920929e-7f;  // 2^-23

using detail::chevron;
using detail::pentagon;
using detail::rounded_rectangle;

// Starts inside out, so the first box with ordinary numbers replaces all four edges. Without such
// a box it stays that way and gives no usable width or height, so callers have to rule out an
// empty selection first.
struct Bounds {
  float left = std::numeric_limits<float>::max();
  float top = std::numeric_limits<float>::max();
  float right = std::numeric_limits<float>::lowest();
  float bottom = std::numeric_limits<float>::lowest();
};

// NaN edges are passed over: comparisons with them are false.
Bounds bounds_of(std::span<const ShapeBox> boxes) {
  Bounds b;
  for (const ShapeBox& box : boxes) {
    if (box.left < b.left) b.left = box.left;
    if (box.top < b.top) b.top = box.top;
    if (box.left + box.width > b.right) b.right = box.left + box.width;
    if (box.top + box.height > b.bottom) b.bottom = box.top + box.height;
  }
  return b;
}

// One offset serves the whole selection, which keeps the copies arranged like the originals. Boxes
// at left 10 and 70, both 40 wide, span 10 to 110, so `right` gives 100 + 7.2 = 107.2 and `left`
// gives -107.2.
std::pair<float, float> duplicate_offset(std::span<const ShapeBox> boxes, Direction direction) {
  const Bounds b = bounds_of(boxes);
  const float w = b.right - b.left;
  const float h = b.bottom - b.top;
  switch (direction) {
    case Direction::left:
      return {-duplicate_gap - w, 0};
    case Direction::right:
      return {w + duplicate_gap, 0};
    case Direction::up:
      return {0, -duplicate_gap - h};
    case Direction::down:
      return {0, h + duplicate_gap};
  }
  return {0, 0};
}

// Copies of charts become new charts of the toolbar, whose window must exist to show them.
void hand_copied_charts(std::span<const std::int32_t> chart_ids) {
  ChartToolbar& toolbar = chart_toolbar();
  CopiedChartsOutcome outcome = toolbar.take_copied_charts(chart_ids);
  for (const std::string& failure : outcome.failures) {
    write_addin_log(fmt::format("chart toolbar: {}", failure));
  }
  if (outcome.refresh_due) toolbar.toolbar_state(toolbar_refresh_event);

  const std::uint32_t mask = toolbar.take_pending_mask();
  bool window_there = false;
  if (HWND window = toolbar.window()) {
    // Bit n of the mask becomes the message WM_APP + n, so a mask of 5 posts WM_APP and WM_APP +
    // 2. They are queued rather than handled during this loop.
    for (UINT n = 0; n < 32; ++n) {
      if ((mask >> n) & 1u) PostMessageW(window, WM_APP + n, 0, 0);
    }
    window_there = true;
  } else {
    window_there = toolbar.install_command_hooks();
  }
  // Without a window there is nothing to refresh, so the event is sent only when one was found or
  // has just been made.
  if (window_there) toolbar.toolbar_state(toolbar_refresh_event);
}

// The largest adjustment allowed, as a fraction of the smaller side. A rounded rectangle stops at
// half of that side; the other kinds may reach the full width, so a 200 by 50 chevron may go up to
// 4. The caller keeps `smaller` above zero.
float corner_limit(std::int32_t kind, float width, float smaller) {
  return kind == rounded_rectangle ? 0.5f : width / smaller;
}

}  // namespace

DispatchResult<void> align_selected(IDispatch* application, core::BoxAlign align) {
  // The slide's size is read for every alignment, so a failure there ends the tool before a shape
  // has moved.
  return run_slide_box_tool(application, [&](const auto& boxes, const ShapeBox& slide) {
    return core::align_boxes(boxes, align, slide);
  });
}

DispatchResult<void> same_width_shapes(IDispatch* application) {
  return run_pure_box_tool(application, [](const auto& boxes) {
    return core::match_size_to_last(boxes, core::SizeMatch::width);
  });
}

DispatchResult<void> same_height_shapes(IDispatch* application) {
  return run_pure_box_tool(application, [](const auto& boxes) {
    return core::match_size_to_last(boxes, core::SizeMatch::height);
  });
}

DispatchResult<void> same_size_shapes(IDispatch* application) {
  return run_pure_box_tool(application, [](const auto& boxes) {
    return core::match_size_to_last(boxes, core::SizeMatch::both);
  });
}

DispatchResult<void> swap_selected(IDispatch* application, bool horizontal, bool vertical,
                                   bool by_centre) {
  return run_pure_box_tool(application, [&](const auto& boxes) {
    return core::swap_boxes(boxes, horizontal, vertical, by_centre);
  });
}

DispatchResult<void> duplicate_shapes(IDispatch* application, Direction direction) {
  DispatchResult<SelectionBoxes> read = read_selection(application);
  if (!read) return std::unexpected(std::move(read.error()));
  if (read->shapes.empty()) {
    show_notice("Select the shapes to duplicate.");
    return {};
  }
  const auto [dx, dy] = duplicate_offset(read->boxes, direction);
  std::vector<ShapeBox> placed = read->boxes;
  for (ShapeBox& box : placed) {
    box.left = box.left + dx;
    box.top = box.top + dy;
  }
  // All target positions are checked before the undo entry and the first copy, so a refusal leaves
  // the slide as it was.
  if (refuse_unwritable(placed)) return {};
  start_undo_entry(application);

  Shapes to_select;
  std::vector<std::int32_t> new_charts;
  for (std::size_t i = 0; i < read->shapes.size(); ++i) {
    const SelectedShape& entry = read->shapes[i];
    DispatchResult<ComPtr<IDispatch>> copy = duplicate_shape(entry.shape.get());
    if (!copy) return std::unexpected(std::move(copy.error()));
    // The position is written outright because `Duplicate` does not put the copy where it is
    // wanted. The size needs no write, as the offset changes only left and top.
    if (auto done = dispatch_put_f32(copy->get(), "Left", placed[i].left); !done) return done;
    if (auto done = dispatch_put_f32(copy->get(), "Top", placed[i].top); !done) return done;
    if (entry.holds_chart) {
      // A copy with a chart id goes to the toolbar and is left out of the final selection. When no
      // id can be had, the copy is selected like an ordinary shape.
      if (std::optional<std::int32_t> chart_id = chart_group_id(copy->get())) {
        new_charts.push_back(*chart_id);
        continue;
      }
    }
    to_select.push_back(std::move(*copy));
  }

  // Charts are handed over in one batch, after every copy is in its place.
  if (!new_charts.empty()) hand_copied_charts(new_charts);
  return select_shapes(to_select);
}

DispatchResult<void> match_corners_to_last(IDispatch* application) {
  DispatchResult<std::optional<Shapes>> selection = require_selection(
      application, 2, "Select two or more shapes. The last one selected sets the corners.");
  if (!selection) return std::unexpected(std::move(selection.error()));
  if (!*selection) return {};
  const Shapes& shapes = **selection;
  IDispatch* reference = shapes.back().get();

  DispatchResult<std::int32_t> kind = dispatch_get_i32(reference, "AutoShapeType");
  if (!kind) return std::unexpected(std::move(kind.error()));
  if (*kind != rounded_rectangle && *kind != pentagon && *kind != chevron) {
    show_notice("The last selected shape should be a rounded rectangle, chevron or pentagon.");
    return {};
  }
  DispatchResult<float> adjustment = shape_adjustments(reference);
  if (!adjustment) return std::unexpected(std::move(adjustment.error()));
  DispatchResult<float> ref_width = dispatch_get_f32(reference, "Width");
  if (!ref_width) return std::unexpected(std::move(ref_width.error()));
  DispatchResult<float> ref_height = dispatch_get_f32(reference, "Height");
  if (!ref_height) return std::unexpected(std::move(ref_height.error()));
  // The corner in points, which every other shape of the kind takes relative to its own size.
  const float corner = *adjustment * std::min(*ref_width, *ref_height);

  // Everything needed from the reference shape has been read by now, so a failure up to here opens
  // no undo entry.
  start_undo_entry(application);
  std::size_t skipped = 0;
  // Stops before the last shape, which is the reference and keeps its own corners.
  for (std::size_t i = 0; i + 1 < shapes.size(); ++i) {
    IDispatch* shape = shapes[i].get();
    DispatchResult<std::int32_t> own_kind = dispatch_get_i32(shape, "AutoShapeType");
    if (!own_kind) return std::unexpected(std::move(own_kind.error()));
    // The kind must equal the reference's, not merely be one of the three accepted: a pentagon is
    // skipped when the reference is a chevron.
    if (*own_kind != *kind) {
      ++skipped;
      continue;
    }
    DispatchResult<float> width = dispatch_get_f32(shape, "Width");
    if (!width) return std::unexpected(std::move(width.error()));
    DispatchResult<float> height = dispatch_get_f32(shape, "Height");
    if (!height) return std::unexpected(std::move(height.error()));
    // The floor keeps the divisions below from dividing by zero when a shape has no width or
    // height.
    const float smaller = std::max(std::min(*width, *height), float_epsilon);
    // A 100 by 40 reference with adjustment 0.25 has a 10 point corner, so an 80 by 200 shape gets
    // 10 / 80 = 0.125. A 30 by 15 rounded rectangle would get 0.67 and is held to 0.5. `fmax`
    // drops a NaN operand, so a NaN ratio becomes 0.
    const float value =
        std::fmin(std::fmax(corner / smaller, 0.0f), corner_limit(*kind, *width, smaller));

    DispatchResult<ComPtr<IDispatch>> adjustments = dispatch_get_object(shape, "Adjustments");
    if (!adjustments) return std::unexpected(std::move(adjustments.error()));
    if (auto done = put_indexed_item(adjustments->get(), Variant::i4(1),
                                     Variant::r8(static_cast<double>(value)));
        !done) {
      return done;
    }
  }
  if (skipped > 0) show_notice(fmt::format("Skipped {} shape(s) of a different kind.", skipped));
  return {};
}

}  // namespace corvella::windows
