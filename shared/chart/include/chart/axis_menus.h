// The axis entries of the chart menu: the value axis's side, its tick marks and title, which
// value axis a line series uses, and how often a date axis names its dates.
#pragma once

#include <vector>

#include "chart/menu.h"
#include "chart/scatter_menu.h"
#include "chart/styled_chart.h"

namespace chart {

// `axis_right`, `ticks` and `axis_title` apply alike: a value axis that is shown and can change
// side.
bool value_axis_entry_applies(const MenuTarget& target, const StyledChart& chart);
EntryState axis_right_state(const MenuTarget& target, const StyledChart& chart);
MenuAction axis_right_command(const MenuTarget& target, const StyledChart& chart);
EntryState ticks_state(const MenuTarget& target, const StyledChart& chart);
std::vector<ChartMenuItem> ticks_items(const MenuTarget& target, const StyledChart& chart);
std::vector<ChartMenuItem> axis_title_items(const MenuTarget& target, const StyledChart& chart);

bool second_axis_applies(const MenuTarget& target, const StyledChart& chart);
EntryState second_axis_state(const MenuTarget& target, const StyledChart& chart);

std::vector<ChartMenuItem> date_every_items(const MenuTarget& target, const StyledChart& chart);

}  // namespace chart
