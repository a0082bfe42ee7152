// The category writer of the chart part: the data as written, the series with their labels, the
// plot elements of the kind, the axes and the document around them.
#include "chart/chart_part.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "chart/chart_props.h"
#include "chart/chart_xml.h"
#include "chart/family.h"
#include "chart/numbers.h"
#include "chart/reshape.h"
#include "chart/waterfall.h"
#include "chart/worksheet.h"
#include "package/part_labels.h"

namespace chart {

using xml::escape;
using xml::number_text;

namespace {

// Builds the XML text of a chart part from the chart's data, its laid-out plot and the cells of
// its sheet. Scatter and bubble charts are handed to their own writer first; for the rest the data
// is reshaped, each series becomes one `c:ser` text, and the chart family wraps those texts before
// the axes and the document are put around them. A series' position in the reshaped data is the
// shared key: looks, formats, label texts, sheet ranges and removed legend entries are found by
// it, so the order made by the reshaping must hold to the end. The pieces are appended in the
// order the chart schema demands, and moving one makes the part invalid.
constexpr std::string_view sheet_prefix = "Sheet1!";

// Takes a range with or without its sheet name, so `$A$2:$A$9` and `Sheet1!$A$2:$A$9` both give
// the second form and the prefix is not doubled.
std::string sheet_ref(std::string_view range) {
  if (range.starts_with(sheet_prefix)) return std::string(range);
  return std::string(sheet_prefix) + std::string(range);
}

// The letters between the first two `$` of a range (`$C$2:$C$9` gives C).
std::string first_column_of(std::string_view range) {
  // A leading `Sheet1!` does not disturb the search, as it holds no `$`. A range with fewer than
  // two `$` gives an empty string.
  const std::size_t first = range.find('$');
  if (first == std::string_view::npos) return {};
  const std::size_t second = range.find('$', first + 1);
  if (second == std::string_view::npos) return {};
  return std::string(range.substr(first + 1, second - first - 1));
}

// Null when the plot has no look for that position, which callers must test: the series then
// counts as drawn and takes the fallback colour.
const SeriesLook* look_at(const ChartPlot& plot, std::size_t index) {
  return index < plot.series_looks.size() ? &plot.series_looks[index] : nullptr;
}

// A series the chart does not draw: a waterfall's helper, or one folded into "Other" (kept in the
// hidden group so its cells stay referenced).
bool undrawn(const SeriesLook* look) {
  return look != nullptr && (look->hidden || look->folded);
}

// Three sources in falling order: the fill chosen for the series, the colour of its look, and the
// first accent colour. With `hidden` set the chosen fill is passed over.
ShadedColour series_colour(const ChartPlot& plot, std::size_t index, bool hidden) {
  if (!hidden) {
    const std::optional<Format> format =
        format_for_element(plot.formats, Element{Element::Series{index}});
    if (format && format->fill) return xml::paint_color(*format->fill, plot.theme);
  }
  if (const SeriesLook* look = look_at(plot, index)) {
    return ShadedColour{look->colour, look->brightness};
  }
  return ShadedColour{ThemeColorRef{ThemeColorRef::Kind::accent, 1}, 0};
}

bool is_pie(ChartKind kind) {
  return kind == ChartKind::pie || kind == ChartKind::doughnut;
}
bool draws_columns(ChartKind kind) {
  return family_of(kind).family() == FamilyKind::column_bar || kind == ChartKind::waterfall;
}

// The data as the category writer writes it, with what the references need to know.
struct WritingData {
  ChartData data;
  std::optional<std::size_t> other;  // position of the "Other" series
  // Positions from here on go to the hidden group. When nothing is folded or stacked this equals
  // the series count, so no series reaches it.
  std::size_t threshold = 0;         // first hidden series
};

WritingData data_for_writing(const ChartData& data, const ChartPlot& plot) {
  WritingData out;
  if (data.kind == ChartKind::waterfall) {
    out.data = waterfall_bars(data);
    // Two series give 2 * 2 + 2 = 6 and four give 10, while none or one gives the fixed 8.
    // `series_refs` reads the same number as the count of stack columns, so both must agree.
    out.threshold = data.series.size() <= 1 ? 8 : 2 * data.series.size() + 2;
    return out;
  }
  out.data = plot.squeeze ? data_with_squeeze(data, *plot.squeeze) : clone_chart_data(data);
  // A position at or past the series count is ignored and the data stays unfolded. Otherwise the
  // folded originals are put back behind "Other": with five series and position 3, "Other" stands
  // at 3, the originals 3 and 4 move to 4 and 5, and the hidden group starts at 4.
  if (plot.other && *plot.other < out.data.series.size()) {
    const std::size_t position = *plot.other;
    ChartData folded = data_with_other(out.data, position);
    for (std::size_t s = position; s < out.data.series.size(); ++s) {
      folded.series.push_back(out.data.series[s]);
    }
    out.data = std::move(folded);
    out.other = position;
    out.threshold = position + 1;
  } else {
    out.threshold = out.data.series.size();
  }
  return out;
}

// Only a sheet that lists a range for each plotted series counts as extended. The column
// arithmetic in `series_refs` depends on this answer.
bool extended_layout(const SheetCells& sheet) {
  return !sheet.series_ranges.empty();
}

std::string category_element(const ChartData& data, const ChartPlot& plot,
                             const SheetCells& sheet) {
  const std::size_t rows = data.categories.size();
  // Row 1 holds the series names, so eight categories stand in `$A$2:$A$9`.
  std::string ref = "$A$2:$A$" + std::to_string(rows + 1);
  if (extended_layout(sheet) && !sheet.series_ranges.front().first.empty()) {
    ref = sheet.series_ranges.front().first;
  }
  std::string points;
  // Dates are written as numbers only when there is one day for each category; with a differing
  // count the categories fall through to the text form below, so that each point still has a
  // value.
  if (plot.date_axis && plot.date_axis->days.size() == rows) {
    for (std::size_t k = 0; k < rows; ++k) {
      points += "<c:pt idx=\"" + std::to_string(k) + "\"><c:v>" +
                std::to_string(plot.date_axis->days[k]) + "</c:v></c:pt>";
    }
    const DateUnit every = plot.axes.date.every ? plot.axes.date.every->unit : plot.date_axis->unit;
    const DateFormat format =
        plot.axes.date.format.value_or(xml::default_date_format(plot.date_axis->days, every));
    // The cells' own format, unless a format was chosen for the axis.
    const std::string_view code = !plot.axes.date.format && !plot.date_axis->code.empty()
                                      ? std::string_view(plot.date_axis->code)
                                      : xml::date_format_code(format);
    return "<c:cat><c:numRef><c:f>" + sheet_ref(ref) + "</c:f><c:numCache><c:formatCode>" +
           escape(code) + "</c:formatCode><c:ptCount val=\"" + std::to_string(rows) + "\"/>" +
           points + "</c:numCache></c:numRef></c:cat>";
  }
  for (std::size_t k = 0; k < rows; ++k) {
    points += "<c:pt idx=\"" + std::to_string(k) + "\"><c:v>" + escape(data.categories[k]) +
              "</c:v></c:pt>";
  }
  return "<c:cat><c:strRef><c:f>" + sheet_ref(ref) + "</c:f><c:strCache><c:ptCount val=\"" +
         std::to_string(rows) + "\"/>" + points + "</c:strCache></c:strRef></c:cat>";
}

// A look with a line width makes a line series, with a stroke and no markers; any other series
// gets a fill. A hidden series keeps its element in both cases and is only made invisible, because
// its cells must stay referenced.
std::string series_shape(const ChartPlot& plot, std::size_t index, bool bars) {
  const SeriesLook* look = look_at(plot, index);
  const bool hidden = undrawn(look);
  const std::optional<Format> format =
      format_for_element(plot.formats, Element{Element::Series{index}});
  const ShadedColour colour = series_colour(plot, index, hidden);
  if (look != nullptr && look->line_width) {
    // A weight chosen by the format wins over the width in the look.
    const float weight =
        format && format->line && format->line->weight ? *format->line->weight : *look->line_width;
    std::string out =
        "<c:spPr><a:ln w=\"" + std::to_string(xml::emu_of_points(weight)) + "\" cap=\"rnd\">";
    if (hidden) {
      out += "<a:noFill/>";
    } else if (format && format->line && format->line->paint) {
      const ShadedColour paint = xml::paint_color(*format->line->paint, plot.theme);
      out += xml::write_scheme_color(paint.colour, paint.brightness);
    } else {
      out += xml::write_scheme_color(colour.colour, colour.brightness);
    }
    if (!hidden && format && format->line && format->line->dash) {
      // Indexed by the number of the dash value, so the order here must follow the enumeration,
      // and a new dash kind needs an entry or the read goes past the end.
      static constexpr std::array<std::string_view, 3> dashes{"solid", "dash", "sysDot"};
      out += "<a:prstDash val=\"";
      out += dashes[static_cast<std::size_t>(*format->line->dash)];
      out += "\"/>";
    }
    out += R"(<a:round/></a:ln></c:spPr><c:marker><c:symbol val="none"/></c:marker>)";
    return out;
  }
  if (hidden) return std::string(xml::hidden_series_shape);
  std::string out =
      "<c:spPr>" + xml::write_fill_xml(plot.theme, colour, format.value_or(Format{})) + "</c:spPr>";
  // Without this, bars with negative values may be drawn with an inverted fill. The schema wants
  // it straight after the shape properties.
  if (bars) out += R"(<c:invertIfNegative val="0"/>)";
  return out;
}

// Collects the formats set on single points of this series and writes each against the look of the
// whole series. An undrawn series gets none, since a point's own fill would make it visible again.
std::string point_overrides(const ChartPlot& plot, std::size_t index) {
  const SeriesLook* look = look_at(plot, index);
  if (undrawn(look)) return {};
  xml::CategorySeriesLook category;
  category.line_width = look != nullptr ? look->line_width : std::nullopt;
  category.format = format_for_element(plot.formats, Element{Element::Series{index}});
  if (category.format) category.line = category.format->line;
  category.colour = series_colour(plot, index, false);
  category.pie = is_pie(plot.kind);
  // Borrowed from the plot, so `category` must not be kept beyond this call.
  if (plot.pie) category.pulled_out = &plot.pie->out;
  category.theme = plot.theme;
  std::string out;
  for (const auto& [element, format] : plot.formats) {
    const auto* point = std::get_if<Element::Point>(&element.kind);
    if (point == nullptr || point->series != index) continue;
    out += xml::write_category_data_point(category, point->category, format);
  }
  return out;
}

struct PartRefs {
  std::string name_column;
  std::string values;  // `$X$2:$X$n`
};

// Finds the sheet columns a written series refers to. The written position differs from the
// sheet's own order once "Other" is inserted, and the waterfall follows a rule of its own, so each
// case is mapped separately.
PartRefs series_refs(const WritingData& writing, const ChartData& original, const SheetCells& sheet,
                     std::size_t index) {
  const std::size_t rows = writing.data.categories.size();
  const std::size_t n = original.series.size();
  const bool extended = extended_layout(sheet);
  PartRefs out;
  if (writing.data.kind == ChartKind::waterfall) {
    // The waterfall sheet gives the range of every plotted series: the stacks, one data column
    // a series (one left empty when there are none), then the total flags. The written data has
    // no series for that empty column, so its flags take the range after it.
    const std::size_t stacks = writing.threshold;
    // With no data series the stacks take positions 0 to 7 and the flags come at 8, yet the sheet
    // has an empty data column there, so 8 + 1 - 0 = 9 is read. With one series or more the shift
    // is zero.
    const std::size_t range = index >= stacks + n ? index + std::max<std::size_t>(n, 1) - n : index;
    out.values = range < sheet.series_ranges.size() ? sheet.series_ranges[range].second
                                                    : xml::column_range(index + 2, rows);
    out.name_column = first_column_of(out.values);
    return out;
  }
  if (writing.other && index == *writing.other) {
    // With five source series the plain sheet has "Other" in column 5 + 3 = 8, which is H, and the
    // extended one in 3 * 5 + 5 = 20, which is T.
    const std::uint64_t column = extended ? 3 * n + 5 : n + 3;
    out.values = xml::column_range(column, rows);
    out.name_column = column_letters(column);
    return out;
  }
  // Undoes the insertion of "Other": with it at position 3, the written series 4 is the source
  // series 3 and reads that one's column.
  const std::size_t j = writing.other && index > *writing.other ? index - 1 : index;
  if (extended && j < sheet.series_ranges.size()) {
    out.values = sheet.series_ranges[j].second;
  } else if (extended) {
    // With three source series the first one's plotted values fall in column 3 + 4 + 0 = 7, which
    // is G.
    out.values = xml::column_range(n + 4 + j, rows);
  } else {
    out.values = xml::column_range(j + 2, rows);
  }
  // In the extended layout the name stays with the entered data, from column B on, while the
  // values come from another column; otherwise both share one.
  out.name_column = extended ? column_letters(j + 2) : first_column_of(out.values);
  return out;
}

std::string label_text_extension(const ChartPlot& plot, std::size_t index, std::size_t n,
                                 std::size_t rows) {
  std::string points;
  // A series without texts still gets the range reference and the point count, only with no cached
  // points.
  if (index < plot.label_texts.size()) {
    const std::vector<std::string>& texts = plot.label_texts[index];
    for (std::size_t k = 0; k < texts.size(); ++k) {
      points +=
          "<c:pt idx=\"" + std::to_string(k) + "\"><c:v>" + escape(texts[k]) + "</c:v></c:pt>";
    }
  }
  return R"(<c:extLst><c:ext uri="{02D57815-91ED-43cb-92C2-25804820EDAC}" xmlns:c15=")" +
         std::string(xml::c15_namespace) + "\"><c15:datalabelsRange><c15:f>Sheet1!" +
         xml::column_range(2 * n + 4 + index, rows) +
         "</c15:f><c15:dlblRangeCache><c:ptCount val=\"" + std::to_string(rows) + "\"/>" + points +
         "</c15:dlblRangeCache></c15:datalabelsRange></c:ext></c:extLst>";
}

// One series with texts is enough to turn the mode on for the whole chart, so every written series
// then carries the label range.
bool has_label_texts(const ChartPlot& plot) {
  return std::any_of(plot.label_texts.begin(), plot.label_texts.end(),
                     [](const std::vector<std::string>& texts) { return !texts.empty(); });
}

// The line family takes the second-axis series in the second slot and the hidden ones in the
// third; the other kinds take them the other way round. Swapping these would put series on the
// wrong axis group.
std::string plot_for(const ChartData& data, const ChartPlot& plot, const std::string& main,
                     const std::string& hidden, const std::string& second) {
  PlotParts parts;
  parts.primary_series = main;
  if (plot.kind == ChartKind::line) {
    parts.secondary_series = second;
    parts.third_series = hidden;
  } else {
    parts.secondary_series = hidden;
    parts.third_series = second;
  }
  return family_of(plot.kind).plot_xml(data, plot, parts);
}

}  // namespace

