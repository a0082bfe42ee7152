// The rules every label pass shares.
#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "chart/family.h"
#include "chart/label_layout.h"
#include "chart/numbers.h"
#include "chart/values.h"
#include "formats.h"

namespace chart {

namespace {

// Supplies the steps that label passes share: the font of a label, the value range and band width,
// the text of each point and the moved labels that still fit the data. Text starts in
// point_label_text, where typed text wins, and otherwise goes through computed_label_text to a
// value, a share or a name. Points are matched by series and category index throughout. The
// functions keep no state, and store_label_rows is the one that changes a caller's object in
// place.
std::string share_text(const ChartData& data, std::size_t series, std::size_t category) {
  const auto share = value_share(data, series, category);
  if (!share) return {};
  const double percent = std::round(*share * 100);  // half away from zero
  if (!std::isfinite(percent)) return {};
  return fmt::format("{}%", percent);
}

}  // namespace

TextLook label_font(const Formats& formats, std::size_t series, float default_size) {
  std::vector<const Font*> fonts;
  const Format* labels = find_format(formats, Element{Element::Labels{series}});
  const Format* chart = find_format(formats, Element{Element::Chart{}});
  if (labels != nullptr && labels->font) fonts.push_back(&*labels->font);
  if (chart != nullptr && chart->font) fonts.push_back(&*chart->font);
  TextLook look;
  look.size = default_size;
  bool size_set = false;
  bool bold_set = false;
  // The series' label font comes before the chart's, and each property is settled on its own: a
  // label font with only bold set still takes its family and size from the chart. Size and bold
  // need flags because their defaults cannot be told from set values.
  for (const Font* font : fonts) {
    if (!look.family && font->family) look.family = font->family;
    if (!size_set && font->size) {
      look.size = *font->size;
      size_set = true;
    }
    if (!bold_set && font->bold) {
      look.bold = *font->bold;
      bold_set = true;
    }
  }
  return look;
}

ValueScale value_scale(const ChartPlot& plot, float width, float height, std::size_t categories,
                       double smallest, double largest, bool swap) {
  ValueScale scale;
  if (plot.value_scale) {
    scale.minimum = plot.value_scale->min;
    scale.maximum = plot.value_scale->max;
  } else if (plot.fixed_range) {
    scale.minimum = (*plot.fixed_range)[0];
    scale.maximum = (*plot.fixed_range)[1];
  } else {
    // Zero is pulled into the range, so it is on the axis even when the values all lie on one side
    // of it.
    const double lo = std::min(smallest, 0.0);
    const double hi = std::max(largest, 0.0);
    const double span = hi - lo;
    // Written as a negation so that a NaN span is caught too; data that is all zero gets the range
    // 0 to 1.
    if (!(span > 0) || !std::isfinite(span)) {
      scale.minimum = 0;
      scale.maximum = 1;
    } else {
      const double raw = span / 5;
      const double p = std::pow(10.0, std::floor(std::log10(raw)));
      const double t = raw / p;
      // The raw step is rounded up to 1, 2, 5 or 10 times a power of ten. For values up to 87, raw
      // is 17.4, p is 10, t is 1.74 and the step is 20.
      const double step = p * (t <= 1 ? 1 : t <= 2 ? 2 : t <= 5 ? 5 : 10);
      // Each end that leaves zero gets 5 % of the span as headroom, then goes out to a whole step:
      // -20 to 80 has step 20 and becomes -40 to 100.
      scale.minimum = lo < 0 ? -step * std::ceil((0.05 * span - lo) / step) : 0;
      scale.maximum = hi > 0 ? step * std::ceil((hi + 0.05 * span) / step) : 0;
    }
  }
  double n = static_cast<double>(categories);
  if (plot.date_axis && !plot.date_axis->days.empty()) {
    const auto& days = plot.date_axis->days;
    // Both end dates take a band, hence the 1 added: January to December of one year is 11 months
    // apart and gives 12 bands. The floor of 1 holds when the days run backwards.
    n = std::max(std::round(static_cast<double>(date_units_between(days.front(), days.back(),
                                                                   plot.date_axis->unit)) +
                            1),
                 1.0);
  }
  if (!(n >= 1)) n = 1;
  const float fw = plot.plot_box ? plot.plot_box->w : 1.0F;
  const float fh = plot.plot_box ? plot.plot_box->h : 1.0F;
  const float pw = width * fw;
  const float ph = height * fh;
  scale.swapped = swap;
  // Swapped axes run values along the width and stack the bands down the height. The minimum of 1
  // keeps both lengths positive for an empty plot box.
  if (swap) {
    scale.value_length = std::max(pw, 1.0F);
    scale.band = std::max(static_cast<float>(ph / n), 1.0F);
  } else {
    scale.value_length = std::max(ph, 1.0F);
    scale.band = std::max(static_cast<float>(pw / n), 1.0F);
  }
  return scale;
}

std::string value_label_text(const Style& style, const ChartData& data, std::size_t series,
                             std::size_t category) {
  const double v = series_value(data, series, category).value_or(0.0);
  return format_value_label(style, label_number_format(style, SignsScope::series(series)), v);
}

std::string point_label_text(const Style& style, const ChartData& data, std::size_t series,
                             std::size_t category) {
  // The first typed text for the point wins, even when it is empty.
  for (const auto& typed : style.typed) {
    const auto* label = std::get_if<TextAt::Label>(&typed.at.kind);
    if (label != nullptr && label->series == series && label->category == category) {
      return typed.text;
    }
  }
  return computed_label_text(style, data, series, category);
}

std::string computed_label_text(const Style& style, const ChartData& data, std::size_t series,
                                std::size_t category) {
  const Format* labels = find_format(style.formats, Element{Element::Labels{series}});
  // Percent kinds show shares by default; content set on the series' labels overrides that for
  // either kind.
  LabelContent content = family_of(data.kind).percent() ? LabelContent::share : LabelContent::value;
  if (labels != nullptr && labels->content) content = *labels->content;
  switch (content) {
    case LabelContent::value:
      return value_label_text(style, data, series, category);
    case LabelContent::share:
      return share_text(data, series, category);
    case LabelContent::value_and_share:
      return value_label_text(style, data, series, category) + " (" +
             share_text(data, series, category) + ")";
    case LabelContent::series:
      return series < data.series.size() ? data.series[series].name : std::string();
    case LabelContent::category:
      return category < data.categories.size() ? data.categories[category] : std::string();
  }
  return {};
}

std::vector<LabelRow> repeat_label_row(const LabelRow& row, std::size_t count) {
  return std::vector<LabelRow>(count, row);
}

void store_label_rows(std::vector<SeriesLook>& looks, std::vector<LabelRow> rows) {
  // The shorter list sets the limit, so surplus rows are dropped and surplus looks keep their
  // labels.
  const std::size_t n = std::min(looks.size(), rows.size());
  for (std::size_t i = 0; i < n; ++i) {
    // A row whose labels are all blank is stored as an empty row, so a reader must not count on
    // one entry per category.
    const bool blank = std::all_of(rows[i].begin(), rows[i].end(),
                                   [](const PointLabel& label) { return label.blank(); });
    looks[i].labels = blank ? LabelRow{} : std::move(rows[i]);
  }
}

std::vector<MovedLabel> moved_labels_that_apply(const Style& style, const ChartData& data,
                                                const ChartPlot& plot) {
  std::vector<MovedLabel> out;
  for (const auto& moved : style.moved) {
    if (moved.series >= data.series.size()) continue;
    const auto& values = data.series[moved.series].values;
    if (moved.category >= values.size() || !values[moved.category]) continue;
    const double v = *values[moved.category];
    // A move holds only while the point still has the value it was made for. The tolerance is
    // relative, with a floor for small values: 2000000 allows 0.002, and 0.5 allows 1e-9. The
    // negation also rejects NaN.
    if (!(std::abs(v - moved.value) <= std::max(std::abs(v), 1.0) * 1e-9)) continue;
    if (moved.series >= plot.series_looks.size() || plot.series_looks[moved.series].hidden)
      continue;
    if (moved.category >= data.categories.size()) continue;
    out.push_back(moved);
  }
  return out;
}

}  // namespace chart
