// The bridge's chart host against the simulator: slide setup, chart frames and groups, chart
// group commands, the native chart readings and the chart-data window.
#include "chart_host/chart_host.h"

#include <algorithm>

#include <desktop/desktop.h>
#include <desktop/win32.h>
#include <gtest/gtest.h>
#include <hostsim/host.h>
#include <hostsim/testing.h>

#include "bridge/shapes.h"

namespace corvella::windows {
namespace {

using hostsim::ShapeSpec;
using Tag = chart::ShapeCommand::Tag;

// Google Test builds a new fixture object for each test, so every test starts with its own
// simulated host, one presentation and one slide. The two free functions called in SetUp and
// TearDown act on state outside the fixture, which a new object would not reset.
class ChartHostTest : public ::testing::Test {
 protected:
  // Order matters: the slide needs the presentation. A derived fixture that overrides this must
  // call it first, because add() dereferences slide_.
  void SetUp() override {
    clear_dispid_cache();
    chart_undo_guard();
    p_ = &host_.new_presentation("Deck.pptx");
    slide_ = &host_.add_slide(*p_);
    app_ = host_.application();
  }
  void TearDown() override {
    chart_undo_guard();
    clear_dispid_cache();
  }

  // A new shape goes in front of those already on the slide, so the order of add() calls is the
  // z-order a test starts from. Tests keep the returned reference across later calls and read the
  // results through it.
  hostsim::Shape& add(float left, float top, float width, float height,
                      std::int32_t type = hostsim::mso::AutoShape) {
    ShapeSpec spec;
    spec.type = type;
    spec.left = left;
    spec.top = top;
    spec.width = width;
    spec.height = height;
    return host_.add_shape(*slide_, spec);
  }
  // Charts made here are 300 by 200, which is where those two numbers in the expected boxes come
  // from.
  hostsim::Shape& add_chart(float left, float top) {
    return add(left, top, 300, 200, hostsim::mso::Chart);
  }
  // A chart with its frame, grouped, as the program leaves it.
  hostsim::Shape& framed_chart(hostsim::Shape& chart) {
    // The frame takes exactly the chart's box, so the group's left and top equal the chart's. The
    // tag has to hold frame_marker itself, since a tag that merely resembles it does not count as
    // a frame.
    hostsim::Shape& frame = add(chart.left, chart.top, chart.width, chart.height);
    frame.tags.items.push_back({"CORVELLA.PART", std::string(frame_marker)});
    return host_.group(*slide_, {&chart, &frame}, "Chart group");
  }
  // Ids from back to front. A group counts once, under its own id, and its members are not listed,
  // so comparing two of these lists shows added, removed, grouped and reordered shapes alike.
  std::vector<std::int32_t> top_level_ids() const {
    std::vector<std::int32_t> ids;
    for (auto& s : slide_->shapes)
      ids.push_back(s->id);
    return ids;
  }

