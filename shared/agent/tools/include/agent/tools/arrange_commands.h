// The arrange tool's commands: the names the `command` member of `Arrange` takes, in the order
// in which the tool's schema offers them, each with the slide tool it runs and the members of
// `Arrange` that tool takes as its numbers.
//
//   arrange_command({.command = "matrix", .rows = 2, .columns = 3, .row_gap = 12,
//                    .column_gap = 12, .equal = true})
//     -> "cvMatrix?rows=2&cols=3&rgap=12&cgap=12&equal=1"
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "agent/tools/arguments.h"

namespace corvella::agent {

// The members of `Arrange` a slide tool can take, as bits; a command's pairs follow this order.
enum ArrangeKey : std::uint8_t {
  arrange_gap = 1 << 0,         // "gap"
  arrange_rows = 1 << 1,        // "rows"
  arrange_columns = 1 << 2,     // "cols"
  arrange_row_gap = 1 << 3,     // "rgap"
  arrange_column_gap = 1 << 4,  // "cgap"
  arrange_equal = 1 << 5,       // "equal", 1 or 0
  arrange_radius = 1 << 6,      // "radius"
  arrange_angle = 1 << 7,       // "angle"
};

struct ArrangeCommand {
  std::string_view command;
  std::string_view tool_id;
  std::uint8_t keys = 0;
};

inline constexpr std::uint8_t arrange_grid =
    arrange_rows | arrange_columns | arrange_row_gap | arrange_column_gap;

inline constexpr std::array<ArrangeCommand, 39> ARRANGE_COMMANDS = {{
    {"align_left", "cvAlignLeft"},
    {"align_center", "cvAlignCenter"},
    {"align_right", "cvAlignRight"},
    {"align_top", "cvAlignTop"},
    {"align_middle", "cvAlignMiddle"},
    {"align_bottom", "cvAlignBottom"},
    {"same_width", "cvSameWidth"},
    {"same_height", "cvSameHeight"},
    {"same_size", "cvSameSize"},
    {"distribute_horizontally", "cvDistributeH"},
    {"distribute_vertically", "cvDistributeV"},
    {"stack_horizontally", "cvStackH", arrange_gap},
    {"stack_vertically", "cvStackV", arrange_gap},
    {"dock_left", "cvDockLeft", arrange_gap},
    {"dock_right", "cvDockRight", arrange_gap},
    {"dock_top", "cvDockTop", arrange_gap},
    {"dock_bottom", "cvDockBottom", arrange_gap},
    {"stretch_left", "cvStretchLeft"},
    {"stretch_right", "cvStretchRight"},
    {"stretch_top", "cvStretchTop"},
    {"stretch_bottom", "cvStretchBottom"},
    {"extend_left", "cvExtendLeft", arrange_gap},
    {"extend_right", "cvExtendRight", arrange_gap},
    {"extend_top", "cvExtendTop", arrange_gap},
    {"extend_bottom", "cvExtendBottom", arrange_gap},
    {"swap", "cvSwap"},
    {"duplicate_right", "cvDuplicateRight"},
    {"duplicate_left", "cvDuplicateLeft"},
    {"duplicate_up", "cvDuplicateUp"},
    {"duplicate_down", "cvDuplicateDown"},
    {"matrix", "cvMatrix", arrange_grid | arrange_equal},
    {"slice", "cvSlice", arrange_grid},
    {"multiply", "cvMultiply", arrange_grid},
    {"circle", "cvCircle", arrange_radius | arrange_angle},
    {"process_chain", "cvProcessChain", arrange_gap | arrange_equal},
    {"match_corners", "cvMatchCorners"},
    {"fit_shape_to_text", "cvFitText"},
    {"merge_text", "cvMergeText"},
    {"snap_colors_to_theme", "cvSnapColors"},
}};

// The slide tool's command text for the arrangement: the tool id of the row named exactly by
// `command`, then "?" and "key=value" pairs joined by "&" for the row's members that are given,
// in the row's order (numbers in their shortest decimal form without exponent, counts in digits,
// `equal` as 1 or 0). Members the row doesn't take are ignored; numbers are judged by the slide
// tool. Refuses an unknown command with "no arrange command named {command}".
std::expected<std::string, std::string> arrange_command(const Arrange& arrange);

}  // namespace corvella::agent
