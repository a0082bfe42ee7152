#include "library/component_layouts.h"

#include <algorithm>
#include <string_view>

namespace corvella::windows {
namespace {

bool ascii_equal_ignoring_case(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    return lower(x) == lower(y);
  });
}

bool is_title_only(const templates::Layout& layout) {
  return ascii_equal_ignoring_case(layout.name, "title only") || layout.kind == "titleOnly";
}

bool is_title_kind(std::string_view kind) {
  return kind == "ctrTitle" || kind == "title";
}

bool has_title_placeholder(const templates::Layout& layout) {
  return std::ranges::any_of(layout.placeholders, [](const templates::Placeholder& placeholder) {
    return is_title_kind(placeholder.kind);
  });
}

// The date, footer and slide number: a new slide leaves them off, so they never cover a graphic.
bool is_footer_kind(std::string_view kind) {
  return kind == "dt" || kind == "ftr" || kind == "sldNum";
}

bool is_content_kind(std::string_view kind) {
  return kind == "obj" || kind == "body";
}

// The layout's one content placeholder when the layout is a title and that placeholder only
// (besides footers); none for any other layout.
const templates::Placeholder* title_and_content(const templates::Layout& layout) {
  std::size_t titles = 0;
  const templates::Placeholder* content = nullptr;
  for (const templates::Placeholder& placeholder : layout.placeholders) {
    if (is_footer_kind(placeholder.kind)) continue;
    if (is_title_kind(placeholder.kind)) {
      ++titles;
    } else if (is_content_kind(placeholder.kind) && content == nullptr) {
      content = &placeholder;
    } else {
      return nullptr;
    }
  }
  return titles == 1 ? content : nullptr;
}

bool is_blank(const templates::Layout& layout) {
  return std::ranges::all_of(layout.placeholders, [](const templates::Placeholder& placeholder) {
    return is_footer_kind(placeholder.kind);
  });
}

float overlap(const templates::Frame& a, const templates::Frame& b) {
  const float width = std::min(a.left + a.width, b.left + b.width) - std::max(a.left, b.left);
  const float height = std::min(a.top + a.height, b.top + b.height) - std::max(a.top, b.top);
  return width > 0 && height > 0 ? width * height : 0.0f;
}

float area_of(const templates::Frame& frame) {
  return frame.width * frame.height;
}

// How far inside the slide's edges a component's area keeps, as the runner's content_box does
// (EDGE_MARGIN): the last line of a text at the area's foot draws a little below its line.
constexpr float edge_margin = 6.0f;

// The part of the box on the slide, edge_margin inside its edges (a template's body area may run
// on to or past them); the box itself when none of it is, or when the index gives no slide size.
templates::Frame on_slide(const templates::Frame& box, const templates::Size& slide) {
  if (slide.width <= 0 || slide.height <= 0) return box;
  const float left = std::max(box.left, edge_margin), top = std::max(box.top, edge_margin);
  const float right = std::min(box.left + box.width, slide.width - edge_margin);
  const float bottom = std::min(box.top + box.height, slide.height - edge_margin);
  if (right <= left || bottom <= top) return box;
  return {left, top, right - left, bottom - top};
}

// The box below the title among the placeholders: a title that reaches into it moves its top
// to `title_gap` below the title, never past the box's middle.
templates::Frame clear_of_title(templates::Frame box,
                                const std::vector<templates::Placeholder>& placeholders) {
  for (const templates::Placeholder& placeholder : placeholders) {
    if (!is_title_kind(placeholder.kind) || !placeholder.frame) continue;
    const templates::Frame& title = *placeholder.frame;
    const float end = title.top + title.height;
    if (box.top >= end + title_gap || end >= box.top + box.height) continue;
    const float top = std::min(end + title_gap, box.top + box.height / 2);
    box.height -= top - box.top;
    box.top = top;
  }
  return box;
}