  // Declared before app_ and therefore destroyed after it: the COM pointer is released while the
  // host it came from still exists.
  hostsim::Host host_;
  hostsim::Presentation* p_ = nullptr;
  hostsim::Slide* slide_ = nullptr;
  ComPtr<IDispatch> app_;
};

TEST_F(ChartHostTest, slide_setup_lists_selected_placeholders_the_layout_and_the_size) {
  ShapeSpec title;
  title.placeholder_type = hostsim::pp::PlaceholderTitle;
  title.text = "Results";
  ShapeSpec body;
  body.placeholder_type = hostsim::pp::PlaceholderBody;
  body.top = 100;
  hostsim::Shape& t = host_.add_shape(*slide_, title);
  hostsim::Shape& b = host_.add_shape(*slide_, body);
  // The layout is built as a second slide so that add_shape can fill it, then moved into the
  // layouts. Popping it from slides leaves the presentation with its one real slide.
  hostsim::Slide& layout = host_.add_slide(*p_);
  host_.add_shape(layout, title);
  host_.add_shape(layout, body);
  host_.add_shape(layout, body);
  p_->layouts.push_back(p_->slides.back());
  p_->slides.pop_back();
  p_->slide_width = 720;
  host_.go_to_slide(*p_, 1);

  BridgeChartHost host(app_);
  // With no shape selected, both placeholders are still reported, just not as listed.
  auto none = host.slide_setup();
  ASSERT_TRUE(none) << none.error();
  ASSERT_EQ(none->slide_placeholders.size(), 2u);
  EXPECT_FALSE(none->slide_placeholders[0].listed);
  EXPECT_FALSE(none->slide_placeholders[1].listed);

  // The listed flag follows the selection and the empty flag follows the text: the title holds
  // "Results" and is not selected, the body has no text and is selected.
  host_.select_shapes({&b});
  auto setup = host.slide_setup();
  ASSERT_TRUE(setup) << setup.error();
  EXPECT_EQ(setup->slide_placeholders[0].id, t.id);
  EXPECT_FALSE(setup->slide_placeholders[0].listed);
  EXPECT_FALSE(setup->slide_placeholders[0].empty);
  EXPECT_TRUE(setup->slide_placeholders[1].listed);
  EXPECT_TRUE(setup->slide_placeholders[1].empty);
  // One title and two bodies on the layout, against two placeholders on the slide, so a mix-up of
  // the two lists would show in the count.
  EXPECT_EQ(setup->layout_placeholders.size(), 3u);
  EXPECT_EQ(setup->slide_width, 720);
  EXPECT_EQ(setup->slide_height, 540);

  p_->layouts.clear();  // an unreadable layout is no failure
  auto without = host.slide_setup();
  ASSERT_TRUE(without) << without.error();
  EXPECT_TRUE(without->layout_placeholders.empty());
}

TEST_F(ChartHostTest, master_text_styles_and_theme_fonts) {
  p_->body_level_sizes = {32, 28, 24, 20, 16};
  p_->major_font = "Cambria";
  BridgeChartHost host(app_);
  auto sizes = host.master_text_styles();
  ASSERT_TRUE(sizes) << sizes.error();
  EXPECT_EQ(*sizes, (std::vector<float>{32, 28, 24, 20, 16}));

  auto fonts = host.theme_fonts();
  EXPECT_EQ(fonts->major, "Cambria");
  EXPECT_EQ(fonts->minor, "Calibri");
  // Compares the records themselves, not their contents, so a caller may take an unchanged result
  // as a sign that the fonts are unchanged.
  EXPECT_EQ(host.theme_fonts(), fonts);  // unchanged names: the same shared record
  p_->minor_font = "Arial";
  auto changed = host.theme_fonts();
  // One changed name is enough for a new record; the earlier one is left as it was, and the
  // families are carried over equal.
  EXPECT_NE(changed, fonts);
  EXPECT_EQ(changed->minor, "Arial");
  EXPECT_EQ(changed->families, fonts->families);

  // There are five levels to read and the fourth Size access fails. The sizes read before it are
  // dropped: the result is an error, not a shorter list.
  host_.add_fault({.member = "Size", .occurrence = hostsim::Occurrence::nth, .nth = 4});
  auto failed = host.master_text_styles();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "PowerPoint: The simulated call failed.");
}

TEST_F(ChartHostTest, ensure_chart_frame_adds_tags_and_groups_a_frame_once) {
  hostsim::Shape& chart = add_chart(40, 60);
  add(0, 0, 10, 10);  // in front of the chart: the new group keeps the chart's place
  BridgeChartHost host(app_);
  // The answer is true when a frame was made and false when one was already there. The chart's own
  // id is passed, not that of a group.
  auto made = host.ensure_chart_frame(chart.id);
  ASSERT_TRUE(made) << made.error();
  EXPECT_TRUE(*made);
  auto group = chart.parent_group.lock();
  ASSERT_TRUE(group);
  // The front of this list is the rearmost shape. The chart was behind the small rectangle, and
  // its new group has to be there too.
  EXPECT_EQ(slide_->shapes.front(), group);
  ASSERT_EQ(group->group_items.size(), 2u);
  const hostsim::Shape& frame = *group->group_items[1];
  EXPECT_EQ(frame.name, "Corvella frame");
  EXPECT_EQ(frame.tags.get("CORVELLA.PART"), frame_marker);
  EXPECT_FALSE(frame.fill.visible);
  EXPECT_FALSE(frame.line.visible);
  EXPECT_EQ((std::array{frame.left, frame.top, frame.width, frame.height}),
            (std::array{40.f, 60.f, 300.f, 200.f}));

  // A repeated call must change nothing: the same top-level ids in the same order, and still two
  // group members.
  const auto before = top_level_ids();
  auto again = host.ensure_chart_frame(chart.id);
  ASSERT_TRUE(again) << again.error();
  EXPECT_FALSE(*again);
  EXPECT_EQ(top_level_ids(), before);
  EXPECT_EQ(group->group_items.size(), 2u);
}

TEST_F(ChartHostTest, ensure_chart_frame_regroups_a_group_without_a_frame_and_keeps_its_place) {
  add(0, 0, 10, 10);
  hostsim::Shape& chart = add_chart(40, 60);
  hostsim::Shape& note = add(50, 70, 40, 20);
  // A tag under the same name with other content marks another kind of part, so this group has no
  // frame yet.
  note.tags.items.push_back({"CORVELLA.PART", R"({"a":1})"});
  hostsim::Shape& lookalike = add(50, 70, 40, 20);
  // The trailing space is the point of this case: the marker is matched as exact text and not as
  // equivalent JSON.
  lookalike.tags.items.push_back({"CORVELLA.PART", R"({"p":"frame"} )"});  // not the marker
  host_.group(*slide_, {&chart, &note, &lookalike}, "Sales chart");
  add(0, 0, 10, 10);
  // Selected before the call because regrouping replaces the group object, and the selection has
  // to be carried over to the new one.
  host_.select_shapes({chart.parent_group.lock().get()});

  BridgeChartHost host(app_);
  auto made = host.ensure_chart_frame(chart.id);
  ASSERT_TRUE(made) << made.error();
  EXPECT_TRUE(*made);
  auto group = chart.parent_group.lock();
  ASSERT_TRUE(group);
  EXPECT_EQ(group->name, "Sales chart");
  // The three former members plus the new frame.
  EXPECT_EQ(group->group_items.size(), 4u);
  // The rear rectangle, the group and the front rectangle. The new frame must not remain at the
  // top level beside them.
  EXPECT_EQ(slide_->shapes.size(), 3u);
  EXPECT_EQ(slide_->shapes[1], group);  // the former group's place in the z-order
  ASSERT_EQ(host_.selected_shapes().size(), 1u);
  EXPECT_EQ(host_.selected_shapes()[0], group.get());  // it was selected: the new group is
}

// The two faults hit different stages: setting the name fails when the rectangle already exists,
// and grouping fails when it is ready to be joined to the chart. In both cases the rectangle has
// to be removed again and the first error reported.
TEST_F(ChartHostTest, a_failed_frame_leaves_no_rectangle_behind) {
  hostsim::Shape& chart = add_chart(40, 60);
  BridgeChartHost host(app_);
  for (const char* member : {"Name", "Group"}) {
    SCOPED_TRACE(member);
    // Removes the previous round's fault, so that the second round gets past naming and reaches
    // the grouping step.
    host_.clear_faults();
    // Name fails on writing alone, so code that reads names is not disturbed; Group fails as a
    // method call.
    host_.add_fault({.member = member,
                     .access = std::string_view(member) == "Name" ? hostsim::Access::put
                                                                  : hostsim::Access::call});
    auto made = host.ensure_chart_frame(chart.id);
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error(), "PowerPoint: The simulated call failed.");
    EXPECT_EQ(top_level_ids(), std::vector<std::int32_t>{chart.id});
    EXPECT_FALSE(chart.parent_group.lock());
  }
  host_.clear_faults();
  // The same chart succeeds once the faults are gone, so the failed attempts left no state that
  // blocks another try.
  auto made = host.ensure_chart_frame(chart.id);
  ASSERT_TRUE(made) << made.error();
  EXPECT_EQ(chart.parent_group.lock()->group_items.size(), 2u);
}

