// The boxes of a chart's data labels and of a legend above the plot.
#include "chart/label_parts.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

#include "chart/family.h"
#include "chart/label_layout.h"
#include "chart/measure.h"
#include "chart/values.h"

namespace chart {

namespace {

const PointLabel* point_label(const ChartPlot& plot, std::size_t series, std::size_t category) {
  if (series >= plot.series_looks.size()) return nullptr;
  const LabelRow& row = plot.series_looks[series].labels;
  return category < row.size() ? &row[category] : nullptr;
}

std::vector<PlacedLabel> pie_label_parts(const ChartPlot& plot, const ChartData& data,
                                         const Style& style, const ChartMetrics& metrics) {
  std::vector<PlacedLabel> out;
  if (!plot.labels_shown || data.categories.empty() || data.series.empty() ||
      plot.series_looks.empty() || !plot.pie) {
    return out;
  }
  const PieBlock& pie = *plot.pie;
  const Box& box = *plot.plot_box;
  const double bw = static_cast<double>(box.w) * metrics.width;
  const double bh = static_cast<double>(box.h) * metrics.height;
  const double cx = static_cast<double>(box.x) * metrics.width + bw / 2;
  const double cy = static_cast<double>(box.y) * metrics.height + bh / 2;
  const double r = std::min(bw, bh) / 2;
  constexpr double degree = std::numbers::pi / 180;

  const TextLook font = label_font(plot.formats, 0, metrics.font_size);
  const auto slices = slice_angles(data, pie.angle);
  for (std::size_t i = 0; i < slices.size(); ++i) {
    const auto value = series_value(data, 0, i);
    if (!value || *value == 0 || plot.series_looks.front().hidden) continue;
    const PointLabel* label = point_label(plot, 0, i);
    if (label != nullptr && label->hidden) continue;

    const std::string text = point_label_text(style, data, 0, i);
    const TextSize size = measure_text(text, font);
    const double w = size.width;
    const double h = size.height;
    const double m = (slices[i].first + slices[i].second) / 2 * degree;
    const double ux = std::sin(m);
    const double uy = -std::cos(m);
    double ax = cx;
    double ay = cy;
    if (std::find(pie.out.begin(), pie.out.end(), i) != pie.out.end()) {
      ax += 0.12 * r * ux;
      ay += 0.12 * r * uy;
    }
    double distance = 0;
    if (label != nullptr && label->position == LabelPosition::out_end) {
      distance = r + 4 + (w * std::abs(std::sin(m)) + h * std::abs(std::cos(m))) / 2;
    } else if (pie.doughnut) {
      distance = (r + pie.hole * r / 100) / 2;  // the middle of the ring
    } else {
      distance = 0.9636 * r - 0.767 * font.size;
    }
    const double mx = ax + distance * ux;
    const double my = ay + distance * uy;
    out.push_back({text, 0, i, static_cast<float>(mx - w / 2), static_cast<float>(my - h / 2),
                   static_cast<float>(w), static_cast<float>(h)});
  }
  return out;
}

}  // namespace

std::optional<std::vector<PlacedLabel>> label_parts(const ChartPlot& plot, const ChartData& data,
                                                    const Style& style,
                                                    const ChartMetrics& metrics) {
  if (family_of(data.kind).family_group() == group_pie) {
    if (!plot.plot_box) return std::nullopt;
    return pie_label_parts(plot, data, style, metrics);
  }
  if (plot.scatter) {
    if (!plot.plot_box) return std::nullopt;
    if (!plot.labels_shown) return std::vector<PlacedLabel>{};
    return plot.scatter->placed_labels;
  }
  auto boxes = place_value_labels(plot, data, style, metrics);
  if (!boxes) return std::nullopt;
  std::vector<PlacedLabel> out;
  out.reserve(boxes->size());
  for (auto& box : *boxes)
    out.push_back(std::move(box.label));
  return out;
}

std::vector<SlideLabel> labels_on_slide(std::vector<PlacedLabel> labels, double frame_left,
                                        double frame_top) {
  std::vector<SlideLabel> out;
  out.reserve(labels.size());
  for (auto& label : labels) {
    out.push_back({std::move(label.text), label.row, label.point, frame_left + label.left,
                   frame_top + label.top, label.width, label.height});
  }
  return out;
}

std::array<double, 4> top_legend_box(const LegendTarget& target, const ChartPlot& plot,
                                     const ChartData& data, const ChartMetrics& metrics) {
  const std::size_t n = std::min(plot.series_looks.size(), data.series.size());
  double factor = 1.49;
  if (data.kind == ChartKind::line) {
    factor = 2.25;
  } else if (family_of(data.kind).family_group() == group_scatter) {
    factor = 1.92;
  }
  const double size = metrics.font_size;
  double t = 0;
  for (std::size_t j = 0; j < n; ++j) {
    if (plot.series_looks[j].hidden) continue;
    t += measure_text(data.series[j].name, TextLook{std::nullopt, metrics.font_size, false}).width +
         factor * size;
  }
  const double W = std::max<double>(metrics.width, 1);
  const double H = std::max<double>(metrics.height, 1);
  const double x0 = target.left + (W - t) / 2 / W * target.width;
  const double y0 = target.top + 6 / H * target.height;
  const double x1 = x0 + t / W * target.width;
  const double y1 = y0 + 1.64 * size / H * target.height;
  return {x0, y0, x1, y1};
}

}  // namespace chart
