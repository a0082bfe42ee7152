// One chart's clipboard package from its data and laid-out plot.
#include "chart/chart_part.h"
#include "chart/package.h"
#include "chart/workbook_gate.h"

namespace chart {

std::expected<std::string, std::string> write_chart_package(const ChartData& data,
                                                            const ChartPlot& plot, float width,
                                                            float height) {
  const SheetCells sheet = build_sheet_cells(data, plot);
  // A new chart's workbook, through the one gate as every workbook is.
  auto workbook = write_chart_workbook({{}, {}, nullptr, &sheet.rows, 0, 0});
  if (!workbook) return std::unexpected(std::move(workbook.error().text));
  return write_clipboard_package(write_chart_part(data, plot, sheet), std::move(*workbook), width,
                                 height);
}

}  // namespace chart