// The chart and the shape tagged with the marker receive the same box. The note has a tag of the
// same name but other content, and stays at 50, 70 even though it shares their group.
TEST_F(ChartHostTest, group_item_frames_moves_the_chart_and_its_frame_only) {
  hostsim::Shape& chart = add_chart(40, 60);
  hostsim::Shape& frame = add(40, 60, 300, 200);
  frame.tags.items.push_back({"CORVELLA.PART", std::string(frame_marker)});
  hostsim::Shape& note = add(50, 70, 40, 20);
  note.tags.items.push_back({"CORVELLA.PART", R"({"a":1})"});
  host_.group(*slide_, {&chart, &frame, &note});
  BridgeChartHost host(app_);
  auto done = host.group_item_frames(chart.id, {10, 20, 400, 250});
  ASSERT_TRUE(done) << done.error();
  for (const hostsim::Shape* s : {&chart, &frame})
    EXPECT_EQ((std::array{s->left, s->top, s->width, s->height}),
              (std::array{10.f, 20.f, 400.f, 250.f}));
  EXPECT_EQ((std::array{note.left, note.top}), (std::array{50.f, 70.f}));
  // An id that is not on the slide is a failure, not a silent success with nothing moved.
  EXPECT_FALSE(host.group_item_frames(999, {}));
}

TEST_F(ChartHostTest, group_items_of_encloses_the_charts_group_or_is_the_charts_own_box) {
  hostsim::Shape& alone = add_chart(5, 6);
  hostsim::Shape& chart = add_chart(40, 60);
  hostsim::Shape& frame = add(30, 50, 320, 220);
  hostsim::Shape& note = add(350, 40, 60, 20);
  host_.group(*slide_, {&chart, &frame, &note});
  BridgeChartHost host(app_);
  auto grouped = host.group_items_of(chart.id);
  ASSERT_TRUE(grouped) << grouped.error();
  // The smallest box around the three members. Left is min(40, 30, 350) = 30 and top is min(60,
  // 50, 40) = 40. The right edge is 350 + 60 = 410 and the bottom is 50 + 220 = 270, giving a
  // width of 380 and a height of 230.
  EXPECT_EQ(*grouped, (chart::ShapeBox{30, 40, 380, 230}));
  auto own = host.group_items_of(alone.id);
  ASSERT_TRUE(own) << own.error();
  EXPECT_EQ(*own, (chart::ShapeBox{5, 6, 300, 200}));
  EXPECT_FALSE(host.group_items_of(999));
}

TEST_F(ChartHostTest, slide_shape_frames_skips_hidden_shapes_and_reads_locks) {
  hostsim::Shape& chart = add_chart(40, 60);
  hostsim::Shape& group = framed_chart(chart);
  // The lock is set on the group, and the reading has to report it for the chart inside.
  group.locked = true;
  add(0, 0, 10, 10).visible = false;
  hostsim::Shape& plain = add(5, 6, 7, 8);
  hostsim::Shape& two_a = add_chart(0, 0);
  hostsim::Shape& two_b = add_chart(0, 0);
  host_.group(*slide_, {&two_a, &two_b});
  BridgeChartHost host(app_);
  auto frames = host.slide_shape_frames();
  ASSERT_TRUE(frames) << frames.error();
  // The framed group, the plain rectangle and the group of two charts; the hidden rectangle gives
  // no entry, so indexes here are not z-order positions.
  ASSERT_EQ(frames->size(), 3u);
  // The id reported is the chart's, not the group's, because the other calls of the host take
  // chart ids.
  EXPECT_EQ((*frames)[0], (chart::ShapeFrame{true, chart.id, {40, 60, 300, 200}, true}));
  EXPECT_EQ((*frames)[1], (chart::ShapeFrame{false, 0, {5, 6, 7, 8}, false}));
  // With two charts in a group there is no single id to answer with, so the group is treated like
  // an ordinary shape.
  EXPECT_FALSE((*frames)[2].holds_chart);  // two charts in one group
  (void)plain;
}

TEST_F(ChartHostTest, write_chart_tag_replaces_the_record) {
  hostsim::Shape& chart = add_chart(40, 60);
  BridgeChartHost host(app_);
  ASSERT_TRUE(host.write_chart_tag(chart.id, R"({"v":1})"));
  // A second write under the same tag must leave the new text as the one that is read, both from
  // the shape and through the host.
  ASSERT_TRUE(host.write_chart_tag(chart.id, R"({"v":2})"));
  EXPECT_EQ(chart.tags.get("CORVELLA.CHART"), R"({"v":2})");
  EXPECT_EQ(host.read_chart_tag(chart.id).value(), R"({"v":2})");
}

