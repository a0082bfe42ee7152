// The tools over the simulator: the arranging and box tools run as tool commands move the shapes
// as their computations say; duplicate, match corners, word wrap and no colour.
#include "slide_tools/box_tools.h"

#include <fmt/format.h>

#include "fixture.h"
#include "slide_tools/dispatcher.h"

namespace corvella::windows {
namespace {

using Boxes = std::vector<ShapeBox>;

// Each run cleans up its own shapes, so one test can call it many times and every call starts
// without leftovers from the last.
class BoxToolsTest : public testing::SlideToolsTest {
 protected:
  // Adds the boxes as shapes, selects them in order, runs the command and answers the boxes.
  Boxes run(std::string_view command, const Boxes& boxes) {
    std::vector<hostsim::Shape*> shapes;
    for (const ShapeBox& b : boxes)
      shapes.push_back(&add(b.left, b.top, b.width, b.height));
    select(shapes);
    // Cleared after the shapes are added and selected, so that the journal holds only what the
    // command itself did.
    host.journal().clear();
    DispatchResult<void> done = run_slide_tool(app.get(), command);
    EXPECT_TRUE(done) << command << ": " << (done ? "" : done.error().message());
    // The boxes are read before the shapes leave the slide, because the pointers may dangle after
    // that. The removal goes by pointer, so shapes a test added itself stay.
    Boxes after;
    for (hostsim::Shape* shape : shapes)
      after.push_back(box_of(*shape));
    for (hostsim::Shape* shape : shapes)
      std::erase_if(slide->shapes, [&](auto& s) { return s.get() == shape; });
    return after;
  }
};

// A single box is placed against the 960 by 540 slide: 40 high, its top goes to 540 - 40 = 500,
// and stretching from 100 gives the width 860. With several boxes, align, size, dock, extend and
// stack take the last one as the reference that stays. Aligning right to an edge at 100 + 40 = 140
// puts a box 10 wide at 130.
TEST_F(BoxToolsTest, tool_commands_move_the_selection_as_their_computations_say) {
  // Some results worked out. Docking right of an edge at 130 with gap 5 gives 135, then 135 + 10 +
  // 5 = 150. Distributing widths 10, 10 and 20 over 0 to 120 leaves two gaps of 40, so the middle
  // box goes to 50. The matrix takes its first column's width from the widest box, 50, and its
  // first row's height from the tallest, 40; with gap 6 the next ones start at 56 and 46.
  struct Case {
    std::string_view command;
    Boxes before;
    // The unreadable gap in "gap=abc&gap=2" does not stop the command: 5 + 20 + 2 gives 27. A bare
    // "gap" counts as 0, so the box goes to 5 + 5 = 10. Swapping by centre exchanges 50 and 225,
    // which puts the box 100 wide at 175 and the one 50 wide at 25.
    Boxes after;
  } cases[] = {
      {"cvAlignLeft", {{50, 60, 100, 40}}, {{0, 60, 100, 40}}},
      {"cvAlignBottom", {{50, 60, 100, 40}}, {{50, 500, 100, 40}}},
      {"cvAlignRight", {{0, 0, 10, 10}, {100, 50, 40, 10}}, {{130, 0, 10, 10}, {100, 50, 40, 10}}},
      {"cvSameWidth", {{0, 0, 10, 10}, {5, 5, 30, 40}}, {{0, 0, 30, 10}, {5, 5, 30, 40}}},
      {"cvSameHeight", {{0, 0, 10, 10}, {5, 5, 30, 40}}, {{0, 0, 10, 40}, {5, 5, 30, 40}}},
      {"cvSameSize", {{0, 0, 10, 10}, {5, 5, 30, 40}}, {{0, 0, 30, 40}, {5, 5, 30, 40}}},
      {"cvSwap?axis=v",
       {{0, 0, 10, 10}, {20, 30, 10, 10}, {40, 60, 10, 10}},
       {{0, 30, 10, 10}, {20, 60, 10, 10}, {40, 0, 10, 10}}},
      {"cvSwap?anchor=center",
       {{0, 0, 100, 10}, {200, 0, 50, 10}},
       {{175, 0, 100, 10}, {25, 0, 50, 10}}},
      {"cvDockRight?gap=5",
       {{0, 0, 10, 10}, {50, 0, 20, 10}, {100, 0, 30, 10}},
       {{135, 0, 10, 10}, {150, 0, 20, 10}, {100, 0, 30, 10}}},
      {"cvExtendRight?gap=4",
       {{50, 0, 100, 10}, {200, 0, 30, 10}},
       {{50, 0, 146, 10}, {200, 0, 30, 10}}},
      {"cvStretchRight", {{100, 0, 50, 10}}, {{100, 0, 860, 10}}},
      {"cvStackH?gap=abc&gap=2", {{40, 0, 10, 5}, {5, 0, 20, 5}}, {{27, 0, 10, 5}, {5, 0, 20, 5}}},
      {"cvStackV?gap", {{0, 40, 10, 5}, {0, 5, 20, 5}}, {{0, 10, 10, 5}, {0, 5, 20, 5}}},
      {"cvDistributeH",
       {{0, 0, 10, 1}, {30, 0, 10, 1}, {100, 0, 20, 1}},
       {{0, 0, 10, 1}, {50, 0, 10, 1}, {100, 0, 20, 1}}},
      {"cvCenterTopLeft", {{300, 300, 100, 40}}, {{-50, -20, 100, 40}}},
      {"cvCenterBottomRight",
       {{0, 0, 20, 10}, {100, 100, 50, 30}},
       {{140, 125, 20, 10}, {100, 100, 50, 30}}},
      {"cvMatrix?cols=2&gap=6&halign=0&valign=0",
       {{0, 0, 30, 40}, {100, 0, 50, 20}, {0, 100, 50, 60}},
       {{0, 0, 30, 40}, {56, 0, 50, 20}, {0, 46, 50, 60}}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(run(c.command, c.before), c.after) << c.command;
}

// A matrix too tall for the slide is laid out as asked, and the notice says so; one that fits
// says nothing.
TEST_F(BoxToolsTest, a_matrix_past_the_slides_edge_says_how_many_shapes_left_it) {
  Boxes boxes(50, ShapeBox{10, 10, 20, 20});
  // A notice left from before would be taken for this command's own.
  clear_latest_notice();
  const Boxes after = run("cvMatrix?rows=50&rgap=200&cgap=0&halign=0&valign=0", boxes);
  // Each row takes 20 + 200 = 220 points from a start at 10, so the 50th row is 49 steps down, at
  // 10790.
  EXPECT_FLOAT_EQ(after.back().top, 49 * 220 + 10);
  const std::size_t off = core::boxes_off_slide(after, ShapeBox{0, 0, 960, 540});
  EXPECT_EQ(off, 47u);  // on a 540 pt slide rows at 10, 230 and 450 stay on it
  EXPECT_EQ(take_latest_notice(), core::off_slide_text(off));
  // The singular wording is asked for directly, since the matrix above only produces the plural.
  EXPECT_EQ(core::off_slide_text(1),
            "Arranged, but 1 shape now lies partly or wholly off the slide.");

  clear_latest_notice();
  // Two rows of 20 with a gap of 6 reach from 10 to 56, well inside the slide.
  run("cvMatrix?rows=2&rgap=6&halign=0&valign=0", Boxes(4, ShapeBox{10, 10, 20, 20}));
  EXPECT_EQ(take_latest_notice(), std::nullopt);
}

// An option that doesn't read as the dialog takes it is refused with a notice and nothing moves;
// the same shapes then take options that read.
TEST_F(BoxToolsTest, a_matrix_option_that_is_no_value_of_it_is_refused_and_nothing_moves) {
  const Boxes boxes = {{0, 0, 30, 40}, {100, 0, 50, 20}, {0, 100, 50, 60}};
  // Shared by the cases where the column count alone is at fault.
  const std::string columns =
      "The number of columns must be a whole number from 1 to 1000; nothing was arranged.";
  // The cases hold near misses as well as plain nonsense: 1001 is one past the limit, 2.0000001
  // must not be rounded to 2, and 6pt must not be read as 6. An option given twice is refused even
  // when both values agree, and a misspelt name is refused, not ignored.
  const struct {
    const char* command;
    std::string notice;
  } cases[] = {
      {"cvMatrix?cols=abc", columns},
      {"cvMatrix?cols=0&gap=6", columns},
      {"cvMatrix?cols=-3", columns},
      {"cvMatrix?cols=3.5", columns},
      {"cvMatrix?cols=1e9", columns},
      {"cvMatrix?cols=+2", columns},
      {"cvMatrix?cols=1001", columns},
      {"cvMatrix?rows=nan&cols=2",
       "The number of rows must be a whole number from 1 to 1000; nothing was arranged."},
      {"cvMatrix?cols=2&cols=3", "cols is given 2 times; nothing was arranged."},
      {"cvMatrix?halign=0&halign=0", "halign is given 2 times; nothing was arranged."},
      {"cvMatrix?rgap=abc",
       "The row gap must be a number of points, 0 or more; nothing was arranged."},
      {"cvMatrix?cgap=6pt",
       "The column gap must be a number of points, 0 or more; nothing was arranged."},
      {"cvMatrix?rgap=-50",
       "The row gap must be a number of points, 0 or more; nothing was arranged."},
      {"cvMatrix?halign=1.5",
       "halign must be 0 (left), 1 (centre) or 2 (right); nothing was arranged."},
      {"cvMatrix?cols=2&colums=3", "The matrix takes no option colums; nothing was arranged."},
      {"cvMatrix?halign=9",
       "halign must be 0 (left), 1 (centre) or 2 (right); nothing was arranged."},
      {"cvMatrix?valign=-1",
       "valign must be 0 (top), 1 (middle) or 2 (bottom); nothing was arranged."},
      {"cvMatrix?valign=top",
       "valign must be 0 (top), 1 (middle) or 2 (bottom); nothing was arranged."},
      {"cvMatrix?equal=yes", "equal must be 0 or 1; nothing was arranged."},
      {"cvMatrix?valign=2.0000001",
       "valign must be 0 (top), 1 (middle) or 2 (bottom); nothing was arranged."},
      {"cvMatrix?halign=nan",
       "halign must be 0 (left), 1 (centre) or 2 (right); nothing was arranged."},
      {"cvMatrix?halign=inf",
       "halign must be 0 (left), 1 (centre) or 2 (right); nothing was arranged."},
  };
  for (const auto& c : cases) {
    // Needed for every case: neighbouring ones expect the same text, so a notice left over from
    // the case before could hide a missing one.
    clear_latest_notice();
    // Getting the input boxes back shows that the refusal comes before any shape is moved.
    EXPECT_EQ(run(c.command, boxes), boxes) << c.command;
    EXPECT_EQ(take_latest_notice(), std::optional<std::string>(c.notice)) << c.command;
  }
  clear_latest_notice();
  EXPECT_EQ(run("cvMatrix?cols=2&gap=6&halign=0&valign=0", boxes),
            (Boxes{{0, 0, 30, 40}, {56, 0, 50, 20}, {0, 46, 50, 60}}));
  EXPECT_EQ(take_latest_notice(), std::nullopt);
}

// Both left edges are already at 0, so there is nothing to write. The undo entry is started all
// the same, as the count of 1 shows.
TEST_F(BoxToolsTest, an_unchanged_box_is_not_written_and_the_reference_stays) {
  hostsim::Shape& a = add(0, 0, 10, 10);
  hostsim::Shape& reference = add(0, 50, 40, 10);
  select({&a, &reference});
  host.journal().clear();
  ASSERT_TRUE(run_slide_tool(app.get(), "cvAlignLeft"));
  EXPECT_TRUE(writes().empty());
  EXPECT_EQ(calls_of("StartNewUndoEntry"), 1u);
}

TEST_F(BoxToolsTest, duplicate_places_copies_beside_the_selection_and_selects_them) {
  hostsim::Shape& a = add(10, 20, 30, 10);
  hostsim::Shape& b = add(60, 40, 20, 10);
  select({&a, &b});
  ASSERT_TRUE(run_slide_tool(app.get(), "cvDuplicateRight"));
  // The pair spans 10 ... 80: the copies lie 70 + 7.2 further right.
  std::vector<hostsim::Shape*> selected = host.selected_shapes();
  ASSERT_EQ(selected.size(), 2u);
  // The step is the width of the whole selection plus the gap, the same for each copy, so the
  // copies keep their distance from each other.
  const float dx = 70 + 7.2f;
  EXPECT_EQ(box_of(*selected[0]), (ShapeBox{10 + dx, 20, 30, 10}));
  EXPECT_EQ(box_of(*selected[1]), (ShapeBox{60 + dx, 40, 20, 10}));
  // The two originals stay on the slide beside their two copies.
  EXPECT_EQ(slide->shapes.size(), 4u);

  select({&a});
  ASSERT_TRUE(run_slide_tool(app.get(), "cvDuplicateUp"));
  // Going up, the step is the height 10 plus the gap 7.2, which takes the top from 20 to 2.8.
  EXPECT_EQ(box_of(*host.selected_shapes()[0]), (ShapeBox{10, 20 + (-7.2f - 10), 30, 10}));

  host.clear_selection();
  // With nothing selected the command still succeeds; the user only gets the notice.
  ASSERT_TRUE(run_slide_tool(app.get(), "cvDuplicateLeft"));
  EXPECT_EQ(take_latest_notice(), "Select the shapes to duplicate.");
}

TEST_F(BoxToolsTest, duplicated_charts_go_to_the_toolbar_which_gets_its_window) {
  hostsim::Shape& chart = add_chart(100, 100, 200, 100);
  hostsim::Shape& plain = add(0, 0, 10, 10);
  select({&chart, &plain});
  toolbar_stand_in().copied_outcome = {{"slot 3 was stale"}, true};
  toolbar_stand_in().hooks_create_window = true;

  ASSERT_TRUE(run_slide_tool(app.get(), "cvDuplicateDown"));
  ToolbarStandIn& toolbar = toolbar_stand_in();
  // All copied charts go over in a single call, and the plain shape is not among them.
  ASSERT_EQ(toolbar.copied_chart_batches.size(), 1u);
  ASSERT_EQ(toolbar.copied_chart_batches[0].size(), 1u);
  EXPECT_NE(toolbar.copied_chart_batches[0][0], chart.id) << "the copy's id";
  EXPECT_EQ(toolbar.hooks_installed, 1);
  EXPECT_EQ(toolbar.events,
            (std::vector<ToolbarEvent>{toolbar_refresh_event, toolbar_refresh_event}));
  EXPECT_EQ(log_texts(), (std::vector<std::string>{"chart toolbar: slot 3 was stale"}));
  std::vector<hostsim::Shape*> selected = host.selected_shapes();
  ASSERT_EQ(selected.size(), 1u) << "only the other copies are selected";
  // The selection spans 0 to 200 downwards, because the chart ends at 100 + 100, so the copy moves
  // by 200 + 7.2.
  EXPECT_EQ(box_of(*selected[0]), (ShapeBox{0, 0 + (200 + 7.2f), 10, 10}));
}

// An adjustment is a share of the shorter side, so equal corners need different adjustments. The
// reference gives 0.25 * 40 = 10 points. On the large shape that is 10 / 100 = 0.1; on the small
// one it would be 10 / 10 = 1, which is capped.
TEST_F(BoxToolsTest, match_corners_gives_the_same_corner_in_points) {
  hostsim::ShapeSpec rounded;
  rounded.auto_shape_type = hostsim::mso::ShapeRoundedRectangle;
  hostsim::Shape& small = add(0, 0, 20, 10, rounded);
  hostsim::Shape& large = add(0, 0, 200, 100, rounded);
  hostsim::ShapeSpec chevron_spec;
  chevron_spec.auto_shape_type = hostsim::mso::ShapeChevron;
  hostsim::Shape& chevron = add(0, 0, 100, 50, chevron_spec);
  hostsim::Shape& reference = add(0, 0, 40, 40, rounded);
  for (hostsim::Shape* s : {&small, &large, &chevron, &reference})
    s->adjustments = {0.1f};
  reference.adjustments = {0.25f};  // a corner of 10 points

  select({&small, &large, &chevron, &reference});
  ASSERT_TRUE(run_slide_tool(app.get(), "cvMatchCorners"));
  EXPECT_FLOAT_EQ(small.adjustments[0], 0.5f) << "a rounded rectangle stops at 0.5";
  EXPECT_FLOAT_EQ(large.adjustments[0], 0.1f);
  EXPECT_FLOAT_EQ(chevron.adjustments[0], 0.1f) << "another kind is left alone";
  EXPECT_EQ(take_latest_notice(), "Skipped 1 shape(s) of a different kind.");

  // Now the chevron is the reference, so the rounded rectangle is the different kind and the one
  // skipped.
  select({&small, &chevron});
  host.journal().clear();
  ASSERT_TRUE(run_slide_tool(app.get(), "cvMatchCorners"));
  EXPECT_EQ(take_latest_notice(), "Skipped 1 shape(s) of a different kind.");

  // A plain rectangle has no corner to copy, so as the last selected shape it stops the command
  // before an undo entry is started.
  hostsim::Shape& rectangle = add(0, 0, 10, 10);
  select({&small, &rectangle});
  host.journal().clear();
  ASSERT_TRUE(run_slide_tool(app.get(), "cvMatchCorners"));
  EXPECT_EQ(take_latest_notice(),
            "The last selected shape should be a rounded rectangle, chevron or pentagon.");
  EXPECT_EQ(calls_of("StartNewUndoEntry"), 0u);
}

// The last shape's state is flipped and given to all: the first run turns wrapping off in both
// shapes, the second turns it on again.
TEST_F(BoxToolsTest, wrap_follows_the_last_shape_and_no_color_hides_fills_or_lines) {
  hostsim::Shape& first = add(0, 0, 10, 10);
  hostsim::Shape& last = add(0, 0, 10, 10);
  select({&first, &last});
  ASSERT_TRUE(run_slide_tool(app.get(), "cvWrap"));
  EXPECT_EQ(first.text_frame.word_wrap, 0);
  EXPECT_EQ(last.text_frame.word_wrap, 0);
  ASSERT_TRUE(run_slide_tool(app.get(), "cvWrap"));
  EXPECT_EQ(first.text_frame.word_wrap, -1);

  // The first shape still has text, yet the command stops, because only the last one is asked.
  last.has_text_frame = false;
  host.journal().clear();
  ASSERT_TRUE(run_slide_tool(app.get(), "cvWrap"));
  EXPECT_EQ(take_latest_notice(), "Select a shape with text.");
  EXPECT_EQ(calls_of("StartNewUndoEntry"), 0u);

  // Without a target the fill is hidden and the line stays; target=line hides the line. The last
  // shape still has no text frame, which makes no difference here.
  ASSERT_TRUE(run_slide_tool(app.get(), "cvNoColor"));
  EXPECT_FALSE(first.fill.visible);
  EXPECT_TRUE(first.line.visible);
  ASSERT_TRUE(run_slide_tool(app.get(), "cvNoColor?target=line"));
  EXPECT_FALSE(last.line.visible);
}

}  // namespace
}  // namespace corvella::windows
