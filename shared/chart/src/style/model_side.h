// The model-side half of a command and chart equality, as the interpreter calls them; a stand-in
// until the full model-side commands are in.
#pragma once

#include "chart/command.h"
#include "chart/data.h"
#include "chart/model.h"

namespace chart {

void apply_command_to_model(ChartData& data, Style& style, ChartCommand command);
bool data_eq(const ChartData& a, const ChartData& b);
bool style_eq(const Style& a, const Style& b);

}  // namespace chart