TEST_F(ChartHostTest, slots_of_later_parts_say_they_are_not_available) {
  BridgeChartHost host(app_);
  EXPECT_FALSE(host.paste_chart({}, {}, std::nullopt, "{}"));
  EXPECT_FALSE(host.read_chart_data(2));
}

// ---- edit_chart_group: command x selection ----

enum class Picked { chart, chart_and_text, two_charts, chart_and_member };

// One row of the table: a command, what is selected when it runs, and the state expected
// afterwards.
struct EditCase {
  const char* name;
  chart::ShapeCommand command;
  Picked picked;
  // Expected: answered ids (as labels), and the lefts of the chart group, the text box, the
  // second chart and the bystander (NaN: deleted).
  std::vector<const char*> answered;
  // Compared with exact equality. That works because the positions and the 1.5 shift are exactly
  // representable as floats.
  std::array<float, 4> lefts;
};

// Stands for a deleted shape's left. No surviving shape in the table ends at a negative left, so
// it cannot be mistaken for a position.
constexpr float gone = -1;

class EditChartGroupTest : public ChartHostTest, public ::testing::WithParamInterface<EditCase> {};

// The four shapes start at different lefts: group 100, text box 300, second chart 200, bystander
// 500. A command that moves the wrong one therefore shows up. The bystander is never selected and
// must stay at 500.
TEST_P(EditChartGroupTest, acts_on_whole_chart_groups) {
  const EditCase& c = GetParam();
  hostsim::Shape& bystander = add(500, 400, 50, 50);
  hostsim::Shape& chart = add_chart(100, 100);
  hostsim::Shape& group = framed_chart(chart);
  hostsim::Shape& text = add(300, 50, 80, 30, hostsim::mso::TextBox);
  hostsim::Shape& second = add_chart(200, 300);
  // The ids name charts alone. The text box reaches the command through the selection, which is
  // why the selection is set separately from this list.
  std::vector<chart::ChartId> ids{chart.id};
  switch (c.picked) {
    case Picked::chart:
      host_.select_shapes({&group});
      break;
    case Picked::chart_and_text:
      host_.select_shapes({&group, &text});
      break;
    case Picked::two_charts:
      host_.select_shapes({&group, &second});
      ids.push_back(second.id);
      break;
    case Picked::chart_and_member:
      // The chart is selected beside the group that contains it, so code that walks the selection
      // naively would meet the same chart twice.
      host_.select_shapes({&group, &chart});
      break;
  }
  const auto entries = host_.undo_entry_count();
  // Closes off the setup, so that one undo takes back the command and not the shapes made above.
  // Starting an entry does not by itself raise the count, as the copy case shows.
  start_undo_entry(app_.get());
  BridgeChartHost host(app_);
  auto answered = host.edit_chart_group(ids, c.command);
  ASSERT_TRUE(answered) << answered.error();

  // Deletion is checked first, because a deleted shape still has its old left.
  auto left_of = [&](hostsim::Shape& s) { return s.deleted ? gone : s.left; };
  EXPECT_EQ((std::array{left_of(group), left_of(text), left_of(second), left_of(bystander)}),
            c.lefts);
  std::vector<std::string> labels;
  for (auto id : *answered) {
    // An id that belongs to neither known chart counts as a new chart; this is how a duplicate is
    // recognised, since its id is not known in advance.
    labels.push_back(id == chart.id ? "chart" : id == second.id ? "second" : "new chart");
  }
  EXPECT_EQ(labels, std::vector<std::string>(c.answered.begin(), c.answered.end()));
  if (c.command.tag == Tag::copy) {
    EXPECT_EQ(host_.undo_entry_count(), entries);
  } else {
    // However many shapes the command touched, it must add exactly one entry, and one undo must
    // bring the whole group back, with the chart inside it at its old place.
    EXPECT_EQ(host_.undo_entry_count(), entries + 1);
    host_.undo_last_entry();
    EXPECT_FALSE(group.deleted);
    EXPECT_EQ(group.left, 100);
    EXPECT_EQ(chart.left, 100);
  }
}

// The third value is the shift to the right: a left of 100 becomes 101.5.
const chart::ShapeCommand nudge{Tag::nudge, 0, 1.5, 0};
// The second value picks the edge, and 0 is the left one.
const chart::ShapeCommand align_left{Tag::align, 0, 0, 0};

