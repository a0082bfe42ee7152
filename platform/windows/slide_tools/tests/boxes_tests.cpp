// Reading and writing boxes over the simulator: the aspect-ratio dance of `set_shape_box`, the
// write rules of `apply_boxes` for shapes and the program's charts, and the saved position.
#include "slide_tools/boxes.h"

#include <algorithm>
#include <memory>

#include <fmt/format.h>

#include "fixture.h"

namespace corvella::windows {
namespace {

using Writes = std::vector<std::string>;

class BoxesTest : public testing::SlideToolsTest {};

TEST_F(BoxesTest, shape_box_and_slide_size_read_the_object_model) {
  hostsim::Shape& shape = add(10, 20, 30.5f, 40);
  EXPECT_EQ(shape_box(host.dispatch_for(shape).get()), (ShapeBox{10, 20, 30.5f, 40}));
  EXPECT_EQ(slide_size(app.get()), (ShapeBox{0, 0, 960, 540}));

  // The rule names no path, so it hits any object's Top. Zero reads of Width afterwards also show
  // that Top is read before Width.
  host.add_fault({.member = "Top", .description = "No top."});
  host.journal().clear();
  DispatchResult<ShapeBox> failed = shape_box(host.dispatch_for(shape).get());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "No top.");
  EXPECT_EQ(calls_of("Width"), 0u) << "the first failed read ends it";
}

// `set_shape_box` gets the old width and height from its caller, here 100 and 50, and compares the
// new box with them to decide whether the size needs writing. A locked shape has its lock taken
// off around the two size writes and put back before the position is written.
TEST_F(BoxesTest, set_shape_box_writes_the_size_only_when_it_changes_and_keeps_the_lock) {
  struct Case {
    const char* name;
    bool locked;
    std::optional<hostsim::FaultRule> fault;
    ShapeBox box;
    // The expected writes in exact order. A refused write is journalled too, so the case with a
    // failing Width still lists "Width=120", and nothing after it.
    Writes writes;
    bool ok;
  } cases[] = {
      {"same size: position only", true, {}, {5, 6, 100, 50}, {"Left=5", "Top=6"}, true},
      {"locked and resized",
       true,
       {},
       {5, 6, 120, 30},
       {"LockAspectRatio=0", "Width=120", "Height=30", "LockAspectRatio=-1", "Left=5", "Top=6"},
       true},
      {"unlocked and resized",
       false,
       {},
       {5, 6, 120, 30},
       {"Width=120", "Height=30", "Left=5", "Top=6"},
       true},
      {"unreadable lock counts as unlocked",
       true,
       hostsim::FaultRule{.member = "LockAspectRatio", .access = hostsim::Access::get},
       {5, 6, 120, 30},
       {"Width=120", "Height=30", "Left=5", "Top=6"},
       true},
      {"a failed write stops the rest",
       false,
       hostsim::FaultRule{.member = "Width", .access = hostsim::Access::put},
       {5, 6, 120, 30},
       {"Width=120"},
       false},
      // NaN counts as a change, and the program refuses it, ending the writes.
      {"a NaN size is a change", false, {}, {5, 6, std::nanf(""), 50}, {"Width=nan"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Fault rules stay in force until they are cleared, so without this a case would also run
    // under the faults of the cases before it.
    host.clear_faults();
    hostsim::ShapeSpec spec;
    spec.lock_aspect_ratio = c.locked;
    hostsim::Shape& shape = add(0, 0, 100, 50, spec);
    if (c.fault) host.add_fault(*c.fault);
    // Cleared after the shape and the fault are set up, so the setup can't show among the writes.
    host.journal().clear();

    DispatchResult<void> done = set_shape_box(host.dispatch_for(shape).get(), 100, 50, c.box);
    EXPECT_EQ(done.has_value(), c.ok);
    Writes seen = writes();
    // C libraries spell a NaN differently, for instance "nan" or "-nan(ind)". Folding each
    // spelling to "=nan" lets one expected string serve them all.
    for (std::string& w : seen) {
      if (w.find("nan") != std::string::npos || w.find("NAN") != std::string::npos) {
        w = w.substr(0, w.find('=')) + "=nan";
      }
    }
    EXPECT_EQ(seen, c.writes);
    // With the lock left on, the simulated program rescales as the real one does.
    const bool lock_left_on = c.locked && c.fault;
    // Width 120 picks out the resized cases. The unreadable lock is left out because it stays on:
    // Width=120 scales the height from 50 to 60, then Height=30 halves the width to 60, so the
    // shape ends at 60 x 30 and not 120 x 30.
    if (c.ok && c.box.width == 120 && !lock_left_on) {
      EXPECT_EQ(shape.width, 120) << "the lock does not rescale the new size";
      EXPECT_EQ(shape.height, 30);
      EXPECT_EQ(shape.lock_aspect_ratio, c.locked);
    }
  }
  host.clear_faults();
  host.journal().clear();
  // An unchanged size must not even cost a read of the lock, since the lock matters only when a
  // size is written.
  hostsim::Shape& plain = add(0, 0, 100, 50);
  ASSERT_TRUE(set_shape_box(host.dispatch_for(plain).get(), 100, 50, {1, 2, 100, 50}));
  EXPECT_TRUE(hostsim::holds(host.journal().no_read("*", "LockAspectRatio")));
}

// The undo entry is opened before it is known whether any box differs, so equal old and new boxes
// still give one entry and no writes.
TEST_F(BoxesTest, apply_boxes_opens_one_undo_entry_and_writes_only_changed_boxes) {
  hostsim::Shape& a = add(0, 0, 10, 10);
  hostsim::Shape& b = add(50, 0, 10, 10);
  select({&a, &b});
  DispatchResult<SelectionBoxes> read = read_selection(app.get());
  ASSERT_TRUE(read);
  host.journal().clear();

  ASSERT_TRUE(apply_boxes(app.get(), read->shapes, read->boxes, read->boxes));
  EXPECT_EQ(calls_of("StartNewUndoEntry"), 1u);
  EXPECT_TRUE(writes().empty());

  std::vector<ShapeBox> moved = read->boxes;
  moved[1].left = 70;
  host.journal().clear();
  ASSERT_TRUE(apply_boxes(app.get(), read->shapes, read->boxes, moved));
  // A box is compared as a whole but its size is judged apart: only the left edge changed, yet Top
  // is written with it, while Width and Height are not.
  EXPECT_EQ(writes(), (Writes{"Left=70", "Top=0"}));
  EXPECT_EQ(b.left, 70);
}

// A chart that keeps its size is written like any other shape, and the toolbar is then told by an
// event carrying the chart's id. The second shape's box is unchanged, so it adds no writes.
TEST_F(BoxesTest, apply_boxes_moves_a_chart_directly_and_tells_the_toolbar) {
  hostsim::Shape& chart = add_chart(100, 100, 200, 100);
  hostsim::Shape& other = add(0, 0, 10, 10);
  select({&chart, &other});
  DispatchResult<SelectionBoxes> read = read_selection(app.get());
  ASSERT_TRUE(read);
  // The chart path hangs on this flag, which `read_selection` sets; without it the shape would
  // count as a plain one and the checks below would mean little.
  ASSERT_TRUE(read->shapes[0].holds_chart);
  host.journal().clear();

  std::vector<ShapeBox> boxes = read->boxes;
  boxes[0].left = 150;
  boxes[0].top = 120;
  ASSERT_TRUE(apply_boxes(app.get(), read->shapes, read->boxes, boxes));
  EXPECT_EQ(writes(), (Writes{"Left=150", "Top=120"}));
  EXPECT_EQ(toolbar_stand_in().events, (std::vector<ToolbarEvent>{{2, 10, chart.id}}));
  EXPECT_TRUE(toolbar_stand_in().frame_batches.empty()) << "the chart engine is not called";
}

// Resized charts are gathered into a single batch for the toolbar, in selection order, while plain
// shapes in the same call are still written directly. The size in a frame is the chart's current
// size times the ratio of new to old size.
TEST_F(BoxesTest, apply_boxes_hands_resized_charts_to_the_toolbar_in_their_frames) {
  hostsim::Shape& chart = add_chart(100, 100, 0, 100);  // width 0: the divisor is 2^-23
  hostsim::Shape& second = add_chart(400, 100, 200, 100);
  hostsim::Shape& plain = add(0, 0, 10, 10);
  select({&chart, &second, &plain});
  DispatchResult<SelectionBoxes> read = read_selection(app.get());
  ASSERT_TRUE(read);
  host.journal().clear();

  std::vector<ShapeBox> boxes = read->boxes;
  boxes[0].width = 100;
  // Both sides change: the width factor is 100 / 200 = 0.5 and the height factor 200 / 100 = 2, so
  // the 200 x 100 chart gets a frame of 100 x 200.
  boxes[1] = ShapeBox{300, 50, 100, 200};
  boxes[2].left = 5;
  ASSERT_TRUE(apply_boxes(app.get(), read->shapes, read->boxes, boxes));
  EXPECT_EQ(writes(), (Writes{"Left=5", "Top=0"})) << "resized charts are not written";
  ASSERT_EQ(toolbar_stand_in().frame_batches.size(), 1u);
  const std::vector<core::ChartFrame>& frames = toolbar_stand_in().frame_batches[0];
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].chart_id, chart.id);
  EXPECT_EQ(frames[0].box.width, 0) << "0 x (100 / 2^-23), no division by zero";
  EXPECT_EQ(frames[1], (core::ChartFrame{second.id, {300, 50, 100, 200}}));
  EXPECT_TRUE(take_latest_notice() == std::nullopt);
  EXPECT_EQ(log_texts(),
            (std::vector<std::string>{
                fmt::format("chart toolbar: chart {} resized with the selection", chart.id),
                fmt::format("chart toolbar: chart {} resized with the selection", second.id)}));
}

// Trouble with a chart is reported by a log line and a notice, and `apply_boxes` still succeeds,
// unlike a failed write to a plain shape, which ends the call with an error.
TEST_F(BoxesTest, a_chart_that_cannot_be_found_or_rebuilt_is_told_but_is_no_failure) {
  struct Case {
    const char* name;
    bool lose_second;  // the second chart is gone from the slide when its frame is sought
    bool rebuild_fails;
  } cases[] = {
      {"lookup fails", true, false},
      {"rebuild fails", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clear_latest_notice();
    toolbar_stand_in() = ToolbarStandIn{};
    if (c.rebuild_fails) toolbar_stand_in().rebuild_failure = "the chart has no tag";

    hostsim::Shape& first = add_chart(100, 100, 200, 100);
    hostsim::Shape& second = add_chart(400, 100, 200, 100);
    hostsim::Shape& plain = add(0, 0, 10, 10);
    select({&first, &second, &plain});
    DispatchResult<SelectionBoxes> read = read_selection(app.get());
    ASSERT_TRUE(read);
    // Holds the erased shape until the end of the case. `second` is a plain reference into it and
    // would dangle once the slide's own pointer is gone.
    std::shared_ptr<hostsim::Shape> kept;
    if (c.lose_second) {
      auto at = std::ranges::find_if(slide->shapes, [&](auto& s) { return s.get() == &second; });
      kept = *at;
      slide->shapes.erase(at);
    }
    chart_undo_guard();
    // Log lines pile up across the cases, so the check counts from here: the call must add two
    // lines, first the reason and then the notice.
    const std::size_t logged_before = log_texts().size();

    std::vector<ShapeBox> boxes = read->boxes;
    // One changed side is enough to make a chart count as resized: the first chart changes only
    // its width, the second only its height.
    boxes[0].width = 300;
    boxes[1].height = 50;
    boxes[2].left = 7;
    ASSERT_TRUE(apply_boxes(app.get(), read->shapes, read->boxes, boxes)) << "still success";

    EXPECT_EQ(plain.left, 7) << "the other shapes keep their new boxes";
    EXPECT_EQ(take_latest_notice(), "The chart couldn't be resized.");
    std::vector<std::string> log = log_texts();
    ASSERT_EQ(log.size(), logged_before + 2);
    const std::string& line = log[logged_before];
    EXPECT_TRUE(line.starts_with("a chart not resized: ")) << line;
    // Only the rebuild failure has its reason pinned word for word, because the test supplies that
    // text itself; for a failed lookup the prefix is enough.
    if (c.rebuild_fails) {
      EXPECT_EQ(line, "a chart not resized: the chart has no tag");
    }
    EXPECT_EQ(log.back(), "notice: The chart couldn't be resized.");
    // One chart that can't be found stops the whole batch, so the first chart, though still on the
    // slide, isn't rebuilt either.
    if (c.lose_second) {
      EXPECT_TRUE(toolbar_stand_in().frame_batches.empty()) << "no chart rebuilt";
    }
  }
}

// Shapes are written in selection order with no rollback: the first keeps its new top, the second
// fails, and the third is not reached.
TEST_F(BoxesTest, a_failing_write_ends_apply_boxes_and_later_entries_stay) {
  hostsim::Shape& a = add(0, 0, 10, 10);
  hostsim::Shape& b = add(50, 0, 10, 10);
  hostsim::Shape& c = add(90, 0, 10, 10);
  select({&a, &b, &c});
  DispatchResult<SelectionBoxes> read = read_selection(app.get());
  ASSERT_TRUE(read);
  // The path limits the fault to one shape. Only the tops change below, but Left is written first
  // whenever a box differs, so the second shape fails there and its top stays 0.
  host.add_fault({.path = fmt::format("Slide(256).Shape({})", b.id),
                  .member = "Left",
                  .access = hostsim::Access::put});
  std::vector<ShapeBox> boxes = read->boxes;
  for (ShapeBox& box : boxes)
    box.top = 30;
  DispatchResult<void> done = apply_boxes(app.get(), read->shapes, read->boxes, boxes);
  ASSERT_FALSE(done);
  EXPECT_EQ(a.top, 30);
  EXPECT_EQ(b.top, 0);
  EXPECT_EQ(c.top, 0);
  EXPECT_TRUE(hostsim::holds(host.journal().no_call_after_failure()));
}

// Only the last shape selected is saved. The notice rounds to whole points, so 25.4 reads as 25,
// but the saved box keeps the exact value. No undo entry is opened, as the slide itself doesn't
// change.
TEST_F(BoxesTest, save_position_keeps_the_last_selected_box_and_reports_it) {
  hostsim::Shape& first = add(1, 2, 3, 4);
  hostsim::Shape& second = add(5, 6, 7, 8);
  hostsim::ShapeSpec named;
  named.name = "Title 1";
  hostsim::Shape& title = add(40, 25.4f, 320, 48, named);
  select({&first, &second, &title});
  host.journal().clear();
  ASSERT_TRUE(save_position(app.get()));
  EXPECT_EQ(saved_position(), (ShapeBox{40, 25.4f, 320, 48}));
  EXPECT_EQ(take_latest_notice(), "Saved Title 1: 320 x 48 pt at 40, 25.");
  EXPECT_EQ(calls_of("StartNewUndoEntry"), 0u);

  // An unreadable name doesn't stop the save; the notice just leaves the name out.
  host.add_fault({.member = "Name", .access = hostsim::Access::get});
  ASSERT_TRUE(save_position(app.get()));
  EXPECT_EQ(take_latest_notice(), "Saved : 320 x 48 pt at 40, 25.");
  host.clear_faults();

  // Having nothing selected is not an error either: the call succeeds, the notice asks for a
  // shape, and the earlier saved box stays in place.
  host.clear_selection();
  ASSERT_TRUE(save_position(app.get()));
  EXPECT_EQ(take_latest_notice(), "Select the shape whose position and size to save.");
  EXPECT_EQ(saved_position(), (ShapeBox{40, 25.4f, 320, 48})) << "kept";

  // A shape just left of or above the slide's edge stands at 0, not at "-0".
  title.left = -0.4f;
  title.top = -0.2f;
  select({&title});
  ASSERT_TRUE(save_position(app.get()));
  EXPECT_EQ(take_latest_notice(), "Saved Title 1: 320 x 48 pt at 0, 0.");
}

// `position_parts` turns a word into the parts to copy, and the other parts keep the shape's own
// values. With a shape at {1, 2, 10, 20}, "position" takes 100 and 200 from the saved box and
// leaves 10 x 20 as it was. An unknown word such as "sizes" copies nothing and still succeeds.
TEST_F(BoxesTest, apply_saved_position_copies_the_chosen_parts) {
  const ShapeBox saved{100, 200, 50, 60};
  struct Case {
    std::string_view what;
    ShapeBox expected;
  } cases[] = {
      {"", {100, 200, 50, 60}},  {"all", {100, 200, 50, 60}}, {"position", {100, 200, 10, 20}},
      {"size", {1, 2, 50, 60}},  {"width", {1, 2, 50, 20}},   {"height", {1, 2, 10, 60}},
      {"sizes", {1, 2, 10, 20}},
  };
  for (const Case& c : cases) {
    hostsim::Shape& shape = add(1, 2, 10, 20);
    select({&shape});
    host.journal().clear();
    ASSERT_TRUE(apply_saved_position(app.get(), saved, position_parts(c.what)));
    EXPECT_EQ(box_of(shape), c.expected) << c.what;
    // The box alone couldn't tell an untouched shape from one rewritten with its own values, so
    // the journal is checked as well.
    if (c.what == "sizes") {
      EXPECT_TRUE(writes().empty());
    }
  }
  host.clear_selection();
  ASSERT_TRUE(apply_saved_position(app.get(), saved, {}));
  EXPECT_EQ(take_latest_notice(), "Select the shapes to apply the saved position to.");
}

}  // namespace
}  // namespace corvella::windows
