// The text tools over the simulator: margins set and stepped, fit, bullets and numbering, indent
// levels and merging text boxes.
#include "slide_tools/text_tools.h"

#include "fixture.h"
#include "slide_tools/dispatcher.h"

namespace corvella::windows {
namespace {

class TextToolsTest : public testing::SlideToolsTest {
 protected:
  hostsim::Shape& text_box(std::string text, float left = 0) {
    hostsim::ShapeSpec spec;
    spec.type = hostsim::mso::TextBox;
    spec.text = std::move(text);
    return add(left, 0, 100, 30, spec);
  }

  ToolRun run(std::string_view command) {
    host.journal().clear();
    return run_tool_command(app.get(), command);
  }

  static std::vector<float> margins(const hostsim::Shape& s) {
    const hostsim::TextFrame& f = s.text_frame;
    return {f.margin_left, f.margin_right, f.margin_top, f.margin_bottom};
  }
};

TEST_F(TextToolsTest, margins_are_set_or_stepped_and_never_go_below_zero) {
  struct Case {
    std::string_view command;
    std::vector<float> after;  // left, right, top, bottom from 2, 7.2, 3.6, 3.6
  };
  const Case cases[] = {
      {"cvMarginsStep?side=h&by=-1", {0, 3.6f, 3.6f, 3.6f}},
      {"cvMarginsStep?side=v&by=5", {2, 7.2f, 7.2f, 7.2f}},  // the sign counts, not the size
      {"cvMarginsStep?side=left", {5.6f, 7.2f, 3.6f, 3.6f}},
      {"cvMarginsStep?side=TOP&by=-0", {0, 3.6f, 0, 0}},
      // A NaN "by" counts as absent; an infinite one keeps its sign, which is all that counts.
      {"cvMarginsStep?side=right&by=nan", {2, 10.8f, 3.6f, 3.6f}},
      {"cvMarginsStep?side=right&by=-inf", {2, 3.6f, 3.6f, 3.6f}},
      {"cvMarginsStep?side=right&by=1e39", {2, 10.8f, 3.6f, 3.6f}},
      {"cvMargins?l=1.5", {1.5f, 7.2f, 3.6f, 3.6f}},
      {"cvMargins?l=1&r=-4&t=x&b=9", {1, 0, 3.6f, 9}},
      // Margins keep the grammar's NaN (0) and hold infinities to the program's range.
      {"cvMargins?l=nan&r=inf&b=-1e39", {0, 169056, 3.6f, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    slide->shapes.clear();
    hostsim::Shape& box = text_box("words");
    box.text_frame.margin_left = 2;
    select({&box});
    ToolRun done = run(c.command);
    ASSERT_TRUE(done.result.has_value());
    std::vector<float> after = margins(box);
    for (std::size_t i = 0; i < 4; ++i)
      EXPECT_NEAR(after[i], c.after[i], 1e-5) << i;
    EXPECT_EQ(calls_of("StartNewUndoEntry"), 1u);
    EXPECT_TRUE(host.journal().writes_typed(
        {"MarginLeft", "MarginRight", "MarginTop", "MarginBottom"}, VT_R4));
  }
}

TEST_F(TextToolsTest, fit_sets_auto_size_on_every_frame_and_skips_shapes_without_one) {
  hostsim::Shape& a = text_box("a");
  hostsim::ShapeSpec picture;
  picture.type = hostsim::mso::Picture;
  hostsim::Shape& p = add(0, 0, 10, 10, picture);
  a.text_frame.auto_size = 0;
  select({&a, &p});
  ASSERT_TRUE(run("cvFitText").result.has_value());
  EXPECT_EQ(a.text_frame.auto_size, 1);
  EXPECT_EQ(writes(), std::vector<std::string>{"AutoSize=1"});
  select({&p});
  EXPECT_EQ(run("cvFitText").notice, "Select a shape with text.");
}

TEST_F(TextToolsTest, bullets_toggle_from_the_first_range) {
  using hostsim::mso::BulletNone;
  using hostsim::mso::BulletNumbered;
  using hostsim::mso::BulletUnnumbered;
  struct Case {
    std::string_view command;
    std::int32_t first, second;  // the bullet types of the two boxes before
    bool shown;                  // after, in both
    std::int32_t type;
  };
  const Case cases[] = {
      {"cvBullets", BulletUnnumbered, BulletNone, false, BulletNone},
      {"cvBullets", BulletNumbered, BulletUnnumbered, true, BulletUnnumbered},
      {"cvBullets", BulletNone, BulletNumbered, true, BulletUnnumbered},
      {"cvNumbering", BulletNumbered, BulletNumbered, false, BulletNone},
      {"cvNumbering", BulletUnnumbered, BulletNone, true, BulletNumbered},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    slide->shapes.clear();
    hostsim::Shape& a = text_box("");
    hostsim::Shape& b = text_box("", 200);
    hostsim::set_paragraphs(a.text_frame, {{"one", 1, c.first}, {"two", 1, c.first}});
    hostsim::set_paragraphs(b.text_frame, {{"three", 1, c.second}});
    select({&a, &b});
    ASSERT_TRUE(run(c.command).result.has_value());
    for (const hostsim::Shape* s : {&a, &b}) {
      for (const hostsim::ParagraphFormat& p : s->text_frame.paragraphs) {
        EXPECT_EQ(p.bullet.visible && p.bullet.type != BulletNone, c.shown);
        if (c.shown) {
          EXPECT_EQ(p.bullet.type, c.type);
        }
      }
    }
  }
}

TEST_F(TextToolsTest, indent_moves_each_paragraph_within_one_to_nine) {
  hostsim::Shape& a = text_box("");
  hostsim::set_paragraphs(a.text_frame, {{"top", 1}, {"deep", 9}, {"mid", 4}});
  select({&a});
  ASSERT_TRUE(run("cvIndent").result.has_value());
  EXPECT_EQ(a.text_frame.paragraphs[0].indent_level, 2);
  EXPECT_EQ(a.text_frame.paragraphs[1].indent_level, 9);
  EXPECT_EQ(a.text_frame.paragraphs[2].indent_level, 5);
  ASSERT_TRUE(run("cvOutdent").result.has_value());
  ASSERT_TRUE(run("cvOutdent").result.has_value());
  EXPECT_EQ(a.text_frame.paragraphs[0].indent_level, 1);
  EXPECT_EQ(a.text_frame.paragraphs[1].indent_level, 7);

  // Only the selected paragraph moves when text is selected.
  host.select_text(a, 5, 2);
  ASSERT_TRUE(run("cvIndent").result.has_value());
  EXPECT_EQ(a.text_frame.paragraphs[0].indent_level, 1);
  EXPECT_EQ(a.text_frame.paragraphs[1].indent_level, 8);

  // An unreadable level counts as 1.
  host.select_shapes({&a});
  host.add_fault({.member = "IndentLevel", .access = hostsim::Access::get});
  ASSERT_TRUE(run("cvIndent").result.has_value());
  for (const hostsim::ParagraphFormat& p : a.text_frame.paragraphs)
    EXPECT_EQ(p.indent_level, 2);
}

TEST_F(TextToolsTest, merge_appends_the_others_in_selection_order_and_deletes_them) {
  hostsim::Shape& a = text_box("Alpha");
  hostsim::Shape& b = text_box("Beta\rmore", 100);
  hostsim::Shape& c = text_box("Gamma", 200);
  select({&a, &b, &c});
  ToolRun done = run("cvMergeText");
  ASSERT_TRUE(done.result.has_value());
  EXPECT_EQ(c.text_frame.text, "Gamma\rAlpha\rBeta\rmore");
  EXPECT_TRUE(a.deleted);
  EXPECT_TRUE(b.deleted);
  EXPECT_EQ(slide->shapes.size(), 1u);
  EXPECT_EQ(host.undo_entry_count(), 1u);
  ASSERT_TRUE(host.undo_last_entry());
  EXPECT_EQ(slide->shapes.size(), 3u);
  EXPECT_EQ(c.text_frame.text, "Gamma");
}

TEST_F(TextToolsTest, merge_refuses_fewer_than_two_text_boxes) {
  hostsim::Shape& a = text_box("Alpha");
  hostsim::ShapeSpec picture;
  picture.type = hostsim::mso::Picture;
  hostsim::Shape& p = add(0, 0, 10, 10, picture);
  select({&a, &p});
  ToolRun done = run("cvMergeText");
  EXPECT_EQ(done.notice,
            "Select two or more text boxes. Their text goes into the last one selected.");
  EXPECT_FALSE(a.deleted);
  EXPECT_EQ(calls_of("StartNewUndoEntry"), 0u);
}

}  // namespace
}  // namespace corvella::windows
