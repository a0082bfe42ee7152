// The families' sample sheets, plot elements and gallery icons.
#include <array>
#include <string>

#include <fmt/format.h>

#include "kinds/families.h"

namespace chart::kinds_detail {

namespace {

// Supplies the fixed or mostly textual pieces of the chart families: sample data, the plot element
// of the chart part and a 32 by 32 gallery icon. The samples are literal tables, most of them
// passed through category_sample. The plot functions wrap series XML already written into
// PlotParts with the grouping, gap and axis ids around it. The icon functions start from
// icon_open, append shapes in painting order and close the svg element. The functions share only
// constants, so they can be called in any order.
ChartData category_sample(ChartKind kind, std::vector<std::string> categories,
                          std::vector<ChartSeries> series) {
  ChartData data;
  data.categories = std::move(categories);
  data.series = std::move(series);
  data.kind = kind;
  return data;
}

// Each value is stored as present. A series with gaps can't be made this way, which is why
// scatter_sample writes its series out.
ChartSeries named(std::string name, std::initializer_list<double> values) {
  ChartSeries series;
  series.name = std::move(name);
  for (double v : values)
    series.values.emplace_back(v);
  return series;
}

constexpr std::string_view icon_open =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="32" height="32" viewBox="0 0 32 32">)";
constexpr std::string_view axis_colour = "#6E7877";
// Indexed by series, darkest first. area_icon has its own list in the reverse order, because it
// paints from the back.
constexpr std::array<std::string_view, 3> icon_colours{"#0F6B66", "#4F9A94", "#A8D0CB"};

// The line's top edge is at y 27, which is where upright bars and area polygons in the icons end.
std::string bottom_axis() {
  return fmt::format(R"(<rect x="3" y="27" width="26" height="1" fill="{}"/>)", axis_colour);
}

void rect(std::string& out, int x, int y, int w, int h, std::string_view colour) {
  out +=
      fmt::format(R"(<rect x="{}" y="{}" width="{}" height="{}" fill="{}"/>)", x, y, w, h, colour);
}

}  // namespace

ChartData column_sample(ChartKind kind) {
  return category_sample(
      kind, {"2022", "2023", "2024", "2025", "2026"},
      {named("Europe", {24, 27, 29, 32, 36}), named("Americas", {18, 21, 22, 26, 29}),
       named("Asia", {9, 12, 16, 19, 24})});
}

ChartData line_sample() {
  return category_sample(
      ChartKind::line, {"2022", "2023", "2024", "2025", "2026"},
      {named("Revenue", {42, 48, 51, 59, 66}), named("Costs", {35, 37, 41, 43, 46})});
}

ChartData area_sample(ChartKind kind) {
  return category_sample(
      kind, {"2020", "2021", "2022", "2023", "2024", "2025", "2026"},
      {named("Europe", {21, 22, 24, 27, 29, 32, 36}),
       named("Americas", {15, 16, 18, 21, 22, 26, 29}), named("Asia", {6, 7, 9, 12, 16, 19, 24})});
}

ChartData pie_sample(ChartKind kind) {
  return category_sample(kind, {"Software", "Services", "Hardware", "Support", "Other"},
                         {named("Revenue", {42, 27, 16, 9, 6})});
}

ChartData scatter_sample(ChartKind kind) {
  ChartData data;
  data.kind = kind;
  data.categories = {"Alpha", "Beta", "Gamma", "Delta", "Epsilon", "Zeta"};
  // Each point has a place in both series but a value only in its own group's; the other holds an
  // empty value. Delta, the fourth point, is empty here and 22 in the second series.
  ChartSeries established{"Established",
                          {12.0, 18.0, 9.0, std::nullopt, std::nullopt, std::nullopt}};
  ChartSeries challengers{"Challengers",
                          {std::nullopt, std::nullopt, std::nullopt, 22.0, 26.0, 15.0}};
  data.series = {established, challengers};
  ScatterData block;
  // These lists run parallel to the categories: index 3 is Delta, with x 3 and group 1, the index
  // of the series that holds its y. A point added to the sample needs an entry in each list and in
  // both series.
  block.x_values = {4.0, 7.5, 11.0, 3.0, 9.0, 14.0};
  // Only a bubble chart gets sizes; in a scatter sheet the list stays empty.
  if (kind == ChartKind::bubble) block.sizes = {120.0, 80.0, 45.0, 60.0, 150.0, 30.0};
  block.groups = {0, 0, 0, 1, 1, 1};
  data.scatter = std::move(block);
  return data;
}

