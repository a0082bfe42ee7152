// Object-model helpers that many slide tools and chart operations share: one undo step per user
// action, finding and closing open presentations by their full name, the part tag of a shape,
// the selection together with the charts the program's chart windows hold chosen, selecting
// shapes, shape ids and indent levels, the mapping of slide points to screen pixels, and the
// placement of a label box beside a point. All of them run on the UI thread over the late-bound
// call layer.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bridge/dispatch.h"

namespace corvella::windows {

// One entry of the selection: the shape, and the id of the native chart shape of the program's
// chart when the entry is one.
struct SelectedShape {
  bool holds_chart = false;
  std::int32_t chart_id = 0;
  ComPtr<IDispatch> shape;
};

// How slide points map to screen pixels in the active window: origin + points x pixels per point.
struct ScreenMapping {
  double origin_x = 0;
  double origin_y = 0;
  double pixels_per_point_x = 0;
  double pixels_per_point_y = 0;
  double dpi_factor = 1.0;  // the slide window's DPI / 96, never below 1
  bool operator==(const ScreenMapping&) const = default;
};

inline constexpr std::string_view presentation_closed_text =
    "the presentation the code ran on was closed, so its slide wasn't put in";

// `StartNewUndoEntry`, so that what follows is one undo step; failures are dropped.
void start_undo_entry(IDispatch* application);

// The open presentation whose `FullName` equals the given one (ignoring ASCII letter case, as
// the file system does), or an error text.
std::expected<ComPtr<IDispatch>, std::string> find_presentation(IDispatch* application,
                                                                std::string_view full_name);

// Closes every open presentation whose `FullName` equals the path ignoring ASCII letter case,
// the last one first; a failed `Close` is logged and the walk goes on.
void close_presentation(IDispatch* application, std::u16string_view path);

// The shape's `CORVELLA.PART` tag; "" when it is missing or unreadable.
std::string read_tag(IDispatch* shape);

// The selection's shapes followed or preceded (as the chart windows' order flag says) by the
// charts chosen through the program's chart overlay.
DispatchResult<std::vector<SelectedShape>> selected_shapes(IDispatch* application);

// Makes the shapes the selection: the first replaces it, the others extend it.
DispatchResult<void> select_shapes(std::span<const ComPtr<IDispatch>> shapes);

// The `Id` of each shape in order; shapes whose `Id` cannot be read are left out.
std::vector<std::int32_t> shape_ids(std::span<const ComPtr<IDispatch>> shapes);
std::vector<std::int32_t> shape_ids_except(std::span<const ComPtr<IDispatch>> shapes,
                                           std::int32_t left_out);

// The `IndentLevel` of paragraphs first to last of a text range; 1 for a paragraph that cannot
// be read.
std::vector<std::int32_t> paragraph_indent_levels(IDispatch* text_range, std::int32_t first,
                                                  std::int32_t last);

// The mapping of the active window's slide points to screen pixels, or nothing (other views than
// slide and normal view, or conversions that fail). A mapping the caller already knows is kept
// as the thread's remembered one and returned unchanged.
std::optional<ScreenMapping> points_to_screen(IDispatch* application,
                                              std::optional<ScreenMapping> known);

// One coordinate through the window's `PointsToScreenPixelsX`/`Y`; nothing on failure.
std::optional<std::int32_t> points_to_screen_x(IDispatch* window, float points);
std::optional<std::int32_t> points_to_screen_y(IDispatch* window, float points);

// The object, or "PowerPoint: " and the error's message.
std::expected<ComPtr<IDispatch>, std::string> object_or_error_text(
    DispatchResult<ComPtr<IDispatch>> result);

// Where a label is anchored: a point (absent: no anchor), the placement kind 0 to 3 and the
// orientation flag.
struct LabelAnchor {
  std::optional<std::pair<double, double>> point;
  std::int32_t kind = 0;
  bool flag = false;
};

// The top-left corner of a width x height label box placed at the anchor, 2 points off it.
std::pair<double, double> label_box_origin(const LabelAnchor& anchor, double width, double height);

}  // namespace corvella::windows