// The largest part of the box that keeps `picture_gap` clear of the layout's and (when it shows
// them) its master's shapes and pictures reaching into it; a backdrop over most of the slide,
// or a drawn shape under most of the box (what the component stands on), does not count; the
// box itself when that part would be under `picture_room` of it.
templates::Frame clear_part(const templates::TemplateIndex& index, const templates::Master& master,
                            const templates::Layout& layout, const templates::Frame& box) {
  const float slide = index.slide_size.width * index.slide_size.height;
  std::vector<templates::Frame> frames;
  auto take = [&](const std::vector<templates::Decoration>& decorations) {
    for (const templates::Decoration& decoration : decorations) {
      if (!decoration.frame) continue;
      const templates::Frame& f = *decoration.frame;
      if (slide > 0 && area_of(f) >= 0.8f * slide) continue;
      // A drawn shape laid under most of the box is what the component stands on.
      if (decoration.kind != "picture" && overlap(f, box) >= 0.5f * area_of(box)) continue;
      const templates::Frame grown{f.left - picture_gap, f.top - picture_gap,
                                   f.width + 2 * picture_gap, f.height + 2 * picture_gap};
      if (overlap(grown, box) > 0) frames.push_back(grown);
    }
  };
  take(layout.decorations);
  if (layout.shows_master_shapes) take(master.decorations);
  std::vector<templates::Frame> free{box};
  for (const templates::Frame& frame : frames) {
    std::vector<templates::Frame> parts;
    for (const templates::Frame& part : free) {
      if (overlap(part, frame) <= 0) {
        parts.push_back(part);
        continue;
      }
      const float right = part.left + part.width, bottom = part.top + part.height;
      const float frame_right = frame.left + frame.width, frame_bottom = frame.top + frame.height;
      const templates::Frame beside[] = {
          {part.left, part.top, frame.left - part.left, part.height},
          {frame_right, part.top, right - frame_right, part.height},
          {part.left, part.top, part.width, frame.top - part.top},
          {part.left, frame_bottom, part.width, bottom - frame_bottom}};
      for (const templates::Frame& b : beside)
        if (b.width > 0 && b.height > 0) parts.push_back(b);
    }
    free = std::move(parts);
    if (free.size() > 256) break;  // a template of many shapes: judged by what is found so far
  }
  templates::Frame best{box.left, box.top, 0, 0};
  for (const templates::Frame& part : free)
    if (area_of(part) > area_of(best)) best = part;
  // A part that small reads worse than the component over the shapes: the runner draws it in
  // the whole box then.
  return area_of(best) < picture_room * area_of(box) ? box : best;
}

// Where a component goes on a layout, as the runner places it: the title-only layout's content
// area, or the title and content layout's content placeholder, cut at the slide's edge and
// below the title, then the largest part of that clear of the layout's and master's shapes.
struct Room {
  const templates::Layout* layout = nullptr;
  templates::Frame clear;
};

std::optional<Room> room_on(const templates::TemplateIndex& index, const templates::Master& master,
                            const templates::Layout& layout, const templates::Frame& box) {
  const templates::Frame below =
      clear_of_title(on_slide(box, index.slide_size), layout.placeholders);
  return Room{&layout, clear_part(index, master, layout, below)};
}

// The slide below the master's title as the runner takes it where there is no body area: 5 %
// in from each side, from `title_gap` below the title (a fifth of the way down without one) to
// 8 % above the foot.
templates::Frame below_master_title(const templates::Size& slide, const templates::Master& master) {
  float top = 0.2f * slide.height;
  for (const templates::Placeholder& placeholder : master.placeholders)
    if (is_title_kind(placeholder.kind) && placeholder.frame) {
      top = placeholder.frame->top + placeholder.frame->height + title_gap;
      break;
    }
  return {0.05f * slide.width, top, 0.9f * slide.width, std::max(0.0f, 0.92f * slide.height - top)};
}

