// The short display names of a chart's annotations, as the annotation menu, the handle
// captions and the scatter menus list them.
#pragma once

#include <cstdint>
#include <string>

#include "chart/data.h"
#include "chart/model.h"

namespace chart {

// "CAGR 2019–2023 (Costs)", "Line at 12.5", "Connector 2020–2021 (Sales–Costs)" ...
std::string annotation_label(const Annotation& annotation, const ChartData& data);
// " (Sales)" or " (Sales–Costs)"; empty for fewer than two series and for waterfall charts.
std::string series_pair_suffix(const ChartData& data, std::uint64_t first, std::uint64_t second);

}  // namespace chart