std::string column_plot_xml(const KindInfo& info, const ChartPlot& plot, const PlotParts& parts) {
  const std::string_view dir = info.horizontal ? "bar" : "col";
  // Used only when the plot leaves them unset: a gap of 80 percent of a bar's width, and bars that
  // neither overlap nor stand apart.
  const int gap = plot.gap.value_or(80);
  const int overlap = plot.overlap.value_or(0);
  // Writes one bar group; direction, gap and overlap are the same for each group of the chart. The
  // order of the child elements is set by the chart schema, with the series before the gap and the
  // axis ids last, so it can't be rearranged freely.
  auto element = [&](std::string_view grouping, const std::string& series, std::string_view ids) {
    return fmt::format(
        R"(<c:barChart><c:barDir val="{}"/><c:grouping val="{}"/><c:varyColors val="0"/>{}<c:gapWidth val="{}"/><c:overlap val="{}"/>{}</c:barChart>)",
        dir, grouping, series, gap, overlap, ids);
  };
  std::string out = element(grouping_name(info.grouping), parts.primary_series, parts.axis_ids);
  if (!parts.secondary_series.empty()) {
    // This group is clustered whatever the kind's grouping, so its series don't join the main
    // stack. The two ids must match axes declared in the same plot area.
    out += element("clustered", parts.secondary_series,
                   R"(<c:axId val="333333333"/><c:axId val="444444444"/>)");
  }
  // Series on the second value axis stand in their own bar group on the second axis pair.
  if (!parts.third_series.empty()) {
    out += element(grouping_name(info.grouping), parts.third_series,
                   R"(<c:axId val="555555555"/><c:axId val="666666666"/>)");
  }
  return out;
}

// Standard grouping leaves the lines unstacked. Series on the second axis need a line chart
// element of their own, since one element refers to a single axis pair; the ids are the pair
// column_plot_xml uses for its third group.
std::string line_plot_xml(const PlotParts& parts) {
  constexpr std::string_view open =
      R"(<c:lineChart><c:grouping val="standard"/><c:varyColors val="0"/>)";
  constexpr std::string_view marker = R"(<c:marker val="1"/>)";
  std::string out =
      fmt::format("{}{}{}{}</c:lineChart>", open, parts.primary_series, marker, parts.axis_ids);
  if (!parts.secondary_series.empty()) {
    out += fmt::format("{}{}{}{}</c:lineChart>", open, parts.secondary_series, marker,
                       R"(<c:axId val="555555555"/><c:axId val="666666666"/>)");
  }
  return out;
}

std::string area_plot_xml(const KindInfo& info, const PlotParts& parts) {
  // Areas are stacked in either case. The choice comes from the percent flag because the kind
  // table lists area kinds as clustered, so grouping_name would give the wrong word here.
  return fmt::format(
      R"(<c:areaChart><c:grouping val="{}"/><c:varyColors val="0"/>{}{}</c:areaChart>)",
      info.percent ? "percentStacked" : "stacked", parts.primary_series, parts.axis_ids);
}

std::string column_icon(const KindInfo& info) {
  std::string out(icon_open);
  if (info.horizontal) {
    rect(out, 4, 3, 1, 26, axis_colour);
  } else {
    out += bottom_axis();
  }
  if (info.grouping == Grouping::clustered) {
    // Bar lengths for two clusters of three series. Clusters repeat every 12 units: three bars of
    // 3 and a gap of 3. The last upright bar starts at x 5 + 12 + 6 = 23, is 10 long and begins at
    // y 17.
    constexpr std::array<std::array<int, 3>, 2> lengths{{{11, 8, 5}, {21, 15, 10}}};
    for (int c = 0; c < 2; ++c) {
      for (int s = 0; s < 3; ++s) {
        const int len = lengths[c][s];
        if (info.horizontal) {
          rect(out, 5, 4 + 12 * c + 3 * s, len, 3, icon_colours[s]);
        } else {
          rect(out, 5 + 12 * c + 3 * s, 27 - len, 3, len, icon_colours[s]);
        }
      }
    }
  } else {
    constexpr std::array<std::array<int, 3>, 4> stacked{
        {{5, 3, 2}, {6, 4, 3}, {7, 5, 4}, {9, 6, 5}}};
    // Each row adds up to 20, so with the two gaps between pieces all four bars reach 22 and look
    // like full hundreds. The stacked rows grow instead, from 10 to 20.
    constexpr std::array<std::array<int, 3>, 4> percent{
        {{11, 6, 3}, {8, 7, 5}, {6, 7, 7}, {4, 8, 8}}};
    const auto& lengths = info.grouping == Grouping::stacked ? stacked : percent;
    for (int c = 0; c < 4; ++c) {
      const auto [a, b, d] = lengths[c];
      // Start and end of each piece measured from the axis, with one unit left free between
      // pieces. Lengths 5, 3 and 2 give 0 to 5, 6 to 9 and 10 to 12.
      const std::array<std::array<int, 2>, 3> spans{
          {{0, a}, {a + 1, a + 1 + b}, {a + b + 2, a + b + 2 + d}}};
      for (int s = 0; s < 3; ++s) {
        const auto [start, end] = spans[s];
        if (info.horizontal) {
          rect(out, 5 + start, 4 + 6 * c, end - start, 5, icon_colours[s]);
        } else {
          // SVG's y axis points down, so an upright piece starts at its far end: a span of 6 to 9
          // is drawn from y 18 with height 3.
          rect(out, 5 + 6 * c, 27 - end, 5, end - start, icon_colours[s]);
        }
      }
    }
  }
  out += "</svg>";
  return out;
}

