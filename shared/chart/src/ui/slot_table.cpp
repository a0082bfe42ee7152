/*
 * Keeps what is known about the slide's charts in one table and answers questions from it, such as
 * which chart lies under a point. Changes arrive as queued causes; applying one drops the parts it
 * makes stale, and an empty optional means that part has to be read again. sync_toolbar_chart
 * refills the places from the host, while the hit tests only read the table and find nothing if
 * the places or the view transform are gone. Queued causes must be applied before a newer one or
 * fresh data goes in, or they would wipe it.
 */
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "chart/toolbar_controller.h"

namespace chart {

namespace {

// The numeric cause code is the index, so the names have to stand in the order of the ToolbarCause
// values.
constexpr std::string_view cause_names[] = {"Selection", "Slide",  "Window",  "ShapeSize",
                                            "Undo",      "Wheel",  "Resized", "Released",
                                            "Command",   "Nudged", "Edited"};

// Left and top edges belong to the rectangle, right and bottom do not: from 10 to 20, x = 10 is
// inside and 20 is not, while a margin of 7 admits 3 to 26. The margin is 64 bits wide so that
// edges at the 32-bit limits do not overflow.
bool screen_rect_holds(const ScreenRect& r, std::int32_t x, std::int32_t y, std::int64_t margin) {
  return r.left - margin <= x && x < r.right + margin && r.top - margin <= y &&
         y < r.bottom + margin;
}

// The comparison is exact on purpose of its use in the sync: the slightest change of frame makes a
// slot stale.
bool same_frame(const ShapeBox& a, const ShapeBox& b) {
  return a.left == b.left && a.top == b.top && a.width == b.width && a.height == b.height;
}

}  // namespace

// Codes beyond the name table are printed as numbers, and only an edit shows its value. The pairs
// (5, 0) and (99, 7) become "[Wheel, 99]"; an empty list becomes "[]".
std::string cause_list_text(std::span<const std::pair<std::uint32_t, std::uint32_t>> causes) {
  std::string out = "[";
  for (std::size_t i = 0; i < causes.size(); ++i) {
    if (i > 0) out += ", ";
    const auto [code, value] = causes[i];
    if (code < std::size(cause_names))
      out += cause_names[code];
    else
      out += fmt::format("{}", code);
    if (code == static_cast<std::uint32_t>(ToolbarCause::Edited)) out += fmt::format("({})", value);
  }
  out += "]";
  return out;
}

std::string shape_command_text(const ShapeCommand& command) {
  static constexpr std::array<std::string_view, 4> orders{"to front", "to back", "forward",
                                                          "backward"};
  static constexpr std::array<std::string_view, 8> aligns{"left",
                                                          "centre",
                                                          "right",
                                                          "top",
                                                          "middle",
                                                          "bottom",
                                                          "distribute horizontally",
                                                          "distribute vertically"};
  using Tag = ShapeCommand::Tag;
  switch (command.tag) {
    case Tag::remove:
      return "Delete";
    case Tag::copy:
      return "Copy";
    case Tag::cut:
      return "Cut";
    case Tag::duplicate:
      return "Duplicate";
    case Tag::nudge:
      return fmt::format("Nudge{{dx: {}, dy: {}}}", command.dx, command.dy);
    case Tag::order:
      // The kind is checked against the table before it is used as an index: 2 gives
      // "Order(forward)", 4 gives "Order(?)".
      return fmt::format("Order({})", command.kind < orders.size() ? orders[command.kind] : "?");
    case Tag::align:
      return fmt::format("Align({})", command.kind < aligns.size() ? aligns[command.kind] : "?");
  }
  return "?";
}

// NaN and values outside the 32-bit range are caught before the cast, which would be undefined
// behaviour for them. So -2.5 becomes -3, and a huge value stops at the nearest limit.
std::int32_t round_to_pixel(double value) {
  if (std::isnan(value)) return 0;
  const double r = std::round(value);  // halves away from zero
  if (r >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
    return std::numeric_limits<std::int32_t>::max();
  if (r <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
    return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(r);
}

// Each edge is rounded by itself instead of rounding the width, so frames that meet on the slide
// also meet on the screen. At scale 1 and origin 0, left 10.4 and width 10.4 give edges 10 and 21.
ScreenRect screen_rect_of(const ShapeBox& frame, const ViewTransform& view) {
  const double left = frame.left;
  const double top = frame.top;
  return {round_to_pixel(left * view.scale_x + view.origin_x),
          round_to_pixel(top * view.scale_y + view.origin_y),
          round_to_pixel((left + frame.width) * view.scale_x + view.origin_x),
          round_to_pixel((top + frame.height) * view.scale_y + view.origin_y)};
}

// Drops what one cause makes stale and reads nothing from the host. The value matters only for an
// edit, where it is the key of the slot to erase; the other slots stay.
void apply_slot_update(SlotTable& table, std::uint32_t cause, std::uint32_t value) {
  using C = ToolbarCause;
  const auto c = static_cast<C>(cause);
  // Only the wheel and a moved or rescaled window keep the places read from the slide.
  if (c != C::Wheel && c != C::Resized) {
    table.chart_places.reset();
    table.in_front.clear();
    table.locked_ids.clear();
  }
  switch (c) {
    case C::Selection:
      table.handed_ids.reset();
      break;
    case C::ShapeSize:
      table.chart_slots.clear();
      break;
    case C::Undo:
      table.chart_slots.clear();
      table.handed_ids.reset();
      break;
    // These change how the slide maps to the screen but not the charts, so the slots survive.
    case C::Wheel:
    case C::Resized:
    case C::Released:
      table.view_transform.reset();
      break;
    // The place list dropped above is enough here.
    case C::Nudged:
      break;
    case C::Edited:
      table.chart_slots.erase(value);
      table.handed_ids.reset();
      break;
    default:  // Slide, Window, Command and any code this table does not know
      table.view_transform.reset();
      table.chart_slots.clear();
      table.handed_ids.reset();
      break;
  }
}

// The queue is emptied before the causes are applied, oldest first, so each takes effect once and
// a second call finds nothing to do.
void apply_pending_slot_updates(ToolbarController& controller) {
  const auto causes = std::exchange(controller.causes, {});
  for (const auto& [cause, value] : causes)
    apply_slot_update(controller.slots, cause, value);
}

void sync_toolbar_chart(ToolbarController& controller, ChartHost& host) {
  apply_pending_slot_updates(controller);
  // A list that is present counts as current, even an empty one, and saves the round of host
  // calls.
  if (controller.slots.chart_places) return;
  std::vector<ChartPlace> places;
  std::vector<ShapeFrame> records;
  if (HostResult<std::vector<ChartId>> ids = host.slide_shape_list()) {
    for (ChartId id : *ids) {
      HostResult<std::optional<std::string>> tag = host.read_chart_tag(id);
      if (!tag || !*tag) continue;
      if (HostResult<ShapeBox> frame = host.host_shape_by_id(id)) places.push_back({id, *frame});
    }
    if (HostResult<std::vector<ShapeFrame>> frames = host.slide_shape_frames())
      records = std::move(*frames);
  }
  // Causes queued while the host was being read are applied before the new places go in; applied
  // later, they would throw the fresh list away.
  apply_pending_slot_updates(controller);
  SlotTable& table = controller.slots;
  // A slot survives only if its chart is still listed with exactly the frame the slot was made
  // for. With no places read, no slot is kept.
  std::erase_if(table.chart_slots, [&](const auto& entry) {
    const auto id = static_cast<ChartId>(entry.first);
    return std::none_of(places.begin(), places.end(), [&](const ChartPlace& p) {
      return p.id == id && same_frame(p.frame, entry.second.shape_box);
    });
  });
  table.chart_places = std::move(places);
  table.in_front.clear();
  table.locked_ids.clear();
  // Records run from back to front, so whatever follows a chart lies above it. For a chart, a
  // picture and another chart, the first gets two boxes and the last an empty list.
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (!records[i].holds_chart) continue;
    std::vector<ShapeBox> above;
    for (std::size_t k = i + 1; k < records.size(); ++k)
      above.push_back(records[k].box);
    table.in_front.insert_or_assign(records[i].chart_id, std::move(above));
  }
  for (const ShapeFrame& record : records)
    if (record.holds_chart && record.locked) table.locked_ids.push_back(record.chart_id);
}

// Shapes above count by their whole box, whether or not they are charts. A chart without an entry
// counts as uncovered.
bool covered_at(const SlotTable& table, ChartId id, std::int32_t x, std::int32_t y) {
  if (!table.view_transform || table.in_front.empty()) return false;
  const auto found = table.in_front.find(id);
  if (found == table.in_front.end()) return false;
  return std::any_of(found->second.begin(), found->second.end(), [&](const ShapeBox& frame) {
    return screen_rect_holds(screen_rect_of(frame, *table.view_transform), x, y, 0);
  });
}

ChartHit chart_at_point(const SlotTable& table, std::int32_t x, std::int32_t y) {
  if (!table.view_transform || !table.chart_places || table.chart_places->empty()) return {};
  const ViewTransform& view = *table.view_transform;
  // The reach is 7 pixels, scaled up but never down by the display factor: 1.5 gives 10.5, rounded
  // to 11.
  const std::int64_t margin = round_to_pixel(std::max(view.dpi_factor, 1.0) * 7.0);
  const std::vector<ChartPlace>& places = *table.chart_places;
  // The first pass uses exact frames and the second the enlarged ones, so a chart truly under the
  // point wins over a neighbour's margin. Within a pass the last listed chart is tried first. A
  // covered chart is still returned, with the first field false, and charts below it are not
  // tried.
  for (const std::int64_t grow : {std::int64_t{0}, margin}) {
    for (auto place = places.rbegin(); place != places.rend(); ++place) {
      if (screen_rect_holds(screen_rect_of(place->frame, view), x, y, grow))
        return {!covered_at(table, place->id, x, y), place->id};
    }
  }
  return {};
}

void apply_command_outcome(ToolbarController& controller, std::uint8_t outcome,
                           std::vector<ChartId> ids) {
  // Older causes are applied before the new one, which keeps them in the order they arose.
  const auto apply = [&controller](ToolbarCause cause) {
    apply_pending_slot_updates(controller);
    apply_slot_update(controller.slots, static_cast<std::uint32_t>(cause), 0);
  };
  switch (outcome) {
    case 0:
    case 2:
      controller.selected_ids.reset();
      apply(ToolbarCause::Selection);
      break;
    case 1:
      break;
    // A new selection replaces the ids and clears the current chart; an empty list changes
    // nothing.
    case 3:
      if (ids.empty()) break;
      controller.selected_ids = std::move(ids);
      controller.current_chart.reset();
      controller.slots.toolbar_model.reset();
      apply(ToolbarCause::Selection);
      break;
    default:
      apply(ToolbarCause::Nudged);
      break;
  }
}

// With no current chart the step only hides a toolbar that is showing, and the table is left
// alone.
void close_toolbar_charts(ToolbarController& controller, ToolbarSteps& steps) {
  if (!controller.current_chart) {
    steps.push_back({ToolbarStep::Kind::HideIfVisible});
    return;
  }
  controller.current_chart.reset();
  controller.slots.toolbar_model.reset();
  steps.push_back({ToolbarStep::Kind::Hide});
}

// ---- slot look-ups ----

const ToolbarSlot* slot_entry(const SlotTable& table, ChartId id) {
  const auto found = table.chart_slots.find(static_cast<std::uint32_t>(id));
  return found == table.chart_slots.end() ? nullptr : &found->second;
}

// A slot that has neither a layout nor handles yet is treated as absent.
const ToolbarSlot* slot_place_entry(const SlotTable& table, ChartId id) {
  const ToolbarSlot* slot = slot_entry(table, id);
  if (slot == nullptr || (!slot->layout && !slot->handles)) return nullptr;
  return slot;
}

bool contains_id(std::span<const std::int32_t> ids, std::int32_t id) {
  // Sixteen at a time: a plain loop over a fixed block the compiler turns into vector compares.
  std::size_t i = 0;
  // The bound is written as i + 16 because size minus 16 would wrap around for short lists. Twenty
  // ids make one block and a tail of four.
  for (; i + 16 <= ids.size(); i += 16) {
    bool any = false;
    for (std::size_t k = 0; k < 16; ++k)
      any |= ids[i + k] == id;
    if (any) return true;
  }
  for (; i < ids.size(); ++i)
    if (ids[i] == id) return true;
  return false;
}

std::optional<ScreenRect> chart_screen_rect(const SlotTable& table, ChartId id) {
  if (!table.view_transform || !table.chart_places) return std::nullopt;
  for (const ChartPlace& place : *table.chart_places)
    if (place.id == id) return screen_rect_of(place.frame, *table.view_transform);
  return std::nullopt;
}

void clear_current_chart(ToolbarController& controller) {
  controller.current_chart.reset();
  controller.slots.toolbar_model.reset();
}

// Handles already made are returned as they are. Otherwise they are worked out on a copy of the
// slot moved to the given place, so the stored slot keeps its box. The scale turns pixels into
// slide units: a factor of 1.5 at view scale 3 gives 0.5. The lower limit on the view scale
// prevents a division by zero.
std::optional<HandleModel> handle_model_for_press(const ToolbarSlot& slot, const ShapeBox& place,
                                                  const ViewTransform& view) {
  if (slot.handles) return *slot.handles;
  ToolbarSlot at_place = slot;
  at_place.shape_box = place;
  const double scale = std::max(view.dpi_factor, 1.0) / std::max(std::abs(view.scale_x), 0.000001);
  return slot_handle_model(at_place, scale);
}

}  // namespace chart
