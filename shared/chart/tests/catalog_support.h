// A laid-out chart for the catalog and entry tests: its data as drawn, its style and plot.
#pragma once

#include <string>
#include <vector>

#include "chart/catalog.h"
#include "chart/data.h"
#include "chart/layout.h"
#include "layout_support.h"

namespace chart::test {

// The constructor does the whole pipeline once, and view() only gathers the results. Changing
// style after construction therefore leaves data and plot as they were laid out.
struct MenuChart {
  ChartData source;
  ChartData data;  // as drawn
  Style style;
  ChartPlot plot;
  std::vector<LoadedSeries> series;
  bool has_model = true;

  // Values are 10 * (i + 1) + c, so series 1 in category 2 holds 22. The parameter named series
  // hides the member, hence this->series below.
  MenuChart(ChartKind kind, Style s, std::size_t series = 3, std::size_t categories = 4)
      : style(std::move(s)) {
    source.kind = kind;
    for (std::size_t c = 0; c < categories; ++c)
      source.categories.push_back("C" + std::to_string(c));
    for (std::size_t i = 0; i < series; ++i) {
      std::vector<std::optional<double>> values;
      for (std::size_t c = 0; c < categories; ++c)
        values.push_back(static_cast<double>(10 * (i + 1) + c));
      source.series.push_back(ChartSeries{"S" + std::to_string(i), std::move(values)});
    }
    // data has the series merged into Other, while layout_with_other takes the unmerged source.
    data = apply_other_setting(source, style.other);
    plot = layout_with_other(source, theme(), style, sizes());
    for (std::size_t i = 0; i < data.series.size() && i < plot.series_looks.size(); ++i)
      this->series.push_back(LoadedSeries{data.series[i].name, plot.series_looks[i].rgb});
  }

  StyledChart view() const {
    StyledChart chart{data, style, plot};
    chart.has_model = has_model;
    if (const auto gap = plot.gap) chart.gap = *gap;
    // Counted before merging: five source series may be drawn as four.
    chart.source_series_count = source.series.size();
    chart.series = series;
    return chart;
  }
};

inline MenuTarget at(HitTarget::Variant target) {
  return HitTarget{std::move(target)};
}

inline MenuAction edit(ChartCommand::Variant command) {
  return MenuAction{MenuAction::Edit{ChartCommand{std::move(command)}}};
}

// The ids of rows, a separator written as "|" before a row that starts a group.
inline std::string row_ids(const std::vector<ChartMenuRow>& rows) {
  // The first row's own separator is not written, because text is still empty then.
  std::string text;
  for (const auto& row : rows) {
    if (!text.empty()) text += row.separator_before ? " | " : " ";
    text += row.id;
  }
  return text;
}

}  // namespace chart::test
