// Every tool id of the dispatcher runs on a simulated deck: with a mixed selection (text boxes
// with bullets, chevrons, a table, one of the program's charts) each tool either changes the
// slide in one undo entry or leaves its notice (some have nothing to change), and none fails.
#include <limits>
#include <utility>
#include <vector>

#include <hostsim/deck.h>

#include "core/geometry.h"
#include "fixture.h"
#include "slide_tools/dispatcher.h"

namespace corvella::windows {
namespace {

constexpr const char* deck = R"({"slides": [{"shapes": [
  {"kind": "textbox", "name": "A", "box": [40, 40, 200, 60],
   "paragraphs": ["Alpha beta", {"text": "point", "level": 2, "bullet": "bulleted"}]},
  {"kind": "chevron", "name": "B", "box": [300, 40, 120, 50], "text": "Plan", "fill": "#FF8000"},
  {"kind": "pentagon", "name": "C", "box": [450, 40, 120, 50], "line": "#123456"},
  {"kind": "table", "name": "T", "box": [40, 200, 300, 80], "cells": [["1", "2"], ["3", "4"]]},
  {"kind": "chart", "name": "Chart", "box": [500, 200, 200, 150],
   "tags": {"CORVELLA.CHART": "{}"}},
  {"kind": "textbox", "name": "Z", "box": [40, 400, 200, 60], "text": "Last words"}
]}], "selection": {"shapes": ["A", "B", "C", "T", "Chart", "Z"]}})";

class EveryToolTest : public testing::SlideToolsTest {};

TEST_F(EveryToolTest, every_tool_id_runs_on_a_mixed_selection) {
  for (std::string_view id : tool_ids()) {
    SCOPED_TRACE(id);
    hostsim::Host deck_host;
    auto loaded = hostsim::load_deck(deck_host, deck);
    ASSERT_TRUE(loaded) << loaded.error().message;
    clear_dispid_cache();
    chart_undo_guard();
    saved_position() = ShapeBox{10, 10, 50, 50};
    ComPtr<IDispatch> application = deck_host.application();
    const std::size_t entries = deck_host.undo_entry_count();

    std::string command(id);
    if (id == "cvColor") command += "?rgb=336699";
    ToolRun run = run_tool_command(application.get(), command);
    ASSERT_TRUE(run.result.has_value()) << run.result.error().log_form();
    EXPECT_LE(deck_host.undo_entry_count(), entries + 1) << "one undo step at most";
  }
}

TEST_F(EveryToolTest, tools_refuse_boxes_outside_the_program_range_before_their_undo_entry) {
  // Numbers that read as the ends of their range, or boxes near the program's edge, would place a
  // shape where the program refuses it, after other writes (and copies) had landed. The tools
  // check first: a notice, no undo entry, nothing written or made.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    std::string_view command;
    std::vector<ShapeBox> boxes;
    std::int32_t kind = hostsim::mso::ShapeRectangle;
  };
  const Case cases[] = {
      {"cvStackH", {{0, 0, 100000, 10}, {1, 0, 100000, 10}, {2, 0, 100000, 10}}},
      {"cvDockRight?gap=1e39", {{0, 0, 10, 10}, {20, 0, 10, 10}}},
      {"cvDuplicateRight", {{100000, 0, 100000, 10}}},
      {"cvMultiply?cols=3&cgap=1e39", {{0, 0, 10, 10}}},
      {"cvCircle?radius=inf&place=outside", {{0, 0, 10, 10}, {20, 0, 10, 10}, {40, 0, 10, 10}}},
      {"cvProcessChain?gap=inf&equal=1",
       {{0, 0, 100, 40}, {200, 0, 100, 40}},
       hostsim::mso::ShapeChevron},
      {"cvAlignLeft", {{0, 0, 10, 10}, {nan, 0, 10, 10}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    slide->shapes.clear();
    std::vector<hostsim::Shape*> shapes;
    for (const ShapeBox& b : c.boxes) {
      hostsim::ShapeSpec spec;
      spec.auto_shape_type = c.kind;
      shapes.push_back(&add(b.left, b.top, b.width, b.height, spec));
    }
    select(shapes);
    host.journal().clear();
    const std::size_t entries = host.undo_entry_count();

    ToolRun run = run_tool_command(app.get(), c.command);
    ASSERT_TRUE(run.result.has_value()) << run.result.error().log_form();
    EXPECT_EQ(run.notice, std::string(core::out_of_range_text));
    EXPECT_EQ(calls_of("StartNewUndoEntry"), 0u);
    EXPECT_TRUE(writes().empty());
    EXPECT_EQ(host.undo_entry_count(), entries);
    EXPECT_EQ(slide->shapes.size(), c.boxes.size());
  }
}

TEST_F(EveryToolTest, numbers_that_are_not_finite_act_as_their_defaults_or_range_ends) {
  // Each pair of commands must leave the same boxes.
  const std::pair<std::string_view, std::string_view> same[] = {
      {"cvStackV?gap=nan", "cvStackV"},
      // An alignment that is not finite is refused (the box tools' refusal table); a gap is not.
      {"cvMatrix?rgap=nan&valign=2", "cvMatrix?valign=2"},
      {"cvCircle?angle=inf&radius=nan", "cvCircle?radius=0"},
      {"cvProcessChain?angle=nan&height=nan", "cvProcessChain"},
  };
  for (const auto& [odd, plain] : same) {
    SCOPED_TRACE(odd);
    std::vector<std::vector<ShapeBox>> after;
    for (std::string_view command : {odd, plain}) {
      slide->shapes.clear();
      hostsim::ShapeSpec chevron;
      chevron.auto_shape_type = hostsim::mso::ShapeChevron;
      std::vector<hostsim::Shape*> shapes = {&add(10, 20, 100, 40, chevron),
                                             &add(150, 90, 80, 30, chevron),
                                             &add(300, 60, 120, 50, chevron)};
      select(shapes);
      ToolRun run = run_tool_command(app.get(), command);
      ASSERT_TRUE(run.result.has_value()) << run.result.error().log_form();
      std::vector<ShapeBox> boxes;
      for (hostsim::Shape* shape : shapes)
        boxes.push_back(box_of(*shape));
      after.push_back(boxes);
    }
    EXPECT_EQ(after[0], after[1]);
  }
}

}  // namespace
}  // namespace corvella::windows
