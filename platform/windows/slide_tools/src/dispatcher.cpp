#include "slide_tools/dispatcher.h"

#include <cmath>
#include <vector>

#include <fmt/format.h>

#include "base/addin_log.h"
#include "bridge/object_model.h"
#include "bridge/shapes.h"
#include "core/color_tools.h"
#include "core/tool_command.h"
#include "slide_tools/arrange.h"
#include "slide_tools/box_tools.h"
#include "slide_tools/boxes.h"
#include "slide_tools/chain_tool.h"
#include "slide_tools/color_tools.h"
#include "slide_tools/grid_tools.h"
#include "slide_tools/neighbours.h"
#include "slide_tools/split_text.h"
#include "slide_tools/text_tools.h"
#include "slide_tools/utilities.h"

namespace corvella::windows {
namespace {

using core::Axis;
using core::BoxAlign;
using core::Edge;
using core::ToolCommand;

using Body = DispatchResult<void> (*)(IDispatch* application, const ToolCommand& command);

struct Tool {
  std::string_view id;
  Body body;
};

// `cvNoColor`: hides the fill, or the outline, of every selected shape.
DispatchResult<void> no_color(IDispatch* application, const ToolCommand& command) {
  const std::string_view property = command.target == "line" ? "Line" : "Fill";
  DispatchResult<std::optional<Shapes>> shapes =
      require_selection(application, 1, core::select_shape_first_text);
  if (!shapes) return std::unexpected(std::move(shapes.error()));
  if (!*shapes) return {};

  start_undo_entry(application);
  for (const ComPtr<IDispatch>& shape : **shapes) {
    DispatchResult<ComPtr<IDispatch>> format = dispatch_get_object(shape.get(), property);
    if (!format) return std::unexpected(std::move(format.error()));
    if (auto done = dispatch_put(format->get(), "Visible", Variant::i4(0)); !done) return done;
  }
  return {};
}

// `cvWrap`: switches word wrap for the whole selection from the state of the last shape.
DispatchResult<void> wrap_text(IDispatch* application, const ToolCommand&) {
  // An unreadable selection is told to the user like an empty one.
  DispatchResult<Shapes> shapes = active_view_type(application);
  if (!shapes || shapes->empty()) {
    show_notice(select_text_shape_notice);
    return {};
  }
  const WordWrap last = word_wrap_state(shapes->back().get());
  if (last == WordWrap::no_text) {
    show_notice(select_text_shape_notice);
    return {};
  }

  start_undo_entry(application);
  DispatchResult<TextFrames> frames = selection_text_frames(application);
  if (!frames) return std::unexpected(std::move(frames.error()));
  const std::int32_t wrap = last == WordWrap::on ? 0 : -1;
  for (const ComPtr<IDispatch>& frame : *frames) {
    if (auto done = dispatch_put(frame.get(), "WordWrap", Variant::i4(wrap)); !done) return done;
  }
  return {};
}

DispatchResult<void> apply_position(IDispatch* application, const ToolCommand& command) {
  const std::optional<ShapeBox> saved = saved_position();
  if (!saved) {
    show_notice("Save a position first: select a shape and click Save position.");
    return {};
  }
  return apply_saved_position(application, *saved,
                              position_parts(core::query_value(command, "what")));
}

DispatchResult<void> swap(IDispatch* application, const ToolCommand& command) {
  const std::string_view axis = core::query_value(command, "axis");
  const bool by_centre = core::query_value(command, "anchor") == "center";
  return swap_selected(application, axis != "v", axis != "h", by_centre);
}

DispatchResult<void> about(IDispatch* application, const ToolCommand&) {
  show_about(application);
  return {};
}

template <BoxAlign align>
DispatchResult<void> align_tool(IDispatch* application, const ToolCommand&) {
  return align_selected(application, align);
}

template <Edge edge>
DispatchResult<void> dock_tool(IDispatch* application, const ToolCommand& command) {
  return dock_to_last(application, command.gap, edge);
}

template <Edge edge>
DispatchResult<void> extend_tool(IDispatch* application, const ToolCommand& command) {
  return extend_to_last(application, command.gap, edge);
}

template <Edge edge>
DispatchResult<void> stretch_tool(IDispatch* application, const ToolCommand&) {
  return stretch_shapes(application, edge);
}

template <Axis axis>
DispatchResult<void> stack_tool(IDispatch* application, const ToolCommand& command) {
  return stack_shapes(application, command.gap, axis);
}

template <Axis axis>
DispatchResult<void> distribute_tool(IDispatch* application, const ToolCommand&) {
  return distribute_shapes(application, axis);
}

template <int fx, int fy>
DispatchResult<void> centre_tool(IDispatch* application, const ToolCommand&) {
  return center_on_corner(application, static_cast<float>(fx), static_cast<float>(fy));
}

template <Direction direction>
DispatchResult<void> duplicate_tool(IDispatch* application, const ToolCommand&) {
  return duplicate_shapes(application, direction);
}

template <DispatchResult<void> (*body)(IDispatch*)>
DispatchResult<void> plain(IDispatch* application, const ToolCommand&) {
  return body(application);
}

// The whole vocabulary of slide-tool ids.
const Tool tools[] = {
    {"cvAlignLeft", align_tool<BoxAlign::left>},
    {"cvAlignCenter", align_tool<BoxAlign::centre>},
    {"cvAlignRight", align_tool<BoxAlign::right>},
    {"cvAlignTop", align_tool<BoxAlign::top>},
    {"cvAlignMiddle", align_tool<BoxAlign::middle>},
    {"cvAlignBottom", align_tool<BoxAlign::bottom>},
    {"cvSameWidth", plain<same_width_shapes>},
    {"cvSameHeight", plain<same_height_shapes>},
    {"cvSameSize", plain<same_size_shapes>},
    {"cvSwap", swap},
    {"cvDockLeft", dock_tool<Edge::left>},
    {"cvDockRight", dock_tool<Edge::right>},
    {"cvDockTop", dock_tool<Edge::top>},
    {"cvDockBottom", dock_tool<Edge::bottom>},
    {"cvExtendLeft", extend_tool<Edge::left>},
    {"cvExtendRight", extend_tool<Edge::right>},
    {"cvExtendTop", extend_tool<Edge::top>},
    {"cvExtendBottom", extend_tool<Edge::bottom>},
    {"cvStretchLeft", stretch_tool<Edge::left>},
    {"cvStretchRight", stretch_tool<Edge::right>},
    {"cvStretchTop", stretch_tool<Edge::top>},
    {"cvStretchBottom", stretch_tool<Edge::bottom>},
    {"cvStackH", stack_tool<Axis::horizontal>},
    {"cvStackV", stack_tool<Axis::vertical>},
    {"cvDistributeH", distribute_tool<Axis::horizontal>},
    {"cvDistributeV", distribute_tool<Axis::vertical>},
    {"cvCenterTopLeft", centre_tool<0, 0>},
    {"cvCenterTopRight", centre_tool<1, 0>},
    {"cvCenterBottomLeft", centre_tool<0, 1>},
    {"cvCenterBottomRight", centre_tool<1, 1>},
    {"cvMatrix", align_in_matrix},
    {"cvCircle", circle_command},
    {"cvSlice", slice_command},
    {"cvMultiply", multiply_command},
    {"cvDuplicateLeft", duplicate_tool<Direction::left>},
    {"cvDuplicateRight", duplicate_tool<Direction::right>},
    {"cvDuplicateUp", duplicate_tool<Direction::up>},
    {"cvDuplicateDown", duplicate_tool<Direction::down>},
    {"cvProcessChain", process_chain_command},
    {"cvMatchCorners", plain<match_corners_to_last>},
    {"cvSavePosition", plain<save_position>},
    {"cvApplyPosition", apply_position},
    {"cvColor", color_command},
    {"cvNoColor", no_color},
    {"cvSnapColors", snap_colors_command},
    {"cvMargins", margins_command},
    {"cvMarginsStep", margins_step_command},
    {"cvFitText", fit_text_command},
    {"cvWrap", wrap_text},
    {"cvBullets", bullets_command},
    {"cvNumbering", numbering_command},
    {"cvIndent", indent_command},
    {"cvOutdent", outdent_command},
    {"cvMergeText", merge_text_command},
    {"cvSplitText", split_text_command},
    {"cvAbout", about},
};

const Tool* find_tool(std::string_view id) {
  for (const Tool& tool : tools) {
    if (tool.id == id) return &tool;
  }
  return nullptr;
}

}  // namespace

DispatchResult<void> run_slide_tool(IDispatch* application, std::string_view command_text) {
  const ToolCommand command = core::parse_command_query(command_text);
  const Tool* tool = find_tool(command.name);
  if (tool == nullptr) {
    write_addin_log(fmt::format("unknown control id {}", command.name));
    return {};
  }
  return tool->body(application, command);
}

ToolRun run_tool_command(IDispatch* application, std::string_view command_text) {
  clear_latest_notice();
  DispatchResult<void> result = run_slide_tool(application, command_text);
  return ToolRun{std::move(result), take_latest_notice()};
}

std::span<const std::string_view> tool_ids() {
  static const std::vector<std::string_view> all = [] {
    std::vector<std::string_view> ids;
    for (const Tool& tool : tools)
      ids.push_back(tool.id);
    return ids;
  }();
  return all;
}

MarginSides margin_sides(std::string_view side) {
  if (side == "left") return {true, false, false, false};
  if (side == "right") return {false, true, false, false};
  if (side == "top") return {false, false, true, false};
  if (side == "bottom") return {false, false, false, true};
  if (side == "h") return {true, true, false, false};
  if (side == "v") return {false, false, true, true};
  return {};
}

float margin_step(float by) {
  if (std::isnan(by)) return by;
  return std::copysign(3.6f, by);
}

}  // namespace corvella::windows
