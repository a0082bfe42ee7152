// Whether a selected shape goes with one of the program's own charts (a native chart whose shape
// carries the stored chart model). Such a shape is never cut, copied or resized by a slide tool
// directly: the chart engine redraws charts in their frames.
#pragma once

#include <cstdint>
#include <optional>

#include "bridge/dispatch.h"

namespace corvella::windows::detail {

// The `Id` of the chart's shape, or none for any other shape (and when it can't be told).
std::optional<std::int32_t> program_chart_id(IDispatch* application, IDispatch* shape);

}  // namespace corvella::windows::detail
