// The pie and doughnut family: its plot description and the slice under a position.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "chart/label_layout.h"
#include "chart/values.h"
#include "kinds/families.h"
#include "look/plot_common.h"
#include "pie/pie.h"

namespace chart {

std::uint8_t doughnut_hole(std::uint8_t hole) {
  // Zero is tested before the clamp, which alone would turn it into 10. So 0 gives 55, 5 gives 10
  // and 95 gives 90. A held value comes back unchanged, so pie_point_at can apply this again to
  // the size that pie_plot stored.
  return hole == 0 ? std::uint8_t{55} : std::clamp<std::uint8_t>(hole, 10, 90);
}

}  // namespace chart

namespace chart::kinds_detail {

// The slice fills are set after fill_chart_settings, so that a format already in the plot is found
// and completed instead of being added a second time.
ChartPlot pie_plot(const PlotFamily& family, const ChartData& data, const ThemePalette& theme,
                   const Style& style, float font_size) {
  ChartPlot plot;
  for (std::size_t j = 0; j < data.series.size(); ++j) {
    SeriesLook look;
    look.name = data.series[j].name;
    look.number_format = look_detail::series_format_code(style, j);
    look_detail::default_series_colour(look, family, theme, style, j, false);
    look.label_place = LabelPosition::automatic;
    plot.series_looks.push_back(std::move(look));
  }
  look_detail::fill_chart_settings(plot, family, data, theme, style, font_size);

  // Every slice gets its fill unless the point's own format sets one.
  for (std::size_t k = 0; k < data.categories.size(); ++k) {
    // The automatic colours repeat after six slices: slices 0 to 5 get 5 to 10, and slice 6 gets 5
    // again. A colour chosen in the style for that slice replaces it.
    Paint paint{static_cast<std::int32_t>(k % 6) + 5, 0};
    if (k < style.colors.size() && style.colors[k]) paint = *style.colors[k];
    const Element element{Element::Point{0, k}};
    auto found = std::find_if(plot.formats.begin(), plot.formats.end(),
                              [&](const auto& entry) { return entry.first == element; });
    if (found == plot.formats.end()) {
      Format format;
      format.fill = paint;
      plot.formats.emplace_back(element, std::move(format));
    } else if (!found->second.fill) {
      found->second.fill = paint;
    }
  }

  PieBlock pie;
  pie.doughnut = family.info().doughnut;
  pie.hole = pie.doughnut ? doughnut_hole(style.pie.hole) : 0;
  for (auto index : style.pie.out) {
    // Indices past the last category are dropped: with four categories, {1, 6} becomes {1}.
    if (index < data.categories.size()) pie.out.push_back(index);
  }
  if (pie.doughnut) pie.title = style.pie.title;
  // The remainder is taken before the cast narrows the number, so 725 is stored as 5.
  pie.angle = static_cast<std::uint16_t>(style.pie.angle % 360);
  plot.pie = std::move(pie);
  return plot;
}

std::optional<PointHit> pie_point_at(const ChartPlot& plot, const ChartData& data, double x,
                                     double y) {
  if (family_of(plot.kind).family_group() != group_pie || !plot.plot_box) return std::nullopt;
  // The plot box is held in fractions of the plot's width and height, so it is scaled to the units
  // of x and y first.
  const double x0 = static_cast<double>(plot.plot_box->x) * plot.width;
  const double y0 = static_cast<double>(plot.plot_box->y) * plot.height;
  const double w = static_cast<double>(plot.plot_box->w) * plot.width;
  const double h = static_cast<double>(plot.plot_box->h) * plot.height;
  const double d = std::isnan(h) ? w : std::min(w, h);
  const double r = d / 2;
  // The circle is centred in the box's longer direction. A box of 300 by 200 gives d = 200 and r =
  // 100, and cx lies 50 + 100 = 150 from the left edge.
  const double cx = x0 + (w - d) / 2 + r;
  const double cy = y0 + (h - d) / 2 + r;
  const bool doughnut = plot.pie && plot.pie->doughnut;
  const double hole = doughnut ? doughnut_hole(plot.pie->hole) * r / 100 : 0;
  const double pull = 0.12 * r;
  const double start = plot.pie ? plot.pie->angle : 0;
  const auto angles = slice_angles(data, start);
  for (std::size_t i = 0; i < angles.size(); ++i) {
    const auto [a, b] = angles[i];
    double sx = cx;
    double sy = cy;
    if (plot.pie &&
        std::find(plot.pie->out.begin(), plot.pie->out.end(), i) != plot.pie->out.end()) {
      // Angles run clockwise from twelve o'clock and y grows downwards, hence the sine for x and
      // the subtracted cosine for y. A slice from 0 to 90 moves right and up along 45 degrees.
      const double m = (a + b) / 2 * std::numbers::pi / 180;
      sx += std::sin(m) * pull;
      sy -= std::cos(m) * pull;
    }
    // The arguments are x first, then the upward distance, which puts 0 at the top and makes a
    // position straight to the right 90. It is measured from the slice's own, possibly shifted,
    // centre.
    double t = std::atan2(x - sx, sy - y) * 180 / std::numbers::pi;
    t = std::fmod(t, 360.0);
    if (t < 0) t += 360;
    const double e = std::hypot(x - sx, y - sy);
    // Measuring from the slice's start handles slices that pass 360. With a = 350, b = 380 and t =
    // 10, the remainder is -340, which becomes 20 and lies within the slice's 30 degrees.
    double from_start = std::fmod(t - a, 360.0);
    if (from_start < 0) from_start += 360;
    // A slice without width is never hit. Both edges count, so a position on a shared edge goes to
    // the earlier slice.
    if (b > a && e <= r && e >= hole && from_start <= b - a) return PointHit{0, i};
  }
  return std::nullopt;
}

}  // namespace chart::kinds_detail