std::string write_chart_part(const ChartData& data, const ChartPlot& plot,
                             const SheetCells& sheet) {
  if (plot.scatter || data.kind == ChartKind::scatter || data.kind == ChartKind::bubble) {
    return write_scatter_chart_part(data, plot);
  }
  const WritingData writing = data_for_writing(data, plot);
  const ChartData& wd = writing.data;
  const std::size_t rows = wd.categories.size();
  const std::string categories = category_element(wd, plot, sheet);
  // A waterfall's sheet lists its ranges too, so it is excluded by kind here; otherwise it would
  // be given label ranges computed for the ordinary layout.
  const bool extended = extended_layout(sheet) && data.kind != ChartKind::waterfall;
  const bool texts_mode = extended && has_label_texts(plot);
  const bool routes_second = xml::writes_second_axis_group(plot.kind);

  std::string main_text;
  std::string hidden_text;
  std::string second_text;
  for (std::size_t i = 0; i < wd.series.size(); ++i) {
    // Pies and doughnuts write their first series only.
    if (is_pie(plot.kind) && i > 0) break;
    const ChartSeries& series = wd.series[i];
    const PartRefs refs = series_refs(writing, data, sheet, i);
    // Decides the group by position alone, and it takes precedence over the second axis below.
    const bool hidden_group = i >= writing.threshold;
    // Index and order are both the written position; the legend entries removed at the end refer
    // to that same number.
    std::string ser = "<c:ser><c:idx val=\"" + std::to_string(i) + "\"/><c:order val=\"" +
                      std::to_string(i) + "\"/><c:tx><c:strRef><c:f>Sheet1!$" + refs.name_column +
                      "$1</c:f><c:strCache><c:ptCount val=\"1\"/><c:pt idx=\"0\"><c:v>" +
                      escape(series.name) + "</c:v></c:pt></c:strCache></c:strRef></c:tx>";
    ser += series_shape(plot, i, draws_columns(plot.kind));
    ser += point_overrides(plot, i);
    ser += package_detail::series_labels(wd, plot, i, texts_mode);
    ser += categories;
    ser += "<c:val><c:numRef><c:f>" + sheet_ref(refs.values) + "</c:f>" +
           xml::write_optional_num_cache(rows, series.values) + "</c:numRef></c:val>";
    // This element must follow the values and come before the extension list, so the three appends
    // here cannot be reordered.
    if (plot.kind == ChartKind::line || (hidden_group && !writing.other)) {
      ser += R"(<c:smooth val="0"/>)";
    }
    if (texts_mode) ser += label_text_extension(plot, i, data.series.size(), rows);
    ser += "</c:ser>";
    const bool on_second =
        routes_second && !hidden_group &&
        std::find(plot.axes.second.begin(), plot.axes.second.end(), i) != plot.axes.second.end();
    (hidden_group ? hidden_text : on_second ? second_text : main_text) += ser;
  }

  // The waterfall's plot reads its own data (for the connectors), the others the written data.
  const std::string plot_text = plot_for(data.kind == ChartKind::waterfall ? data : wd, plot,
                                         main_text, hidden_text, second_text);
  std::string axes;
  if (!is_pie(plot.kind)) {
    // The axes writer is told which groups have text, because a group needs axes only when some
    // series landed in it.
    axes = write_category_axes(wd, plot, AxesWanted{!hidden_text.empty(), !second_text.empty()});
  }
  std::vector<std::uint64_t> deleted;
  // Takes the folded series out of the legend while "Other" keeps its entry: with "Other" at 3 and
  // six written series, entries 4 and 5 are removed.
  if (writing.other) {
    for (std::size_t i = *writing.other + 1; i < wd.series.size(); ++i)
      deleted.push_back(i);
  }
  return write_chart_space(plot, plot_text, axes, deleted, writing.other.has_value() || extended);
}

