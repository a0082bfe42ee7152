// The box-layout solver; see box_layout.hpp for the rules.
#include "pane_ui/box_layout.hpp"

#include <algorithm>
#include <cmath>

namespace pane_ui::layout {
namespace {

// Lengths saturate at `unbounded`, so "no maximum" plus padding stays "no maximum".
float add(float a, float b) {
  if (a >= unbounded || b >= unbounded) return unbounded;
  return std::min(a + b, unbounded);
}

// The minimum wins over a smaller maximum: min 50 with max 20 gives 50. This also keeps the bounds
// of std::clamp in order, which it requires.
float bounded_max(const Constraint& c) {
  return std::max(c.max, c.min);
}

float bounded_preferred(const Constraint& c) {
  return std::clamp(c.preferred, c.min, bounded_max(c));
}

// The count is tested first because `count - 1` is unsigned and would wrap for an empty list.
float gaps(std::size_t count, float spacing) {
  return count > 1 ? spacing * static_cast<float>(count - 1) : 0.0f;
}

// Hands `extra` to the cells picked by `weight` (0 leaves a cell out) in proportion to their
// weights; a cell that reaches its maximum stops there and the rest is shared again among the
// others. Returns what no cell could take.
template <class Weight>
float share_out(std::vector<float>& sizes, std::span<const Constraint> cells, float extra,
                Weight weight) {
  std::vector<bool> full(cells.size(), false);
  // A round that repeats has filled at least one cell, so the rounds are bounded by the number of
  // cells.
  while (extra > 0.0f) {
    float total_weight = 0.0f;
    for (std::size_t i = 0; i < cells.size(); ++i) {
      if (full[i] || weight(cells[i]) <= 0.0f || sizes[i] >= bounded_max(cells[i])) continue;
      total_weight += weight(cells[i]);
    }
    if (total_weight <= 0.0f) return extra;

    // Cells that would pass their maximum take only up to it; the others wait for the next round,
    // where the leftover is shared again.
    float taken = 0.0f;
    bool clamped = false;
    for (std::size_t i = 0; i < cells.size(); ++i) {
      if (full[i] || weight(cells[i]) <= 0.0f || sizes[i] >= bounded_max(cells[i])) continue;
      // All shares of a round use the same `extra` and `total_weight`. With two cells of size 10,
      // equal weights, a maximum of 20 on the first and 100 to share, each share is 50: the first
      // takes 10 and the next round gives the second the other 90.
      float share = extra * weight(cells[i]) / total_weight;
      if (sizes[i] + share < bounded_max(cells[i])) continue;
      taken += bounded_max(cells[i]) - sizes[i];
      sizes[i] = bounded_max(cells[i]);
      full[i] = true;
      clamped = true;
    }
    if (clamped) {
      extra -= taken;
      continue;
    }
    for (std::size_t i = 0; i < cells.size(); ++i) {
      if (full[i] || weight(cells[i]) <= 0.0f || sizes[i] >= bounded_max(cells[i])) continue;
      sizes[i] += extra * weight(cells[i]) / total_weight;
    }
    return 0.0f;
  }
  return 0.0f;
}

void grow(std::vector<float>& sizes, std::span<const Constraint> cells, float extra) {
  bool any_stretch = std::ranges::any_of(cells, [](const Constraint& c) { return c.stretch > 0; });
  // Equal weights give equal growth, not equal sizes: 40 and 60 with 194 to share become 137 and
  // 157.
  if (!any_stretch) {
    share_out(sizes, cells, extra, [](const Constraint&) { return 1.0f; });
    return;
  }
  // Cells without stretch grow only once every stretching cell has reached its maximum.
  float left = share_out(sizes, cells, extra, [](const Constraint& c) { return c.stretch; });
  share_out(sizes, cells, left, [](const Constraint& c) { return c.stretch > 0 ? 0.0f : 1.0f; });
}

// Each cell gives up the same fraction of its room above the minimum. Two cells of 100 with
// minimums 50 and 0 have 150 of room, so a deficit of 50 takes a third: 83.3 and 66.7 remain.
void shrink(std::vector<float>& sizes, std::span<const Constraint> cells, float deficit) {
  float room = 0.0f;
  for (std::size_t i = 0; i < cells.size(); ++i)
    room += sizes[i] - cells[i].min;
  if (room <= 0.0f) return;
  // Held to 1 so that a deficit larger than the room stops at the minimums.
  float part = std::min(1.0f, deficit / room);
  for (std::size_t i = 0; i < cells.size(); ++i)
    sizes[i] -= (sizes[i] - cells[i].min) * part;
}

}  // namespace

// Equal limits keep `solve` from resizing the cell, while its stretch still counts in what
// combine_along reports.
Constraint fixed(float size, float stretch) {
  return Constraint{.min = size, .max = size, .preferred = size, .stretch = stretch};
}

Constraint capped(const Constraint& c) {
  Constraint out = c;
  // The minimum comes first because the maximum is raised to it: -3 and -5 both become 0.
  out.min = std::max(c.min, 0.0f);
  out.max = std::max(std::min(c.max, unbounded), out.min);
  out.preferred = std::max(c.preferred, 0.0f);
  out.min_percent = std::clamp(c.min_percent, 0.0f, 100.0f);
  out.max_percent = std::clamp(c.max_percent, 0.0f, 100.0f);
  out.stretch = std::clamp(c.stretch, 0.0f, 1.0f);
  return out;
}

std::vector<Slot> solve(std::span<const Constraint> cells, const Box& box) {
  std::vector<float> sizes;
  sizes.reserve(cells.size());
  float total = 0.0f;
  for (const Constraint& c : cells) {
    sizes.push_back(bounded_preferred(c));
    total += sizes.back();
  }
  float available =
      box.size - box.padding_start - box.padding_end - gaps(cells.size(), box.spacing);
  if (available < total) {
    shrink(sizes, cells, total - available);
  } else if (box.alignment == Alignment::stretch) {
    grow(sizes, cells, available - total);
  }

  float used = 0.0f;
  for (float s : sizes)
    used += s;
  // Negative when the minimums overflow the box: a 300 cell centred in 244 gives -56 and starts at
  // -28. With `end` the whole overflow falls before the start.
  float free = available - used;
  float position = box.padding_start;
  if (box.alignment == Alignment::center) position += free / 2.0f;
  if (box.alignment == Alignment::end) position += free;

  std::vector<Slot> slots;
  slots.reserve(cells.size());
  for (float s : sizes) {
    slots.push_back(Slot{.position = position, .size = s});
    position += s + box.spacing;
  }
  return slots;
}

// The preferred size plays no part across the axis. A minimum beyond the space wins and runs into
// the end padding: 30 in a size of 28 stays 30.
Slot solve_across(const Constraint& cell, float size, float padding_start, float padding_end) {
  float space = size - padding_start - padding_end;
  return Slot{.position = padding_start, .size = std::clamp(space, cell.min, bounded_max(cell))};
}

Constraint combine_along(std::span<const Constraint> cells, float padding, float spacing,
                         Alignment alignment) {
  float extra = padding + gaps(cells.size(), spacing);
  // `max_percent` starts at 0 because it is summed; an empty layout gets 100 below.
  Constraint out{.min = extra, .max = extra, .preferred = extra, .max_percent = 0.0f};
  for (const Constraint& c : cells) {
    out.min = add(out.min, c.min);
    out.max = add(out.max, c.max);
    out.preferred = add(out.preferred, bounded_preferred(c));
    out.min_percent += c.min_percent;
    out.max_percent += c.max_percent;
    out.stretch += c.stretch;
  }
  out.max = std::max(out.max, out.min);
  out.min_percent = std::min(out.min_percent, 100.0f);
  out.max_percent = cells.empty() ? 100.0f : std::min(out.max_percent, 100.0f);
  // Cells grow only under stretch alignment; otherwise extra length stays free, so their maximums
  // do not limit the layout.
  if (alignment != Alignment::stretch) out.max = unbounded;
  return out;
}

Constraint combine_across(std::span<const Constraint> cells, float padding) {
  Constraint out{.min = 0.0f, .max = unbounded, .preferred = 0.0f};
  // The search for the smallest stretch has to start from the top.
  if (!cells.empty()) out.stretch = unbounded;
  for (const Constraint& c : cells) {
    out.min = std::max(out.min, c.min);
    out.max = std::min(out.max, c.max);
    out.preferred = std::max(out.preferred, c.preferred);
    out.min_percent = std::max(out.min_percent, c.min_percent);
    out.max_percent = std::min(out.max_percent, c.max_percent);
    out.stretch = std::min(out.stretch, c.stretch);
  }
  out.max = std::max(out.max, out.min);
  out.preferred = std::clamp(out.preferred, out.min, out.max);
  out.min_percent = std::min(out.min_percent, 100.0f);
  out.max_percent = std::min(out.max_percent, 100.0f);
  // Padding is added after the limits are settled, so it shifts all three alike: 80, 120 and 100
  // with padding 32 give 112, 152 and 132.
  out.min = add(out.min, padding);
  out.max = add(out.max, padding);
  out.preferred = add(out.preferred, padding);
  return out;
}

}  // namespace pane_ui::layout
