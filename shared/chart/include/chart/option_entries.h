// The option entries of the chart menu and toolbar: the values and totals switches, the legend
// choice, the label number format, a label's or annotation's typed text and its restoring, the
// value axis switch, and the number, thousands separator, percent and magnitude settings.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "chart/menu.h"
#include "chart/model.h"
#include "chart/scatter_menu.h"
#include "chart/styled_chart.h"

namespace chart {

MenuAction values_command(const MenuTarget& target, const StyledChart& chart);

bool totals_applies(const MenuTarget& target, const StyledChart& chart);
EntryState totals_state(const MenuTarget& target, const StyledChart& chart);
MenuAction totals_command(const MenuTarget& target, const StyledChart& chart);

bool legend_applies(const MenuTarget& target, const StyledChart& chart);
EntryState legend_state(const MenuTarget& target, const StyledChart& chart);

bool label_format_applies(const MenuTarget& target, const StyledChart& chart);
EntryState label_format_state(const MenuTarget& target, const StyledChart& chart);

// The text a label or annotation target carries: its place, and its computed text.
std::optional<TextAt> text_target(const MenuTarget& target);
std::string computed_target_text(const TextAt& at, const StyledChart& chart);

bool label_text_applies(const MenuTarget& target, const StyledChart& chart);
EntryState label_text_state(const MenuTarget& target, const StyledChart& chart);
std::vector<ChartMenuItem> label_text_items(const MenuTarget& target, const StyledChart& chart);

bool restore_text_applies(const MenuTarget& target, const StyledChart& chart);
EntryState restore_text_state(const MenuTarget& target, const StyledChart& chart);
MenuAction restore_text_command(const MenuTarget& target, const StyledChart& chart);

bool value_axis_applies(const MenuTarget& target, const StyledChart& chart);
EntryState value_axis_state(const MenuTarget& target, const StyledChart& chart);
MenuAction value_axis_command(const MenuTarget& target, const StyledChart& chart);

EntryState number_state(const MenuTarget& target, const StyledChart& chart);
MenuAction number_command(const MenuTarget& target, const StyledChart& chart);
EntryState separator_state(const MenuTarget& target, const StyledChart& chart);
MenuAction separator_command(const MenuTarget& target, const StyledChart& chart);
bool percent_applies(const MenuTarget& target, const StyledChart& chart);
EntryState percent_state(const MenuTarget& target, const StyledChart& chart);
MenuAction percent_command(const MenuTarget& target, const StyledChart& chart);
bool magnitude_applies(const MenuTarget& target, const StyledChart& chart);
EntryState magnitude_state(const MenuTarget& target, const StyledChart& chart);

}  // namespace chart
