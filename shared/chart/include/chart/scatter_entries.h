// The scatter and bubble entries of the chart menu: partition lines through the centre of the
// points, the size legend, the two point labels, bubble sizing and the trendline's reach, and
// the command that adds several annotations at once.
#pragma once

#include <span>
#include <vector>

#include "chart/menu.h"
#include "chart/model.h"
#include "chart/scatter_menu.h"
#include "chart/styled_chart.h"

namespace chart {

// A round step near `d`: 1, 2, 2.5 or 5 times a power of ten; 1 for no positive finite `d`.
double nice_step(double d);

bool partition_applies(const MenuTarget& target, const StyledChart& chart);
std::vector<ChartMenuItem> partition_items(const MenuTarget& target, const StyledChart& chart);

// `size_legend` and `diameter` apply alike: the chart, its plot, a series or a point of a
// bubble chart.
bool bubble_entry_applies(const MenuTarget& target, const StyledChart& chart);
EntryState size_legend_state(const MenuTarget& target, const StyledChart& chart);
EntryState diameter_state(const MenuTarget& target, const StyledChart& chart);
MenuAction diameter_command(const MenuTarget& target, const StyledChart& chart);

bool label_second_applies(const MenuTarget& target, const StyledChart& chart);
EntryState label_second_state(const MenuTarget& target, const StyledChart& chart);
std::vector<ChartMenuItem> label_first_items(const MenuTarget& target, const StyledChart& chart);
std::vector<ChartMenuItem> label_second_items(const MenuTarget& target, const StyledChart& chart);

bool trendline_applies(const MenuTarget& target, const StyledChart& chart);

// The annotations of the list the style does not hold yet: `Nothing` when none is left, one
// `Annotate`, or `Each` of them.
MenuAction add_annotations_command(std::span<const Annotation> annotations, const Style& style);

}  // namespace chart
