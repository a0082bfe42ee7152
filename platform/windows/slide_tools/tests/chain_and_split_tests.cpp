// The process chain and the text-box split over the simulator.
#include "fixture.h"
#include "slide_tools/chain_tool.h"
#include "slide_tools/dispatcher.h"
#include "slide_tools/split_text.h"

namespace corvella::windows {
namespace {

using Boxes = std::vector<ShapeBox>;

// Tests of two tools that are started by command text, the way the dispatcher receives it, plus
// direct tests of `split_points`, the function that finds where a text is cut. `run` clears the
// journal and returns the outcome with its notice; the tests then compare shape geometry, text and
// journalled calls. A refusal comes back as a successful result with a notice, so the tests check
// both.
class ChainAndSplitTest : public testing::SlideToolsTest {
 protected:
  hostsim::Shape& chevron(float left, float top, float width, float height,
                          std::int32_t type = hostsim::mso::ShapeChevron) {
    hostsim::ShapeSpec spec;
    spec.auto_shape_type = type;
    return add(left, top, width, height, spec);
  }

  ToolRun run(std::string_view command) {
    host.journal().clear();
    return run_tool_command(app.get(), command);
  }

  static void expect_near(const hostsim::Shape& s, const ShapeBox& box) {
    EXPECT_NEAR(s.left, box.left, 1e-3);
    EXPECT_NEAR(s.top, box.top, 1e-3);
    EXPECT_NEAR(s.width, box.width, 1e-3);
    EXPECT_NEAR(s.height, box.height, 1e-3);
  }
};

// The last shape selected sets the top, the height and the angle. At 90 degrees the point of a
// 40-high chevron is 20 deep, so neighbours overlap by 20: with widths of 100 the lefts step by
// 80, back from 400 to 320 and 240. With equal=1 the chain fills the old span from 0 to 500: 3w -
// 2 x 20 = 500 gives w = 180 and a step of 160.
TEST_F(ChainAndSplitTest, chevrons_chain_with_one_height_and_point_depth) {
  struct Case {
    std::string_view command;
    Boxes after;
  };
  const Case cases[] = {
      {"cvProcessChain?equal=1", {{0, 50, 180, 40}, {160, 50, 180, 40}, {320, 50, 180, 40}}},
      {"cvProcessChain", {{240, 50, 100, 40}, {320, 50, 100, 40}, {400, 50, 100, 40}}},
      // A NaN angle is the 90-degree default; 5 is held to 10.
      {"cvProcessChain?angle=nan", {{240, 50, 100, 40}, {320, 50, 100, 40}, {400, 50, 100, 40}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    slide->shapes.clear();
    hostsim::Shape& a = chevron(0, 0, 100, 40);
    hostsim::Shape& b = chevron(200, 20, 100, 40);
    hostsim::Shape& last = chevron(400, 50, 100, 40);
    select({&a, &b, &last});
    ToolRun done = run(c.command);
    ASSERT_TRUE(done.result.has_value());
    EXPECT_EQ(done.notice, std::nullopt);
    expect_near(a, c.after[0]);
    expect_near(b, c.after[1]);
    expect_near(last, c.after[2]);
    // The adjustment is the point depth over the shorter side, 20 / 40 = 0.5.
    for (const hostsim::Shape* s : {&a, &b, &last})
      EXPECT_NEAR(s->adjustments[0], 0.5f, 1e-5);
    // The adjustment is an indexed property, so each put carries an index and a value. The types
    // are pinned as a 32-bit integer and a double, with one put for each shape, the last one
    // included.
    auto items = host.journal().calls_of("Item", hostsim::Access::put);
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0]->arg_types, (std::vector<VARTYPE>{VT_I4, VT_R8}));
    EXPECT_EQ(calls_of("StartNewUndoEntry"), 1u);
  }
}

// Other shapes are dropped before counting, so a chevron with a rectangle makes one and is refused
// before anything is written.
TEST_F(ChainAndSplitTest, the_chain_takes_only_chevrons_and_pentagons) {
  hostsim::Shape& c = chevron(0, 0, 100, 40);
  hostsim::Shape& rect = chevron(200, 0, 100, 40, hostsim::mso::ShapeRectangle);
  select({&c, &rect});
  ToolRun refused = run("cvProcessChain");
  EXPECT_EQ(refused.notice,
            "Select two or more chevrons or pentagons. The last one selected sets the angle and "
            "height.");
  EXPECT_TRUE(writes().empty());

  hostsim::Shape& p = chevron(300, 0, 100, 40, hostsim::mso::ShapePentagon);
  select({&p, &rect, &c});
  ASSERT_TRUE(run("cvProcessChain").result.has_value());
  EXPECT_EQ(rect.left, 200) << "the rectangle never takes part";
  // The chevron leads by its left edge; the pentagon after it sits edge to edge, since only a
  // chevron takes the point of the shape before it.
  EXPECT_NEAR(p.left, c.left + c.width, 1e-3);
}

// Positions count from 1, and the cursor stands before character `p`. The result holds the first
// position cut from the upper part and the first one kept for the lower part. In "Alpha  Beta"
// with the cursor at 7, the spaces at 6 and 7 fall away, giving 6 and 8. If only white space lies
// on one side of the cursor, there is no split.
TEST_F(ChainAndSplitTest, split_points_skip_white_space_and_never_read_outside_the_text) {
  struct Case {
    std::u16string_view text;
    // `n` is the length the host reports, which may exceed the real text, so it can't be trusted
    // as a bound by itself.
    std::int32_t n, p;
    std::optional<SplitPoints> at;
  };
  const Case cases[] = {
      {u"Alpha  Beta", 11, 7, SplitPoints{6, 8}},
      {u"Alpha  Beta", 11, 1, std::nullopt},
      {u"  Beta", 6, 3, std::nullopt},
      {u"Alpha \t\r", 8, 6, std::nullopt},
      {u"Alpha", 5, 6, std::nullopt},
      {u"ab cd", 40, 3, SplitPoints{3, 4}},    // a Length beyond the text
      {u"a\u00A0b", 3, 2, SplitPoints{2, 2}},  // a no-break space is no white space here
  };
  for (const Case& c : cases)
    EXPECT_EQ(split_points(c.text, c.n, c.p), c.at) << c.p;
}

TEST_F(ChainAndSplitTest, split_moves_the_text_after_the_cursor_into_a_copy_below) {
  hostsim::ShapeSpec spec;
  spec.type = hostsim::mso::TextBox;
  spec.text = "Alpha  Beta";
  hostsim::Shape& box = add(40, 60, 200, 80, spec);
  // A selection of length 0 is a bare cursor, here between the two spaces.
  host.select_text(box, 7, 0);
  ToolRun done = run("cvSplitText?gap=0");
  ASSERT_TRUE(done.result.has_value());
  EXPECT_EQ(done.notice, std::nullopt);
  ASSERT_EQ(slide->shapes.size(), 2u);
  const hostsim::Shape& copy = *slide->shapes[1];
  EXPECT_EQ(box.text_frame.text, "Alpha");
  EXPECT_EQ(copy.text_frame.text, "Beta");
  EXPECT_EQ(box.text_frame.auto_size, 1);
  EXPECT_EQ(copy.text_frame.auto_size, 1);
  EXPECT_EQ(copy.left, box.left);
  EXPECT_EQ(copy.top, box.top + box.height);
  EXPECT_EQ(calls_of("StartNewUndoEntry"), 1u);
  // Positions must go out as single-precision floats, not doubles.
  EXPECT_TRUE(host.journal().writes_typed({"Left", "Top"}, VT_R4));

  spec.text = "One Two";
  hostsim::Shape& other = add(300, 10, 100, 20, spec);
  host.select_text(other, 4, 0);
  ASSERT_TRUE(run("cvSplitText?gap=12").result.has_value());
  EXPECT_EQ(slide->shapes.back()->text_frame.text, "Two");
  // The copy goes below the original plus the gap: 10 + 20 + 12 = 42.
  EXPECT_EQ(slide->shapes.back()->top, 42);
}

// The text has letters at 3 to 7 and spaces around them. Cursor 3 has only spaces before it and
// cursor 8 only spaces after it, so both count as the ends of the text, just like 1. The check
// comes before the undo entry and the copy, so a refusal leaves no trace.
TEST_F(ChainAndSplitTest, split_refuses_without_a_cursor_inside_the_text) {
  hostsim::ShapeSpec spec;
  spec.type = hostsim::mso::TextBox;
  spec.text = "  Alpha  ";
  hostsim::Shape& box = add(0, 0, 100, 20, spec);
  struct Case {
    // Text positions start at 1, which leaves 0 free as the marker.
    std::int32_t cursor;  // 0: the shape selected, not its text
    std::string_view notice;
  };
  const Case cases[] = {
      {0, "Click in the text where the box should split."},
      {1, "Put the cursor inside the text, not at its start or end."},
      {3, "Put the cursor inside the text, not at its start or end."},
      {8, "Put the cursor inside the text, not at its start or end."},
  };
  for (const Case& c : cases) {
    if (c.cursor == 0) {
      select({&box});
    } else {
      host.select_text(box, c.cursor, 0);
    }
    ToolRun done = run("cvSplitText");
    ASSERT_TRUE(done.result.has_value());
    EXPECT_EQ(done.notice, c.notice) << c.cursor;
    EXPECT_EQ(calls_of("StartNewUndoEntry"), 0u);
    EXPECT_EQ(slide->shapes.size(), 1u);
  }
}

}  // namespace
}  // namespace corvella::windows
