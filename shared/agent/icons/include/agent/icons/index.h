// The built-in icon index: Phosphor Icons 2.1.1 (MIT), 1,512 icons with their names, categories,
// tags and outlines in five styles, carried by the program as the text of icons/phosphor.json.
//
// `icon_index()` decodes that text on its first call, from whichever thread asks first (the
// others wait), and hands every caller the same index afterwards; nothing ever changes or frees
// it, so it is read without locks. Lookups scan `icons`, which keeps the file's order (ascending
// byte order of the names):
//
//   const IconIndex& index = icon_index();
//   for (std::string_view path : icon_paths(index.icons.front(), IconStyle::duotone)) ...
//
// A path is absolute M, L, Q, C and Z commands with whole numbers on the `grid` square
// ("M2320 1040C2320 731 2069 480 1760 480L1360 480...Z"); the duotone back layer may be empty.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.h"

namespace corvella::agent {

enum class IconStyle : std::uint8_t { regular, light, bold, fill, duotone };

// The styles' names in `IconStyle` order: "regular", "light", "bold", "fill", "duotone".
inline constexpr std::array<std::string_view, 5> icon_style_names{"regular", "light", "bold",
                                                                  "fill", "duotone"};

struct DuotonePaths {
  std::string back;   // the see-through layer under the outline; may be empty
  std::string front;  // the outline
  bool operator==(const DuotonePaths&) const = default;
};

struct Icon {
  std::string name;  // lowercase ASCII words joined by "-"
  std::vector<std::string> categories;
  std::vector<std::string> tags;
  std::string regular;
  std::string light;
  std::string bold;
  std::string fill;
  DuotonePaths duotone;
  bool operator==(const Icon&) const = default;
};

struct IconIndex {
  std::uint32_t grid = 0;  // the side of the square every path is drawn on
  std::vector<Icon> icons;
  bool operator==(const IconIndex&) const = default;
};

// Decodes an index document: `grid` and `icons` are read, every other top-level key is skipped
// unchecked; each icon needs all eight keys and a duotone pair of exactly two paths. Nothing but
// white space may follow the document.
json::Result<IconIndex> load_icon_index(std::string_view text);

// The index the program carries, decoded once. A text that does not decode is a fault of the
// build: the process stops with "icons/phosphor.json is made by scripts/icons.py: " and the
// decoder's description.
const IconIndex& icon_index();

// The embedded text of icons/phosphor.json.
std::string_view builtin_icon_text();

// The paths that draw `icon` in `style`, in drawing order: one, or for duotone the back layer and
// then the outline. The views point into `icon`.
std::vector<std::string_view> icon_paths(const Icon& icon, IconStyle style);

}  // namespace corvella::agent
