// The families' own operations, reached through `PlotFamily`.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "chart/data.h"
#include "chart/family.h"
#include "chart/plot.h"

namespace chart::kinds_detail {

// Declares the functions behind PlotFamily, one set for each family: sample data, plot building,
// plot XML, icons and hit tests. PlotFamily's switches choose among them, so a new family needs
// its functions here and a case in each switch.
ChartData column_sample(ChartKind kind);
ChartData line_sample();
ChartData area_sample(ChartKind kind);
ChartData pie_sample(ChartKind kind);
ChartData scatter_sample(ChartKind kind);

// Serves both the column and bar kinds and the line kind; the family argument tells them apart.
// The area and scatter builder below is shared in the same way.
ChartPlot column_line_plot(const PlotFamily& family, const ChartData& data,
                           const ThemePalette& theme, const Style& style, float font_size);
ChartPlot area_scatter_plot(const PlotFamily& family, const ChartData& data,
                            const ThemePalette& theme, const Style& style, float font_size);
ChartPlot pie_plot(const PlotFamily& family, const ChartData& data, const ThemePalette& theme,
                   const Style& style, float font_size);
// Takes no family argument, as the waterfall family has a single kind.
ChartPlot waterfall_plot(const ChartData& data, const ThemePalette& theme, const Style& style,
                         float font_size);

std::string column_plot_xml(const KindInfo& info, const ChartPlot& plot, const PlotParts& parts);
std::string line_plot_xml(const PlotParts& parts);
std::string area_plot_xml(const KindInfo& info, const PlotParts& parts);
// There is no counterpart for scatter and bubble: PlotFamily::plot_xml returns an empty string for
// them.
std::string pie_plot_xml(const ChartPlot& plot, const PlotParts& parts);
// The waterfall's own data (not its bars): the stacked bars, the hidden data series and the
// connectors.
std::string waterfall_plot_xml(const ChartData& data, const ChartPlot& plot,
                               const PlotParts& parts);
ChartData waterfall_sample_values(const std::vector<std::string>& categories,
                                  const std::vector<std::optional<double>>& values);
ChartData waterfall_sample();
std::string waterfall_icon(bool rising);

std::string column_icon(const KindInfo& info);
std::string line_icon();
std::string area_icon(const KindInfo& info);
std::string scatter_icon(const KindInfo& info);
std::string pie_icon(const KindInfo& info);

// Also answers for waterfalls, whose columns are hit-tested as bars.
std::optional<PointHit> bar_point_at(const ChartPlot& plot, const ChartData& data, double x,
                                     double y);
std::optional<PointHit> line_point_at(const ChartPlot& plot, const ChartData& data, double x,
                                      double y, double tolerance);
std::optional<PointHit> area_point_at(const ChartPlot& plot, const ChartData& data, double x,
                                      double y);
// The tolerance comes before x and y here but after them in line_point_at. All three are doubles,
// so a swapped call still compiles.
std::optional<PointHit> scatter_point_at(const ChartPlot& plot, double tolerance, double x,
                                         double y);
std::optional<PointHit> pie_point_at(const ChartPlot& plot, const ChartData& data, double x,
                                     double y);

}  // namespace chart::kinds_detail
