// The waterfall's plot description: invisible helper series, columns coloured by role, and the
// connector lines between the columns.
#include <algorithm>

#include <fmt/format.h>

#include "chart/axis.h"
#include "chart/numbers.h"
#include "chart/waterfall.h"
#include "kinds/families.h"
#include "look/plot_common.h"

namespace chart::kinds_detail {

namespace {

struct ColourChoice {
  std::int32_t number;
  std::int32_t row;
};

void replace_by_entry(ColourChoice& choice, const Style& style, std::size_t index) {
  if (index < style.colors.size() && style.colors[index]) {
    choice = {style.colors[index]->theme, style.colors[index]->row};
  }
}

}  // namespace

ChartPlot waterfall_plot(const ChartData& data, const ThemePalette& theme, const Style& style,
                         float font_size) {
  const PlotFamily family = family_of(ChartKind::waterfall);
  ChartPlot plot;
  const std::size_t n = data.series.size();
  const std::size_t c = std::max<std::size_t>(n, 1);
  const std::size_t h = n < 2 ? 8 : 2 * c + 2;
  const std::size_t shown = c + h + 1;

  const NumberSections sections =
      number_format_sections(style, label_number_format(style, SignsScope::series(0)));
  const std::string& positive = sections.positive;
  const std::string& negative = sections.negative;
  const std::string& zero = sections.zero;

  const ChartData bars = waterfall_bars(data);
  for (std::size_t index = 0; index < shown; ++index) {
    SeriesLook look;
    const bool auxiliary = index < 2 || index >= h;
    const std::size_t d = index >= 2 ? (index - 2) / 2 : 0;
    look.name = index < bars.series.size() ? bars.series[index].name : std::string();
    // Label codes; the zero section stays empty so that empty segments show no label.
    if (n == 1 && (index == 4 || index == 5)) {
      look.number_format = fmt::format("{0};{0};;", negative);
    } else if (n == 1 && (index == 6 || index == 7)) {
      look.number_format = fmt::format("{};{};;", positive, negative);
    } else {
      look.number_format = fmt::format("{0};{0};;", zero);
    }
    if (index >= h) look.line_width = 0.75F;
    // Colours.
    ColourChoice choice{5, 0};
    if (auxiliary) {
      if (n > 1) {
        if (style.other && *style.other == 0) choice = {1, 3};
        if (!style.colors.empty()) replace_by_entry(choice, style, 0);
      } else {
        replace_by_entry(choice, style, 0);
      }
    } else if (n > 1) {
      choice = style.other && *style.other == d
                   ? ColourChoice{1, 3}
                   : ColourChoice{5 + static_cast<std::int32_t>(d % 6), 0};
      replace_by_entry(choice, style, d);
    } else {
      constexpr std::array<ColourChoice, 3> roles{{{5, 0}, {6, 0}, {5, 4}}};
      choice = roles[std::min<std::size_t>(d, 2)];
      replace_by_entry(choice, style, d);
    }
    look_detail::set_colour(look, theme, choice.number, std::min(choice.row, 5));
    look.inside_light = look.text_light;
    look.auxiliary = auxiliary;
    look.hidden = auxiliary;
    look.label_place = LabelPosition::centre;
    plot.series_looks.push_back(std::move(look));
  }

  look_detail::fill_chart_settings(plot, family, data, theme, style, font_size);
  plot.overlap = 100;
  Connectors connectors;
  connectors.colour = ThemeColorRef{ThemeColorRef::Kind::text, 1};
  connectors.brightness = 0.5F;
  connectors.weight = 0.75F;
  const double g = *plot.gap;
  connectors.half_length = (1.0 - 1.0 / (g / 100.0 + 1.0)) * 0.5;
  plot.connectors = connectors;
  return plot;
}

}  // namespace chart::kinds_detail
