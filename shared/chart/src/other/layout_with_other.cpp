// Laying a chart out with the series beyond the style's "other" count folded into one "Other"
// series, and with the default style.
#include "chart/data.h"
#include "chart/family.h"
#include "chart/layout.h"

namespace chart {

ChartPlot layout_with_other(const ChartData& data, const ThemePalette& theme, const Style& style,
                            const LayoutSizes& sizes) {
  const ChartKind upright = family_of(data.kind).upright_kind();
  // Folds only when there are more series than the count: with other = 3, four series fold and
  // three do not. A count of 0 never folds.
  const bool folds = style.other && *style.other > 0 && data.series.size() > *style.other &&
                     (upright == ChartKind::stacked || upright == ChartKind::stacked100);
  if (!folds) return layout_chart(data, theme, style, sizes);
  const auto n = static_cast<std::size_t>(*style.other);
  ChartPlot plot = [&] {
    const ChartData folded = data_with_other(data, n);
    return layout_chart(folded, theme, style, sizes);
  }();
  // The size test guards the read at n. With 7 series and n = 3, four copies of look 3 are
  // appended, one for each original series from 3 to 6, marked folded and without labels. The look
  // is copied first because push_back may move the vector's storage.
  if (plot.series_looks.size() > n) {
    SeriesLook templ = plot.series_looks[n];
    templ.labels.clear();
    templ.counter = 0;
    templ.folded = true;
    for (std::size_t i = n; i < data.series.size(); ++i)
      plot.series_looks.push_back(templ);
  }
  plot.other = n;
  return plot;
}

ChartPlot layout_with_default_style(const ChartData& data, const ThemePalette& theme,
                                    const LayoutSizes& sizes) {
  return layout_with_other(data, theme, Style{}, sizes);
}

}  // namespace chart
