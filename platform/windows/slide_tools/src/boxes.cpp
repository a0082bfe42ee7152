#include "slide_tools/boxes.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/addin_log.h"
#include "bridge/shapes.h"
#include "slide_tools/neighbours.h"

namespace corvella::windows {
namespace {

constexpr std::string_view chart_not_resized_text = "The chart couldn't be resized.";

DispatchResult<void> put_i32(IDispatch* object, std::string_view name, std::int32_t value) {
  return dispatch_put(object, name, Variant::i4(value));
}

// Left and Top only: the move of a chart whose size stays.
DispatchResult<void> move_shape(IDispatch* shape, const ShapeBox& box) {
  if (auto done = dispatch_put_f32(shape, "Left", box.left); !done) return done;
  return dispatch_put_f32(shape, "Top", box.top);
}

// The frames of the resized charts, or the first error text.
std::expected<std::vector<core::ChartFrame>, std::string> chart_frames(
    IDispatch* application, std::span<const core::ChartResize> resizes) {
  std::vector<core::ChartFrame> frames;
  frames.reserve(resizes.size());
  for (const core::ChartResize& resize : resizes) {
    std::expected<core::ChartFrame, std::string> frame = next_shape_box(application, resize);
    if (!frame) return std::unexpected(std::move(frame.error()));
    frames.push_back(*frame);
  }
  return frames;
}

// Charts whose size changes are rebuilt by the chart toolbar. Its failure is not the tool's: the
// other shapes keep their new boxes and the user is told.
void rebuild_charts(IDispatch* application, std::span<const core::ChartResize> resizes) {
  std::expected<std::vector<core::ChartFrame>, std::string> frames =
      chart_frames(application, resizes);
  std::expected<void, std::string> rebuilt =
      frames ? chart_toolbar().run_toolbar_command(*frames)
             : std::expected<void, std::string>(std::unexpect, std::move(frames.error()));
  if (rebuilt) return;
  write_addin_log(fmt::format("a chart not resized: {}", rebuilt.error()));
  show_notice(chart_not_resized_text);
}

// A number of points with no decimal places, as the save notice shows it: a shape at -0.4 pt
// stands at 0, not at "-0".
std::string whole_points(float points) {
  std::string text = fmt::format("{:.0f}", points);
  return text == "-0" ? "0" : text;
}

}  // namespace

DispatchResult<ShapeBox> shape_box(IDispatch* shape) {
  ShapeBox box;
  for (auto [name, field] :
       {std::pair{"Left", &ShapeBox::left}, std::pair{"Top", &ShapeBox::top},
        std::pair{"Width", &ShapeBox::width}, std::pair{"Height", &ShapeBox::height}}) {
    DispatchResult<float> value = dispatch_get_f32(shape, name);
    if (!value) return std::unexpected(std::move(value.error()));
    box.*field = *value;
  }
  return box;
}

DispatchResult<std::vector<ShapeBox>> shape_boxes(std::span<const ComPtr<IDispatch>> shapes) {
  std::vector<ShapeBox> boxes;
  boxes.reserve(shapes.size());
  for (const ComPtr<IDispatch>& shape : shapes) {
    DispatchResult<ShapeBox> box = shape_box(shape.get());
    if (!box) return std::unexpected(std::move(box.error()));
    boxes.push_back(*box);
  }
  return boxes;
}

DispatchResult<void> set_shape_box(IDispatch* shape, float old_width, float old_height,
                                   const ShapeBox& box) {
  if (!(box.width == old_width && box.height == old_height)) {
    // An unreadable lock counts as unlocked: the size is still written.
    const std::int32_t lock = dispatch_get_i32(shape, "LockAspectRatio").value_or(0);
    if (lock != 0) {
      if (auto done = put_i32(shape, "LockAspectRatio", 0); !done) return done;
    }
    if (auto done = dispatch_put_f32(shape, "Width", box.width); !done) return done;
    if (auto done = dispatch_put_f32(shape, "Height", box.height); !done) return done;
    if (lock != 0) {
      if (auto done = put_i32(shape, "LockAspectRatio", lock); !done) return done;
    }
  }
  return move_shape(shape, box);
}

DispatchResult<ShapeBox> slide_size(IDispatch* application) {
  DispatchResult<ComPtr<IDispatch>> presentation =
      dispatch_get_object(application, "ActivePresentation");
  if (!presentation) return std::unexpected(std::move(presentation.error()));
  DispatchResult<ComPtr<IDispatch>> setup = dispatch_get_object(presentation->get(), "PageSetup");
  if (!setup) return std::unexpected(std::move(setup.error()));
  DispatchResult<float> width = dispatch_get_f32(setup->get(), "SlideWidth");
  if (!width) return std::unexpected(std::move(width.error()));
  DispatchResult<float> height = dispatch_get_f32(setup->get(), "SlideHeight");
  if (!height) return std::unexpected(std::move(height.error()));
  return ShapeBox{0, 0, *width, *height};
}

DispatchResult<SelectionBoxes> read_selection(IDispatch* application) {
  DispatchResult<std::vector<SelectedShape>> shapes = selected_shapes(application);
  if (!shapes) return std::unexpected(std::move(shapes.error()));
  SelectionBoxes read{std::move(*shapes), {}};
  read.boxes.reserve(read.shapes.size());
  for (const SelectedShape& entry : read.shapes) {
    DispatchResult<ShapeBox> box = shape_box(entry.shape.get());
    if (!box) return std::unexpected(std::move(box.error()));
    read.boxes.push_back(*box);
  }
  return read;
}

bool refuse_unwritable(std::span<const ShapeBox> boxes, std::span<const float> values) {
  if (core::within_program_range(boxes, values)) return false;
  show_notice(core::out_of_range_text);
  return true;
}

DispatchResult<void> apply_boxes(IDispatch* application, std::span<const SelectedShape> selection,
                                 std::span<const ShapeBox> old_boxes,
                                 std::span<const ShapeBox> new_boxes) {
  if (refuse_unwritable(new_boxes)) return {};
  start_undo_entry(application);

  std::vector<core::ChartResize> resizes;
  const std::size_t count = std::min({selection.size(), old_boxes.size(), new_boxes.size()});
  for (std::size_t i = 0; i < count; ++i) {
    const ShapeBox& before = old_boxes[i];
    const ShapeBox& after = new_boxes[i];
    if (after == before) continue;
    const SelectedShape& entry = selection[i];

    if (!entry.holds_chart) {
      if (auto done = set_shape_box(entry.shape.get(), before.width, before.height, after); !done) {
        return done;
      }
      continue;
    }
    if (after.width == before.width && after.height == before.height) {
      if (auto done = move_shape(entry.shape.get(), after); !done) return done;
      chart_toolbar().toolbar_state(chart_moved_event(entry.chart_id));
      continue;
    }
    resizes.push_back(core::ChartResize{before, entry.chart_id, after});
  }

  if (!resizes.empty()) rebuild_charts(application, resizes);
  return {};
}

std::expected<core::ChartFrame, std::string> next_shape_box(IDispatch* application,
                                                            const core::ChartResize& resize) {
  std::expected<ComPtr<IDispatch>, std::string> shape =
      find_shape_by_id(application, nullptr, resize.chart_id);
  if (!shape) return std::unexpected(std::move(shape.error()));
  DispatchResult<ShapeBox> current = shape_box(shape->get());
  if (!current) return std::unexpected(powerpoint_error(std::move(current.error())));
  return core::chart_frame_for(resize, *current);
}

PositionParts position_parts(std::string_view what) {
  if (what.empty() || what == "all") return {true, true, true};
  if (what == "position") return {true, false, false};
  if (what == "width") return {false, true, false};
  if (what == "height") return {false, false, true};
  if (what == "size") return {false, true, true};
  return {false, false, false};
}

std::optional<ShapeBox>& saved_position() {
  thread_local std::optional<ShapeBox> saved;
  return saved;
}

DispatchResult<void> save_position(IDispatch* application) {
  DispatchResult<std::vector<SelectedShape>> shapes = selected_shapes(application);
  if (!shapes) return std::unexpected(std::move(shapes.error()));
  if (shapes->empty()) {
    show_notice("Select the shape whose position and size to save.");
    return {};
  }
  ComPtr<IDispatch> last = std::move(shapes->back().shape);
  shapes->clear();

  DispatchResult<ShapeBox> box = shape_box(last.get());
  if (!box) return std::unexpected(std::move(box.error()));
  saved_position() = *box;

  const std::string name = dispatch_get_string(last.get(), "Name").value_or(std::string());
  show_notice(fmt::format("Saved {}: {} x {} pt at {}, {}.", name, whole_points(box->width),
                          whole_points(box->height), whole_points(box->left),
                          whole_points(box->top)));
  return {};
}

DispatchResult<void> apply_saved_position(IDispatch* application, const ShapeBox& saved,
                                          PositionParts parts) {
  DispatchResult<SelectionBoxes> read = read_selection(application);
  if (!read) return std::unexpected(std::move(read.error()));
  if (read->shapes.empty()) {
    show_notice("Select the shapes to apply the saved position to.");
    return {};
  }
  std::vector<ShapeBox> boxes = read->boxes;
  for (ShapeBox& box : boxes) {
    if (parts.position) {
      box.left = saved.left;
      box.top = saved.top;
    }
    if (parts.width) box.width = saved.width;
    if (parts.height) box.height = saved.height;
  }
  return apply_boxes(application, read->shapes, read->boxes, boxes);
}

}  // namespace corvella::windows
