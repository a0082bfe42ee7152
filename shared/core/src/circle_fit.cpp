/*
 * Tells whether boxes set on a circle of a trial radius keep a margin between them. circle_fits
 * has arrange_in_circle place them, turns them into corners and tests the pairs, stopping at the
 * first that is too close. separated uses the separating axis theorem: convex shapes are apart
 * when their projections on some edge normal do not overlap.
 */
#include "core/circle_fit.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace corvella::core {
namespace {

using Corners = std::array<Point, 4>;

struct Projection {
  float min = std::numeric_limits<float>::infinity();
  float max = -std::numeric_limits<float>::infinity();
};

Projection project(const Corners& corners, Point axis, float length) {
  Projection out;
  for (const Point& p : corners) {
    // Dividing by the axis length gives distances in points, so that the margin can be added to
    // them.
    const float value = (axis.x * p.x + axis.y * p.y) / length;
    if (std::isnan(value)) continue;
    out.min = std::min(out.min, value);
    out.max = std::max(out.max, value);
  }
  return out;
}

// The normals of edges p0-p1 and p1-p2.
std::array<Point, 2> edge_normals(const Corners& c) {
  return {Point{c[1].y - c[0].y, c[0].x - c[1].x}, Point{c[2].y - c[1].y, c[1].x - c[2].x}};
}

bool separated(const Corners& a, const Corners& b, float margin) {
  const auto na = edge_normals(a);
  const auto nb = edge_normals(b);
  // Opposite sides of a rectangle are parallel, so two normals from each box are enough.
  for (const Point& axis : {na[0], na[1], nb[0], nb[1]}) {
    const float length = std::hypot(axis.x, axis.y);
    if (length == 0) continue;
    const Projection pa = project(a, axis, length);
    const Projection pb = project(b, axis, length);
    // Equality counts as apart: with margin 5, a projection ending at 40 clears one starting at
    // 45.
    if (pa.max + margin <= pb.min || pb.max + margin <= pa.min) return true;
  }
  return false;
}

}  // namespace

std::array<Point, 4> rotated_corners(const ShapeBox& box, float degrees) {
  const float t = degrees * 0.017453292f;
  const float s = std::sin(t);
  const float c = std::cos(t);
  const float cx = box.left + box.width * 0.5f;
  const float cy = box.top + box.height * 0.5f;
  const float hw = box.width * 0.5f;
  const float hh = box.height * 0.5f;
  return {Point{cx - hw * c + hh * s, cy - hw * s - hh * c},
          Point{cx + hw * c + hh * s, cy + hw * s - hh * c},
          Point{cx + hw * c - hh * s, cy + hw * s + hh * c},
          Point{cx - hw * c - hh * s, cy - hw * s + hh * c}};
}

bool circle_fits(std::span<const ShapeBox> boxes, std::span<const float> rotations,
                 const CircleOptions& options, float margin, float radius) {
  CircleOptions trial = options;
  trial.radius = radius;
  PlacedOrNotice placed = arrange_in_circle(boxes, trial);
  if (!placed) return false;

  const std::size_t m = std::min(placed->size(), rotations.size());
  std::vector<Corners> shapes;
  shapes.reserve(m);
  for (std::size_t i = 0; i < m; ++i) {
    const PlacedBox& p = (*placed)[i];
    // A box that the arrangement does not turn keeps its own rotation for the test.
    shapes.push_back(rotated_corners(p.box, p.rotation.value_or(rotations[i])));
  }
  for (std::size_t i = 0; i < m; ++i) {
    for (std::size_t j = i + 1; j < m; ++j) {
      if (!separated(shapes[i], shapes[j], margin)) return false;
    }
  }
  return true;
}

}  // namespace corvella::core