std::string line_icon() {
  std::string out(icon_open);
  out += bottom_axis();
  out +=
      R"(<polyline points="5,23 12,21 19,20 27,16" fill="none" stroke="#4F9A94" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"/>)";
  // Drawn second so that the darker line lies on top; the dot added next sits on its last point.
  out +=
      R"(<polyline points="5,19 12,15 19,12 27,6" fill="none" stroke="#0F6B66" stroke-width="2" stroke-linecap="round" stroke-linejoin="round"/>)";
  out += R"(<circle cx="27" cy="6" r="2" fill="#0F6B66"/>)";
  out += "</svg>";
  return out;
}

std::string area_icon(const KindInfo& info) {
  std::string out(icon_open);
  out += bottom_axis();
  // Top edges as y values, one row for each area, the highest on the sheet first. In the percent
  // rows the first edge is flat at 5, since the shares always fill the whole height.
  constexpr std::array<std::array<int, 4>, 3> plain{
      {{14, 10, 8, 5}, {17, 14, 12, 9}, {21, 19, 18, 15}}};
  constexpr std::array<std::array<int, 4>, 3> percent{
      {{5, 5, 5, 5}, {10, 8, 9, 6}, {17, 14, 15, 12}}};
  const auto& rows = info.percent ? percent : plain;
  constexpr std::array<std::string_view, 3> colours{"#A8D0CB", "#4F9A94", "#0F6B66"};
  // Each polygon reaches down to the baseline, so the order matters: later, lower areas cover the
  // bottom of earlier ones, and the reverse order would leave only the tallest visible.
  for (std::size_t r = 0; r < 3; ++r) {
    std::string points;
    for (std::size_t i = 0; i < 4; ++i)
      points += fmt::format("{},{} ", 4 + 8 * i, rows[r][i]);
    // The two closing corners bring the outline back along the baseline. The first plain row gives
    // 4,14 12,10 20,8 28,5 and then 28,27 4,27.
    out += fmt::format(R"(<polygon points="{}28,27 4,27" fill="{}"/>)", points, colours[r]);
  }
  out += "</svg>";
  return out;
}

std::string scatter_icon(const KindInfo& info) {
  std::string out(icon_open);
  out += bottom_axis();
  // Runs from y 5 to 28, so it meets the bottom axis, one unit thick from 27, without a notch in
  // the corner.
  rect(out, 4, 5, 1, 23, axis_colour);
  struct Circle {
    int x, y, r;
    std::size_t colour;
  };
  constexpr std::array<Circle, 5> scatter{
      {{9, 21, 2, 0}, {13, 15, 2, 1}, {18, 18, 2, 0}, {22, 10, 2, 1}, {26, 13, 2, 0}}};
  constexpr std::array<Circle, 3> bubble{{{10, 19, 4, 1}, {19, 12, 6, 0}, {25, 20, 3, 2}}};
  // Generic because the two lists are arrays of different lengths and so of different types.
  auto draw = [&](const auto& circles) {
    for (const auto& c : circles) {
      out += fmt::format(R"(<circle cx="{}" cy="{}" r="{}" fill="{}"/>)", c.x, c.y, c.r,
                         icon_colours[c.colour]);
    }
  };
  if (info.kind == ChartKind::bubble) {
    draw(bubble);
  } else {
    draw(scatter);
  }
  out += "</svg>";
  return out;
}

}  // namespace chart::kinds_detail
