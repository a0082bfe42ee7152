// Arrange records into the slide tools' command texts.
#include <gtest/gtest.h>

#include <string>

#include "agent/tools/arrange_commands.h"
#include "slide_tools/dispatcher.h"

namespace corvella::agent {
namespace {

// A member reaches the command text only when it is given and the row takes it: align_left drops
// its gap, and slice drops equal. A given false is not the same as none, so process_chain writes
// equal=0. Numbers come out in plain digits, without an exponent even for 1e21, and the largest
// 32-bit column count passes unchanged.
TEST(ArrangeCommand, commands_become_tool_ids_with_the_row_members_given) {
  const struct {
    Arrange arrange;
    std::string expected;
  } cases[] = {
      {{.command = "align_left"}, "cvAlignLeft"},
      {{.command = "align_left", .gap = 5}, "cvAlignLeft"},
      {{.command = "stack_vertically", .gap = 12}, "cvStackV?gap=12"},
      {{.command = "dock_top", .gap = -3}, "cvDockTop?gap=-3"},
      {{.command = "extend_left", .gap = 0.1}, "cvExtendLeft?gap=0.1"},
      {{.command = "matrix",
        .rows = 2,
        .columns = 3,
        .row_gap = 12,
        .column_gap = 12,
        .equal = true},
       "cvMatrix?rows=2&cols=3&rgap=12&cgap=12&equal=1"},
      {{.command = "slice", .rows = 4, .equal = true}, "cvSlice?rows=4"},
      {{.command = "multiply", .columns = 4294967295u, .column_gap = 7.5},
       "cvMultiply?cols=4294967295&cgap=7.5"},
      {{.command = "circle", .angle = 45}, "cvCircle?angle=45"},
      {{.command = "circle", .radius = 1e21}, "cvCircle?radius=1000000000000000000000"},
      {{.command = "process_chain", .gap = 8.5, .equal = false}, "cvProcessChain?gap=8.5&equal=0"},
      {{.command = "fit_shape_to_text"}, "cvFitText"},
      {{.command = "snap_colors_to_theme"}, "cvSnapColors"},
  };
  for (const auto& c : cases) {
    auto command = arrange_command(c.arrange);
    ASSERT_TRUE(command) << c.arrange.command << ": " << command.error();
    EXPECT_EQ(*command, c.expected);
  }
}

// Names match exactly: another case, a trailing space, an empty name and a tool id are all
// refused, and the error repeats the name untouched.
TEST(ArrangeCommand, an_unknown_command_is_refused_as_given) {
  for (std::string name : {"Align_Left", "align_left ", "", "cvAlignLeft"}) {
    EXPECT_EQ(arrange_command({.command = name}).error(), "no arrange command named " + name);
  }
}

// The text comparisons above would accept a misspelled tool id on both sides; this checks the
// table against the dispatcher's own list.
TEST(ArrangeCommand, every_row_runs_a_tool_the_slide_tools_know) {
  const auto ids = windows::tool_ids();
  for (const ArrangeCommand& row : ARRANGE_COMMANDS) {
    EXPECT_NE(std::ranges::find(ids, row.tool_id), ids.end()) << row.command;
  }
}

}  // namespace
}  // namespace corvella::agent
