// The selection of a deck in the simulated presentation program read through the deck host and
// written as the agents see it: a text box with list levels and a group drawn by a component.
#include <gtest/gtest.h>

#include <string>

#include "agent/tools/snapshot.h"
#include "bridge/application.h"
#include "deck_host/deck_host.h"
#include "fixture.h"
#include "json/json.h"

namespace corvella::agent {
namespace {

// Puts the simulated program of the base fixture behind the deck host, so that the host reads
// shapes the test has just drawn.
class SelectionSnapshotTest : public windows::testing::SlideToolsTest {
 protected:
  // The base class is built first, so app exists here. The member deck is also built before this
  // body runs, so the application is in place only from here on, in time for the test body.
  SelectionSnapshotTest() { windows::set_ui_application(app.get()); }
  // Runs before the base class is destroyed, so the global pointer doesn't outlive the application
  // it points to.
  ~SelectionSnapshotTest() override { windows::set_ui_application(nullptr); }

  windows::BridgeDeckHost deck;
};

TEST_F(SelectionSnapshotTest, selected_shapes_read_from_the_deck_become_their_snapshots) {
  // The fractions test the rounding to one decimal: 20.25 is written as 20.3 and 40.04 as 40.0.
  hostsim::Shape& box = add(10, 20.25f, 300, 40.04f, {.type = hostsim::mso::TextBox});
  box.name = "TextBox 6";
  // Levels come back as leading tabs, one less than the level: level 1 has none and level 2 has
  // one.
  hostsim::set_paragraphs(box.text_frame, {{"Goals", 1}, {"Grow", 2}, {"Hire", 2}});
  box.text_frame.runs.front().font.bold = true;
  box.fill.visible = false;
  box.line.visible = false;

  hostsim::Shape& step = add(400, 20, 100, 50);
  step.name = "A";
  step.text_frame.text = "Plan v2";
  // The tag keeps the text the component wrote. The shape now says "Plan v2", and this difference
  // is what the snapshot reports as retyped.
  step.tags.set("CORVELLA.LOOK", R"({"said":"Plan"})");
  hostsim::Shape& extra = add(520, 20, 100, 50);
  extra.name = "Note";
  hostsim::Shape& group = host.group(*slide, {&step, &extra}, "Process");
  // The call lists only "A" among its shapes, so "Note", though in the same group, counts as added
  // by hand.
  group.tags.set("CORVELLA.CALL",
                 R"({"component":"process","inputs":{"steps":["Plan"]},"shapes":["A"]})");
  select({&box, &group});

  auto selection = deck.describe_selection();
  ASSERT_TRUE(selection) << selection.error();
  ASSERT_EQ(selection->size(), 2u);
  const std::int32_t s = slide->slide_id;
  // A ref joins the slide id and the shape id, as in "s256:3" for shape 3 on slide 256.
  const std::string ref = "s" + std::to_string(s) + ":";
  EXPECT_EQ(json::write(slide_snapshot((*selection)[0], true, s)),
            R"({"id":)" + std::to_string(box.id) + R"(,"ref":")" + ref + std::to_string(box.id) +
                R"(","name":"TextBox 6","kind":"text box","left":10.0,"top":20.3,)"
                R"("width":300.0,"height":40.0,"text":"Goals\n\tGrow\n\tHire",)"
                R"("font":{"name":"Calibri","size":18.0,"bold":true,"color":"Dark 1"},)"
                R"("fill":"none","outline":"none"})");

  const json::Value drawn = slide_snapshot((*selection)[1], true, s);
  // The inputs carry the retyped text, not the recorded "Plan", so they describe what the slide
  // shows now.
  EXPECT_EQ(json::write(drawn["component"]),
            R"({"name":"process","inputs":{"steps":["Plan v2"]},)"
            R"("retyped":["\"Plan\" is now \"Plan v2\""],"added_by_hand":[")" +
                ref + std::to_string(extra.id) + R"("]})");
  // A shape the component drew is cut to its id, ref, name and text, without kind, frame or font.
  EXPECT_EQ(json::write(drawn["shapes"][0]), R"({"id":)" + std::to_string(step.id) + R"(,"ref":")" +
                                                 ref + std::to_string(step.id) +
                                                 R"(","name":"A","text":"Plan v2"})");
  EXPECT_EQ(drawn["shapes"][1]["kind"], "shape") << "a shape added by hand is shown in full";
}

}  // namespace
}  // namespace corvella::agent
