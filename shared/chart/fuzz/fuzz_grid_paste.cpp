#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "chart/grid.h"

// Text pasted into a small data sheet over arbitrary bytes. The first four bytes choose the
// selection (top, left, bottom, right, each below 8); the rest is the pasted text. Every cell
// outside the block the paste reports (from the selection's top-left to the cell it answers)
// keeps its text, and cells that did not exist before are empty unless the block covers them.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  chart::GridSelection selection;
  selection.top = data[0] % 8;
  selection.left = data[1] % 8;
  selection.bottom = selection.top + data[2] % 4;
  selection.right = selection.left + data[3] % 4;
  const std::string_view text(reinterpret_cast<const char*>(data) + 4, size - 4);

  chart::SheetRows grid;
  for (std::size_t r = 0; r < 5; ++r) {
    grid.emplace_back();
    for (std::size_t c = 0; c < 3 + r % 2; ++c)
      grid.back().push_back(std::to_string(r * 10 + c));
  }
  const chart::SheetRows before = grid;
  const chart::GridCell end = chart::paste_grid_text(grid, selection, text);
  if (end.row < selection.top || end.column < selection.left) std::abort();
  for (std::size_t r = 0; r < grid.size(); ++r) {
    for (std::size_t c = 0; c < grid[r].size(); ++c) {
      const bool inside =
          r >= selection.top && r <= end.row && c >= selection.left && c <= end.column;
      if (inside) continue;
      const bool existed = r < before.size() && c < before[r].size();
      if (existed ? grid[r][c] != before[r][c] : !grid[r][c].empty()) std::abort();
    }
  }
  return 0;
}
