// The components the library window offers until the library's markup lands: each with the code
// its pick runs (the component filled with example inputs), one row each in the window's client
// area, top to bottom. The simulated host clicks a row by its name (--library-insert NAME).
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include "desktop/win32.h"

namespace corvella::windows {

inline constexpr LPCWSTR library_class_name = u"CorvellaLibrary";

struct LibraryPick {
  std::string_view name;
  std::string_view code;
};

inline constexpr std::array<LibraryPick, 4> library_picks{{
    {"kpis",
     "from components import kpis\n"
     "kpis([('4.2m', 'Revenue', '+12%'), ('38%', 'Margin', '-2 pt'), ('1.9k', 'Clients', "
     "'+8%')])\n"},
    {"timeline",
     "from components import timeline\n"
     "timeline([('2023', 'Pilot'), ('2024', 'Rollout', 'Five countries'), ('2025', 'Scale')], "
     "reached=1)\n"},
    {"swot",
     "from components import swot\n"
     "swot(['Brand', 'Reach'], ['Cost'], ['Asia'], ['New rivals'], kind='labeled')\n"},
    {"agenda",
     "from components import agenda\n"
     "agenda(['Welcome', ('Results', '10 min'), ('Plans', 'Anna'), 'Questions'], emphasis=1)\n"},
}};

inline constexpr int library_pick_top = 48;
inline constexpr int library_pick_height = 32;
inline constexpr int library_pick_gap = 8;
inline constexpr int library_pick_left = 16;
inline constexpr int library_pick_width = 320;

// The client-area rectangle of the pick's row.
inline RECT library_pick_row(std::size_t index) {
  const int top =
      library_pick_top + static_cast<int>(index) * (library_pick_height + library_pick_gap);
  return RECT{library_pick_left, top, library_pick_left + library_pick_width,
              top + library_pick_height};
}

// The pick whose row holds the client point, if any.
inline std::optional<std::size_t> library_pick_at(int x, int y) {
  for (std::size_t at = 0; at < library_picks.size(); ++at) {
    const RECT row = library_pick_row(at);
    if (x >= row.left && x < row.right && y >= row.top && y < row.bottom) return at;
  }
  return std::nullopt;
}

inline std::optional<std::size_t> library_pick_named(std::string_view name) {
  for (std::size_t at = 0; at < library_picks.size(); ++at)
    if (library_picks[at].name == name) return at;
  return std::nullopt;
}

}  // namespace corvella::windows
