// A chart's part shapes drawn on the simulated program's slide, and the chart host's reads of the
// slide around a chart.
#include <gtest/gtest.h>

#include <bridge/shapes.h>
#include <chart_host/chart_host.h>
#include <desktop/desktop.h>
#include <hostsim/host.h>

#include "../../clipboard/tests/log_capture.h"
#include "chart_host/part_shapes.h"

namespace corvella::windows {
namespace {

using chart::PartEdit;
using chart::ShapeBody;

// Runs the chart host's slide reads and its part edits against a simulated presentation and checks
// the shapes left on the slide. The helpers here build annotation shapes and wrap them as edits,
// and the fixture supplies a fresh host, slide and application object for each test. A test lays
// out shapes directly in the simulation, calls the chart host through the application's IDispatch,
// then inspects the same simulated shapes. Groups are reached through the chart's weak parent
// link, so an empty lock means the chart stands alone. The fixture's desktop has to be installed
// before a call and uninstalled before it is destroyed.
chart::AnnotationShape text_part(std::string text, double x, double y) {
  chart::AnnotationShape s;
  s.id = "label " + text;
  s.body.body = ShapeBody::Text{text, x, y, 12, true, false, 0};
  return s;
}

// A bent line through three points. The dash goes into the format override only when one is given,
// so a plain line leaves format.line unset.
chart::AnnotationShape line_part(float weight, std::optional<chart::Dash> dash = std::nullopt) {
  chart::AnnotationShape s;
  s.id = "line";
  s.body.body = ShapeBody::Line{{{10, 10}, {50, 10}, {50, 40}}, weight, 0.25f, false, true, false};
  if (dash) s.format.line = chart::Line{std::nullopt, std::nullopt, dash};
  return s;
}

// The default tag suits texts only; a test that reads a line's tag back has to pass its own. Shape
// and tag are moved in, so the edit owns both.
PartEdit add(chart::AnnotationShape shape, std::string tag = R"({"p":"label"})") {
  return PartEdit{PartEdit::Add{std::move(shape), std::move(tag)}};
}

// The dispatch id cache is cleared on both sides of a test, so ids looked up against one simulated
// host don't carry over to the next.
class PartShapesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    desktop::install(&desk_);
    clear_dispid_cache();
    p_ = &host_.new_presentation("Deck.pptx");
    slide_ = &host_.add_slide(*p_);
    app_ = host_.application();
  }
  void TearDown() override {
    chart_undo_guard();
    clear_dispid_cache();
    desktop::install(nullptr);
  }
  // All shapes get the same rectangle, so tests tell them apart by id, tag or order, not by place.
  // An empty part_tag sets no tag, which makes the shape an ordinary one.
  hostsim::Shape& add_shape(std::int32_t type, bool has_chart = false, std::string part_tag = {}) {
    hostsim::ShapeSpec spec;
    spec.type = type;
    spec.has_chart = has_chart;
    spec.left = 100;
    spec.top = 100;
    spec.width = 300;
    spec.height = 200;
    hostsim::Shape& s = host_.add_shape(*slide_, spec);
    if (!part_tag.empty()) s.tags.set("CORVELLA.PART", part_tag);
    return s;
  }
  hostsim::Shape& chart() { return add_shape(hostsim::mso::Chart, true); }
  // Compares addresses in the slide's own list. A shape that isn't there gives SIZE_MAX, which
  // can't match a real place.
  std::size_t position_of(const hostsim::Shape& s) const {
    for (std::size_t i = 0; i < slide_->shapes.size(); ++i)
      if (slide_->shapes[i].get() == &s) return i;
    return SIZE_MAX;
  }

  // Members are destroyed in reverse order: app_ lets go of the application before host_ goes, and
  // desk_ outlasts both.
  desktop::SimDesktop desk_;
  testing::LogFolder log_;
  hostsim::Host host_;
  hostsim::Presentation* p_ = nullptr;
  hostsim::Slide* slide_ = nullptr;
  ComPtr<IDispatch> app_;
};

