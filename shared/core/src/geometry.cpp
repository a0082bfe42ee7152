/*
 * Holds the box arithmetic that other layout code builds on: range checks, sorting, and the align,
 * swap, size and circle tools. The tools return a changed copy in input order, or a notice when
 * too few boxes are given. They take reference values from the input and write to the copy, so one
 * box's move does not affect the next. order_boxes returns indexes instead of boxes, sorted
 * through key_of and total_order_key.
 */
#include "core/geometry.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <numeric>

namespace corvella::core {
namespace {

constexpr float float_epsilon = 1.1920929e-7f;  // 2^-23
constexpr float degrees_to_radians = 0.017453292f;

// Maps a float onto a signed integer whose order is the IEEE 754 total order.
std::int32_t total_order_key(float value) {
  auto bits = std::bit_cast<std::int32_t>(value);
  // For a negative value the shift yields 0x7fffffff, so the XOR flips all but the sign bit and
  // larger magnitudes sort lower: -2 becomes 0xBFFFFFFF, below -1 at 0xC07FFFFF. Positive values
  // are unchanged, and -0 lands just before +0.
  return bits ^ static_cast<std::int32_t>(static_cast<std::uint32_t>(bits >> 31) >> 1);
}

float key_of(const ShapeBox& box, BoxKey key) {
  switch (key) {
    case BoxKey::left:
      return box.left;
    case BoxKey::top:
      return box.top;
    case BoxKey::vertical_centre:
      return box.top + box.height * 0.5f;
  }
  return box.left;
}

}  // namespace

bool all_finite(std::span<const ShapeBox> boxes, std::span<const float> values) {
  const auto finite = [](float v) { return std::isfinite(v); };
  return std::ranges::all_of(boxes,
                             [&](const ShapeBox& b) {
                               return finite(b.left) && finite(b.top) && finite(b.width) &&
                                      finite(b.height);
                             }) &&
         std::ranges::all_of(values, finite);
}

// NaN fails both range tests, as its comparisons are false. Sizes must not be negative, while the
// extra values only have to be finite.
bool within_program_range(std::span<const ShapeBox> boxes, std::span<const float> values) {
  const auto position = [](float v) {
    return v >= -max_position_points && v <= max_position_points;
  };
  const auto size = [](float v) { return v >= 0 && v <= max_position_points; };
  return std::ranges::all_of(boxes,
                             [&](const ShapeBox& b) {
                               return position(b.left) && position(b.top) && size(b.width) &&
                                      size(b.height);
                             }) &&
         all_finite({}, values);
}

std::size_t boxes_off_slide(std::span<const ShapeBox> boxes, const ShapeBox& slide) {
  // Half a hundredth of a point of slack: a box laid out to the edge stays inside.
  constexpr float slack = 0.005f;
  return static_cast<std::size_t>(std::ranges::count_if(boxes, [&](const ShapeBox& b) {
    // On a slide from 0 to 960, a right edge at 960.004 is inside and 960.01 is off. A box counts
    // once however many edges it crosses.
    return b.left < slide.left - slack || b.top < slide.top - slack ||
           b.left + b.width > slide.left + slide.width + slack ||
           b.top + b.height > slide.top + slide.height + slack;
  }));
}

std::string off_slide_text(std::size_t count) {
  return count == 1 ? std::string("Arranged, but 1 shape now lies partly or wholly off the slide.")
                    : "Arranged, but " + std::to_string(count) +
                          " shapes now lie partly or wholly off the slide.";
}

ChartFrame chart_frame_for(const ChartResize& resize, const ShapeBox& current) {
  const ShapeBox& from = resize.from;
  const ShapeBox& to = resize.to;
  // The floor on the divisor avoids dividing by zero. Going from left 100, width 200 to left 50,
  // width 100 gives sx 0.5, so a frame at 120 with width 80 becomes 60 with width 40.
  float sx = to.width / std::max(from.width, float_epsilon);
  float sy = to.height / std::max(from.height, float_epsilon);
  ShapeBox frame{
      to.left + (current.left - from.left) * sx,
      to.top + (current.top - from.top) * sy,
      current.width * sx,
      current.height * sy,
  };
  return ChartFrame{resize.chart_id, frame};
}

BoxesOrNotice align_boxes(std::span<const ShapeBox> boxes, BoxAlign align,
                          const ShapeBox& single_reference) {
  if (boxes.empty()) return std::unexpected(select_one_or_more_text);
  const ShapeBox reference = boxes.size() == 1 ? single_reference : boxes.back();

  std::vector<ShapeBox> result(boxes.begin(), boxes.end());
  for (ShapeBox& box : result) {
    switch (align) {
      case BoxAlign::left:
        box.left = reference.left;
        break;
      case BoxAlign::centre:
        box.left = (reference.width - box.width) * 0.5f + reference.left;
        break;
      case BoxAlign::right:
        box.left = (reference.left + reference.width) - box.width;
        break;
      case BoxAlign::top:
        box.top = reference.top;
        break;
      case BoxAlign::middle:
        box.top = (reference.height - box.height) * 0.5f + reference.top;
        break;
      case BoxAlign::bottom:
        box.top = (reference.top + reference.height) - box.height;
        break;
    }
  }
  return result;
}

BoxesOrNotice swap_boxes(std::span<const ShapeBox> boxes, bool horizontal, bool vertical,
                         bool by_centre) {
  if (boxes.size() < 2) return std::unexpected(select_two_to_swap_text);

  std::vector<ShapeBox> result(boxes.begin(), boxes.end());
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    const ShapeBox& own = boxes[i];
    // The remainder wraps the last box round to the first, so lefts 0, 50 and 90 become 50, 90 and
    // 0.
    const ShapeBox& next = boxes[(i + 1) % boxes.size()];
    if (horizontal) {
      // By centre, a box 20 wide that takes the place of one at 100 with width 40 goes to 110.
      result[i].left = by_centre ? next.width * 0.5f + next.left - own.width * 0.5f : next.left;
    }
    if (vertical) {
      result[i].top = by_centre ? next.height * 0.5f + next.top - own.height * 0.5f : next.top;
    }
  }
  return result;
}

