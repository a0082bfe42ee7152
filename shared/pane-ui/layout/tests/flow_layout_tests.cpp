/*
 * Checks the wrapping of `solve_flow` on plain numbers, with no scene or fonts. A table of cases
 * goes through one loop that compares each piece's x, y and line index and the total height, while
 * a second test covers the widest piece and the line count. The widths sit on both sides of exact
 * fits, such as 358 and 357, to pin down when a line breaks.
 */
#include "pane_ui/flow_layout.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pane_ui::layout {
namespace {

// Builds pieces of one shared height, since most cases vary only the widths.
std::vector<FlowPiece> clusters(std::vector<float> widths, float height = 32) {
  std::vector<FlowPiece> pieces;
  for (float w : widths)
    pieces.push_back({w, height});
  return pieces;
}

struct FlowCase {
  std::string name;
  std::vector<FlowPiece> pieces;
  float width;
  std::vector<FlowPlacement> expected;
  float height;
};

TEST(FlowLayout, fills_lines_in_order_and_wraps_whole_pieces) {
  const std::vector<FlowCase> cases = {
      {"nothing", {}, 300, {}, 0},
      // The Align body: 100, 100 and 134 wide clusters, 12 apart, lines 2 apart.
      {"align_one_line", clusters({100, 100, 134}), 358, {{0, 0, 0}, {112, 0, 0}, {224, 0, 0}}, 32},
      {"align_one_short", clusters({100, 100, 134}), 357, {{0, 0, 0}, {112, 0, 0}, {0, 34, 1}}, 66},
      {"align_two_lines_at_212",
       clusters({100, 100, 134}),
       212,
       {{0, 0, 0}, {112, 0, 0}, {0, 34, 1}},
       66},
      {"align_three_lines_at_211",
       clusters({100, 100, 134}),
       211,
       {{0, 0, 0}, {0, 34, 1}, {0, 68, 2}},
       100},
      {"align_at_its_widest_cluster",
       clusters({100, 100, 134}),
       134,
       {{0, 0, 0}, {0, 34, 1}, {0, 68, 2}},
       100},
      // Narrower than a piece: it still stands alone on its line, never split.
      {"piece_wider_than_flow", clusters({100, 150}), 120, {{0, 0, 0}, {0, 34, 1}}, 66},
      // The Arrange body at 278: 66 + 66 + 46 + 94 fill the first line (308 > 278 wraps 94).
      {"arrange_278",
       clusters({66, 66, 46, 94, 80, 100}),
       278,
       {{0, 0, 0}, {78, 0, 0}, {156, 0, 0}, {0, 34, 1}, {106, 34, 1}, {0, 68, 2}},
       100},
      // A taller piece makes its line taller.
      {"tall_piece", {{50, 32}, {50, 60}, {50, 32}}, 120, {{0, 0, 0}, {62, 0, 0}, {0, 62, 1}}, 94},
  };
  for (const FlowCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case uses a spacing of 12 and a line spacing of 2, so a second line of 32 high pieces
    // starts at 34.
    Flow flow = solve_flow(c.pieces, c.width, 12, 2);
    EXPECT_EQ(flow.pieces, c.expected);
    EXPECT_FLOAT_EQ(flow.height, c.height);
  }
}

TEST(FlowLayout, reports_the_widest_piece_and_the_lines) {
  // 100 + 12 + 134 is 246 and fits; the third piece would reach 358 and wraps.
  Flow flow = solve_flow(clusters({100, 134, 100}), 278, 12, 2);
  EXPECT_FLOAT_EQ(flow.min_width, 134);
  EXPECT_EQ(flow.lines, 2);
  EXPECT_EQ(solve_flow({}, 100, 12, 2).lines, 0);
}

}  // namespace
}  // namespace pane_ui::layout
