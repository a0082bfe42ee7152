// Every tool id of the dispatcher runs on a simulated deck: with a mixed selection (text boxes
// with bullets, chevrons, a table, one of the program's charts) each tool either changes the
// slide in one undo entry or leaves its notice (some have nothing to change), and none fails.
#include <hostsim/deck.h>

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
    EXPECT_NE(run.notice, std::string(tool_pending_text));
    EXPECT_LE(deck_host.undo_entry_count(), entries + 1) << "one undo step at most";
  }
}

}  // namespace
}  // namespace corvella::windows
