// The dispatcher's vocabulary and reporting convention: every tool id with too few or the wrong
// shapes answers its notice and success without an undo entry or a write; unknown ids are logged
// and ignored.
#include "slide_tools/dispatcher.h"

#include <cmath>
#include <limits>
#include <set>

#include "fixture.h"

namespace corvella::windows {
namespace {

// Sends command strings, a tool id with optional parameters after a question mark, through the
// dispatcher and checks what comes back in `ToolRun`: a result, and a notice if the tool left one.
// A refusal counts as success with a notice, while a failed host call is an error in the result.
// One table of refusals drives two tests, one that runs its rows and one that compares its ids
// with `tool_ids()`. The saved position, the about texts and the latest notice live outside the
// simulated host, so tests that depend on them set or clear them explicitly.
class DispatcherTest : public testing::SlideToolsTest {};

// The last two values each stand for two shapes, one of which is altered after it is added.
enum class Selection { none, one, two, three, rectangle_last, no_text_last };

// The expected wording is spelled out here and not taken from the dispatcher, so a changed notice
// fails the test until both agree.
constexpr std::string_view one_or_more = "Select one or more shapes first.";
constexpr std::string_view two_or_more = "Select two or more shapes first.";
constexpr std::string_view dock = "Select two or more shapes. The last one selected stays put.";
constexpr std::string_view extend =
    "Select two or more shapes. The last one selected is the one to extend to.";

struct NoticeCase {
  std::string_view command;
  Selection selection;
  // Unset means the command must succeed without a notice, as `cvAbout` does.
  std::optional<std::string_view> notice;
  // Stores a position before the run. Without one, `cvApplyPosition` answers that a position must
  // be saved first and never gets to its complaint about the selection.
  bool save_first = false;
};

// Every tool id needs at least one row here, and a tool with several refusals has a row for each.
// The selection is usually one shape short of what the tool needs: distributing needs three, so
// its rows select two. Others fail on their parameters: 40 rows by 26 columns is 1040 pieces,
// above the limit of 1000.
const NoticeCase notice_cases[] = {
    {"cvAlignLeft", Selection::none, one_or_more},
    {"cvAlignCenter", Selection::none, one_or_more},
    {"cvAlignRight", Selection::none, one_or_more},
    {"cvAlignTop", Selection::none, one_or_more},
    {"cvAlignMiddle", Selection::none, one_or_more},
    {"cvAlignBottom", Selection::none, one_or_more},
    {"cvSameWidth", Selection::one, two_or_more},
    {"cvSameHeight", Selection::one, two_or_more},
    {"cvSameSize", Selection::one, two_or_more},
    {"cvSwap", Selection::one, "Select two or more shapes to swap."},
    {"cvDockLeft", Selection::one, dock},
    {"cvDockRight", Selection::one, dock},
    {"cvDockTop", Selection::one, dock},
    {"cvDockBottom", Selection::one, dock},
    {"cvExtendLeft", Selection::one, extend},
    {"cvExtendRight", Selection::one, extend},
    {"cvExtendTop", Selection::one, extend},
    {"cvExtendBottom", Selection::one, extend},
    {"cvStretchLeft", Selection::none, one_or_more},
    {"cvStretchRight", Selection::none, one_or_more},
    {"cvStretchTop", Selection::none, one_or_more},
    {"cvStretchBottom", Selection::none, one_or_more},
    {"cvStackH", Selection::one, "Select two or more shapes to stack."},
    {"cvStackV", Selection::one, "Select two or more shapes to stack."},
    {"cvDistributeH", Selection::two, "Select three or more shapes to distribute."},
    {"cvDistributeV", Selection::two, "Select three or more shapes to distribute."},
    {"cvCenterTopLeft", Selection::none, one_or_more},
    {"cvCenterTopRight", Selection::none, one_or_more},
    {"cvCenterBottomLeft", Selection::none, one_or_more},
    {"cvCenterBottomRight", Selection::none, one_or_more},
    {"cvMatrix", Selection::one, "Select two or more shapes to align in a matrix."},
    {"cvDuplicateLeft", Selection::none, "Select the shapes to duplicate."},
    {"cvDuplicateRight", Selection::none, "Select the shapes to duplicate."},
    {"cvDuplicateUp", Selection::none, "Select the shapes to duplicate."},
    {"cvDuplicateDown", Selection::none, "Select the shapes to duplicate."},
    {"cvMatchCorners", Selection::one,
     "Select two or more shapes. The last one selected sets the corners."},
    {"cvMatchCorners", Selection::rectangle_last,
     "The last selected shape should be a rounded rectangle, chevron or pentagon."},
    {"cvSavePosition", Selection::none, "Select the shape whose position and size to save."},
    {"cvApplyPosition", Selection::two,
     "Save a position first: select a shape and click Save position."},
    {"cvApplyPosition?what=size", Selection::none,
     "Select the shapes to apply the saved position to.", true},
    {"cvNoColor", Selection::none, "Select a shape first."},
    {"cvWrap", Selection::none, "Select a shape with text."},
    {"cvWrap", Selection::no_text_last, "Select a shape with text."},
    {"cvAbout", Selection::three, std::nullopt},
    {"cvCircle", Selection::one, "Select two or more shapes to arrange in a circle."},
    {"cvSlice", Selection::none, "Select a shape to slice."},
    {"cvSlice?rows=40&cols=26", Selection::one,
     "That is too many pieces: use at most 1000 per shape."},
    {"cvMultiply", Selection::none, "Select a shape to multiply."},
    {"cvProcessChain", Selection::three,
     "Select two or more chevrons or pentagons. The last one selected sets the angle and height."},
    {"cvColor?rgb=FF0000", Selection::none, "Select a shape first."},
    {"cvColor?target=text&theme=5", Selection::none, "Select a shape with text, or some text."},
    {"cvColor?target=line", Selection::one, "Choose a theme color (1 to 16) or an RGB color."},
    {"cvSnapColors", Selection::none, "Select the shapes whose colors should snap to the theme."},
    {"cvMargins?l=3", Selection::none, "Select a shape with text."},
    {"cvMarginsStep?side=h", Selection::none, "Select a shape with text."},
    {"cvFitText", Selection::none, "Select a shape with text."},
    {"cvBullets", Selection::none, "Select a shape with text, or some text."},
    {"cvNumbering", Selection::none, "Select a shape with text, or some text."},
    {"cvIndent", Selection::none, "Select a shape with text, or some text."},
    {"cvOutdent", Selection::none, "Select a shape with text, or some text."},
    {"cvMergeText", Selection::one,
     "Select two or more text boxes. Their text goes into the last one selected."},
    {"cvSplitText", Selection::one, "Click in the text where the box should split."},
};

TEST_F(DispatcherTest, refusals_are_notices_with_success_and_no_undo_entry) {
  for (const NoticeCase& c : notice_cases) {
    SCOPED_TRACE(c.command);
    slide->shapes.clear();
    // The saved position outlives a row, so it is dropped each time. Otherwise the row that
    // expects "Save a position first" would depend on what ran before it.
    saved_position().reset();
    if (c.save_first) saved_position() = ShapeBox{1, 2, 3, 4};
    std::vector<hostsim::Shape*> shapes;
    // `rectangle_last` and `no_text_last` fall through to the final 2.
    const int count = c.selection == Selection::one     ? 1
                      : c.selection == Selection::none  ? 0
                      : c.selection == Selection::three ? 3
                                                        : 2;
    for (int i = 0; i < count; ++i)
      shapes.push_back(&add(10.0f * i, 5, 10, 10));
    if (c.selection == Selection::rectangle_last) {
      // The rounded rectangle goes first, so a suitable shape is in the selection but not in the
      // last place. The notice shows that only the last one selected is considered for setting the
      // corners.
      shapes.front()->auto_shape_type = hostsim::mso::ShapeRoundedRectangle;
    }
    if (c.selection == Selection::no_text_last) shapes.back()->has_text_frame = false;
    if (shapes.empty()) {
      host.clear_selection();
    } else {
      select(shapes);
    }
    // Cleared after the shapes and the selection are in place, so that the checks below see only
    // what the command itself did.
    host.journal().clear();
    about_texts().clear();

    ToolRun run = run_tool_command(app.get(), c.command);
    // A refusal isn't an error: the result holds a value and the reason travels in `notice`.
    EXPECT_TRUE(run.result.has_value());
    EXPECT_EQ(run.notice, c.notice);
    EXPECT_EQ(calls_of("StartNewUndoEntry"), 0u);
    EXPECT_TRUE(writes().empty());
  }
}

TEST_F(DispatcherTest, the_notice_table_covers_every_tool_id) {
  std::set<std::string_view> covered;
  // Cuts the parameters off. Without a question mark `find` returns `npos`, and `substr` then
  // keeps the whole command.
  for (const NoticeCase& c : notice_cases)
    covered.insert(c.command.substr(0, c.command.find('?')));
  for (std::string_view id : tool_ids())
    EXPECT_TRUE(covered.contains(id)) << id;
  // Pins the size of the vocabulary, so adding or removing a tool means changing this number, and
  // a new id needs a row in `notice_cases` as well.
  EXPECT_EQ(tool_ids().size(), 56u);
}

TEST_F(DispatcherTest, about_counts_the_selected_shapes) {
  hostsim::Shape& a = add(0, 0, 10, 10);
  hostsim::Shape& b = add(0, 0, 10, 10);
  hostsim::Shape& c = add(0, 0, 10, 10);
  select({&a, &b, &c});
  ASSERT_TRUE(run_slide_tool(app.get(), "cvAbout"));
  // An empty selection is a count of 0 for this tool and not a refusal.
  host.clear_selection();
  ASSERT_TRUE(run_slide_tool(app.get(), "cvAbout"));
  EXPECT_EQ(about_texts(), (std::vector<std::string>{
                               "Corvella 0.2.0\n\nConnected to PowerPoint. 3 shape(s) selected.",
                               "Corvella 0.2.0\n\nConnected to PowerPoint. 0 shape(s) selected."}));
}

TEST_F(DispatcherTest, unknown_ids_are_logged_and_ignored) {
  hostsim::Shape& a = add(50, 0, 10, 10);
  select({&a});
  host.journal().clear();
  // Three near misses: wrong letter case, a valid id with a character added, and no id at all. Ids
  // match exactly, and the log shows the id without its parameters, so "?gap=1" is gone.
  for (std::string_view command : {"cvalignleft", "cvAlignLeft2?gap=1", ""}) {
    ToolRun run = run_tool_command(app.get(), command);
    EXPECT_TRUE(run.result.has_value());
    EXPECT_EQ(run.notice, std::nullopt);
  }
  // Not even the selection is read for an unknown id, because no call reaches the host.
  EXPECT_EQ(host.journal().invokes().size(), 0u);
  EXPECT_EQ(log_texts(),
            (std::vector<std::string>{"unknown control id cvalignleft",
                                      "unknown control id cvAlignLeft2", "unknown control id "}));
  EXPECT_EQ(a.left, 50);
}

TEST_F(DispatcherTest, a_run_takes_only_its_own_notice_and_passes_failures_on) {
  // Plants a notice that no run has claimed. The next run must come back without it, or a tool
  // that worked would appear to have refused.
  show_notice("left over from before");
  hostsim::Shape& a = add(50, 0, 10, 10);
  select({&a});
  ToolRun moved = run_tool_command(app.get(), "cvAlignLeft");
  EXPECT_TRUE(moved.result.has_value());
  EXPECT_EQ(moved.notice, std::nullopt);
  // A single shape aligns to the slide, so its left goes from 50 to 0.
  EXPECT_EQ(a.left, 0);

  // Reading the selection now fails, which happens before an undo entry is opened. The host's own
  // description has to arrive as the error message.
  host.add_fault({.member = "Selection", .description = "The window is busy."});
  ToolRun failed = run_tool_command(app.get(), "cvAlignRight");
  ASSERT_FALSE(failed.result.has_value());
  EXPECT_EQ(failed.result.error().message(), "The window is busy.");
  // The journal isn't cleared between the two runs, so this count covers both.
  EXPECT_EQ(calls_of("StartNewUndoEntry"), 1u) << "only the first run opened one";
}

TEST_F(DispatcherTest, margin_step_reads_sides_and_the_sign_of_by) {
  // The flags run left, right, top, bottom, so "h" sets the first two and "v" the last two. An
  // unknown side sets none.
  EXPECT_EQ(margin_sides("h"), (MarginSides{true, true, false, false}));
  EXPECT_EQ(margin_sides("v"), (MarginSides{false, false, true, true}));
  EXPECT_EQ(margin_sides("bottom"), (MarginSides{false, false, false, true}));
  EXPECT_EQ(margin_sides("x"), MarginSides{});
  EXPECT_EQ(margin_step(-1), -3.6f);
  // Only the sign of the number counts, and zero steps up by the full 3.6.
  EXPECT_EQ(margin_step(0), 3.6f);
  // Negative zero steps down. A plain `< 0` comparison would miss this, since -0.0 isn't less than
  // zero, so the sign bit itself has to be read.
  EXPECT_EQ(margin_step(-0.0f), -3.6f);
  // NaN is passed through and not turned into a step in either direction.
  EXPECT_TRUE(std::isnan(margin_step(std::numeric_limits<float>::quiet_NaN())));
}

}  // namespace
}  // namespace corvella::windows