std::string write_chart_space(const ChartPlot& plot, std::string_view plot_text,
                              std::string_view axes_text,
                              const std::vector<std::uint64_t>& deleted_legend_entries,
                              bool extension) {
  const ThemeColorRef text_colour{ThemeColorRef::Kind::text, 1};
  const std::string text_properties =
      xml::write_element_text_properties(plot, text_colour, std::nullopt);
  std::string out(xml::declaration);
  out += R"(<c:chartSpace xmlns:c="http://schemas.openxmlformats.org/drawingml/2006/chart")"
         R"( xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main")"
         R"( xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
         R"(<c:roundedCorners val="0"/><c:chart>)";
  // A manual layout is written only from finite fractions; an overflowed one keeps the automatic
  // place rather than writing an empty or non-numeric value.
  auto finite = [](std::initializer_list<float> values) {
    return std::all_of(values.begin(), values.end(), [](float v) { return std::isfinite(v); });
  };
  // The title is written only for a pie with a title text and a finite position; every other chart
  // takes the branch that turns titles off.
  if (plot.pie && !plot.pie->title.empty() &&
      finite({plot.pie->title_position[0], plot.pie->title_position[1]})) {
    // The title is 1.3 times the chart's font size, so 10 points become 13, written as 1300
    // hundredths.
    const std::string size = std::to_string(xml::hundredths_of_points(plot.font_size * 1.3F));
    out += R"(<c:title><c:tx><c:rich><a:bodyPr/><a:lstStyle/><a:p><a:pPr><a:defRPr sz=")" + size +
           R"(" b="1"/></a:pPr><a:r><a:rPr lang="en-US" sz=")" + size + R"(" b="1"/><a:t>)" +
           xml::run_text(plot.pie->title,
                         R"(<a:r><a:rPr lang="en-US" sz=")" + size + R"(" b="1"/><a:t>)") +
           R"(</a:t></a:r></a:p></c:rich></c:tx><c:layout><c:manualLayout><c:xMode val="edge"/>)"
           R"(<c:yMode val="edge"/><c:x val=")" +
           xml::float_text(plot.pie->title_position[0]) + R"("/><c:y val=")" +
           xml::float_text(plot.pie->title_position[1]) +
           R"("/></c:manualLayout></c:layout><c:overlay val="1"/></c:title>)"
           R"(<c:autoTitleDeleted val="0"/>)";
  } else {
    // Without this flag the reading program may put the name of a lone series up as an automatic
    // title.
    out += R"(<c:autoTitleDeleted val="1"/>)";
  }
  out += "<c:plotArea>";
  if (plot.plot_box &&
      finite({plot.plot_box->x, plot.plot_box->y, plot.plot_box->w, plot.plot_box->h})) {
    const Box& b = *plot.plot_box;
    // The inner target makes the box the plotting area itself, leaving tick marks and axis labels
    // outside it.
    out += R"(<c:layout><c:manualLayout><c:layoutTarget val="inner"/><c:xMode val="edge"/>)"
           R"(<c:yMode val="edge"/><c:x val=")" +
           xml::float_text(b.x) + R"("/><c:y val=")" + xml::float_text(b.y) + R"("/><c:w val=")" +
           xml::float_text(b.w) + R"("/><c:h val=")" + xml::float_text(b.h) +
           R"("/></c:manualLayout></c:layout>)";
  } else {
    out += "<c:layout/>";
  }
  out += plot_text;
  out += axes_text;
  // The plot area's shape properties must come after the layout, the plots and the axes.
  out += xml::no_fill_shape;
  out += "</c:plotArea>";
  if (plot.legend_shown) {
    out += R"(<c:legend><c:legendPos val="t"/>)";
    // Sorted in a copy, as the argument is constant and callers need not order the entries.
    std::vector<std::uint64_t> entries = deleted_legend_entries;
    std::sort(entries.begin(), entries.end());
    for (const std::uint64_t index : entries) {
      out += "<c:legendEntry><c:idx val=\"" + std::to_string(index) +
             R"("/><c:delete val="1"/></c:legendEntry>)";
    }
    // A pie's legend box is placed between the entries and the overlay flag, as the schema orders
    // them; other charts leave the legend's place to the reading program.
    if (plot.pie && plot.pie->legend_shown &&
        finite({plot.pie->legend_box.x, plot.pie->legend_box.y, plot.pie->legend_box.w,
                plot.pie->legend_box.h})) {
      const Box& b = plot.pie->legend_box;
      out += R"(<c:layout><c:manualLayout><c:xMode val="edge"/><c:yMode val="edge"/><c:x val=")" +
             xml::float_text(b.x) + R"("/><c:y val=")" + xml::float_text(b.y) + R"("/><c:w val=")" +
             xml::float_text(b.w) + R"("/><c:h val=")" + xml::float_text(b.h) +
             R"("/></c:manualLayout></c:layout>)";
    }
    out += R"(<c:overlay val="0"/>)";
    out += text_properties;
    out += "</c:legend>";
  }
  out += R"(<c:plotVisOnly val="1"/><c:dispBlanksAs val="gap"/>)";
  // The display option belongs to `c:chart`, after `c:dispBlanksAs`; at the chart space level
  // `#N/A` cells would not be shown as gaps.
  if (extension) out += xml::na_as_blank_ext;
  out += "</c:chart>";
  out += xml::no_fill_shape;
  out += text_properties;
  // The relationship id must be the one the package gives the embedded workbook, or the chart
  // loses its editable data.
  out += R"(<c:externalData r:id="rId1"><c:autoUpdate val="0"/></c:externalData>)";
  out += "</c:chartSpace>";
  return out;
}

}  // namespace chart
