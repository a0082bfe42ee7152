// The annotation entries of the chart menu: the proposals of annotations the chart does not
// have yet, and how a difference arrow states its value.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "chart/menu.h"
#include "chart/model.h"
#include "chart/scatter_menu.h"
#include "chart/styled_chart.h"

namespace chart {

// The icon id of an annotation's kind ("annotate-cagr" ...).
std::string_view annotation_icon(const Annotation& annotation);

bool annotate_applies(const MenuTarget& target, const StyledChart& chart);
EntryState annotate_state(const MenuTarget& target, const StyledChart& chart);
// The candidates for the target that apply to the chart and that it does not hold yet.
std::vector<Annotation> annotation_proposals(const MenuTarget& target, const StyledChart& chart);
std::vector<ChartMenuItem> annotate_items(const MenuTarget& target, const StyledChart& chart);

// "In % of 2019", "Absolute", "In % of Costs"; empty names for other kinds.
std::string arrow_mode_text(const Annotation& annotation, const ChartData& data, std::uint8_t mode);
bool arrow_mode_applies(const MenuTarget& target, const StyledChart& chart);
EntryState arrow_mode_state(const MenuTarget& target, const StyledChart& chart);
std::vector<ChartMenuItem> arrow_mode_items(const MenuTarget& target, const StyledChart& chart);

}  // namespace chart
