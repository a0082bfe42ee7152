#include "pane_ui/changed_pixels.h"

#include <algorithm>
#include <cstring>

namespace pane_ui {
namespace {

// Pixels compared a block at a time: memcmp compares a block in a few vector steps, where a
// pixel at a time would take a branch each.
constexpr std::size_t block = 16;

// The first index in [from, to) where the rows differ, or `to`.
std::size_t first_change(const std::uint32_t* now, const std::uint32_t* before, std::size_t from,
                         std::size_t to) {
  std::size_t x = from;
  while (x + block <= to && std::memcmp(now + x, before + x, block * sizeof(std::uint32_t)) == 0)
    x += block;
  while (x < to && now[x] == before[x])
    ++x;
  return x;
}

// The last index in (after, end) where the rows differ, or `after`.
std::size_t last_change(const std::uint32_t* now, const std::uint32_t* before, std::size_t after,
                        std::size_t end) {
  std::size_t r = end;  // one past the index looked at next
  while (r >= after + 1 + block &&
         std::memcmp(now + r - block, before + r - block, block * sizeof(std::uint32_t)) == 0)
    r -= block;
  while (r > after + 1 && now[r - 1] == before[r - 1])
    --r;
  return r - 1;
}

bool alike(const std::uint32_t* now, const std::uint32_t* before, std::size_t from,
           std::size_t to) {
  return from >= to ||
         std::memcmp(now + from, before + from, (to - from) * sizeof(std::uint32_t)) == 0;
}

// `within` limited to the pixels there are; empty when none are left.
QRect clipped(QRect within, std::size_t width, std::size_t pixels) {
  if (width == 0) return {};
  return within & QRect(0, 0, int(std::min<std::size_t>(width, INT32_MAX)),
                        int(std::min<std::size_t>(pixels / width, INT32_MAX)));
}

}  // namespace

std::optional<QRect> take_changed_pixels(std::span<const std::uint32_t> now,
                                         std::span<std::uint32_t> before, std::size_t width,
                                         QRect within) {
  if (width == 0 || now.size() != before.size()) return std::nullopt;
  within = clipped(within, width, now.size());
  if (within.isEmpty()) return std::nullopt;
  const std::size_t first_col = std::size_t(within.left());
  const std::size_t end_col = std::size_t(within.right()) + 1;
  const std::size_t end_row = std::size_t(within.bottom()) + 1;
  const std::size_t span_bytes = (end_col - first_col) * sizeof(std::uint32_t);
  std::size_t top = end_row;
  std::size_t bottom = 0;
  std::size_t left = end_col;
  std::size_t right = first_col;
  for (std::size_t y = std::size_t(within.top()); y < end_row; ++y) {
    const std::uint32_t* row_now = &now[y * width];
    std::uint32_t* row_before = &before[y * width];
    if (std::memcmp(row_now + first_col, row_before + first_col, span_bytes) == 0) continue;
    if (top == end_row) top = y;
    bottom = y;
    // Only the columns outside those already found can widen the rectangle; most rows of a
    // moved area leave them alike, which one comparison of each side tells.
    if (!alike(row_now, row_before, first_col, left))
      left = first_change(row_now, row_before, first_col, left);
    if (!alike(row_now, row_before, right + 1, end_col))
      right = std::max(right, last_change(row_now, row_before, right, end_col));
    std::memcpy(row_before + first_col, row_now + first_col, span_bytes);
  }
  if (top == end_row) return std::nullopt;
  return QRect(int(left), int(top), int(right - left + 1), int(bottom - top + 1));
}

std::optional<QRect> changed_pixels(std::span<const std::uint32_t> now,
                                    std::span<const std::uint32_t> before, std::size_t width,
                                    QRect within) {
  if (width == 0 || now.size() != before.size()) return std::nullopt;
  within = clipped(within, width, now.size());
  if (within.isEmpty()) return std::nullopt;
  const std::size_t first_row = std::size_t(within.top());
  const std::size_t end_row = std::size_t(within.bottom()) + 1;
  const std::size_t first_col = std::size_t(within.left());
  const std::size_t end_col = std::size_t(within.right()) + 1;
  const std::size_t span_bytes = (end_col - first_col) * sizeof(std::uint32_t);
  auto row_differs = [&](std::size_t y) {
    return std::memcmp(&now[y * width + first_col], &before[y * width + first_col], span_bytes) !=
           0;
  };
  std::size_t top = first_row;
  while (top < end_row && !row_differs(top))
    ++top;
  if (top >= end_row) return std::nullopt;
  std::size_t bottom = end_row - 1;
  while (bottom > top && !row_differs(bottom))
    --bottom;

  // Columns: the leftmost and rightmost differing pixel over the changed rows. Once a row has
  // set them, a later row is looked at only outside them.
  std::size_t left = end_col;
  std::size_t right = first_col;
  for (std::size_t y = top; y <= bottom; ++y) {
    const std::uint32_t* row_now = &now[y * width];
    const std::uint32_t* row_before = &before[y * width];
    const std::size_t x = first_change(row_now, row_before, first_col, left);
    if (x == end_col) continue;  // this row did not change
    left = std::min(left, x);
    right = std::max(right, last_change(row_now, row_before, right, end_col));
  }
  return QRect(int(left), int(top), int(right - left + 1), int(bottom - top + 1));
}

}  // namespace pane_ui
