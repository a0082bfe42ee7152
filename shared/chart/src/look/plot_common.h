// What every family's plot operation fills the same way: series colours and their contrast,
// the legend choice and the chart-wide settings of the plot description.
#pragma once

#include <cstdint>

#include "chart/data.h"
#include "chart/family.h"
#include "chart/plot.h"

namespace chart::look_detail {

// Whether white text on the colour reaches a contrast of 3:1.
bool light_text_reads(Rgb colour);

// A series colour from a theme colour number (5 to 10 the accents, other numbers theme slots
// held to 1..10) and a palette row (held to 0..5): the look's colour reference, brightness,
// shown colour and contrast flag.
void set_colour(SeriesLook& look, const ThemePalette& theme, std::int32_t number, std::int32_t row);

// The automatic colour of series i: accent (i mod 6) + 1, the "Other" series of the stacked
// column and bar kinds in dark 1 row 3, then the style's colour entry for i.
void default_series_colour(SeriesLook& look, const PlotFamily& family, const ThemePalette& theme,
                           const Style& style, std::size_t i, bool waterfall_third);

// Whether the chart shows its legend.
bool legend_shown(const PlotFamily& family, const Style& style, std::size_t series_count);

// The settings every plot operation fills after its series looks.
void fill_chart_settings(ChartPlot& plot, const PlotFamily& family, const ChartData& data,
                         const ThemePalette& theme, const Style& style, float font_size);

// The label number format code of series i.
std::string series_format_code(const Style& style, std::size_t i);

}  // namespace chart::look_detail