BoxesOrNotice match_size_to_last(std::span<const ShapeBox> boxes, SizeMatch match) {
  if (boxes.size() < 2) return std::unexpected(select_two_or_more_text);
  const ShapeBox last = boxes.back();

  std::vector<ShapeBox> result(boxes.begin(), boxes.end());
  for (ShapeBox& box : result) {
    // Each test excludes the other dimension, so a match that is neither width nor height sets
    // both.
    if (match != SizeMatch::height) box.width = last.width;
    if (match != SizeMatch::width) box.height = last.height;
  }
  return result;
}

PlacedOrNotice arrange_in_circle(std::span<const ShapeBox> boxes, const CircleOptions& options) {
  if (boxes.size() < 2) return std::unexpected(select_two_for_circle_text);

  // NaN edges drop out of the extent: comparisons with them are false.
  float min_left = std::numeric_limits<float>::max();
  float max_right = std::numeric_limits<float>::lowest();
  float min_top = std::numeric_limits<float>::max();
  float max_bottom = std::numeric_limits<float>::lowest();
  for (const ShapeBox& box : boxes) {
    if (box.left < min_left) min_left = box.left;
    if (box.left + box.width > max_right) max_right = box.left + box.width;
    if (box.top < min_top) min_top = box.top;
    if (box.top + box.height > max_bottom) max_bottom = box.top + box.height;
  }
  const float cx = (min_left + max_right) * 0.5f;
  const float cy = (min_top + max_bottom) * 0.5f;

  float step = 360.0f / static_cast<float>(boxes.size());
  if (!options.clockwise) step = -step;

  std::vector<PlacedBox> placed;
  placed.reserve(boxes.size());
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    const ShapeBox& box = boxes[i];
    // std::fmod keeps the sign of its first argument, so counterclockwise angles can come out
    // negative and are raised by a full turn: -90 becomes 270.
    float a = std::fmod(static_cast<float>(i) * step + options.start_angle, 360.0f);
    if (a < 0) a = a + 360.0f;
    const float r = a * degrees_to_radians;
    const float s = std::sin(r);
    const float c = std::cos(r);

    // A rotated box stands with its height along the radius.
    const float extent = options.rotate == CircleRotate::keep
                             ? (std::fabs(c) * box.height + std::fabs(s) * box.width) * 0.5f
                             : box.height * 0.5f;
    // extent is half the box's reach along the radius: for an unturned box, half the height at
    // angle 0 and half the width at 90. Without an offset the centre sits on the circle.
    float offset = 0;
    if (options.place == CirclePlace::outside) offset = extent;
    if (options.place == CirclePlace::inside) offset = -extent;
    const float distance = options.radius + offset;

    PlacedBox out;
    // Angle 0 is the top of the circle and, as top grows downwards, angles run clockwise.
    out.box = ShapeBox{cx + distance * s - box.width * 0.5f, cy - distance * c - box.height * 0.5f,
                       box.width, box.height};
    if (options.rotate == CircleRotate::follow) out.rotation = a;
    // Turning the lower half by 180 keeps boxes from standing upside down: 135 becomes -45, while
    // 90 and 270 stay. With keep, rotation stays unset.
    if (options.rotate == CircleRotate::readable) out.rotation = (a > 90 && a < 270) ? a - 180 : a;
    placed.push_back(out);
  }
  return placed;
}

std::vector<std::size_t> order_boxes(std::span<const ShapeBox> boxes, BoxKey key) {
  std::vector<std::size_t> order(boxes.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  // Equal keys keep their input order. The integer keys also give NaN a fixed place, where a plain
  // < on floats would break the ordering that std::stable_sort requires.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return total_order_key(key_of(boxes[a], key)) < total_order_key(key_of(boxes[b], key));
  });
  return order;
}

}  // namespace corvella::core
