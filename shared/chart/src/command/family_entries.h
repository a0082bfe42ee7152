// The catalog's hooks into the menu families: colour grids, kinds, text sizes, titles, legends,
// label contents and texts, totals, magnitudes, axes, annotations and the scatter rows.
//
// Local forwarders: each hook forwards to the family's own operation where the chart code has
// one, else gives the stock answer, until the families' operations are joined here.
#pragma once

#include <vector>

#include "chart/menu.h"
#include "chart/scatter_menu.h"
#include "chart/styled_chart.h"

namespace chart::family_entries {

using T = MenuTarget;
using S = StyledChart;
using Items = std::vector<ChartMenuItem>;

Items fill_items(const T&, const S&);
Items label_color_items(const T&, const S&);
Items font_color_items(const T&, const S&);
Items label_box_color_items(const T&, const S&);
Items conditional_color_items(const T&, const S&);
Items colors_items(const T&, const S&);
Items kind_items(const T&, const S&);
Items font_size_items(const T&, const S&);
Items centre_title_items(const T&, const S&);
EntryState legend_state(const T&, const S&);
Items legend_items(const T&, const S&);
Items label_content_items(const T&, const S&);

bool totals_applies(const T&, const S&);
EntryState totals_state(const T&, const S&);
MenuAction totals_command(const T&, const S&);
bool label_text_applies(const T&, const S&);
Items label_text_items(const T&, const S&);
bool restore_text_applies(const T&, const S&);
EntryState restore_text_state(const T&, const S&);
MenuAction restore_text_command(const T&, const S&);
EntryState magnitude_state(const T&, const S&);

bool value_axis_side_applies(const T&, const S&);
EntryState axis_right_state(const T&, const S&);
MenuAction axis_right_command(const T&, const S&);
EntryState ticks_state(const T&, const S&);
Items ticks_items(const T&, const S&);
Items axis_title_items(const T&, const S&);
bool second_axis_applies(const T&, const S&);
EntryState second_axis_state(const T&, const S&);
Items date_every_items(const T&, const S&);

bool annotate_applies(const T&, const S&);
EntryState annotate_state(const T&, const S&);
MenuAction annotate_command(const T&, const S&);
Items annotate_items(const T&, const S&);
bool arrow_mode_applies(const T&, const S&);
EntryState arrow_mode_state(const T&, const S&);
Items arrow_mode_items(const T&, const S&);

bool partition_applies(const T&, const S&);
Items partition_items(const T&, const S&);
bool bubble_applies(const T&, const S&);
EntryState size_legend_state(const T&, const S&);
MenuAction size_legend_command(const T&, const S&);
Items label_first_items(const T&, const S&);
bool label_second_applies(const T&, const S&);
EntryState label_second_state(const T&, const S&);
Items label_second_items(const T&, const S&);
EntryState diameter_state(const T&, const S&);
MenuAction diameter_command(const T&, const S&);
bool trendline_applies(const T&, const S&);

}  // namespace chart::family_entries
