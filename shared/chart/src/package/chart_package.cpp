// One chart's clipboard package from its data and laid-out plot.
#include "chart/chart_part.h"
#include "chart/package.h"

namespace chart {

std::expected<std::string, std::string> write_chart_package(const ChartData& data,
                                                            const ChartPlot& plot, float width,
                                                            float height) {
  const SheetCells sheet = build_sheet_cells(data, plot);
  return write_clipboard_package(write_chart_part(data, plot, sheet), sheet, width, height);
}

}  // namespace chart