// A group counts only when it holds exactly one chart, and is then reported by the chart's id, not
// the group's. The picture and the group of a and b add nothing, so five shapes with charts or
// pictures yield two ids.
TEST_F(PartShapesTest, the_slides_charts_are_charts_and_groups_holding_one) {
  hostsim::Shape& alone = chart();
  hostsim::Shape& grouped = chart();
  hostsim::Shape& text = add_shape(hostsim::mso::TextBox);
  host_.group(*slide_, {&grouped, &text});
  add_shape(hostsim::mso::Picture);
  hostsim::Shape& a = chart();
  hostsim::Shape& b = chart();
  host_.group(*slide_, {&a, &b});
  auto ids = slide_chart_ids(app_.get(), nullptr);
  ASSERT_TRUE(ids) << ids.error();
  EXPECT_EQ(*ids, (std::vector<chart::ChartId>{alone.id, grouped.id}));
}

TEST_F(PartShapesTest, a_charts_parts_are_its_groups_tagged_shapes_but_the_frame) {
  // A chart outside a group is a success with an empty list, not an error.
  hostsim::Shape& lone = chart();
  auto none = group_item_texts(app_.get(), nullptr, lone.id);
  ASSERT_TRUE(none) << none.error();
  EXPECT_TRUE(none->empty());

  hostsim::Shape& c = chart();
  hostsim::Shape& frame = add_shape(hostsim::mso::AutoShape, false, R"({"p":"frame"})");
  hostsim::Shape& label = add_shape(hostsim::mso::TextBox, false, R"({"p":"label"})");
  label.text_frame.text = "+12%";
  hostsim::Shape& line = add_shape(5, false, R"({"p":"line"})");
  line.nodes = {{1, 2}, {3, 4}};
  hostsim::Shape& untagged = add_shape(hostsim::mso::TextBox);
  // Of the five members the chart, the frame and the untagged box are left out, which leaves the
  // label and the line.
  host_.group(*slide_, {&c, &frame, &label, &line, &untagged});
  auto parts = group_item_texts(app_.get(), nullptr, c.id);
  ASSERT_TRUE(parts) << parts.error();
  ASSERT_EQ(parts->size(), 2u);
  EXPECT_EQ((*parts)[0].shape_id, label.id);
  EXPECT_EQ(std::get<chart::GroupText>((*parts)[0].content).text, "+12%");
  EXPECT_EQ(std::get<chart::PointList>((*parts)[1].content), (chart::PointList{{1, 2}, {3, 4}}));
}

TEST_F(PartShapesTest, new_parts_join_the_chart_in_a_group_at_its_old_place_with_texts_on_top) {
  hostsim::Shape& c = chart();
  add_shape(hostsim::mso::TextBox);  // stands in front of the chart
  // The text is passed before the line on purpose: the group must come out as chart, line, text
  // whatever the order of the edits.
  auto done = update_part_shapes(
      app_.get(), nullptr, c.id,
      {add(text_part("+12%", 200, 90)), add(line_part(1.5f), R"({"p":"line"})")});
  ASSERT_TRUE(done) << done.error();
  auto group = slide_->find(c.id)->parent_group.lock();
  ASSERT_TRUE(group);
  EXPECT_EQ(group->name.find("Group"), 0u);  // the program's own name: none was given
  EXPECT_EQ(position_of(*group), 0u);
  ASSERT_EQ(group->group_items.size(), 3u);
  const auto& text = group->group_items.back();  // texts above lines
  EXPECT_EQ(text->text_frame.text, "+12%");
  EXPECT_EQ(text->tags.get("CORVELLA.PART"), R"({"p":"label"})");
  const auto& line = group->group_items[1];
  EXPECT_EQ(line->type, 5);
  EXPECT_EQ(line->line.end_arrowhead, 2);
  EXPECT_EQ(line->line.weight, 1.5f);
  EXPECT_EQ(log_.lines().back().find("chart: 2 annotation shape(s) drawn in "), 0u);
}