// Where a component goes on a blank layout's slide once the master's title is placed on it:
// the master's body area (the layout's content area), cut at the slide's edge and below that
// title, clear of the shapes; no room when the index gives none.
Room blank_room(const templates::TemplateIndex& index, const templates::Master& master,
                const templates::Layout& layout) {
  if (!layout.content_area) return Room{&layout, below_master_title(index.slide_size, master)};
  const templates::Frame below =
      clear_of_title(on_slide(layout.content_area->value, index.slide_size), master.placeholders);
  return Room{&layout, clear_part(index, master, layout, below)};
}

// The room of a title-only or title and content layout; none for any other layout.
std::optional<Room> titled_room(const templates::TemplateIndex& index,
                                const templates::Master& master, const templates::Layout& layout) {
  if (is_title_only(layout)) {
    if (!layout.content_area) return Room{&layout, {}};
    return room_on(index, master, layout, layout.content_area->value);
  }
  if (const templates::Placeholder* content = title_and_content(layout))
    return content->frame ? room_on(index, master, layout, *content->frame) : Room{&layout, {}};
  return std::nullopt;
}

bool fits(const Room& room, const ComponentFloor& floor) {
  return room.clear.width >= floor.width && room.clear.height >= floor.height;
}

}  // namespace

std::optional<templates::Frame> area_below_title(const templates::Layout& layout,
                                                 const templates::Size& slide) {
  if (!layout.content_area) return std::nullopt;
  return clear_of_title(on_slide(layout.content_area->value, slide), layout.placeholders);
}

std::expected<ComponentLayout, std::string> choose_component_layout(
    const templates::TemplateIndex& index, const ComponentFloor& floor) {
  // The title-only layout, from every master, whose content area leaves the most room clear of
  // the shapes on the slide, the first of equals; the same of the title and content layouts,
  // their content placeholder's place.
  std::optional<Room> title_only, roomiest;
  std::optional<Room> title_only_fit, roomiest_fit;
  auto better = [](const std::optional<Room>& best, const Room& room) {
    return !best || area_of(room.clear) > area_of(best->clear);
  };
  for (const templates::Master& master : index.masters)
    for (const templates::Layout& layout : master.layouts) {
      std::optional<Room> room = titled_room(index, master, layout);
      if (!room) continue;
      const bool only_title = is_title_only(layout);
      std::optional<Room>& best = only_title ? title_only : roomiest;
      std::optional<Room>& best_fit = only_title ? title_only_fit : roomiest_fit;
      if (better(best, *room)) best = room;
      if (fits(*room, floor) && better(best_fit, *room)) best_fit = room;
    }
  // The title-only layout unless a title and content layout has `roomier_by` its clear room;
  // a layout where the component would not fit at its floors gives way to one where it does,
  // then to a blank layout with a title added.
  if (title_only_fit && (!roomiest_fit || area_of(roomiest_fit->clear) <=
                                              roomier_by * area_of(title_only_fit->clear)))
    return ComponentLayout{title_only_fit->layout, false};
  if (roomiest_fit) return ComponentLayout{roomiest_fit->layout, false};
  if (title_only_fit) return ComponentLayout{title_only_fit->layout, false};
  if (floor.width > 0 || floor.height > 0) {
    for (const templates::Master& master : index.masters)
      for (const templates::Layout& layout : master.layouts)
        if (is_blank(layout)) return ComponentLayout{&layout, true};
  }
  // Nowhere it fits, and no blank layout: the roomiest there is.
  if (title_only &&
      (!roomiest || area_of(roomiest->clear) <= roomier_by * area_of(title_only->clear)))
    return ComponentLayout{title_only->layout, false};
  if (roomiest) return ComponentLayout{roomiest->layout, false};
  for (const templates::Master& master : index.masters)
    for (const templates::Layout& layout : master.layouts)
      if (is_blank(layout)) return ComponentLayout{&layout, true};
  const templates::Layout* fewest = nullptr;
  for (const templates::Master& master : index.masters)
    for (const templates::Layout& layout : master.layouts)
      if (has_title_placeholder(layout) &&
          (fewest == nullptr || layout.placeholders.size() < fewest->placeholders.size()))
        fewest = &layout;
  if (fewest != nullptr) return ComponentLayout{fewest, false};
  for (const templates::Master& master : index.masters)
    if (!master.layouts.empty()) return ComponentLayout{&master.layouts.front(), false};
  return std::unexpected(std::string("the template has no layouts"));
}

