// Line clipping shared by the handle model and the annotation drags.
#pragma once

#include <array>
#include <optional>

#include "chart/model.h"

namespace chart::handles_detail {

// Liang-Barsky: the part of the line from `a` to `b` inside the rectangle xs × ys, or none.
std::optional<std::array<double, 4>> clipped_line(NumberPair a, NumberPair b, NumberPair xs,
                                                  NumberPair ys);

}  // namespace chart::handles_detail
