/*
 * Works out where a dragged data label may land and what its drop should store. label_spots and
 * label_drag_outcome both resolve the label into a HeldLabel and then build the same ordered spot
 * list, so a chosen_position from one is an index into the other's result. Offsets are fractions
 * of a drawing area measured from a base point, and positions are turned into them just before a
 * command is made. label_places_of supplies that area and the automatic offsets for a model.
 */
#include <algorithm>
#include <cmath>

#include "chart/family.h"
#include "chart/label_drag.h"

namespace chart {

namespace {

constexpr double label_spot_gap = 3;        // points between a spot and its bar or point
constexpr double label_snap_pixels = 9;     // a spot within this many pixels catches the label
constexpr double label_still_pixels = 0.5;  // a drop closer than this asks for nothing
constexpr double label_duplicate = 1.0;     // spots closer than this in points are one

// Holds pointers into the model's labels and stored moves, so it must not outlive the model or a
// change to those lists.
struct HeldLabel {
  const LabelHandle* handle = nullptr;
  double cx = 0, cy = 0;  // centre
  double hx = 0, hy = 0;  // half size
  const MovedLabel* stored = nullptr;
  std::array<double, 2> area{1, 1};
  // The point that offsets are measured from: with a centre at 120, an offset of 0.1 and an area
  // 200 wide, base_x is 120 - 0.1 * 200 = 100.
  double base_x = 0, base_y = 0;
  std::optional<TextBox> bar;
};

const LabelHandle* find_label(const HandleModel& model, std::uint64_t series, std::uint64_t point) {
  for (const LabelHandle& label : model.labels)
    if (label.series == series && label.point == point) return &label;
  return nullptr;
}

const MovedLabel* find_moved(const std::vector<MovedLabel>& moved, std::uint64_t series,
                             std::uint64_t point) {
  for (const MovedLabel& entry : moved)
    if (entry.series == series && entry.category == point) return &entry;
  return nullptr;
}

// A box's edges count as inside; a missing box contains nothing.
bool inside_box(const std::optional<TextBox>& box, double x, double y) {
  return box && box->left <= x && x <= box->right && box->top <= y && y <= box->bottom;
}

std::optional<HeldLabel> held_label(const HandleModel& model, const LabelDragPlaces& places,
                                    std::uint64_t series, std::uint64_t point) {
  const LabelHandle* handle = find_label(model, series, point);
  if (handle == nullptr) return std::nullopt;
  HeldLabel held;
  held.handle = handle;
  held.cx = handle->left + handle->width / 2;
  held.cy = handle->top + handle->height / 2;
  held.hx = handle->width / 2;
  held.hy = handle->height / 2;
  // At least 1 each way, because label_drag_outcome divides by these sizes.
  held.area = {std::max(places.area[0], 1.0), std::max(places.area[1], 1.0)};
  held.stored = find_moved(model.chart.style.moved, series, point);
  // Without a stored offset the label sits at its automatic place, so its base point is its
  // centre less that same offset and the automatic place is the centre itself.
  std::array<double, 2> current{0, 0};
  if (held.stored != nullptr) {
    current = {held.stored->offset[0], held.stored->offset[1]};
  } else if (const MovedLabel* automatic = find_moved(places.automatic, series, point)) {
    current = {automatic->offset[0], automatic->offset[1]};
  }
  // Undoes the offset in force now, stored or automatic, so that any new place can be expressed
  // from the same base.
  held.base_x = held.cx - current[0] * held.area[0];
  held.base_y = held.cy - current[1] * held.area[1];
  held.bar = point_box(model.drawn, model.chart.kind, model.frame, series, point);
  return held;
}

// The centre the label would have without its stored move. A moved label with no automatic entry
// falls back to the base point itself.
std::array<double, 2> automatic_place(const HeldLabel& held, const LabelDragPlaces& places) {
  if (held.stored == nullptr) return {held.cx, held.cy};
  std::array<double, 2> automatic{0, 0};
  if (const MovedLabel* entry =
          find_moved(places.automatic, held.handle->series, held.handle->point))
    automatic = {entry->offset[0], entry->offset[1]};
  return {held.base_x + automatic[0] * held.area[0], held.base_y + automatic[1] * held.area[1]};
}

// Spots are label centres, so each one beside the bar adds half the label's size to the gap. With
// a column top at 40 and hy 6, the label is centred at 40 - 3 - 6 = 31 and its lower edge stays 3
// above the bar. A negative value puts the end at the bottom, or at the left for horizontal bars.
void bar_spots(std::vector<LabelSpot>& spots, const HeldLabel& held, const TextBox& bar,
               bool horizontal, bool negative) {
  const double mx = (bar.left + bar.right) / 2;
  const double my = (bar.top + bar.bottom) / 2;
  const double g = label_spot_gap;
  spots.push_back({mx, my, "Centred"});
  if (!horizontal) {
    spots.push_back(
        {mx, negative ? bar.bottom + g + held.hy : bar.top - g - held.hy, "Beyond the end"});
    spots.push_back({bar.left - g - held.hx, my, "Left of the column"});
    spots.push_back({bar.right + g + held.hx, my, "Right of the column"});
  } else {
    spots.push_back(
        {negative ? bar.left - g - held.hx : bar.right + g + held.hx, my, "Beyond the end"});
    spots.push_back({mx, bar.top - g - held.hy, "Above the bar"});
    spots.push_back({mx, bar.bottom + g + held.hy, "Below the bar"});
  }
}

// The centre and radius of a point that draws no bar; none when the model cannot place it.
std::optional<std::array<double, 3>> point_centre(const HandleModel& model, std::uint64_t series,
                                                  std::uint64_t point) {
  if (family_of(model.chart.kind).family_group() == group_scatter) {
    // Here the point number is matched to a mark's row and the series is not consulted.
    for (const BubbleMark& mark : model.marks)
      if (mark.row == point) return std::array{mark.x, mark.y, mark.radius};
    return std::nullopt;
  }
  if (series >= model.drawn.lines.size()) return std::nullopt;
  // Without a listed position, categories count from 1, so point 0 sits at 1.
  const double position = point < model.frame.category_positions.size()
                              ? model.frame.category_positions[point]
                              : static_cast<double>(point + 1);
  // Matched by position rather than by index, so a line that lacks some points still finds the
  // right one; the small tolerance absorbs rounding.
  for (const DataPoint& level : model.drawn.lines[series].points) {
    if (std::abs(level.first - position) > 1e-9) continue;
    const auto [x, y] = plot_position(model.frame, level.first, level.second);
    return std::array{x, y, 0.0};
  }
  return std::nullopt;
}

// With radius 5 the reach is 8, so for py 100 and hy 6 the upper spot is centred at 86 and the
// label ends at 92, 3 clear of the mark.
void point_spots(std::vector<LabelSpot>& spots, const HeldLabel& held, double px, double py,
                 double radius) {
  const double reach = radius + label_spot_gap;
  spots.push_back({px, py - reach - held.hy, "Above"});
  spots.push_back({px, py + reach + held.hy, "Below"});
  spots.push_back({px - reach - held.hx, py, "Left"});
  spots.push_back({px + reach + held.hx, py, "Right"});
}

std::vector<LabelSpot> spots_of(const HandleModel& model, const LabelDragPlaces& places,
                                const HeldLabel& held) {
  const auto [ax, ay] = automatic_place(held, places);
  // The automatic place must stay first: label_drag_outcome reads index 0 as a request to drop the
  // stored offset, and being first also keeps it through the duplicate pass.
  std::vector<LabelSpot> spots{{ax, ay, "Automatic"}};
  const std::uint64_t series = held.handle->series;
  const std::uint64_t point = held.handle->point;
  if (held.bar) {
    // A missing value counts as positive.
    bool negative = false;
    const auto& rows = model.chart.data.series;
    if (series < rows.size() && point < rows[series].values.size() && rows[series].values[point])
      negative = *rows[series].values[point] < 0;
    bar_spots(spots, held, *held.bar, model.frame.horizontal, negative);
  } else if (const auto centre = point_centre(model, series, point)) {
    point_spots(spots, held, (*centre)[0], (*centre)[1], (*centre)[2]);
  }
  std::vector<LabelSpot> kept;
  for (const LabelSpot& spot : spots) {
    // Compared with the kept spots alone, so the earlier of two close spots survives. An automatic
    // place at the middle of a bar thus replaces "Centred".
    const bool near_earlier = std::any_of(kept.begin(), kept.end(), [&](const LabelSpot& k) {
      return std::hypot(k.x - spot.x, k.y - spot.y) < label_duplicate;
    });
    if (!near_earlier) kept.push_back(spot);
  }
  return kept;
}

}  // namespace

// Empty when the model has no such label; otherwise the list holds at least the automatic place.
std::vector<LabelSpot> label_spots(const HandleModel& model, const LabelDragPlaces& places,
                                   std::uint64_t series, std::uint64_t point) {
  const auto held = held_label(model, places, series, point);
  if (!held) return {};
  return spots_of(model, places, *held);
}

// Takes x and y as the wanted centre of the label, in model units. A result without a command is
// still a valid preview: it means the drop would change nothing.
std::optional<DragOutcome> label_drag_outcome(const HandleModel& model,
                                              const LabelDragPlaces& places, const GripId& held_id,
                                              double x, double y) {
  const auto held = held_label(model, places, held_id.first, held_id.second);
  if (!held) return std::nullopt;
  const std::vector<LabelSpot> spots = spots_of(model, places, *held);

  std::optional<std::size_t> chosen;
  double nearest = label_snap_pixels * model.scale;
  for (std::size_t i = 0; i < spots.size(); ++i) {
    const double d = std::hypot(spots[i].x - x, spots[i].y - y);
    // A spot exactly at the limit is caught, but a later one must be strictly nearer to replace
    // it, so ties go to the earlier spot.
    if (d <= nearest && (!chosen || d < nearest)) {
      chosen = i;
      nearest = d;
    }
  }
  const double nx = chosen ? spots[*chosen].x : x;
  const double ny = chosen ? spots[*chosen].y : y;
  // Tested after snapping, so the highlight and the command agree with the place shown, not with
  // the raw pointer.
  const bool inside = inside_box(held->bar, nx, ny);

  DragOutcome out;
  const LabelHandle& label = *held->handle;
  // The box where the label sits now; the place it would move to is given by the anchor.
  out.moved_box =
      TextBox{label.left, label.top, label.left + label.width, label.top + label.height};
  out.ghost_text = label.text;
  if (chosen) {
    out.chosen_position = *chosen;
    out.caption = spots[*chosen].caption;
  }
  if (inside) out.highlight_boxes.push_back(*held->bar);
  for (std::size_t i = 0; i < spots.size(); ++i) {
    out.position_boxes.push_back(TextBox{spots[i].x - held->hx, spots[i].y - held->hy,
                                         spots[i].x + held->hx, spots[i].y + held->hy});
  }
  out.anchor = {nx, ny};
  out.flags[3] = 1;

  // Starts with no offset, which is the form sent for the automatic place.
  ChartCommand::MoveLabel move{label.series, label.point, std::nullopt, inside};
  if (chosen && *chosen == 0) {
    // A label that was never moved has nothing to drop, so choosing its automatic place sends no
    // command.
    if (held->stored != nullptr) out.command = ChartCommand{move};
  } else if (std::hypot(nx - held->cx, ny - held->cy) >= label_still_pixels * model.scale) {
    // The reverse of the sum in held_label: with base_x 100 and an area 200 wide, a drop at 150
    // stores 0.25.
    move.offset = std::array{static_cast<float>((nx - held->base_x) / held->area[0]),
                             static_cast<float>((ny - held->base_y) / held->area[1])};
    out.command = ChartCommand{move};
  }
  return out;
}

LabelDragPlaces label_places_of(const HandleModel& model) {
  LabelDragPlaces places;
  // The model's own area is used if both sides are positive, else the shape box less 8 each way,
  // so a 300 by 200 box gives 292 by 192. With neither, the default area stands.
  if (model.area[0] > 0 && model.area[1] > 0)
    places.area = model.area;
  else if (model.shape_box)
    places.area = {std::max(model.shape_box->right - model.shape_box->left - 8, 1.0),
                   std::max(model.shape_box->bottom - model.shape_box->top - 8, 1.0)};
  places.automatic = model.label_offsets;
  return places;
}

}  // namespace chart
