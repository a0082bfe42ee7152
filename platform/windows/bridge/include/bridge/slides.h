// The slide look-ups and small object-model routines the deck host and the chart drawing share:
// a slide of the active presentation by its id, whether a named presentation is the active one,
// a slide's id and an object's name, the ids of selected shapes, and a freeform polyline.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bridge/dispatch.h"
#include "bridge/object_model.h"

namespace corvella::windows {

// The slide with that id in the active presentation (`ActivePresentation`, `Slides`,
// `FindBySlideID`), leaving the view alone. A failed or empty answer of `FindBySlideID` is
// "there is no slide s{} in this presentation (deleted?)"; not reaching `Slides` is
// "PowerPoint: {}".
std::expected<ComPtr<IDispatch>, std::string> slide_by_id(IDispatch* application,
                                                          std::int32_t slide_id);

// Whether the active presentation's `FullName` equals `full_name` byte for byte; false when they
// differ or a call fails.
bool active_deck_matches(IDispatch* application, std::string_view full_name);

// The slide's `SlideID`; the reference is released.
DispatchResult<std::int32_t> slide_id_of(ComPtr<IDispatch> slide);

// The object's `Name`; the reference is released.
DispatchResult<std::string> object_name(ComPtr<IDispatch> object);

// The `Id` of each selected shape in order; a shape whose `Id` can't be read is left out.
std::vector<std::int32_t> selected_shape_ids(std::span<const SelectedShape> selection);

// A freeform polyline through the points (slide points): `BuildFreeform` at the first point
// ((0, 0) without points), `AddNodes` with a straight segment to each further one, then
// `ConvertToShape`, which must give an object. The first failed call is the answer.
DispatchResult<ComPtr<IDispatch>> build_freeform(IDispatch* shapes,
                                                 std::span<const std::pair<double, double>> points);

}  // namespace corvella::windows