std::expected<std::vector<ComponentLayout>, std::string> component_layout_tries(
    const templates::TemplateIndex& index, const ComponentFloor& floor) {
  std::expected<ComponentLayout, std::string> chosen = choose_component_layout(index, floor);
  if (!chosen) return std::unexpected(std::move(chosen.error()));
  // Every title-only and title and content layout's room, and every blank layout's, in
  // template order.
  std::vector<Room> titled, blank;
  std::optional<Room> chosen_room;
  for (const templates::Master& master : index.masters)
    for (const templates::Layout& layout : master.layouts) {
      std::optional<Room> room = titled_room(index, master, layout);
      if (room)
        titled.push_back(*room);
      else if (is_blank(layout))
        blank.push_back(blank_room(index, master, layout));
      if (&layout == chosen->layout) chosen_room = room ? *room : blank_room(index, master, layout);
    }
  // A layout the choice fell back to without judging its room (no title and no content area):
  // nothing else to try.
  if (!chosen_room) return std::vector<ComponentLayout>{*chosen};
  std::vector<Room> tried;
  if (!chosen->add_title) tried.push_back(*chosen_room);
  std::ranges::stable_sort(
      titled, [](const Room& a, const Room& b) { return area_of(a.clear) > area_of(b.clear); });
  for (const Room& room : titled) {
    if (tried.size() >= most_layout_tries) break;
    const bool larger = std::ranges::all_of(tried, [&](const Room& before) {
      return room.clear.width > before.clear.width || room.clear.height > before.clear.height;
    });
    if (larger) tried.push_back(room);
  }
  // Where it fits on none: the roomiest, a blank layout (with its title) on equal room.
  std::optional<Room> last;
  bool last_blank = false;
  for (const Room& room : blank)
    if (!last || area_of(room.clear) > area_of(last->clear)) last = room, last_blank = true;
  for (const Room& room : tried)
    if (!last || area_of(room.clear) > area_of(last->clear)) last = room, last_blank = false;
  std::vector<ComponentLayout> tries;
  for (const Room& room : tried)
    tries.push_back(ComponentLayout{room.layout, false});
  // The roomiest tried last already needs no second try of itself.
  if (last && (last_blank || tries.empty() || tries.back().layout != last->layout))
    tries.push_back(ComponentLayout{last->layout, last_blank});
  if (tries.empty()) tries.push_back(*chosen);
  return tries;
}

json::Value layout_tries_json(const std::vector<ComponentLayout>& tries) {
  json::Value listed = json::Value::array();
  for (const ComponentLayout& layout : tries) {
    json::Value entry = json::Value::object();
    entry["layout"] = layout.layout->part;
    entry["title"] = layout.add_title;
    listed.push_back(std::move(entry));
  }
  return listed;
}

const ComponentLayout* built_on(const std::vector<ComponentLayout>& tries,
                                const json::Value& result) {
  if (tries.empty()) return nullptr;
  if (result.is_object()) {
    auto named = result.find("layout");
    if (named != result.end() && named->is_string()) {
      // The last of equal names: a roomiest layout tried first and again last is kept as the last.
      for (auto at = tries.rbegin(); at != tries.rend(); ++at)
        if (at->layout->part == named->get_ref<const std::string&>()) return &*at;
    }
  }
  return &tries.front();
}

std::vector<ComponentLayout> asked_layout_tries(const templates::TemplateIndex& index,
                                                const templates::Layout& asked) {
  std::vector<ComponentLayout> tries{ComponentLayout{&asked, false}};
  auto library = component_layout_tries(index, component_floor(index.slide_size));
  if (!library) return tries;
  for (const ComponentLayout& other : *library)
    if (other.layout != &asked || other.add_title) tries.push_back(other);
  return tries;
}

}  // namespace corvella::windows