// Read each row against the starting lefts 100, 300, 200, 500. Nudging two charts gives 101.5 and
// 201.5 and leaves the text box at 300. Remove and cut answer no ids, as no selected chart
// survives; copy answers the chart and moves nothing; duplicate answers the copy's id and leaves
// the originals in place. The row name becomes part of the test name, so it must be unique and
// made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Commands, EditChartGroupTest,
    ::testing::Values(
        EditCase{"nudge_chart", nudge, Picked::chart, {"chart"}, {101.5f, 300, 200, 500}},
        EditCase{"nudge_chart_and_text",
                 nudge,
                 Picked::chart_and_text,
                 {"chart"},
                 {101.5f, 301.5f, 200, 500}},
        EditCase{"nudge_two_charts",
                 nudge,
                 Picked::two_charts,
                 {"chart", "second"},
                 {101.5f, 300, 201.5f, 500}},
        // A member of the chart group selected beside it moves with its group, once.
        EditCase{"nudge_chart_and_member",
                 nudge,
                 Picked::chart_and_member,
                 {"chart"},
                 {101.5f, 300, 200, 500}},
        EditCase{"delete_chart_and_text",
                 {Tag::remove},
                 Picked::chart_and_text,
                 {},
                 {gone, gone, 200, 500}},
        EditCase{"cut_chart", {Tag::cut}, Picked::chart, {}, {gone, 300, 200, 500}},
        EditCase{"copy_chart", {Tag::copy}, Picked::chart, {"chart"}, {100, 300, 200, 500}},
        // The others go to the last chart's left edge; the chart stays.
        EditCase{"align_chart_and_text",
                 align_left,
                 Picked::chart_and_text,
                 {"chart"},
                 {100, 100, 200, 500}},
        // One chart alone: to the slide's edge.
        EditCase{"align_chart", align_left, Picked::chart, {"chart"}, {0, 300, 200, 500}},
        // Two charts alone: to each other.
        EditCase{"align_two_charts",
                 align_left,
                 Picked::two_charts,
                 {"chart", "second"},
                 {100, 300, 100, 500}},
        // The member is not an "other": the group is not pulled apart.
        EditCase{"align_chart_and_member",
                 align_left,
                 Picked::chart_and_member,
                 {"chart"},
                 {0, 300, 200, 500}},
        EditCase{"duplicate_chart_and_text",
                 {Tag::duplicate},
                 Picked::chart_and_text,
                 {"new chart"},
                 {100, 300, 200, 500}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ChartHostTest, edit_chart_group_orders_and_duplicates) {
  // Added first and so rearmost. Without a shape behind them, sending the other two to the back
  // would change nothing.
  hostsim::Shape& bystander = add(500, 400, 50, 50);
  hostsim::Shape& chart = add_chart(100, 100);
  hostsim::Shape& group = framed_chart(chart);
  hostsim::Shape& text = add(300, 50, 80, 30, hostsim::mso::TextBox);
  host_.select_shapes({&group, &text});
  BridgeChartHost host(app_);
  ASSERT_TRUE(host.edit_chart_group({chart.id}, {Tag::order, 1}));
  // The value 1 sends the selection to the back. The group and the text box keep their order
  // relative to each other, and the bystander ends in front.
  EXPECT_EQ(top_level_ids(), (std::vector<std::int32_t>{group.id, text.id, bystander.id}));

  auto copies = host.edit_chart_group({chart.id}, {Tag::duplicate});
  ASSERT_TRUE(copies) << copies.error();
  ASSERT_EQ(copies->size(), 1u);
  // The answered id must lead to the copied chart itself, not merely to the group around it.
  auto copy = slide_->find(copies->front());
  ASSERT_TRUE(copy);
  EXPECT_TRUE(copy->has_chart);
  // The selection afterwards holds the copied text box alone. The copied chart group is not in it
  // and is known to the caller only by the answered id.
  ASSERT_EQ(host_.selected_shapes().size(), 1u);
  EXPECT_EQ(host_.selected_shapes()[0]->type, hostsim::mso::TextBox);
  EXPECT_NE(host_.selected_shapes()[0], &text);

  // The chart group may still be on the slide, but an unknown id has to fail before anything
  // moves.
  auto missing = host.edit_chart_group({999}, nudge);
  ASSERT_FALSE(missing);
  EXPECT_EQ(group.left, 100);
}

// ---- native readings ----

class NativeChartTest : public ChartHostTest {
 protected:
  // The base setup comes first because add_chart needs the slide. The three series differ on
  // purpose: Sales has a label on each point, Trend is a scatter series with labels switched on
  // but none on a point, and Costs has no labels.
  void SetUp() override {
    ChartHostTest::SetUp();
    chart_ = &add_chart(100, 50);
    auto& c = chart_->chart;
    // The chart area starts 5, 4 inside the shape, so a reading that forgets this offset comes out
    // wrong by those amounts.
    c.area = {5, 4, 300, 200};
    c.has_legend = true;
    c.legend = {250, 10, 40, 30};
    c.plot_inside = {20, 15, 220, 160};
    // The missing value is an empty cell, which must stay distinct from zero and keep its place
    // between the others.
    hostsim::ChartSeries sales{.name = "Sales", .values = {1.5, std::nullopt, 3}};
    sales.has_labels = true;
    sales.points.resize(3);
    for (auto& p : sales.points)
      p.has_label = true;
    sales.points[1].label = {60, 40, 20, 12};
    // The custom position is what marks a label as dragged; the other two Sales labels keep their
    // default position.
    sales.points[1].label_position = hostsim::xl::LabelPositionCustom;
    hostsim::ChartSeries trend{.name = "Trend", .values = {2, 2, 2}};
    trend.chart_type = hostsim::xl::XYScatter;
    trend.has_labels = true;
    hostsim::ChartSeries costs{.name = "Costs", .values = {1, 1, 1}};
    // The series are copied here. Later changes have to go through chart_->chart.series, as the
    // tests do.
    c.series = {sales, trend, costs};
  }
  ComPtr<IDispatch> chart_object() {
    return dispatch_get_object(host_.dispatch_for(*chart_).get(), "Chart").value();
  }
  hostsim::Shape* chart_ = nullptr;
};

TEST_F(NativeChartTest, point_positions_list_shown_labels_on_the_slide) {
  BridgeChartHost host(app_);
  auto labels = host.native_point_positions(chart_->id);
  ASSERT_TRUE(labels) << labels.error();
  // These are the three Sales labels. Trend is a scatter series in a chart of another type, and
  // Costs shows none.
  ASSERT_EQ(labels->labels.size(), 3u);  // the scatter series inside is passed over
  const chart::NativeLabel& dragged = labels->labels[1];
  EXPECT_EQ(dragged.series, 0u);
  // Series and points are counted from zero, so this is the label given a box of its own in the
  // setup.
  EXPECT_EQ(dragged.point, 1u);
  // Left is 100 + 5 + 60 = 165 and top is 50 + 4 + 40 = 94; the size is taken over unchanged.
  EXPECT_EQ((std::array{dragged.left, dragged.top, dragged.width, dragged.height}),
            (std::array{165.0, 94.0, 20.0, 12.0}));  // shape + chart area + label
  EXPECT_TRUE(labels->has_legend);
  // The legend is answered as edges, not as a size: left 100 + 5 + 250 = 355, top 50 + 4 + 10 =
  // 64, right 355 + 40 = 395, bottom 64 + 30 = 94.
  EXPECT_EQ((std::array{labels->legend.left, labels->legend.top, labels->legend.right,
                        labels->legend.bottom}),
            (std::array{355.0, 64.0, 395.0, 94.0}));
  EXPECT_EQ(labels->chart_width, 300);

  chart_->chart.chart_type = hostsim::xl::XYScatter;  // a scatter chart reads every series
  // Trend needs points before one can carry a label. That single label joins the three of Sales
  // and makes four.
  chart_->chart.series[1].points.resize(3);
  chart_->chart.series[1].points[0].has_label = true;
  auto all = host.native_point_positions(chart_->id);
  ASSERT_TRUE(all) << all.error();
  EXPECT_EQ(all->labels.size(), 4u);
}

TEST_F(NativeChartTest, dragged_labels_and_axis_settings) {
  auto c = chart_object();
  std::vector<std::uint8_t> flags;
  for (auto [s, p] : {std::pair{0, 0}, {0, 1}, {2, 0}})
    flags.push_back(read_point_labels(c.get(), s, p).value());
  // Just the dragged label answers 1. The point of Costs has no label at all and answers 0, which
  // is not an error.
  EXPECT_EQ(flags, (std::vector<std::uint8_t>{0, 1, 0}));
  // Series 0 has three points, so point 7 is out of range and fails instead of answering 0.
  EXPECT_FALSE(read_point_labels(c.get(), 0, 7));

  BridgeChartHost host(app_);
  auto automatic = host.native_label_positions(chart_->id, chart::ChartKind::stacked);
  ASSERT_TRUE(automatic) << automatic.error();
  EXPECT_FALSE(automatic->has_scale);
  EXPECT_TRUE(automatic->has_gap);
  EXPECT_EQ(automatic->gap_width, 150);
  EXPECT_TRUE(automatic->has_legend);
  EXPECT_TRUE(automatic->has_data_labels);
  EXPECT_TRUE(automatic->minimum_auto);
  EXPECT_TRUE(automatic->value_labels);

  // The maximum alone is fixed here and minimum_auto is left as it was, yet that is enough for
  // has_scale to be true.
  chart_->chart.value_scale.maximum_auto = false;
  chart_->chart.value_scale.minimum = 0;
  chart_->chart.value_scale.maximum = 100;
  chart_->chart.series[2].axis_group = 2;
  auto fixed = host.native_label_positions(chart_->id, chart::ChartKind::line);
  ASSERT_TRUE(fixed) << fixed.error();
  EXPECT_TRUE(fixed->has_scale);
  EXPECT_EQ(fixed->maximum, 100);
  // Costs was moved to the second axis group and is answered by its zero-based index.
  EXPECT_EQ(fixed->secondary_series, std::vector<std::uint64_t>{2});

  // The kind passed in decides, not the chart's own type: the fixed scale from above is still set,
  // but for a pie no scale is reported and the minimum counts as automatic.
  auto pie = host.native_label_positions(chart_->id, chart::ChartKind::pie);
  ASSERT_TRUE(pie) << pie.error();
  EXPECT_TRUE(pie->minimum_auto);
  EXPECT_FALSE(pie->has_scale);
  EXPECT_FALSE(pie->value_labels);
}

TEST_F(NativeChartTest, plot_area_custom_labels_and_the_whole_chart_through_the_host) {
  BridgeChartHost host(app_);
  chart_->chart.value_scale.minimum = 0;
  chart_->chart.value_scale.maximum = 500;
  chart_->chart.value_scale.major_unit = 100;
  auto plot = host.native_plot_area(chart_->id);
  ASSERT_TRUE(plot) << plot.error();
  // The shape, the chart area and the plot area's inside corner add up.
  EXPECT_EQ((std::array{plot->left, plot->top, plot->width, plot->height}),
            (std::array{125.0, 69.0, 220.0, 160.0}));
  // The scale's limits are answered as they stand, in value units, with no offset added.
  EXPECT_EQ((std::pair{plot->value_min, plot->value_max}), (std::pair{0.0, 500.0}));
  EXPECT_EQ(plot->tick_spacing, 100.0);
  // No category names are set, so the three values of the series supply the count.
  EXPECT_EQ(plot->category_count, 3u);
  EXPECT_FALSE(plot->horizontal);
  EXPECT_FALSE(plot->second_axis);

  chart_->chart.chart_type = 57;  // clustered bars
  EXPECT_TRUE(host.native_plot_area(chart_->id)->horizontal);
  chart_->chart.chart_type = hostsim::xl::Pie;
  auto pie = host.native_plot_area(chart_->id);
  ASSERT_TRUE(pie) << pie.error();
  // The value scale still says 0 to 500 at this point. A pie has no value axis, so the range is 0
  // to 1 and there is no tick spacing.
  EXPECT_EQ((std::pair{pie->value_min, pie->value_max}), (std::pair{0.0, 1.0}));
  EXPECT_FALSE(pie->tick_spacing);
  chart_->chart.chart_type = hostsim::xl::ColumnClustered;

  // The secondary scale: a line chart with a second chart group, and only then.
  chart_->chart.second_scale = hostsim::ChartAxisScale{false, false, true, -1, 4, 1};
  chart_->chart.chart_type = hostsim::xl::Line;
  EXPECT_FALSE(host.native_plot_area(chart_->id)->second_axis);  // every series on the first
  // Both conditions now hold: a line chart, and a series on the second axis group. The first axis
  // keeps its own range of 0 to 500 beside the second one's -1 to 4.
  chart_->chart.series[2].axis_group = 2;
  auto lines = host.native_plot_area(chart_->id);
  ASSERT_TRUE(lines) << lines.error();
  EXPECT_TRUE(lines->second_axis);
  EXPECT_EQ(lines->second_range, (chart::NumberPair{-1, 4}));
  EXPECT_EQ((std::pair{lines->value_min, lines->value_max}), (std::pair{0.0, 500.0}));
  EXPECT_EQ(read_native_chart(host_.dispatch_for(*chart_).get(), chart_->id, chart_object().get())
                ->secondary_scale,
            (chart::NumberPair{-1, 4}));
  chart_->chart.chart_type = hostsim::xl::ColumnClustered;
  EXPECT_FALSE(host.native_plot_area(chart_->id)->second_axis);  // read for line charts only
  // Puts Costs back on the first axis group, so the checks below run without a second axis.
  chart_->chart.series[2].axis_group = 1;

  // Pairs of series and point, answered in the order asked.
  auto flags = host.native_chart_value(chart_->id, {{0, 0}, {0, 1}, {2, 0}});
  ASSERT_TRUE(flags) << flags.error();
  EXPECT_EQ(*flags, (std::vector<std::uint8_t>{0, 1, 0}));
  // One pair out of range fails the whole call, although the first pair could be answered.
  auto beyond = host.native_chart_value(chart_->id, {{0, 1}, {0, 7}});
  ASSERT_FALSE(beyond);
  EXPECT_TRUE(beyond.error().starts_with("PowerPoint: "));

  auto whole = host.native_chart_object(chart_->id);
  ASSERT_TRUE(whole) << whole.error();
  ASSERT_EQ(whole->series.size(), 3u);
  EXPECT_EQ(whole->series[0].name, "Sales");

  // Without series there is nothing to measure the plot against; the reading fails with an error
  // and does not answer an empty plot area.
  chart_->chart.series.clear();
  auto empty = host.native_plot_area(chart_->id);
  ASSERT_FALSE(empty);
  EXPECT_TRUE(empty.error().starts_with("PowerPoint: "));
  EXPECT_FALSE(host.native_plot_area(9999));
}

TEST_F(NativeChartTest, the_whole_reading_keeps_empty_cells) {
  hostsim::Shape& group = framed_chart(*chart_);
  auto shape = host_.dispatch_for(*chart_);
  auto read = read_native_chart(shape.get(), chart_->id, chart_object().get());
  ASSERT_TRUE(read) << read.error().message();
  ASSERT_EQ(read->series.size(), 3u);
  // The empty cell keeps its position. Dropping it would shift the third value onto the second
  // category.
  EXPECT_EQ(read->series[0].values, (std::vector<std::optional<double>>{1.5, std::nullopt, 3.0}));
  EXPECT_EQ(read->series[0].name, "Sales");
  // The group's members in order: the chart, then its frame with the marker in its tag.
  ASSERT_EQ(read->items.size(), 2u);
  EXPECT_TRUE(read->items[0].chart_shape);
  EXPECT_EQ(read->items[1].part_tag, frame_marker);
  EXPECT_EQ(read->frame.left, group.left);
  EXPECT_EQ(read->gap_width, 150);
  EXPECT_FALSE(read->secondary_scale);  // no series on a secondary axis
  EXPECT_FALSE(read->major_unit);
  // These are the chart's own coordinates, as set in the fixture. native_plot_area adds the shape
  // and chart area offsets to the same rectangle and answers 125, 69.
  EXPECT_EQ(read->plot_inside, (chart::NativeFrame{20, 15, 220, 160}));
}

// A cache that claims 30,000 points and holds three: the program answers the claimed points
// empty, and the readings walk the three, each in a few hundred calls, as before the claim.
TEST_F(NativeChartTest, readings_walk_only_the_points_that_carry_something) {
  auto& c = chart_->chart;
  c.categories = {"Q1", "", "Q3"};
  auto shape = host_.dispatch_for(*chart_);
  BridgeChartHost host(app_);
  // The journal records calls to the simulated host, so its growth is the cost of both readings
  // together. EXPECT is used because ASSERT returns without a value and cannot stand in a lambda
  // that returns one; value_or then keeps a failed reading from being dereferenced.
  auto read_both = [&] {
    const std::size_t before = host_.journal().size();
    auto whole = read_native_chart(shape.get(), chart_->id, chart_object().get());
    auto labels = host.native_point_positions(chart_->id);
    EXPECT_TRUE(whole) << whole.error().message();
    EXPECT_TRUE(labels) << labels.error();
    return std::tuple{host_.journal().size() - before, whole.value_or(chart::NativeChart{}),
                      labels.value_or(chart::NativeLabels{})};
  };
  const auto [plain_calls, plain, plain_labels] = read_both();
  // Resizing adds empty values, and the categories below get empty names, so the chart claims many
  // more points without holding any more data.
  for (auto& series : c.series)
    series.values.resize(30000);
  c.categories.resize(30000);
  const auto [claimed_calls, claimed, claimed_labels] = read_both();
  EXPECT_EQ(claimed.series, plain.series);
  ASSERT_EQ(claimed.series.size(), 3u);
  EXPECT_EQ(claimed.series[0].values, (std::vector<std::optional<double>>{1.5, std::nullopt, 3}));
  EXPECT_EQ(claimed_labels.labels.size(), plain_labels.labels.size());
  // The margin is a fixed 20 calls. A reading that asked about the claimed points one by one would
  // need thousands more.
  EXPECT_LT(claimed_calls, plain_calls + 20) << plain_calls;

  // A category named past the last value keeps its point, and so does a value past the last
  // category.
  c.categories[3] = "Q4";
  // The name at index 3 makes a fourth point, and the values are filled up to it: 1, 1, 1 and an
  // empty one.
  EXPECT_EQ(read_native_chart(shape.get(), chart_->id, chart_object().get())->series[2].values,
            (std::vector<std::optional<double>>{1, 1, 1, std::nullopt}));
  c.series[2].values[5] = 7;
  // The value at index 5 was set in Costs, yet Sales grows to six points as well: the length is
  // shared by the series, so their points stay aligned.
  EXPECT_EQ(read_native_chart(shape.get(), chart_->id, chart_object().get())->series[0].values,
            (std::vector<std::optional<double>>{1.5, std::nullopt, 3, std::nullopt, std::nullopt,
                                                std::nullopt}));
}

TEST_F(ChartHostTest, freeform_nodes_are_read_and_only_moved_nodes_are_written) {
  hostsim::Shape& shape = add(0, 0, 100, 100);
  shape.nodes = {{10.25f, 20.5f}, {30, 40}, {50.125f, 60}};
  auto d = host_.dispatch_for(shape);
  auto nodes = freeform_nodes(d.get());
  ASSERT_TRUE(nodes) << nodes.error().message();
  ASSERT_EQ(nodes->size(), 3u);
  // Compared with a tolerance because the nodes are not promised back to the last digit.
  EXPECT_NEAR((*nodes)[0].first, 10.25, 0.01);
  EXPECT_NEAR((*nodes)[2].first, 50.125, 0.01);

  DrawnPart part;
  // The first node differs by 0.005, too little to count as moved; the second moves from 30 to 32
  // and is written; the third is unchanged. The fourth has no counterpart in the shape's three
  // nodes and is passed over without an error.
  part.nodes = std::vector<NodePoint>{{10.255, 20.5}, {32, 40}, {50.125, 60}, {1, 1}};
  auto set = set_freeform_nodes(d.get(), part);
  ASSERT_TRUE(set) << set.error().message();
  EXPECT_EQ(host_.journal().calls_of("SetPosition").size(), 1u);
  EXPECT_EQ(shape.nodes[1], (std::pair{32.f, 40.f}));
  // The stored value stays 10.25 and does not become 10.255, so repeated writes do not let a node
  // creep.
  EXPECT_EQ(shape.nodes[0], (std::pair{10.25f, 20.5f}));
}

// ---- the chart-data window ----

int timer_ticks = 0;
// SetTimer takes a plain function and passes it no user data, so the count has to live outside the
// test.
void CALLBACK count_tick(HWND, UINT, UINT_PTR, DWORD) {
  ++timer_ticks;
}

TEST_F(ChartHostTest, open_chart_data_waits_with_the_messages_flowing) {
  hostsim::Shape& chart = add_chart(100, 50);
  desktop::SimDesktop& desk = desktop::sim();
  WorkbookWait wait;
  wait.now = [] { return static_cast<std::uint64_t>(GetTickCount64()); };
  int pauses = 0;
  // Advances the simulated clock instead of sleeping, so ten seconds of waiting cost no real time.
  // Dispatching here is what lets timers and posted messages through during the wait.
  wait.pause = [&](std::uint32_t ms) {
    ++pauses;
    desk.clock().advance(ms);
    dispatch_waiting_messages();
  };

  // The workbook appears on the fourth read. A pause falls between two reads, so four reads mean
  // three pauses.
  chart.chart.workbook_after_reads = 4;
  auto opened = open_chart_data(app_.get(), nullptr, chart.id, wait);
  EXPECT_TRUE(opened) << opened.error();
  EXPECT_EQ(pauses, 3);
  EXPECT_EQ(chart.chart.workbook_reads, 4);

  chart.chart.workbook_after_reads = 0;  // never appears
  timer_ticks = 0;
  // Without a window the id passed in is ignored and Windows chooses one; the returned id is the
  // one KillTimer needs.
  UINT_PTR timer = SetTimer(nullptr, 0, 1000, count_tick);
  // A message for the thread and no window. The wait has to take it off the queue as well, which
  // the empty queue at the end confirms.
  PostThreadMessageW(GetCurrentThreadId(), WM_APP + 5, 0, 0);
  pauses = 0;
  auto never = open_chart_data(app_.get(), nullptr, chart.id, wait);
  KillTimer(nullptr, timer);
  ASSERT_FALSE(never);
  EXPECT_EQ(
      never.error(),
      "Excel didn't open the chart's data: ChartData.Workbook : The linked file isn't available.");
  // 500 pauses make exactly 10,000 ms, which is not yet more than the limit; the 501st reaches
  // 10,020 ms and ends the wait.
  EXPECT_EQ(pauses, 501);  // 20 ms apart until more than 10 s have passed
  EXPECT_EQ(timer_ticks, 10);
  EXPECT_EQ(desk.queued_messages(), 0u);

  // For an unknown shape the lookup's error is passed on word for word, without the text about
  // Excel.
  EXPECT_EQ(open_chart_data(app_.get(), nullptr, 999, wait).error(),
            find_shape_by_id(app_.get(), nullptr, 999).error());
}

}  // namespace
}  // namespace corvella::windows
