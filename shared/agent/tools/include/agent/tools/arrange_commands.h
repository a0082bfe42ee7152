// The arrange tool's commands: the names the `command` member of `Arrange` takes, in the order
// in which the tool's schema offers them.
#pragma once

#include <array>
#include <string_view>

namespace corvella::agent {

struct ArrangeCommand {
  std::string_view command;
};

inline constexpr std::array<ArrangeCommand, 39> ARRANGE_COMMANDS = {{
    {"align_left"},
    {"align_center"},
    {"align_right"},
    {"align_top"},
    {"align_middle"},
    {"align_bottom"},
    {"same_width"},
    {"same_height"},
    {"same_size"},
    {"distribute_horizontally"},
    {"distribute_vertically"},
    {"stack_horizontally"},
    {"stack_vertically"},
    {"dock_left"},
    {"dock_right"},
    {"dock_top"},
    {"dock_bottom"},
    {"stretch_left"},
    {"stretch_right"},
    {"stretch_top"},
    {"stretch_bottom"},
    {"extend_left"},
    {"extend_right"},
    {"extend_top"},
    {"extend_bottom"},
    {"swap"},
    {"duplicate_right"},
    {"duplicate_left"},
    {"duplicate_up"},
    {"duplicate_down"},
    {"matrix"},
    {"slice"},
    {"multiply"},
    {"circle"},
    {"process_chain"},
    {"match_corners"},
    {"fit_shape_to_text"},
    {"merge_text"},
    {"snap_colors_to_theme"},
}};

}  // namespace corvella::agent
