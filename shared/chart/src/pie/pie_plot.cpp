// The pie family's plot element in the chart part and its gallery icon.
#include <array>
#include <cmath>
#include <numbers>
#include <string>

#include <fmt/format.h>

#include "kinds/families.h"

namespace chart::kinds_detail {

// Without a pie block the result is a plain pie starting at angle 0. The order of the child
// elements is fixed by the chart schema: the series come before firstSliceAng, and holeSize comes
// last.
std::string pie_plot_xml(const ChartPlot& plot, const PlotParts& parts) {
  const bool doughnut = plot.pie ? plot.pie->doughnut : false;
  const unsigned hole = plot.pie ? plot.pie->hole : 0;
  const unsigned angle = plot.pie ? plot.pie->angle : 0;
  const std::string angle_element = fmt::format(R"(<c:firstSliceAng val="{}"/>)", angle);
  if (doughnut) {
    return fmt::format(
        R"(<c:doughnutChart><c:varyColors val="1"/>{}{}<c:holeSize val="{}"/></c:doughnutChart>)",
        parts.primary_series, angle_element, hole);
  }
  return fmt::format(R"(<c:pieChart><c:varyColors val="1"/>{}{}</c:pieChart>)",
                     parts.primary_series, angle_element);
}

std::string pie_icon(const KindInfo& info) {
  std::string out =
      R"(<svg xmlns="http://www.w3.org/2000/svg" width="32" height="32" viewBox="0 0 32 32">)"
      R"(<rect x="3" y="27" width="26" height="1" fill="#6E7877"/>)";
  // Start and end of each slice as fractions of the circle; each slice starts where the one before
  // it ends.
  constexpr std::array<std::array<double, 2>, 3> shares{{{0, 0.5}, {0.5, 0.8}, {0.8, 1}}};
  constexpr std::array<std::string_view, 3> colours{"#0F6B66", "#4F9A94", "#A8D0CB"};
  for (std::size_t i = 0; i < shares.size(); ++i) {
    const double a0 = 360 * shares[i][0];
    const double a1 = 360 * shares[i][1];
    const double r0 = a0 * std::numbers::pi / 180;
    const double r1 = a1 * std::numbers::pi / 180;
    // The large-arc flag is 1 just for slices over 180 degrees, so the first, at exactly 180, gets
    // 0. The second runs from 180 to 288 degrees, from (16, 29) to about (3.64, 11.98).
    out += fmt::format(
        R"(<path d="M16,16 L{:.2f},{:.2f} A13,13 0 {} 1 {:.2f},{:.2f} Z" fill="{}" stroke="white" stroke-width="0.8"/>)",
        16 + 13 * std::sin(r0), 16 - 13 * std::cos(r0), a1 - a0 > 180 ? 1 : 0,
        16 + 13 * std::sin(r1), 16 - 13 * std::cos(r1), colours[i]);
  }
  // The hole is a white disc of half the pie's radius, so it has to come after the slices to cover
  // them.
  if (info.doughnut) out += R"(<circle cx="16" cy="16" r="6.5" fill="white"/>)";
  out += "</svg>";
  return out;
}

}  // namespace chart::kinds_detail
