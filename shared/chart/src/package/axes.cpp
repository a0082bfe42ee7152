// The axes of a category chart: the category or date axis, the value axis and the hidden and
// second-axis pairs.
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "chart/chart_part.h"
#include "chart/chart_props.h"
#include "chart/chart_xml.h"
#include "chart/numbers.h"
#include "chart/worksheet.h"

namespace chart {

namespace {

const ThemeColorRef axis_text_colour{ThemeColorRef::Kind::text, 1};

// A text colour with a brightness of its own: 0.75 is passed for the gridlines and 0.5 for the
// axis lines, as the colour given beside a line's own format.
ShadedColour text_at(float brightness) {
  return ShadedColour{ThemeColorRef{ThemeColorRef::Kind::text, 1}, brightness};
}

// Decides crossBetween on the main value axis: areas get midCat, so they start on the axis itself,
// while other kinds leave half a category of space at each side.
bool is_area(ChartKind kind) {
  return kind == ChartKind::area || kind == ChartKind::area100;
}

bool has_second_axis(const ChartPlot& plot) {
  // Both must hold: something is assigned to the second axis, and the chart kind is one that
  // writes a second group.
  return !plot.axes.second.empty() && xml::writes_second_axis_group(plot.kind);
}

std::string_view tick_mark_name(TickMarks ticks) {
  switch (ticks) {
    case TickMarks::none:
      return "none";
    case TickMarks::outside:
      return "out";
    case TickMarks::inside:
      return "in";
    case TickMarks::cross:
      return "cross";
  }
  // Reached only by a value outside the enumeration.
  return "out";
}

std::optional<Format> axis_format(const ChartPlot& plot, AxisKind axis) {
  return format_for_element(plot.formats, Element{Element::Axis{axis}});
}

// The range a value axis is written with: the fixed range, else the range in force.
std::string main_range(const ChartPlot& plot) {
  // The fixed range wins over the one in force. With neither, nothing is written and the
  // application that opens the chart picks the limits.
  if (plot.fixed_range) return xml::range_xml((*plot.fixed_range)[0], (*plot.fixed_range)[1]);
  if (plot.value_scale) return xml::range_xml(plot.value_scale->min, plot.value_scale->max);
  return {};
}

// Months and years count with their average length, so the results suit only ratios that are
// rounded afterwards, as for the label skip below.
double unit_days(DateUnit unit) {
  switch (unit) {
    case DateUnit::days:
      return 1;
    case DateUnit::weeks:
      return 7;
    case DateUnit::months:
      return 30.44;
    case DateUnit::years:
      return 365.25;
  }
  return 1;
}

}  // namespace

// Returns the middle part of a valAx element, from c:delete to the text properties. The caller
// writes the id and scaling before it and the crossing after it. The schema fixes the order of the
// children, so the pieces must not be swapped. Without primary there are no gridlines and no
// title.
std::string write_axis_xml(const ChartPlot& plot, std::string_view position, bool primary) {
  // A cut or squeezed axis no longer has one even scale, so its gridlines, tick marks and labels
  // are left out. The axis line and the title remain.
  const bool broken = plot.axes.cut.has_value() || plot.squeeze.has_value();
  std::string gridlines;
  if (primary && !broken) {
    const std::optional<Format> grid =
        format_for_element(plot.formats, Element{Element::Gridlines{}});
    // Gridlines exist only if the plot has a format for them. A format without a line still draws
    // them, with the default line.
    if (grid) {
      gridlines = "<c:majorGridlines><c:spPr>" +
                  xml::write_line_properties(plot.theme, grid->line.value_or(Line{}),
                                             text_at(0.75F), 0.5F) +
                  "</c:spPr></c:majorGridlines>";
    }
  }
  const std::string head = "<c:axPos val=\"" + std::string(position) + "\"/>";
  if (plot.value_axis_shown) {
    const std::optional<Format> format = axis_format(plot, AxisKind::value);
    const std::string line = xml::write_line_properties(
        plot.theme, format && format->line ? *format->line : Line{}, text_at(0.5F), 0.5F);
    std::string code = "General";
    // Only the first series that is not auxiliary counts, as the loop stops there even if its
    // format is empty. The formats "0%" (auxiliary), empty and "#,##0" therefore give General.
    for (const SeriesLook& look : plot.series_looks) {
      if (look.auxiliary) continue;
      if (!look.number_format.empty()) code = look.number_format;
      break;
    }
    std::string title;
    if (primary && !plot.axes.title.empty()) {
      Font font = format && format->font ? *format->font : Font{};
      // Bold is settled in steps: the axis font's own setting, then the chart font's if that is
      // bold, else an explicit false. The title so never leaves its weight to the reading
      // application's default.
      if (!font.bold) {
        const std::optional<Format> chart =
            format_for_element(plot.formats, Element{Element::Chart{}});
        if (chart && chart->font && chart->font->bold) font.bold = chart->font->bold;
      }
      if (!font.bold) font.bold = false;
      const std::string props = xml::write_element_text_properties(plot, axis_text_colour, font);
      std::string paragraph;
      // The title needs its own text run, so only the contents of the paragraph in the text
      // properties are taken over, up to the end-of-paragraph mark. The 5 is the length of the
      // searched tag. Without a paragraph nothing is taken over.
      const std::size_t p = props.find("<a:p>");
      if (p != std::string::npos) {
        const std::size_t end = props.find("<a:endParaRPr", p);
        paragraph = props.substr(p + 5, end == std::string::npos ? std::string::npos : end - p - 5);
      }
      // A title beside the plot is turned to read upwards. Angles are in 60000ths of a degree, so
      // -5400000 is -90 degrees.
      const bool side = position == "l" || position == "r";
      title = std::string("<c:title><c:tx><c:rich><a:bodyPr") +
              (side ? R"( rot="-5400000" vert="horz")" : "") + "/><a:lstStyle/><a:p>" + paragraph +
              "<a:r><a:t>" + xml::run_text(plot.axes.title, "<a:r><a:t>") +
              R"(</a:t></a:r></a:p></c:rich></c:tx><c:overlay val="0"/></c:title>)";
    }
    const std::string_view ticks = broken ? "none" : tick_mark_name(plot.axes.ticks);
    const std::string_view labels = broken ? "none" : "nextTo";
    const std::string props = xml::write_element_text_properties(
        plot, axis_text_colour, format ? format->font : std::nullopt);
    // The format code is written out and not linked to the cells. It is escaped because it may
    // contain quotes or ampersands, which would break the attribute.
    return R"(<c:delete val="0"/>)" + head + gridlines + title + "<c:numFmt formatCode=\"" +
           xml::escape(code) + R"(" sourceLinked="0"/><c:majorTickMark val=")" +
           std::string(ticks) + R"("/><c:minorTickMark val="none"/><c:tickLblPos val=")" +
           std::string(labels) + R"("/><c:spPr>)" + line + "</c:spPr>" + props;
  }
  // With a second axis in the plot, a value axis that is not shown stays in the chart but without
  // line, ticks or labels, instead of being marked as deleted.
  if (has_second_axis(plot)) {
    return R"(<c:delete val="0"/>)" + head + gridlines +
           R"(<c:numFmt formatCode="General" sourceLinked="1"/><c:majorTickMark val="none"/>)"
           R"(<c:minorTickMark val="none"/><c:tickLblPos val="none"/>)"
           R"(<c:spPr><a:ln><a:noFill/></a:ln></c:spPr>)";
  }
  // Gridlines are passed on here as well, so they can be shown although the axis itself is
  // deleted.
  return R"(<c:delete val="1"/>)" + head + gridlines +
         R"(<c:numFmt formatCode="General" sourceLinked="1"/><c:majorTickMark val="none"/>)"
         R"(<c:minorTickMark val="none"/><c:tickLblPos val="nextTo"/>)";
}

