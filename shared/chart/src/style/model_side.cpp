// A stand-in for the model-side half of a command and the chart equality, until they are in:
// the few commands the interpreter's own checks need.
#include <algorithm>

#include "chart/apply.h"
#include "chart/equality.h"

#include <utility>

namespace chart {

// Dispatches on the command's alternative at compile time; an alternative without a branch here
// changes nothing. The command is taken by value because the annotation and the nested commands
// are moved out of it.
void apply_command_to_model(const ChartData& data, Style& style, ChartCommand command) {
  std::visit(
      [&](auto& c) {
        using C = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<C, ChartCommand::Labels>) {
          style.labels = c.on;
        } else if constexpr (std::is_same_v<C, ChartCommand::Gap>) {
          style.gap = c.gap;
        } else if constexpr (std::is_same_v<C, ChartCommand::Color>) {
          // The list grows only as far as needed: with two colors and index 4 it becomes five
          // long, and positions 2 and 3 stay empty.
          if (style.colors.size() <= c.index) style.colors.resize(c.index + 1);
          style.colors[c.index] = c.paint;
        } else if constexpr (std::is_same_v<C, ChartCommand::Legend>) {
          style.legend = c.place;
        } else if constexpr (std::is_same_v<C, ChartCommand::Annotate>) {
          // An annotation equal to one already present is not added again.
          if (std::find(style.annotations.begin(), style.annotations.end(), c.annotation) ==
              style.annotations.end())
            style.annotations.push_back(std::move(c.annotation));
        } else if constexpr (std::is_same_v<C, ChartCommand::Layout>) {
          style.layout = c.layout;
        } else if constexpr (std::is_same_v<C, ChartCommand::Resize>) {
          style.layout = c.layout;
        } else if constexpr (std::is_same_v<C, ChartCommand::Hole>) {
          // Stored as 90 at most, so 95 becomes 90; 9 or less leaves the stored hole alone, since
          // prepare_hole then makes the chart a pie.
          if (c.percent > 9) style.pie.hole = std::min<std::uint8_t>(c.percent, 90);
        } else if constexpr (std::is_same_v<C, ChartCommand::Each>) {
          // Nested commands run in list order, so a later one overrides an earlier one.
          for (ChartCommand& inner : c.commands)
            apply_command_to_model(data, style, std::move(inner));
        }
      },
      command.command);
}

bool data_eq(const ChartData& a, const ChartData& b) {
  return a == b;
}
bool style_eq(const Style& a, const Style& b) {
  return a == b;
}

}  // namespace chart
