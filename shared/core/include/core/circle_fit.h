// Whether shapes arranged on a circle keep clear of each other: the test behind the circle
// dialog's fit command, which bisects on the radius and calls this about forty times with the
// boxes and rotations it read once. Pure; its cost grows with the square of the shape count.
#pragma once

#include <array>
#include <span>

#include "core/geometry.h"

namespace corvella::core {

struct Point {
  float x = 0;
  float y = 0;
  bool operator==(const Point&) const = default;
};

// The corners of a box turned clockwise by `degrees` about its centre, as the presentation
// program turns a shape: top-left, top-right, bottom-right, bottom-left before turning.
std::array<Point, 4> rotated_corners(const ShapeBox& box, float degrees);

// True when the boxes arranged by `arrange_in_circle` at `radius` (the options' own radius is
// ignored) keep every two of them at least `margin` apart, each turned by its placed rotation,
// or by its current rotation when the arrangement keeps rotations. Only as many boxes as there
// are rotations take part; fewer than two boxes is false (the arrangement refuses them).
bool circle_fits(std::span<const ShapeBox> boxes, std::span<const float> rotations,
                 const CircleOptions& options, float margin, float radius);

}  // namespace corvella::core