TEST_F(PartShapesTest, a_named_group_keeps_its_name_members_and_place) {
  // One box behind the group and one in front make a shift in either direction show up in the
  // place.
  add_shape(hostsim::mso::TextBox);
  hostsim::Shape& c = chart();
  hostsim::Shape& note = add_shape(hostsim::mso::TextBox);
  hostsim::Shape& named = host_.group(*slide_, {&c, &note}, "Sales chart");
  add_shape(hostsim::mso::TextBox);
  const std::size_t place = position_of(named);
  auto done = update_part_shapes(app_.get(), nullptr, c.id, {add(text_part("A", 1, 1))});
  ASSERT_TRUE(done) << done.error();
  auto group = slide_->find(c.id)->parent_group.lock();
  ASSERT_TRUE(group);
  EXPECT_EQ(group->name, "Sales chart");
  EXPECT_EQ(group->group_items.size(), 3u);
  EXPECT_EQ(position_of(*group), place);
}

TEST_F(PartShapesTest, lines_take_their_weight_and_dash) {
  hostsim::Shape& c = chart();
  // Weight 0 hides the line instead of drawing it thin. Both are lines, so they keep the order of
  // the edits behind the chart at index 0.
  ASSERT_TRUE(update_part_shapes(app_.get(), nullptr, c.id,
                                 {add(line_part(0)), add(line_part(1, chart::Dash::dot))}));
  auto group = slide_->find(c.id)->parent_group.lock();
  ASSERT_TRUE(group);
  EXPECT_FALSE(group->group_items[1]->line.visible);
  EXPECT_EQ(group->group_items[2]->line.dash_style, 3);
}

TEST_F(PartShapesTest, deleting_every_part_leaves_the_chart_alone_and_ungrouped) {
  hostsim::Shape& c = chart();
  hostsim::Shape& label = add_shape(hostsim::mso::TextBox, false, R"({"p":"label"})");
  host_.group(*slide_, {&c, &label});
  auto done = update_part_shapes(app_.get(), nullptr, c.id, {PartEdit{PartEdit::Delete{label.id}}});
  ASSERT_TRUE(done) << done.error();
  EXPECT_FALSE(slide_->find(c.id)->parent_group.lock());
  // An empty list of edits on an ungrouped chart still succeeds and logs a count of 0.
  auto nothing = update_part_shapes(app_.get(), nullptr, c.id, {});
  ASSERT_TRUE(nothing) << nothing.error();
  EXPECT_EQ(log_.lines().back().find("chart: 0 annotation shape(s) drawn in "), 0u);
}

TEST_F(PartShapesTest, a_failed_creation_names_its_part_and_leaves_the_earlier_ones_tagged) {
  hostsim::Shape& c = chart();
  // The fault hits the third text box, so A and B are drawn, C fails and D isn't drawn. Grouping
  // hasn't happened by then, hence the chart without a parent group at the end.
  host_.add_fault({.member = "AddTextbox",
                   .occurrence = hostsim::Occurrence::nth,
                   .nth = 3,
                   .description = "No room."});
  auto done = update_part_shapes(app_.get(), nullptr, c.id,
                                 {add(text_part("A", 1, 1)), add(text_part("B", 2, 2)),
                                  add(text_part("C", 3, 4)), add(text_part("D", 4, 4))});
  ASSERT_FALSE(done);
  // The message joins the shape's id from text_part ("label C"), its text, its position and the
  // description the program gave.
  EXPECT_EQ(done.error(), "PowerPoint: drawing a part (label C, C at (3, 4)): No room.");
  std::size_t tagged = 0;
  for (auto& s : slide_->shapes)
    tagged += !s->deleted && !s->tags.get("CORVELLA.PART").empty();
  EXPECT_EQ(tagged, 2u);
  EXPECT_FALSE(slide_->find(c.id)->parent_group.lock());
}

TEST_F(PartShapesTest, guides_come_from_the_presentation_then_the_layout_then_the_master) {
  p_->guides = {{2, 100}, {1, 50}};
  p_->master_guides = {{2, 480}};
  auto guides = slide_guides(app_.get(), nullptr);
  ASSERT_TRUE(guides) << guides.error();
  // Orientation 2 reads as true and 1 as false. Guides keep the order of their source, 100 before
  // 50, and the master's come last; the layout has none here.
  EXPECT_EQ(*guides, (std::vector<chart::SlideGuide>{{true, 100}, {false, 50}, {true, 480}}));
}

}  // namespace
}  // namespace corvella::windows
