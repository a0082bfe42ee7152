// Colours, lines, fills, markers, point overrides and text properties of the chart part. Colours
// are always theme references with a brightness, so a pasted chart takes its deck's theme; the
// deck's ten theme colours only choose the shade steps. Everything returns text and never fails.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chart/model.h"
#include "chart/plot.h"

namespace chart::xml {

// `<a:solidFill><a:schemeClr val=".."/></a:solidFill>`, with lumMod/lumOff for a brightness.
std::string write_scheme_color(const ThemeColorRef& colour, float brightness);
std::string_view scheme_name(const ThemeColorRef& colour);
// The theme colour and brightness that a stored paint stands for.
ShadedColour paint_color(const Paint& paint, const ThemePalette& theme);

// An `a:ln` element; the fallback colour serves a line without paint, `default_weight` a line
// without weight.
std::string write_line_properties(const ThemePalette& theme, const Line& line,
                                  const ShadedColour& fallback, float default_weight);
// The fill of a shape and its line, by the format's fill style.
std::string write_fill_xml(const ThemePalette& theme, const ShadedColour& colour,
                           const Format& format);

inline constexpr std::string_view no_line = "<a:ln><a:noFill/></a:ln>";

// How a scatter or bubble series draws its points.
struct ScatterSeriesLook {
  bool filled = false;  // bubbles
  ThemePalette theme{};
  std::string_view replacement_line;
  std::uint8_t marker = 0;  // circle, square, diamond, triangle, x, plus, dash
  std::int32_t marker_size = 7;
  ShadedColour colour;
  std::optional<Format> format;
};
std::string write_series_fill_or_marker(const ScatterSeriesLook& look, const ShadedColour& colour,
                                        const Format& format);
std::string write_scatter_data_point(const ScatterSeriesLook& look, std::uint64_t index,
                                     const Format& point_format);

// How a category series draws its points.
struct CategorySeriesLook {
  std::optional<float> line_width;  // present for a series drawn as a line
  std::optional<Line> line;
  std::optional<Format> format;
  ShadedColour colour;
  bool pie = false;
  const std::vector<std::uint64_t>* pulled_out = nullptr;
  ThemePalette theme{};
};
std::string write_category_data_point(const CategorySeriesLook& look, std::uint64_t index,
                                      const Format& point_format);

std::string write_trendline(const Formats& formats, const ThemePalette& theme);
std::string write_label_leader_lines(const Formats& formats, const ThemePalette& theme,
                                     bool ranges);
// The leader line of labels alone (`a:ln`).
std::string leader_line(const Formats& formats, const ThemePalette& theme);

// ---- text properties ----

Font effective_font(const Formats& formats, const std::optional<Font>& element_font);
std::string write_text_properties(float default_size, const ShadedColour& colour, const Font& font);
std::string write_element_text_properties(const ChartPlot& plot, const ThemeColorRef& fallback,
                                          const std::optional<Font>& element_font);
std::string run_properties_from(std::string_view text_properties);
std::string rich_text_from_text_properties(std::string_view text_properties,
                                           std::string_view content);
std::string rich_text_with_run(std::string_view text_properties, std::string_view text);
std::string rich_text_with_cell_range(std::string_view text_properties, std::uint64_t field);
std::string turn_text_properties(std::string_view text_properties);

inline constexpr std::string_view body_plain = "<a:bodyPr/>";
inline constexpr std::string_view body_turned = R"(<a:bodyPr rot="-5400000" vert="horz"/>)";

// Replaces the first occurrence of `from` in `text`; the text is unchanged without one.
std::string replace_first(std::string text, std::string_view from, std::string_view to);

}  // namespace chart::xml
