// Colours, lines, fills, markers, point overrides and text properties of the chart part.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "chart/chart_props.h"
#include "chart/chart_xml.h"
#include "chart/numbers.h"

namespace chart::xml {

namespace {

// Rounded half away from zero into 32 bits; not-a-number gives 0.
std::int32_t round32(float value) {
  // The clamp comes before the narrowing cast, so a large input ends at the nearest limit instead
  // of wrapping: 3e9 becomes 2147483647.
  const std::int64_t wide = round_saturated(value);
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(
      wide, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

// The order is a contract with scheme_name: slot n sits at index n - 1 and accent n at index n +
// 3, so slot 5 and accent 1 both reach "accent1".
constexpr std::array<std::string_view, 10> slot_names{
    "tx1", "bg1", "tx2", "bg2", "accent1", "accent2", "accent3", "accent4", "accent5", "accent6"};

std::string_view dash_name(Dash dash) {
  switch (dash) {
    case Dash::solid:
      return "solid";
    case Dash::dash:
      return "dash";
    case Dash::dot:
      return "sysDot";
  }
  // Reached when the value matches none of the enumerators; such a line is drawn solid.
  return "solid";
}

const ShadedColour text_at(float brightness) {
  return ShadedColour{ThemeColorRef{ThemeColorRef::Kind::text, 1}, brightness};
}

// The `a:schemeClr` element of a solid fill.
std::string scheme_element(const ThemeColorRef& colour, float brightness) {
  // Cuts the wrapper off the text from write_scheme_color, because a pattern's foreground takes
  // the bare colour element. The cut goes by length alone, so the wrapper there must stay exactly
  // these two tags, without attributes.
  std::string fill = write_scheme_color(colour, brightness);
  constexpr std::string_view open = "<a:solidFill>";
  constexpr std::string_view close = "</a:solidFill>";
  return fill.substr(open.size(), fill.size() - open.size() - close.size());
}

}  // namespace

// Changes the first match and leaves later ones alone. When `from` does not occur the text comes
// back unchanged and the caller gets no signal, so the callers below depend on exact spelling.
std::string replace_first(std::string text, std::string_view from, std::string_view to) {
  const std::size_t at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// Numbers outside the range are clamped instead of rejected: accent 9 gives "accent6" and slot 0
// gives "tx1". The number is not looked at for the text and background kinds.
std::string_view scheme_name(const ThemeColorRef& colour) {
  switch (colour.kind) {
    case ThemeColorRef::Kind::text:
      return "tx1";
    case ThemeColorRef::Kind::background:
      return "bg1";
    case ThemeColorRef::Kind::accent:
      return slot_names[static_cast<std::size_t>(std::clamp(colour.number, 1, 6) + 3)];
    case ThemeColorRef::Kind::slot:
      return slot_names[static_cast<std::size_t>(std::clamp(colour.number, 1, 10) - 1)];
  }
  return "tx1";
}

std::string write_scheme_color(const ThemeColorRef& colour, float brightness) {
  std::string out = "<a:solidFill><a:schemeClr val=\"";
  out += scheme_name(colour);
  // Zero means the unmodified theme colour, so the element is closed without children.
  // Not-a-number takes the same path, as it would otherwise fail the test below and be written as
  // a darkening.
  if (std::isnan(brightness) || brightness == 0) {
    out += "\"/></a:solidFill>";
    return out;
  }
  out += "\">";
  // Lightening scales the luminance down and then adds the rest back: 0.4 gives lumMod 60000 and
  // lumOff 40000. Darkening needs the scale alone: -0.25 gives lumMod 75000.
  if (brightness > 0) {
    out += "<a:lumMod val=\"" + std::to_string(round32((1.0F - brightness) * 100000.0F)) + "\"/>";
    out += "<a:lumOff val=\"" + std::to_string(round32(brightness * 100000.0F)) + "\"/>";
  } else {
    out += "<a:lumMod val=\"" + std::to_string(round32((1.0F + brightness) * 100000.0F)) + "\"/>";
  }
  out += "</a:schemeClr></a:solidFill>";
  return out;
}

// Turns a palette position into a theme reference plus a brightness. The reference comes from the
// column (`theme`); the brightness comes from the row, read from a table picked by how light that
// column's actual colour is. The result therefore still follows the document theme, while the
// palette is needed just to choose the table.
ShadedColour paint_color(const Paint& paint, const ThemePalette& theme) {
  ShadedColour out;
  // Columns 5 to 10 are the six accents, so 7 becomes accent 3; other columns are kept as slots,
  // clamped to 1 to 10.
  if (paint.theme >= 5 && paint.theme <= 10) {
    out.colour = ThemeColorRef{ThemeColorRef::Kind::accent, paint.theme - 4};
  } else {
    out.colour = ThemeColorRef{ThemeColorRef::Kind::slot, std::clamp(paint.theme, 1, 10)};
  }
  // The palette index is one below the column and stays within 0 to 9. Testing for less than 2
  // first keeps a column of zero from turning into a huge unsigned index.
  const std::size_t entry = paint.theme < 2 ? 0 : std::min<std::size_t>(paint.theme - 1, 9);
  const Rgb rgb = theme[entry];
  const int high = std::max({rgb.red, rgb.green, rgb.blue});
  const int low = std::min({rgb.red, rgb.green, rgb.blue});
  // Lightness is the midpoint of the strongest and weakest channel, scaled to 0 to 1. For channels
  // 68, 114 and 196 it is 132 / 255, about 0.52, which selects the `mid` table.
  const float lightness = static_cast<float>(high + low) * 0.5F / 255.0F;
  static constexpr std::array<float, 6> black{0, 0.5F, 0.35F, 0.25F, 0.15F, 0.05F};
  static constexpr std::array<float, 6> white{0, -0.05F, -0.15F, -0.25F, -0.35F, -0.5F};
  static constexpr std::array<float, 6> dark{0, 0.9F, 0.75F, 0.5F, 0.25F, 0.1F};
  static constexpr std::array<float, 6> light{0, -0.1F, -0.25F, -0.5F, -0.75F, -0.9F};
  static constexpr std::array<float, 6> mid{0, 0.8F, 0.6F, 0.4F, -0.25F, -0.5F};
  const std::array<float, 6>* steps = &mid;
  // Pure black and pure white must be tested before the thresholds, since they would also pass as
  // dark or light and get the wrong steps.
  if (high == 0) {
    steps = &black;
  } else if (low == 255) {
    steps = &white;
  } else if (lightness < 0.2F) {
    steps = &dark;
  } else if (lightness > 0.8F) {
    steps = &light;
  }
  // Row 0 is the colour itself in all five tables, and rows past 5 use the last step. Row 2 of a
  // mid-tone colour gives 0.6, which write_scheme_color writes as lumMod 40000 and lumOff 60000.
  out.brightness = (*steps)[std::min<std::size_t>(paint.row, 5)];
  return out;
}

std::string write_line_properties(const ThemePalette& theme, const Line& line,
                                  const ShadedColour& fallback, float default_weight) {
  const float weight = line.weight.value_or(default_weight);
  // Written as a negated comparison so that not-a-number counts as no line, along with zero and
  // negative weights. A caller can thus hide a line by giving it a weight of 0.
  if (!(weight > 0)) return std::string(no_line);
  const ShadedColour colour = line.paint ? paint_color(*line.paint, theme) : fallback;
  std::string out = "<a:ln w=\"" + std::to_string(emu_of_points(weight)) + "\">";
  out += write_scheme_color(colour.colour, colour.brightness);
  // Without a dash the element is left out, which is different from writing "solid" explicitly.
  if (line.dash) {
    out += "<a:prstDash val=\"";
    out += dash_name(*line.dash);
    out += "\"/>";
  }
  out += "</a:ln>";
  return out;
}

// Returns the fill followed by the outline, in the order shape properties require. The outline
// defaults depend on the style: outlined and hatched shapes draw their line in the fill colour,
// while a solid shape uses the text colour for a given line and has none otherwise.
std::string write_fill_xml(const ThemePalette& theme, const ShadedColour& colour,
                           const Format& format) {
  const FillStyle style = format.fill_style.value_or(FillStyle::solid);
  switch (style) {
    case FillStyle::outlined: {
      std::string out = "<a:noFill/>";
      // A line that is present but lacks a weight gets 0.75 points; with no line at all the
      // outline is 1 point, because it is all that shows of the shape.
      out += format.line ? write_line_properties(theme, *format.line, colour, 0.75F)
                         : write_line_properties(theme, Line{}, colour, 1.0F);
      return out;
    }
    case FillStyle::hatched: {
      std::string out = "<a:pattFill prst=\"wdUpDiag\"><a:fgClr>" +
                        scheme_element(colour.colour, colour.brightness) +
                        "</a:fgClr><a:bgClr><a:schemeClr val=\"bg1\"/></a:bgClr></a:pattFill>";
      out += format.line ? write_line_properties(theme, *format.line, colour, 0.75F)
                         : write_line_properties(theme, Line{}, colour, 0.5F);
      return out;
    }
    case FillStyle::solid:
      break;
  }
  std::string out = write_scheme_color(colour.colour, colour.brightness);
  out += format.line ? write_line_properties(theme, *format.line, text_at(0), 0.75F)
                     : std::string(no_line);
  return out;
}

std::string write_series_fill_or_marker(const ScatterSeriesLook& look, const ShadedColour& colour,
                                        const Format& format) {
  // Filled series carry their look in shape properties; the others carry it in a marker element,
  // and there the fill style of the format is not consulted.
  if (look.filled) {
    std::string text = write_fill_xml(look.theme, colour, format);
    // A solid fill without a format line ends in `no_line`, which is swapped here for the series'
    // own replacement. The test matters: a format line of weight 0 also yields `no_line`, and that
    // explicit choice must stay hidden.
    if (!format.line) {
      std::string replaced;
      std::size_t from = 0;
      for (std::size_t at = text.find(no_line); at != std::string::npos;
           at = text.find(no_line, from)) {
        replaced.append(text, from, at - from);
        replaced += look.replacement_line;
        // The search resumes after the match in the source text, and the result is built
        // separately, so a replacement that itself contains `no_line` is not scanned again.
        from = at + no_line.size();
      }
      replaced.append(text, from);
      text = std::move(replaced);
    }
    return "<c:spPr>" + text + "</c:spPr>";
  }
  static constexpr std::array<std::string_view, 7> symbols{
      "circle", "square", "diamond", "triangle", "x", "plus", "dash"};
  const std::string fill = write_scheme_color(colour.colour, colour.brightness);
  // The default border is 9525 EMU, which is 0.75 points, in the marker's own colour, matching the
  // default weight used for a given line.
  const std::string line = format.line
                               ? write_line_properties(look.theme, *format.line, colour, 0.75F)
                               : "<a:ln w=\"9525\">" + fill + "</a:ln>";
  std::string out = "<c:marker><c:symbol val=\"";
  // Marker numbers index the table directly; anything past the end becomes "dash".
  out += symbols[std::min<std::size_t>(look.marker, symbols.size() - 1)];
  out += "\"/><c:size val=\"" + std::to_string(look.marker_size) + "\"/><c:spPr>";
  out += fill + line + "</c:spPr></c:marker>";
  return out;
}

std::string write_scatter_data_point(const ScatterSeriesLook& look, std::uint64_t index,
                                     const Format& point_format) {
  const Format merged = merge_formats(look.format.value_or(Format{}), point_format);
  // The colour looks at the point's own fill, not at the merged format, so a point without one
  // keeps the colour of the series look.
  const ShadedColour colour =
      point_format.fill ? paint_color(*point_format.fill, look.theme) : look.colour;
  const std::string shape = write_series_fill_or_marker(look, colour, merged);
  const std::string idx = "<c:dPt><c:idx val=\"" + std::to_string(index) + "\"/>";
  // The schema fixes the child order: a marker goes before `c:bubble3D`, shape properties go after
  // it. Hence the two layouts.
  if (look.filled) {
    return idx + R"(<c:invertIfNegative val="0"/><c:bubble3D val="0"/>)" + shape + "</c:dPt>";
  }
  return idx + shape + R"(<c:bubble3D val="0"/></c:dPt>)";
}

std::string write_category_data_point(const CategorySeriesLook& look, std::uint64_t index,
                                      const Format& point_format) {
  std::string shape;
  if (look.line_width) {
    // For line series the point's line replaces the series line as a whole, with no merging by
    // field. A point line that sets just a weight is therefore drawn in the text colour, even if
    // the series line has a paint.
    const std::optional<Line>& line = point_format.line ? point_format.line : look.line;
    shape = line ? "<c:spPr>" + write_line_properties(look.theme, *line, text_at(0), 0.75F) +
                       "</c:spPr>"
                 : "<c:spPr>" + std::string(no_line) + "</c:spPr>";
  } else {
    const Format merged = merge_formats(look.format.value_or(Format{}), point_format);
    const ShadedColour colour =
        point_format.fill ? paint_color(*point_format.fill, look.theme) : look.colour;
    shape = "<c:spPr>" + write_fill_xml(look.theme, colour, merged) + "</c:spPr>";
  }
  const std::string idx = "<c:dPt><c:idx val=\"" + std::to_string(index) + "\"/>";
  if (look.pie) {
    // A null list means that no slice is pulled out. The explosion element has to stand between
    // `c:bubble3D` and the shape properties.
    const bool out = look.pulled_out != nullptr &&
                     std::find(look.pulled_out->begin(), look.pulled_out->end(), index) !=
                         look.pulled_out->end();
    return idx + R"(<c:bubble3D val="0"/>)" + (out ? R"(<c:explosion val="12"/>)" : "") + shape +
           "</c:dPt>";
  }
  return idx + R"(<c:invertIfNegative val="0"/><c:bubble3D val="0"/>)" + shape + "</c:dPt>";
}

std::string write_trendline(const Formats& formats, const ThemePalette& theme) {
  const std::optional<Format> format = format_for_element(formats, Element{Element::Trendline{}});
  const std::optional<Line> line = format ? format->line : std::nullopt;
  // The default width is 12700 EMU, one point.
  const std::int64_t width = line && line->weight ? emu_of_points(*line->weight) : 12700;
  const ShadedColour colour =
      line && line->paint ? paint_color(*line->paint, theme) : text_at(0.25F);
  // "dash" is the starting value, so Dash::dash needs no branch of its own. Comparing an empty
  // optional with an enumerator is false, which leaves the default in place.
  std::string_view dash = "dash";
  if (line && line->dash == Dash::solid) dash = "solid";
  if (line && line->dash == Dash::dot) dash = "sysDot";
  std::string out = "<c:trendline><c:spPr><a:ln w=\"" + std::to_string(width) + "\" cap=\"rnd\">";
  out += write_scheme_color(colour.colour, colour.brightness);
  out += "<a:prstDash val=\"";
  out += dash;
  out += R"("/></a:ln></c:spPr><c:trendlineType val="linear"/><c:dispRSqr val="0"/>)"
         R"(<c:dispEq val="0"/></c:trendline>)";
  return out;
}

std::string leader_line(const Formats& formats, const ThemePalette& theme) {
  const std::optional<Format> format = format_for_element(formats, Element{Element::LeaderLines{}});
  // An empty line lets the defaults below apply: half a point, in the text colour lightened by
  // 0.5. A format with just a paint keeps the default weight, and the reverse holds too.
  const Line line = format && format->line ? *format->line : Line{};
  return write_line_properties(theme, line, text_at(0.5F), 0.5F);
}

std::string write_label_leader_lines(const Formats& formats, const ThemePalette& theme,
                                     bool ranges) {
  std::string out = R"(<c:extLst><c:ext uri="{CE6537A1-D6FC-4f65-9D91-7224C49458BB}" xmlns:c15=")";
  out += c15_namespace;
  out += "\">";
  // The range flag shares this extension with the leader lines and comes before them, so a caller
  // passing `ranges` must not add a second extension for it.
  if (ranges) out += R"(<c15:showDataLabelsRange val="1"/>)";
  out += R"(<c15:showLeaderLines val="1"/><c15:leaderLines><c:spPr>)";
  out += leader_line(formats, theme);
  out += "</c:spPr></c15:leaderLines></c:ext></c:extLst>";
  return out;
}

// ---- text properties ----

Font effective_font(const Formats& formats, const std::optional<Font>& element_font) {
  // Fields are resolved one by one, with the element ahead of the chart. An element that sets just
  // a size keeps the chart's family, colour, bold and italic; a field missing from both stays
  // empty for the caller to default.
  const std::optional<Format> chart = format_for_element(formats, Element{Element::Chart{}});
  const Font base = chart && chart->font ? *chart->font : Font{};
  const Font top = element_font.value_or(Font{});
  Font out;
  out.family = top.family ? top.family : base.family;
  out.size = top.size ? top.size : base.size;
  out.color = top.color ? top.color : base.color;
  out.bold = top.bold ? top.bold : base.bold;
  out.italic = top.italic ? top.italic : base.italic;
  return out;
}

std::string write_text_properties(float default_size, const ShadedColour& colour,
                                  const Font& font) {
  const float size = font.size.value_or(default_size);
  std::string out = R"(<c:txPr><a:bodyPr/><a:lstStyle/><a:p><a:pPr><a:defRPr sz=")";
  // The size is written in hundredths of a point: 10.5 becomes 1050.
  out += std::to_string(round32(size * 100.0F));
  out += "\"";
  // An unset flag writes no attribute, so the inherited style decides, whereas an explicit false
  // writes 0 and overrides it.
  if (font.bold) out += *font.bold ? R"( b="1")" : R"( b="0")";
  if (font.italic) out += *font.italic ? R"( i="1")" : R"( i="0")";
  out += ">";
  out += write_scheme_color(colour.colour, colour.brightness);
  if (font.family && !font.family->empty()) {
    out += "<a:latin typeface=\"" + escape(*font.family) + "\"/>";
  }
  // rich_text_from_text_properties searches for this exact end-of-paragraph element and puts the
  // content in its place, so both spellings must change together.
  out += R"(</a:defRPr></a:pPr><a:endParaRPr lang="en-US"/></a:p></c:txPr>)";
  return out;
}

std::string write_element_text_properties(const ChartPlot& plot, const ThemeColorRef& fallback,
                                          const std::optional<Font>& element_font) {
  const Font font = effective_font(plot.formats, element_font);
  // The colour is taken from the resolved font, so a chart-wide font colour also beats the
  // fallback.
  const ShadedColour colour =
      font.color ? paint_color(*font.color, plot.theme) : ShadedColour{fallback, 0};
  return write_text_properties(plot.font_size, colour, font);
}

// Reuses the default run properties of a text block for a single run by cutting out that element
// and renaming its tags. `open` stops before the attributes, so they survive: `sz` and `b` follow
// the inserted `lang`.
std::string run_properties_from(std::string_view text_properties) {
  constexpr std::string_view open = "<a:defRPr";
  constexpr std::string_view close = "</a:defRPr>";
  const std::size_t start = text_properties.find(open);
  const std::size_t end = text_properties.find(close);
  std::string inner;
  // If either tag is missing, as with a self-closing element, an empty pair is used, and the run
  // still gets valid properties with a language.
  if (start != std::string_view::npos && end != std::string_view::npos && end > start) {
    inner = std::string(text_properties.substr(start, end + close.size() - start));
  } else {
    inner = "<a:defRPr></a:defRPr>";
  }
  inner = replace_first(std::move(inner), open, R"(<a:rPr lang="en-US")");
  return replace_first(std::move(inner), close, "</a:rPr>");
}

std::string rich_text_from_text_properties(std::string_view text_properties,
                                           std::string_view content) {
  // The content goes in last, so the two searches for the outer tags cannot match anything inside
  // it.
  std::string out = replace_first(std::string(text_properties), "<c:txPr>", "<c:tx><c:rich>");
  out = replace_first(std::move(out), "</c:txPr>", "</c:rich></c:tx>");
  return replace_first(std::move(out), R"(<a:endParaRPr lang="en-US"/>)", content);
}

std::string rich_text_with_run(std::string_view text_properties, std::string_view text) {
  const std::string run_open = "<a:r>" + run_properties_from(text_properties) + "<a:t>";
  // The closing tags are added here, so the text from run_text must leave one run open at its end.
  const std::string content = run_open + run_text(text, run_open) + "</a:t></a:r>";
  return rich_text_from_text_properties(text_properties, content);
}

std::string rich_text_with_cell_range(std::string_view text_properties, std::uint64_t field) {
  std::array<char, 32> group{};
  // The last group of the identifier is 12 hexadecimal digits, so the field is masked to 48 bits
  // and zero-padded: 255 becomes 0000000000FF. Fields that differ within those bits get different
  // identifiers.
  std::snprintf(group.data(), group.size(), "%012llX",
                static_cast<unsigned long long>(field & 0xFFFFFFFFFFFFULL));
  // The schema wants run properties, then paragraph properties, then text inside a field. The
  // bracketed text is the placeholder stored as the field's content.
  const std::string content = "<a:fld id=\"{6F1C2A4B-3D5E-4F60-8A7B-" + std::string(group.data()) +
                              "}\" type=\"CELLRANGE\">" + run_properties_from(text_properties) +
                              "<a:pPr><a:defRPr/></a:pPr><a:t>[CELLRANGE]</a:t></a:fld>";
  return rich_text_from_text_properties(text_properties, content);
}

std::string turn_text_properties(std::string_view text_properties) {
  // Works on finished text, so the body element must match `body_plain` character for character;
  // otherwise the text comes back unturned.
  return replace_first(std::string(text_properties), body_plain, body_turned);
}

}  // namespace chart::xml
