// insert_icon's side of the slide tools: the call's arguments checked into one placement per
// icon, and the placements written as the entries the slide code runner's `add_icons()` draws.
//
//   auto placed = check_icon_call(InsertIcon{.icons = {"Rocket"}, .lefts = {100}, .tops = {100}});
//   place_icons(*placed)
//     -> [{"name":"rocket","paths":["M..."],"grid":2560,"left":100,"top":100,"size":48,
//          "color":"Accent 1"}]
//
// Every check comes before anything is drawn: a call with one unknown name among ten good ones
// places no icon. The slide the icons go on is resolved by the dispatcher, which starts the
// slide-code job with the code "add_icons()" and these entries under the job key `icons`.
#pragma once

#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "agent/icons/index.h"
#include "agent/tools/arguments.h"
#include "json/json.h"

namespace corvella::agent {

// One checked icon of a call. All placements of a call share `color`, `size` and `style`.
struct IconPlacement {
  std::string color;           // the colour text as checked (trimmed, "Accent 1" when not given)
  const Icon* icon = nullptr;  // an icon of `icon_index()`, valid while the program runs
  double left = 0;
  double top = 0;
  double size = 0;
  IconStyle style = IconStyle::regular;
  bool operator==(const IconPlacement&) const = default;
};

// The side of an icon in points when the call gives none.
inline constexpr double default_icon_size = 48;

// A style name trimmed of white space, ASCII letters lowercased: one of regular, light, bold,
// fill, duotone; anything else is refused with the name as given:
// unknown style "{style}": use regular, light, bold, fill or duotone
std::expected<IconStyle, std::string> parse_icon_style(std::string_view style);

// The index's icon of a name trimmed of white space with its ASCII letters lowercased, compared
// exactly ("Rocket" and " rocket " find "rocket", "rockets" finds nothing); null when none.
const Icon* find_icon_by_name(std::string_view name);

// The call's arguments checked in order, the first failure being the answer: no icons, counts
// of `lefts` and `tops` that differ from the icons', a size not above 0, the style, the colour
// (`parse_edit_color`'s text, or "an icon needs a color, not "none""), then each name in turn
// (`icon_suggestion_text` of the first unknown one). The slide is not looked at.
std::expected<std::vector<IconPlacement>, std::string> check_icon_call(const InsertIcon& call);

// One job entry per placement, in order: {"name", "paths" (the back layer first for duotone),
// "grid", "left", "top", "size", "color"}. Reads the shared index only and cannot fail.
json::Value place_icons(std::span<const IconPlacement> placements);

}  // namespace corvella::agent
