#include "pane_ui/box_layout.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pane_ui::layout {
namespace {

Constraint cell(float min, float preferred, float max = unbounded, float stretch = 0.0f) {
  return Constraint{.min = min, .max = max, .preferred = preferred, .stretch = stretch};
}

struct SolveCase {
  std::string name;
  std::vector<Constraint> cells;
  Box box;
  std::vector<Slot> expected;
};

TEST(BoxLayout, solves_the_host_rows_and_columns) {
  const std::vector<SolveCase> cases = {
      // A centred caption row 300 - 56 wide keeps the caption's one-line width, in the middle.
      {"caption_centred",
       {cell(100, 100)},
       {.size = 244, .alignment = Alignment::center},
       {{72, 100}}},
      // A caption wider than its row neither shrinks nor wraps; it stays centred.
      {"caption_wider_than_row",
       {cell(300, 300)},
       {.size = 244, .alignment = Alignment::center},
       {{-28, 300}}},
      // An account panel 240 wide: "Sign out" sits at the right end of a 216-wide row.
      {"caption_at_end", {cell(50, 50)}, {.size = 216, .alignment = Alignment::end}, {{166, 50}}},
      // Menu list parts stacked over the list's own preferred height, padding 4 and 4.
      {"menu_list_parts",
       {fixed(24), cell(10, 60), fixed(30)},
       {.size = 122, .padding_start = 4, .padding_end = 4},
       {{4, 24}, {28, 60}, {88, 30}}},
      {"menu_list_without_parts", {}, {.size = 8, .padding_start = 4, .padding_end = 4}, {}},
      // Two options of a 300 wide track grow by the same amount at stretch 0.
      {"equal_shares_at_zero_stretch",
       {cell(20, 40), cell(20, 60)},
       {.size = 300, .padding_start = 2, .padding_end = 2, .spacing = 2},
       {{2, 137}, {141, 157}}},
      {"shares_follow_stretch",
       {cell(0, 10, unbounded, 1), cell(0, 10, unbounded, 3)},
       {.size = 120},
       {{0, 35}, {35, 85}}},
      {"maximum_stops_growth",
       {cell(0, 10, 20, 1), cell(0, 10, unbounded, 1)},
       {.size = 120},
       {{0, 20}, {20, 100}}},
      {"zero_stretch_waits_for_stretching_cells",
       {cell(0, 10), cell(0, 10, unbounded, 1)},
       {.size = 120},
       {{0, 10}, {10, 110}}},
      {"zero_stretch_takes_what_maxed_cells_leave",
       {cell(0, 10), cell(0, 10, 30, 1)},
       {.size = 120},
       {{0, 90}, {90, 30}}},
      {"all_cells_at_maximum_leave_space_free",
       {cell(0, 10, 20), cell(0, 10, 20)},
       {.size = 120},
       {{0, 20}, {20, 20}}},
      // Short of the preferred sizes cells give way in proportion to (preferred - minimum).
      {"give_way_towards_minimums",
       {cell(50, 100), cell(0, 100)},
       {.size = 150},
       {{0, 100 - 50.0f / 3}, {100 - 50.0f / 3, 100 - 100.0f / 3}}},
      {"never_under_minimums", {cell(50, 100), cell(40, 100)}, {.size = 60}, {{0, 50}, {50, 40}}},
      // A narrow top bar: the spacer has nothing to give, the tabs shrink to their minimums.
      {"narrow_top_bar",
       {cell(40, 60), cell(40, 60), cell(40, 60), cell(0, 0, unbounded, 1), fixed(36)},
       {.size = 150, .padding_start = 2},
       {{2, 40}, {42, 40}, {82, 40}, {122, 0}, {122, 36}}},
      {"start_keeps_preferred",
       {cell(0, 30, unbounded, 1), cell(0, 20)},
       {.size = 100, .padding_start = 5, .spacing = 10, .alignment = Alignment::start},
       {{5, 30}, {45, 20}}},
      {"preferred_bounded_into_limits",
       {cell(10, 5, 40), cell(0, 80, 30)},
       {.size = 40, .alignment = Alignment::start},
       {{0, 10}, {10, 30}}},
  };
  for (const SolveCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Slot> slots = solve(c.cells, c.box);
    ASSERT_EQ(slots.size(), c.expected.size());
    for (std::size_t i = 0; i < slots.size(); ++i) {
      EXPECT_NEAR(slots[i].position, c.expected[i].position, 1e-3) << "cell " << i;
      EXPECT_NEAR(slots[i].size, c.expected[i].size, 1e-3) << "cell " << i;
    }
  }
}

TEST(BoxLayout, across_fills_the_space_within_the_cells_limits) {
  EXPECT_EQ(solve_across(cell(0, 10), 28, 2, 2), (Slot{2, 24}));
  EXPECT_EQ(solve_across(cell(0, 10, 12), 28, 2, 2), (Slot{2, 12}));
  EXPECT_EQ(solve_across(cell(30, 30), 28, 2, 2), (Slot{2, 30}));
}

struct CombineCase {
  std::string name;
  Constraint got;
  Constraint expected;
};

TEST(BoxLayout, reports_the_combined_constraint) {
  const Constraint nested = cell(20, 30, 40, 1);
  const Constraint choice = cell(28, 28, 28, 3);
  const Constraint note = cell(15, 30);
  const std::vector<Constraint> column = {nested, choice, note};
  const std::vector<Constraint> widths = {cell(60, 90, 200, 1), cell(80, 100, 120), cell(50, 70)};
  const std::vector<Constraint> none;
  const std::vector<Constraint> status = {fixed(3, 1), cell(8, 120)};

  const std::vector<CombineCase> cases = {
      // A caption row reports its caption's width and no maximum when not stretch-aligned.
      {"caption_row_width", combine_along(std::vector{cell(100, 100)}, 0, 0, Alignment::center),
       cell(100, 100, unbounded, 0)},
      // The sign-in row is 6 higher than its caption.
      {"caption_row_height", combine_across(std::vector{cell(16, 17, 17)}, 6), cell(22, 23, 23)},
      // A styles column is 46 taller (14 + 16 + two spacings of 8) than its parts need ...
      {"column_height", combine_along(column, 30, 8, Alignment::stretch),
       cell(20 + 28 + 15 + 46, 30 + 28 + 30 + 46, unbounded, 4)},
      // ... and 32 wider: largest minimum, smallest maximum, largest preferred bounded.
      {"column_width", combine_across(widths, 32), cell(80 + 32, 100 + 32, 120 + 32, 0)},
      {"smallest_maximum_raised_to_largest_minimum",
       combine_across(std::vector{cell(50, 60, 70), cell(0, 10, 20)}, 0), cell(50, 50, 50)},
      {"empty_layout_is_its_padding", combine_along(none, 8, 0, Alignment::stretch), cell(8, 8, 8)},
      {"empty_layout_across", combine_across(none, 4), cell(4, 4, unbounded)},
      // The status row: 12 + 3 + 8 + 12 around the text.
      {"status_row", combine_along(status, 24, 8, Alignment::stretch),
       cell(8 + 35, 120 + 35, unbounded, 1)},
      {"bounded_maximums_add_up",
       combine_along(std::vector{fixed(36), fixed(28)}, 0, 0, Alignment::stretch), fixed(64)},
      {"start_alignment_has_no_maximum",
       combine_along(std::vector{fixed(36), fixed(28)}, 0, 0, Alignment::start),
       cell(64, 64, unbounded)},
  };
  for (const CombineCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FLOAT_EQ(c.got.min, c.expected.min);
    EXPECT_FLOAT_EQ(c.got.max, c.expected.max);
    EXPECT_FLOAT_EQ(c.got.preferred, c.expected.preferred);
    EXPECT_FLOAT_EQ(c.got.stretch, c.expected.stretch);
    EXPECT_FLOAT_EQ(c.got.min_percent, 0.0f);
    EXPECT_FLOAT_EQ(c.got.max_percent, 100.0f);
  }
}

TEST(BoxLayout, caps_percentages_and_nested_stretch) {
  Constraint a{.min_percent = 60, .max_percent = 100, .stretch = 2};
  Constraint b{.min_percent = 70, .max_percent = 100, .stretch = 1};
  Constraint along = combine_along(std::vector{a, b}, 0, 0, Alignment::stretch);
  EXPECT_FLOAT_EQ(along.min_percent, 100);
  EXPECT_FLOAT_EQ(along.max_percent, 100);
  EXPECT_FLOAT_EQ(along.stretch, 3);

  Constraint c = capped(Constraint{
      .min = -3, .max = -5, .preferred = -1, .min_percent = -2, .max_percent = 250, .stretch = 4});
  EXPECT_EQ(
      c,
      (Constraint{
          .min = 0, .max = 0, .preferred = 0, .min_percent = 0, .max_percent = 100, .stretch = 1}));
}

}  // namespace
}  // namespace pane_ui::layout