// Writes the category or date axis, the main value axis, the hidden pair if wanted and then the
// second pair. Axes are joined by id: 111111111 and 222222222 cross each other, as do 555555555
// and 666666666, so an id must be changed at both ends.
std::string write_category_axes(const ChartData& data, const ChartPlot& plot, AxesWanted wanted) {
  (void)data;
  // The bar kinds are horizontal whatever the flag says.
  const bool horizontal = plot.horizontal || plot.kind == ChartKind::bar_clustered ||
                          plot.kind == ChartKind::bar_stacked ||
                          plot.kind == ChartKind::bar_stacked100;
  const bool reversed = plot.reverse_categories;
  const bool far = plot.axes.right;
  // The second pair needs both the caller's wish and a plot that has a second axis.
  const bool second = wanted.second && has_second_axis(plot);
  const std::vector<xml::ValueAxisSide> sides = xml::value_axis_sides(second, far, reversed);
  // The near side is the bottom in a horizontal chart and the left otherwise; the far side is the
  // top or the right.
  auto value_position = [&](bool far_side) -> std::string_view {
    if (horizontal) return far_side ? "t" : "b";
    return far_side ? "r" : "l";
  };
  // Used for both category axes, so that the series on the second axis keep the same order as
  // those on the first.
  const std::string_view orientation = reversed ? "maxMin" : "minMax";

  // Category axis.
  const std::optional<Format> cat_format = axis_format(plot, AxisKind::category);
  // The opening shared by catAx and dateAx, which begin with the same children in the same order.
  const std::string head =
      std::string(R"(<c:axId val="111111111"/><c:scaling><c:orientation val=")") +
      std::string(orientation) + R"("/></c:scaling><c:delete val="0"/><c:axPos val=")" +
      (horizontal ? "l" : "b") + "\"/>";
  std::string cat_props = xml::write_element_text_properties(
      plot, axis_text_colour, cat_format ? cat_format->font : std::nullopt);
  // Upright labels are turned by -90 degrees. Otherwise an angle of 0 is written out, which keeps
  // the labels level instead of leaving the angle to the application.
  cat_props = xml::replace_first(std::move(cat_props), xml::body_plain,
                                 plot.axes.upright ? R"(<a:bodyPr rot="-5400000" vert="horz"/>)"
                                                   : R"(<a:bodyPr rot="0" vert="horz"/>)");
  // The axis crosses at zero, where bars below zero would run over labels next to it. With
  // negative values the labels therefore move to the low end of the plot.
  const std::string tail =
      std::string(
          R"(<c:majorTickMark val="none"/><c:minorTickMark val="none"/><c:tickLblPos val=")") +
      (plot.negatives ? "low" : "nextTo") + R"("/><c:spPr>)" +
      xml::write_line_properties(plot.theme,
                                 cat_format && cat_format->line ? *cat_format->line : Line{},
                                 text_at(0.5F), 0.5F) +
      "</c:spPr>" + cat_props + R"(<c:crossAx val="222222222"/><c:crosses val="autoZero"/>)";
  std::string out;
  // Dates are used only if there is one for each category. With 12 categories and 11 days the axis
  // is written as plain text.
  if (!plot.date_axis || plot.date_axis->days.size() != data.categories.size()) {
    out += "<c:catAx>" + head + R"(<c:numFmt formatCode="General" sourceLinked="1"/>)" + tail +
           R"(<c:auto val="1"/><c:lblAlgn val="ctr"/><c:lblOffset val="100"/>)"
           R"(<c:noMultiLvlLbl val="0"/></c:catAx>)";
  } else {
    const DateAxisFacts& facts = *plot.date_axis;
    const std::optional<DateStep>& every = plot.axes.date.every;
    // Without a chosen format the default follows the chosen step's unit, or the unit found in the
    // data if no step was chosen.
    const DateFormat format = plot.axes.date.format.value_or(
        xml::default_date_format(facts.days, every ? every->unit : facts.unit));
    // The cells' own format unless a format was chosen for the axis; linked to them where the
    // part names them (not the helper block's DATE formulas).
    const bool own = !plot.axes.date.format && !facts.code.empty();
    const bool linked = own && !helper_block_needed(plot);
    const std::string numfmt =
        "<c:numFmt formatCode=\"" +
        xml::escape(own ? std::string_view(facts.code) : xml::date_format_code(format)) +
        (linked ? R"(" sourceLinked="1"/>)" : R"(" sourceLinked="0"/>)");
    // Only dates with a step become a real date axis. Others stay a category axis that shows
    // dates, and there the chosen interval can only be given as a number of categories to skip.
    if (facts.step) {
      std::string_view base = "days";
      if (facts.unit == DateUnit::months) base = "months";
      if (facts.unit == DateUnit::years) base = "years";
      std::string unit;
      if (every) {
        std::uint64_t count = every->count;
        std::string_view name = "days";
        // The file format knows only days, months and years as time units, so weeks are written as
        // days: every 2 weeks becomes 14 days.
        if (every->unit == DateUnit::weeks) count *= 7;
        if (every->unit == DateUnit::months) name = "months";
        if (every->unit == DateUnit::years) name = "years";
        unit = "<c:majorUnit val=\"" + std::to_string(count) + "\"/><c:majorTimeUnit val=\"" +
               std::string(name) + "\"/>";
      }
      out += "<c:dateAx>" + head + numfmt + tail +
             R"(<c:auto val="0"/><c:lblOffset val="100"/><c:baseTimeUnit val=")" +
             std::string(base) + "\"/>" + unit + "</c:dateAx>";
    } else {
      std::string skip;
      if (every) {
        const double spacing = 1.0 * unit_days(facts.unit);
        // Turns the chosen interval into a number of categories. Every month on weekly categories
        // gives 30.44 / 7 = 4.35, rounded to 4, so every fourth label is shown.
        const double raw =
            std::round(static_cast<double>(every->count) * unit_days(every->unit) / spacing);
        // The limits keep the later cast to an integer in range, with the largest 32-bit unsigned
        // value on top. A result that is not finite counts as 1.
        const double k = std::isfinite(raw) ? std::clamp(raw, 1.0, 4294967295.0) : 1.0;
        // A skip of 1 would show every label, so nothing is written for it.
        if (k >= 2) {
          const std::string s = std::to_string(static_cast<std::uint64_t>(k));
          skip = "<c:tickLblSkip val=\"" + s + "\"/><c:tickMarkSkip val=\"" + s + "\"/>";
        }
      }
      out += "<c:catAx>" + head + numfmt + tail +
             R"(<c:auto val="0"/><c:lblAlgn val="ctr"/><c:lblOffset val="100"/>)" + skip +
             R"(<c:noMultiLvlLbl val="0"/></c:catAx>)";
    }
  }

  // Main value axis.
  const bool broken = plot.axes.cut.has_value() || plot.squeeze.has_value();
  std::string major;
  // The step comes from the scale in force even when a fixed range sets the limits. A broken axis
  // shows no ticks or labels that could use it.
  if (plot.value_scale && plot.value_scale->major && !broken) {
    // An empty text means that there is no number to write, and the element is then left out.
    const std::string unit = xml::number_text(*plot.value_scale->major);
    if (!unit.empty()) major = "<c:majorUnit val=\"" + unit + "\"/>";
  }
  // The order is again the schema's: the range follows the orientation inside the scaling, and the
  // major unit comes after crossBetween.
  out += R"(<c:valAx><c:axId val="222222222"/><c:scaling><c:orientation val="minMax"/>)" +
         main_range(plot) + "</c:scaling>" +
         write_axis_xml(plot, value_position(sides[0].far_side), true) +
         R"(<c:crossAx val="111111111"/><c:crosses val=")" +
         (sides[0].crosses_at_max ? "max" : "autoZero") + R"("/><c:crossBetween val=")" +
         (is_area(plot.kind) ? "midCat" : "between") + "\"/>" + major + "</c:valAx>";

  if (wanted.hidden) out += xml::hidden_axis_pair;
  // The size check guards sides[1], which is read below.
  if (second && sides.size() > 1) {
    std::string range;
    if (plot.second_range) range = xml::range_xml(plot.second_range->min, plot.second_range->max);
    // The second category axis is marked as deleted and exists only because a value axis needs one
    // to cross. The second value axis takes its limits from second_range alone, and passing false
    // keeps the gridlines and the title from being written twice.
    out +=
        std::string(R"(<c:catAx><c:axId val="555555555"/><c:scaling><c:orientation val=")") +
        std::string(orientation) +
        R"("/></c:scaling><c:delete val="1"/><c:axPos val="b"/><c:majorTickMark val="none"/>)"
        R"(<c:minorTickMark val="none"/><c:tickLblPos val="nextTo"/><c:crossAx val="666666666"/>)"
        R"(<c:crosses val="autoZero"/><c:auto val="1"/><c:lblAlgn val="ctr"/>)"
        R"(<c:lblOffset val="100"/><c:noMultiLvlLbl val="0"/></c:catAx>)"
        R"(<c:valAx><c:axId val="666666666"/><c:scaling><c:orientation val="minMax"/>)" +
        range + "</c:scaling>" + write_axis_xml(plot, value_position(sides[1].far_side), false) +
        R"(<c:crossAx val="555555555"/><c:crosses val=")" +
        (sides[1].crosses_at_max ? "max" : "autoZero") +
        R"("/><c:crossBetween val="between"/></c:valAx>)";
  }
  return out;
}

}  // namespace chart
