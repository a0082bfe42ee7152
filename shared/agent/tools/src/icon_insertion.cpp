/*
 * Checks an icon insertion call and turns it into JSON for drawing. check_icon_call validates the
 * call as a whole and gives one placement per icon, or the first problem as text; place_icons then
 * expands those placements with the icon's paths and the index's grid. Style and icon names pass
 * through the same key, so case and outer white space don't matter in either. A placement points
 * at its Icon in the index instead of copying it.
 */
#include "agent/tools/icon_insertion.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <variant>

#include "agent/tools/runner.h"
#include "agent/tools/shape_edits.h"
#include "json/utf8.h"

namespace corvella::agent {
namespace {

constexpr std::string_view default_icon_color = "Accent 1";

// Finds both ends in one pass over code points. `first` holds text.size() until a non-white
// character is met, and `last` is the end of the latest one: " house " gives 1 and 6, so five
// bytes. The result is a view into `text`.
std::string_view trim_icon_text(std::string_view text) {
  std::size_t first = text.size();
  std::size_t last = 0;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t start = at;
    if (json::utf8::is_white_space(json::utf8::next_code_point(text, at))) continue;
    if (first == text.size()) first = start;
    last = at;
  }
  return first == text.size() ? std::string_view{} : text.substr(first, last - first);
}

// Lowers ASCII letters only; bytes of multi-byte characters lie outside 'A' to 'Z' and stay as
// they are.
std::string icon_key(std::string_view text) {
  std::string key(trim_icon_text(text));
  std::ranges::transform(key, key.begin(), [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  });
  return key;
}

}  // namespace

std::expected<IconStyle, std::string> parse_icon_style(std::string_view style) {
  const std::string key = icon_key(style);
  // The position in icon_style_names becomes the enum value, so the names must stand in the order
  // of the IconStyle enumerators.
  for (std::size_t i = 0; i < icon_style_names.size(); ++i)
    if (icon_style_names[i] == key) return static_cast<IconStyle>(i);
  return std::unexpected(
      fmt::format("unknown style \"{}\": use regular, light, bold, fill or duotone", style));
}

const Icon* find_icon_by_name(std::string_view name) {
  const std::string key = icon_key(name);
  const auto& icons = icon_index().icons;
  // The index keeps its icons in byte order of their names.
  auto found = std::ranges::lower_bound(icons, key, {}, &Icon::name);
  // lower_bound gives the first name not below the key, which may be another icon's, hence the
  // comparison.
  if (found == icons.end() || found->name != key) return nullptr;
  return &*found;
}

std::expected<std::vector<IconPlacement>, std::string> check_icon_call(const InsertIcon& call) {
  if (call.icons.empty()) return std::unexpected(std::string("give at least one icon"));
  // The loop below indexes lefts and tops by the icon's position, so the three lists must be
  // equally long before it runs.
  if (call.lefts.size() != call.icons.size() || call.tops.size() != call.icons.size()) {
    return std::unexpected(
        fmt::format("give one left and one top per icon: {} icons, {} lefts, {} tops",
                    call.icons.size(), call.lefts.size(), call.tops.size()));
  }
  const double size = call.size.value_or(default_icon_size);
  // Written so that NaN fails too.
  if (!(size > 0)) {
    return std::unexpected(std::string("`size` is the icon's side in points, more than 0"));
  }
  IconStyle style = IconStyle::regular;
  if (call.style) {
    auto parsed = parse_icon_style(*call.style);
    if (!parsed) return std::unexpected(std::move(parsed.error()));
    style = *parsed;
  }
  // A missing color and a blank one both end up as the default.
  std::string color(call.color ? trim_icon_text(*call.color) : std::string_view{});
  if (color.empty()) color = default_icon_color;
  // Parsed only to reject a bad color here; the placement carries the text.
  auto parsed_color = parse_edit_color(color);
  if (!parsed_color) return std::unexpected(std::move(parsed_color.error()));
  if (std::holds_alternative<windows::NoColor>(*parsed_color)) {
    return std::unexpected(std::string("an icon needs a color, not \"none\""));
  }
  std::vector<IconPlacement> placements;
  placements.reserve(call.icons.size());
  for (std::size_t i = 0; i < call.icons.size(); ++i) {
    const Icon* icon = find_icon_by_name(call.icons[i]);
    // One unknown name fails the whole call, so no partial list is returned.
    if (icon == nullptr) return std::unexpected(icon_suggestion_text(call.icons[i]));
    placements.push_back(IconPlacement{color, icon, call.lefts[i], call.tops[i], size, style});
  }
  return placements;
}

json::Value place_icons(std::span<const IconPlacement> placements) {
  const std::uint64_t grid = icon_index().grid;
  json::Value entries = json::Value::array();
  for (const IconPlacement& placement : placements) {
    json::Value paths = json::Value::array();
    for (std::string_view path : icon_paths(*placement.icon, placement.style))
      paths.push_back(std::string(path));
    json::Value entry = json::Value::object();
    entry["name"] = placement.icon->name;
    entry["paths"] = std::move(paths);
    entry["grid"] = grid;
    entry["left"] = placement.left;
    entry["top"] = placement.top;
    entry["size"] = placement.size;
    entry["color"] = placement.color;
    entries.push_back(std::move(entry));
  }
  return entries;
}

}  // namespace corvella::agent
