// The DrawingML chart part of a chart: one `c:chartSpace` document written from the chart's data,
// its laid-out plot and the worksheet its references name. The series' `c:f` ranges are those of
// the worksheet (`build_sheet_cells`): the data block's own columns, or the helper block's ranges
// when the sheet has one; the caches repeat the numbers the sheet holds.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "chart/data.h"
#include "chart/plot.h"
#include "chart/worksheet.h"

namespace chart {

// The whole part text, beginning with the XML declaration. Never fails.
std::string write_chart_part(const ChartData& data, const ChartPlot& plot, const SheetCells& sheet);
// The scatter and bubble writer; `write_chart_part` hands over to it for those kinds.
std::string write_scatter_chart_part(const ChartData& data, const ChartPlot& plot);

// The document around the plot and the axes: title, plot area, legend, chart text and the
// reference to the embedded workbook (`rId1`). `extension` adds the c16r3 display option that
// shows `#N/A` cells as gaps.
std::string write_chart_space(const ChartPlot& plot, std::string_view plot_text,
                              std::string_view axes_text,
                              const std::vector<std::uint64_t>& deleted_legend_entries,
                              bool extension);

// The category axis, the value axis and the hidden and second-axis pairs of a category chart.
struct AxesWanted {
  bool hidden = false;  // series on the hidden axes were written
  bool second = false;  // series on the second value axis were written
};
std::string write_category_axes(const ChartData& data, const ChartPlot& plot, AxesWanted wanted);
// The body of a category chart's value axis, from `c:delete` to its text properties.
std::string write_axis_xml(const ChartPlot& plot, std::string_view position, bool primary);

}  // namespace chart
