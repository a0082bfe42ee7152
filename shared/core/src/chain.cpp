/*
 * Lays links out from left to right at one height and top, pulling each chevron after the first
 * back over its neighbour by the slant depth u. chain_layout sorts by left edge but returns the
 * placements in input order. The input's last link gives the top and, unless widths are equal, the
 * left edge that the final shift restores.
 */
#include "core/chain.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace corvella::core {

float chain_angle(float angle) {
  if (!std::isfinite(angle)) angle = 90;
  // These limits keep the tangent of half the angle away from zero and from its pole at 90
  // degrees.
  return std::clamp(angle, 10.0f, 170.0f);
}

std::vector<ChainPlacement> chain_layout(std::span<const ChainLink> links,
                                         const ChainOptions& options) {
  if (links.empty()) return {};
  const std::size_t n = links.size();
  const ShapeBox& last = links.back().box;

  std::vector<ShapeBox> boxes;
  boxes.reserve(n);
  for (const ChainLink& link : links)
    boxes.push_back(link.box);

  const float height = options.height.value_or(last.height);
  const float f = std::tan(chain_angle(options.angle) * 0.017453292f * 0.5f);
  const std::vector<std::size_t> order = order_boxes(boxes, BoxKey::left);

  const float t = height >= 1 ? height : 1.0f;  // NaN gives 1 as well
  // At 90 degrees the tangent is 1, so height 40 gives u 20.
  const float u = 0.5f * t / f;
  const float least_width = 1 + u;
  const float w = options.gap;

  const float l = boxes[order.front()].left;
  const float m = boxes[order.back()].left;
  const float o = boxes[order.back()].width;
  float chevrons_after_first = 0;
  for (std::size_t k = 1; k < n; ++k) {
    if (links[order[k]].chevron) chevrons_after_first += 1;
  }
  const float v = u * chevrons_after_first;
  // Solved so that widths and gaps, less the overlaps, fill the old extent: 200 points, two links,
  // gap 10 and one overlap of 20 give 105 each.
  const float equal_width = (m + o - l + v - static_cast<float>(n - 1) * w) / static_cast<float>(n);

  std::vector<ShapeBox> placed = boxes;
  for (ShapeBox& box : placed) {
    box.height = t;
    box.top = last.top;
    if (options.equal) box.width = equal_width;
    if (box.width < least_width) box.width = least_width;
  }
  float x = l + placed[order.front()].width;
  placed[order.front()].left = l;
  for (std::size_t k = 1; k < n; ++k) {
    ShapeBox& box = placed[order[k]];
    box.left = x - (links[order[k]].chevron ? u : 0.0f) + w;
    x = box.left + box.width;
  }
  if (!options.equal) {
    const float shift = last.left - placed.back().left;
    for (ShapeBox& box : placed)
      box.left = box.left + shift;
  }

  std::vector<ChainPlacement> out;
  out.reserve(n);
  for (const ShapeBox& box : placed) {
    float s = std::isnan(box.height) ? box.width : std::min(box.width, box.height);
    s = std::max(s, std::numeric_limits<float>::epsilon());
    const float adjustment = std::min(std::max(u / s, 0.0f), box.width / s);
    out.push_back({box, adjustment});
  }
  return out;
}

}  // namespace corvella::core
