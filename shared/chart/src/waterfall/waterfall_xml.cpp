// The waterfall's plot elements in the chart part, its sample data and its gallery icon.
#include <algorithm>
#include <array>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "chart/chart_props.h"
#include "chart/chart_xml.h"
#include "chart/numbers.h"
#include "chart/waterfall.h"
#include "chart/worksheet.h"
#include "kinds/families.h"

namespace chart::kinds_detail {

namespace {

// 1-based sheet columns of the connector pair: with n data series, c = max(n, 1) data columns and
// h plotted columns, "Connector x" stands at 0-based column 2c + h + 6.
std::pair<std::uint64_t, std::uint64_t> connector_columns(std::size_t series) {
  const std::uint64_t c = std::max<std::size_t>(series, 1);
  const std::uint64_t h = waterfall_stack_count(series);
  const std::uint64_t s = h + 3;
  return {2 * c + s + 3 + 1, 2 * c + s + 4 + 1};
}

}  // namespace

std::string waterfall_plot_xml(const ChartData& data, const ChartPlot& plot,
                               const PlotParts& parts) {
  std::string out = fmt::format(
      R"(<c:barChart><c:barDir val="col"/><c:grouping val="stacked"/><c:varyColors val="0"/>{}<c:gapWidth val="{}"/><c:overlap val="{}"/>{}</c:barChart>)",
      parts.primary_series, plot.gap.value_or(80), plot.overlap.value_or(0), parts.axis_ids);
  if (!parts.secondary_series.empty()) {
    out += R"(<c:lineChart><c:grouping val="standard"/><c:varyColors val="0"/>)" +
           parts.secondary_series +
           R"(<c:marker val="1"/><c:axId val="333333333"/><c:axId val="444444444"/></c:lineChart>)";
  }
  if (!plot.connectors) return out;
  const Connectors& connectors = *plot.connectors;
  const ChartData columns = waterfall_columns(data);
  const WaterfallSteps steps = waterfall_steps(columns);
  const std::size_t m = columns.categories.size();
  std::vector<std::optional<double>> xs;
  std::vector<std::optional<double>> ys;
  for (std::size_t i = 0; i + 1 < m && i < steps.running.size(); ++i) {
    xs.emplace_back(static_cast<double>(i) + 1.5);
    ys.emplace_back(steps.running[i]);
  }
  const std::size_t n = data.series.size();
  const std::size_t index = std::max<std::size_t>(n, 1) + waterfall_stack_count(n) + 1;
  const auto [x_column, y_column] = connector_columns(n);
  const std::uint64_t last = std::max<std::size_t>(m, 2);
  auto range = [&](std::uint64_t column) {
    const std::string letters = column_letters(column);
    return "$" + letters + "$2:$" + letters + "$" + std::to_string(last);
  };
  const std::optional<Format> format =
      format_for_element(plot.formats, Element{Element::Connectors{}});
  const Line line = format && format->line ? *format->line : Line{};
  const std::string line_text = xml::write_line_properties(
      plot.theme, line, ShadedColour{connectors.colour, connectors.brightness}, connectors.weight);
  std::string half = xml::number_text(connectors.half_length);
  if (half.empty()) half = "0";
  out += R"(<c:scatterChart><c:scatterStyle val="lineMarker"/><c:varyColors val="0"/>)";
  out += fmt::format(R"(<c:ser><c:idx val="{0}"/><c:order val="{0}"/>)", index);
  out += R"(<c:tx><c:v>Connectors</c:v></c:tx><c:spPr><a:ln><a:noFill/></a:ln></c:spPr>)"
         R"(<c:marker><c:symbol val="none"/></c:marker><c:errBars><c:errDir val="x"/>)"
         R"(<c:errBarType val="both"/><c:errValType val="fixedVal"/><c:noEndCap val="1"/>)";
  out += "<c:val val=\"" + half + "\"/><c:spPr>" + line_text + "</c:spPr></c:errBars>";
  // The caches count the cells of their range: with one category the range is one empty cell.
  const std::uint64_t cells = last - 1;
  out += "<c:xVal><c:numRef><c:f>Sheet1!" + range(x_column) + "</c:f>" +
         xml::write_optional_num_cache(cells, xs) +
         "</c:numRef></c:xVal><c:yVal><c:numRef><c:f>Sheet1!" + range(y_column) + "</c:f>" +
         xml::write_optional_num_cache(cells, ys) +
         R"(</c:numRef></c:yVal><c:smooth val="0"/></c:ser>)";
  out += parts.axis_ids;
  out += "</c:scatterChart>";
  return out;
}

ChartData waterfall_sample_values(const std::vector<std::string>& categories,
                                  const std::vector<std::optional<double>>& values) {
  ChartData data;
  data.kind = ChartKind::waterfall;
  data.categories = categories;
  data.series = {ChartSeries{"Value", values}};
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (!values[i]) data.totals.push_back(TotalPair{i, 0});
  }
  return waterfall_columns(std::move(data));
}

ChartData waterfall_sample() {
  return waterfall_sample_values({"2025", "Price", "Volume", "Mix", "Costs", "2026"},
                                 {100.0, 12.0, 8.0, -6.0, -9.0, std::nullopt});
}

std::string waterfall_icon(bool rising) {
  struct Bar {
    int bottom;
    int top;
    std::string_view fill;
  };
  static constexpr std::array<Bar, 4> up{
      {{0, 11, "#4F9A94"}, {11, 18, "#4F9A94"}, {15, 18, "#A8D0CB"}, {0, 15, "#0F6B66"}}};
  static constexpr std::array<Bar, 4> down{
      {{0, 22, "#0F6B66"}, {11, 22, "#4F9A94"}, {5, 11, "#4F9A94"}, {0, 5, "#4F9A94"}}};
  std::string out =
      R"(<svg xmlns="http://www.w3.org/2000/svg" width="32" height="32" viewBox="0 0 32 32">)";
  out += fmt::format(R"(<rect x="3" y="{}" width="26" height="1" fill="{}"/>)", 27, "#6E7877");
  const std::array<Bar, 4>& bars = rising ? up : down;
  for (std::size_t i = 0; i < bars.size(); ++i) {
    out += fmt::format(R"(<rect x="{}" y="{}" width="{}" height="{}" fill="{}"/>)", 6 * i + 5,
                       27 - bars[i].top, 5, bars[i].top - bars[i].bottom, bars[i].fill);
  }
  out += "</svg>";
  return out;
}

}  // namespace chart::kinds_detail
