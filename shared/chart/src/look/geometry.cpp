// Where the plot area, the legend and a doughnut's title lie: all as fractions of the chart,
// estimated from measured texts so that the plot never depends on the presentation's own
// automatic layout.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>

#include <fmt/format.h>

#include "chart/family.h"
#include "chart/label_layout.h"
#include "chart/layout.h"
#include "chart/numbers.h"
#include "chart/values.h"

namespace chart {

namespace {

TextSize text_size(std::string_view text, float size) {
  return measure_text(text, TextLook{std::nullopt, size, false});
}

bool is_wide_space(char32_t c) {
  return c == U' ' || c == U'\t' || c == U'\n' || c == U'\r' || c == U'\v' || c == U'\f' ||
         c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 ||
         c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Splits at runs of Unicode white space (UTF-8 decoded by hand; a bad byte is a word byte).
std::vector<std::string_view> words_of(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  std::size_t start = 0;
  auto flush = [&](std::size_t end) {
    if (end > start) words.push_back(text.substr(start, end - start));
  };
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    std::size_t len = 1;
    char32_t c = b;
    if (b >= 0xC2 && b < 0xE0 && i + 1 < text.size()) {
      len = 2;
      c = ((b & 0x1FU) << 6) | (static_cast<unsigned char>(text[i + 1]) & 0x3FU);
    } else if (b >= 0xE0 && b < 0xF0 && i + 2 < text.size()) {
      len = 3;
      c = ((b & 0x0FU) << 12) | ((static_cast<unsigned char>(text[i + 1]) & 0x3FU) << 6) |
          (static_cast<unsigned char>(text[i + 2]) & 0x3FU);
    } else if (b >= 0xF0 && b < 0xF5 && i + 3 < text.size()) {
      len = 4;
      c = 0x10000;  // nothing above the basic plane is white space
    }
    if (is_wide_space(c)) {
      flush(i);
      start = i + len;
    }
    i += len;
  }
  flush(text.size());
  return words;
}

std::string rounded_text(double value) {
  const double r = std::round(value * 100) / 100;
  if (!std::isfinite(r)) return "0";
  std::string text = fmt::format("{:.2f}", r);
  while (!text.empty() && text.back() == '0')
    text.pop_back();
  if (!text.empty() && text.back() == '.') text.pop_back();
  if (text == "-0") text = "0";
  return text;
}

Box fraction_box(double x, double y, double w, double h, double W, double H) {
  return Box{static_cast<float>(x / W), static_cast<float>(y / H), static_cast<float>(w / W),
             static_cast<float>(h / H)};
}

void category_axis_geometry(ChartPlot& plot, const ChartData& data, double W, double H) {
  const double fs = plot.font_size;
  const PlotFamily family = family_of(plot.kind);
  const double top_extra = plot.legend_top ? 2 * fs : 0;
  const double line_extra = family.family() == FamilyKind::line && plot.labels_shown ? 1.4 * fs : 0;
  double cat_width = 0;
  for (const auto& category : data.categories) {
    cat_width = std::max<double>(cat_width, text_size(category, static_cast<float>(fs)).width);
  }
  double primary = 0;
  double second = 0;
  if (plot.value_axis_shown) {
    primary = value_axis_label_width(plot.value_scale, static_cast<float>(fs)) +
              (plot.axes.title.empty() ? 0 : 1.4 * fs);
    if (!plot.axes.second.empty()) {
      std::optional<ValueRange> second_scale;
      if (plot.axes.second_scale) {
        second_scale =
            ValueRange{(*plot.axes.second_scale)[0], (*plot.axes.second_scale)[1], std::nullopt};
      } else {
        second_scale = plot.second_range;
      }
      second = value_axis_label_width(second_scale, static_cast<float>(fs));
    }
  }
  double axis_left = plot.axes.right ? second : primary;
  double axis_right = plot.axes.right ? primary : second;
  const double Wp = std::max(W, 1.0);
  const double Hp = std::max(H, 1.0);
  double left = 0;
  double top = 0;
  double right = 0;
  double bottom = 0;
  if (family.horizontal()) {
    const double cat_room = plot.axes.upright ? 1.4 * fs : 0.4 * fs + cat_width;
    double left_over = 0;
    double right_over = 0;
    double axis_row = 0;
    if (plot.value_axis_shown && plot.value_scale) {
      const double w_min =
          text_size(axis_number_text(plot.value_scale->min), static_cast<float>(fs)).width;
      const double w_max =
          text_size(axis_number_text(plot.value_scale->max), static_cast<float>(fs)).width;
      left_over = std::max(w_min / 2 + 3.6 - 7.2, 0.0);
      right_over = w_max / 2 + 3.6;
      axis_row = 1.6 * fs + (plot.axes.title.empty() ? 0 : 1.4 * fs);
    }
    left = cat_room + 7 + left_over;
    top = top_extra + 5 + plot.side_room_points + (plot.axes.right ? axis_row : 0);
    right = std::max(7.0, right_over);
    bottom = 5 + (plot.axes.right ? 0 : axis_row);
  } else {
    double rows = 0;
    if (plot.axes.upright) {
      rows = 0.5 * fs + cat_width;
    } else {
      const double slots = category_slots(plot, data.categories.size());
      const double limit = std::max((Wp - 14 - axis_left - axis_right) / slots, 1.0) * 0.9;
      std::uint32_t n = 1;
      for (const auto& category : data.categories) {
        n = std::max(
            n, wrapped_line_count(static_cast<float>(fs), static_cast<float>(limit), category));
      }
      rows = (n - 1) * 1.2 * fs + 1.7 * fs;
    }
    if (family.family() == FamilyKind::area) {
      double first_over = 0;
      double last_over = 0;
      if (!data.categories.empty()) {
        first_over = text_size(data.categories.front(), static_cast<float>(fs)).width / 2 + 3.6;
        last_over = text_size(data.categories.back(), static_cast<float>(fs)).width / 2 + 3.6;
      }
      left = std::max(axis_left + 7, first_over);
      right = std::max(axis_right + 7, last_over);
      top = top_extra + 6;
    } else {
      left = axis_left + 7;
      right = axis_right + 7;
      top = top_extra + 6 + line_extra;
    }
    if (plot.value_axis_shown) top = std::max(top, 0.62 * fs);
    bottom = rows + 6;
    right += plot.side_room_points;
  }
  right += static_cast<double>(plot.side_room_fraction) * Wp;
  plot.plot_box = fraction_box(left, top, std::max(Wp - left - right, 1.0),
                               std::max(Hp - top - bottom, 1.0), Wp, Hp);
}

void scatter_geometry(ChartPlot& plot, double W, double H) {
  const double fs = plot.font_size;
  const auto& scatter = *plot.scatter;
  const std::string min_text = plot.value_scale ? rounded_text(plot.value_scale->min) : "0";
  const std::string max_text = plot.value_scale ? rounded_text(plot.value_scale->max) : "1";
  const std::string x_text = rounded_text(scatter.x_range.max);
  const float f = static_cast<float>(fs);
  const double left =
      0.4 * fs + std::max(text_size(min_text, f).width, text_size(max_text, f).width) + 7;
  const double right = std::max(text_size(x_text, f).width / 2 + 3.6, 7.0);
  const double top = std::max((plot.legend_top ? 2 * fs : 0) + 6, 0.62 * fs);
  const double bottom = 1.6 * fs + 6;
  const double Wp = std::max(W, 1.0);
  const double Hp = std::max(H, 1.0);
  double pw = std::max(Wp - left - right, 1.0);
  const double ph = std::max(Hp - top - bottom, 1.0);
  if (scatter.sizing != BubbleSizing::none && !scatter.legend_text.empty()) {
    double ratio = std::abs(scatter.legend_size) /
                   std::max(scatter.reference_size, std::numeric_limits<double>::min());
    if (scatter.sizing == BubbleSizing::area) ratio = std::sqrt(ratio);
    const double scale =
        scatter.bubble_scale == 0 ? 100.0 : std::clamp<double>(scatter.bubble_scale, 10, 300);
    const double t = text_size(scatter.legend_text, f).width;
    double w = pw;
    for (int i = 0; i < 3; ++i) {
      const double d = 2 * std::max(ratio * std::min(w, ph) * 0.25 * scale / 100 * 0.5, 1.0);
      w = std::max(pw - 10 - std::max(t, d), 1.0);
    }
    pw = w;
  }
  plot.plot_box = fraction_box(left, top, pw, ph, Wp, Hp);
}

void pie_geometry(ChartPlot& plot, const ChartData& data, const Style& style, double W, double H,
                  bool fixed) {
  auto& pie = *plot.pie;
  const double fs = plot.font_size;
  const float f = static_cast<float>(fs);
  double S = 1.5;
  std::size_t legend_rows = 0;
  double widest_row = 0;
  const double limit = std::max(W - 3 * fs, fs);
  if (plot.legend_top && !data.categories.empty()) {
    double row = 0;
    legend_rows = 1;
    for (const auto& category : data.categories) {
      const double item = (text_size(category, f).width + 1.2 * fs) * 1.06;
      if (row > 0 && row + item > limit) {
        widest_row = std::max(widest_row, row);
        ++legend_rows;
        row = item;
      } else {
        row += item;
      }
    }
    widest_row = std::max(widest_row, row);
    S = legend_rows * 1.53 * fs + 1 + 6 + 0.5 * fs;
  }
  if (!fixed) {
    double d = std::max(std::min(W - 3, H - S - 1.5), 20.0);
    Box box = fraction_box((W - d) / 2, S + (H - S - 1.5 - d) / 2, d, d, W, H);
    // Labels that do not fit inside their slices need room outside the pie.
    if (!pie.doughnut && !data.series.empty()) {
      const auto angles = slice_angles(data, pie.angle);
      const double r = std::min(box.w * W, box.h * H) / 2;
      bool all_fit = true;
      for (std::size_t i = 0; i < angles.size(); ++i) {
        const auto v = series_value(data, 0, i);
        if (!v || *v == 0) continue;
        const std::string text = point_label_text(style, data, 0, i);
        const TextSize size = text_size(text, f);
        const double sweep = angles[i].second - angles[i].first;
        const double m = (angles[i].first + angles[i].second) / 2 * std::numbers::pi / 180;
        const double room =
            (r - 2) - (size.width * std::abs(std::sin(m)) + size.height * std::abs(std::cos(m)));
        const double half = std::min(sweep, 180.0) / 2 * std::numbers::pi / 180;
        const bool fits =
            room > r / 4 && 2 * room * std::sin(half) >= size.width * std::abs(std::cos(m)) +
                                                             size.height * std::abs(std::sin(m));
        if (!fits) all_fit = false;
      }
      if (!all_fit) {
        d = std::max(std::min(W - 7 * fs, (H - S - 1.5) - 2.5 * fs), 20.0);
        box = fraction_box((W - d) / 2, S + (H - S - 1.5 - d) / 2, d, d, W, H);
        pie.outside_labels = true;
      }
    }
    if (!pie.out.empty()) {
      const float cx = box.x + box.w / 2;
      const float cy = box.y + box.h / 2;
      box.w *= 25.0F / 28.0F;
      box.h *= 25.0F / 28.0F;
      box.x = cx - box.w / 2;
      box.y = cy - box.h / 2;
    }
    plot.plot_box = box;
  }
  // Always square.
  Box box = *plot.plot_box;
  double d = std::min(static_cast<double>(box.w) * W, static_cast<double>(box.h) * H);
  d = std::min(d, W - 3);
  d = std::min(d, H - S - 1.5);
  d = std::max(d, 20.0);
  plot.plot_box = fraction_box((W - d) / 2, S + (H - S - 1.5 - d) / 2, d, d, W, H);
  if (plot.legend_top && legend_rows > 0) {
    const double lw = std::max(std::min(widest_row, limit), fs);
    pie.legend_box = fraction_box((W - lw) / 2, 6, lw, legend_rows * 1.53 * fs + 1, W, H);
    pie.legend_shown = true;
  } else {
    pie.legend_shown = false;
  }
  if (!pie.title.empty()) {
    const TextSize size = text_size(pie.title, static_cast<float>(1.3 * fs));
    const double cx = (plot.plot_box->x + plot.plot_box->w / 2) * W;
    const double cy = (plot.plot_box->y + plot.plot_box->h / 2) * H;
    pie.title_position = {static_cast<float>((cx - size.width / 2) / W),
                          static_cast<float>((cy - size.height / 2) / H)};
  }
}

}  // namespace

std::string axis_number_text(double value) {
  const double magnitude = std::round(std::abs(value));
  std::string digits = std::isfinite(magnitude) ? fmt::format("{:.0f}", magnitude) : "0";
  std::string grouped;
  const std::size_t n = digits.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0 && (n - i) % 3 == 0) grouped += ',';
    grouped += digits[i];
  }
  return value < 0 ? "-" + grouped : grouped;
}

