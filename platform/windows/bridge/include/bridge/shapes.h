// Small object-model services shared by the bridge and the chart code: the user-facing text of a
// failed call, finding a shape by its `Id`, reading a chart's stored-model tag, the shapes of the
// current selection, and the group and chart a shape belongs to.
//
// Texts of failures that reach users and agents read "PowerPoint: " and the object model's
// message. All of this runs on the presentation program's UI thread.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/borrow.h"
#include "bridge/dispatch.h"

namespace corvella::windows {

// Tag names of the program's charts: the stored chart model, and the part record of the shapes
// drawn for a chart.
inline constexpr std::string_view chart_tag_name = "CORVELLA.CHART";
inline constexpr std::string_view part_tag_name = "CORVELLA.PART";

// "PowerPoint: " followed by the error's message; the error information is released.
std::string powerpoint_error(DispatchError error);

// The slide shown in the active window (`ActiveWindow`, `View`, `Slide`).
DispatchResult<ComPtr<IDispatch>> current_slide(IDispatch* application);

// The `SlideID` of the slide shown in the active window (`ActiveWindow`, `View`, `Slide`,
// `SlideID`); nothing as soon as one of the four reads fails or gives no object.
std::optional<std::int32_t> active_slide_id(IDispatch* application);

// The shape with that `Id` on the slide (null: the slide in the active window), searching into
// groups; or an error text: "the current slide: {}", "the slide's shapes: {}", "there is no
// shape {} on this slide", "looking for shape {}: {}". While the thread's shape cache is open a
// look-up answers from it when the same slide object (or none) and id were found before.
std::expected<ComPtr<IDispatch>, std::string> find_shape_by_id(IDispatch* application,
                                                               IDispatch* slide,
                                                               std::int32_t shape_id);

// A collection (`Shapes` or `GroupItems`) searched depth first; a failing item does not stop the
// search, and the last such failure is the answer when nothing matched.
DispatchResult<std::optional<ComPtr<IDispatch>>> search_shapes_by_id(IDispatch* collection,
                                                                     std::int32_t shape_id);
// The failure with the member's name before its message ("Id: ..."), same code.
DispatchError member_error(std::string_view member, DispatchError failure);

// ---- the thread's shape cache ----

// Enters a look-up while the cache is open; does nothing when it is closed.
void remember_shape(IDispatch* slide, std::int32_t shape_id, IDispatch* shape);
// Releases every entry and leaves the cache as open or closed as it was; called after whatever
// adds, removes or regroups shapes.
void forget_cached_shapes();
// Opens the cache when it is closed; answers whether this call opened it.
bool open_shape_cache();
// Releases every entry and closes the cache.
void close_shape_cache();
bool shape_cache_open();
// Opens the cache for one message's handling and closes it after, unless it was open already.
class ShapeCacheScope {
 public:
  ShapeCacheScope();
  ~ShapeCacheScope();
  ShapeCacheScope(const ShapeCacheScope&) = delete;
  ShapeCacheScope& operator=(const ShapeCacheScope&) = delete;

 private:
  bool opened_;
};

// Empties the thread's shape cache (`forget_cached_shapes`); never fails.
void chart_undo_guard();

// The text of the shape's tag with that name ("" when the shape has no such tag).
DispatchResult<std::string> shape_tag_text(IDispatch* shape, std::string_view tag_name);

// The text of the `CORVELLA.CHART` tag of the shape with that id (absent when the shape carries
// none), or an error text.
std::expected<std::optional<std::string>, std::string> read_chart_tag(IDispatch* application,
                                                                      IDispatch* slide,
                                                                      std::int32_t shape_id);

// The shapes of the active window's selection: empty without an active window or for a
// selection that holds no shapes (types other than 2 and 3).
DispatchResult<std::vector<ComPtr<IDispatch>>> active_view_type(IDispatch* application);

// The `Id` of the shape holding the native chart that goes with this shape (itself, the one
// chart of its group, or the one chart of the group it belongs to); nothing otherwise or on any
// failure.
std::optional<std::int32_t> chart_group_id(IDispatch* shape);

// The shape that bears a native chart for this shape: itself, or the one chart of its group (a
// group of none or several charts gives nothing); nothing on a failed read.
std::optional<ComPtr<IDispatch>> shape_has_chart(IDispatch* shape);

// The group holding this shape when it is a group member; nothing otherwise or on any failure.
std::optional<ComPtr<IDispatch>> shape_child(IDispatch* shape);

// The charts chosen through the program's own chart overlay, kept in the UI thread's chart
// windows state. The chart toolbar sets them; until it exists they stay empty.
struct ChosenCharts {
  std::optional<std::vector<std::int32_t>> chart_ids;
  bool after_selection = false;  // the chosen charts follow the selected shapes
};

BorrowCell<ChosenCharts>& chosen_charts();

}  // namespace corvella::windows