float value_axis_label_width(const std::optional<ValueRange>& range, float font_size) {
  if (!range) return 0;
  const TextLook look{std::nullopt, font_size, false};
  const float max_w = measure_text(axis_number_text(range->max), look).width;
  const float min_w = std::max(measure_text(axis_number_text(range->min), look).width, 0.0F);
  return 0.4F * font_size + std::max(max_w, min_w);
}

std::uint32_t wrapped_line_count(float font_size, float limit, std::string_view text) {
  std::uint32_t lines = 1;
  double line = 0;
  bool first = true;
  for (auto word : words_of(text)) {
    const double width = text_size(word, font_size).width - 0.3 * font_size;
    if (first) {
      line = width;
      first = false;
      continue;
    }
    const double sum = line + 0.28 * font_size + width;
    if (sum > limit) {
      ++lines;
      line = width;
    } else {
      line = sum;
    }
  }
  return lines;
}

double category_slots(const ChartPlot& plot, std::size_t categories) {
  if (plot.date_axis && !plot.date_axis->days.empty()) {
    const auto& days = plot.date_axis->days;
    return 1.0 +
           static_cast<double>(date_units_between(days.front(), days.back(), plot.date_axis->unit));
  }
  return static_cast<double>(std::max<std::size_t>(categories, 1));
}

void place_plot_and_legend(ChartPlot& plot, const ChartData& data, const Style& style,
                           const LayoutSizes& sizes) {
  const double W = std::isfinite(sizes.width) ? sizes.width : 0;
  const double H = std::isfinite(sizes.height) ? sizes.height : 0;
  const bool fixed = plot.plot_box.has_value();
  if (plot.pie) {
    pie_geometry(plot, data, style, std::max(W, 1.0), std::max(H, 1.0), fixed);
    return;
  }
  if (fixed) return;
  if (plot.scatter) {
    scatter_geometry(plot, W, H);
  } else {
    category_axis_geometry(plot, data, W, H);
  }
}

}  // namespace chart
