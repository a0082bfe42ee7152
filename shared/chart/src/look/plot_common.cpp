// The parts of a plot description that every family fills the same way.
#include "look/plot_common.h"

#include <algorithm>
#include <cmath>

#include "chart/annotate.h"
#include "chart/axis.h"
#include "chart/label_layout.h"
#include "chart/layout.h"
#include "chart/numbers.h"
#include "chart/values.h"

namespace chart::look_detail {

namespace {

// Turns one 0 to 255 sRGB channel into linear light from 0 to 1. Dark channels take the straight
// part of the curve and the rest the power part, as the luminance sum in light_text_reads needs
// linear values.
double linear(double channel) {
  const double c = channel / 255.0;
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

}  // namespace

bool light_text_reads(Rgb colour) {
  const double y =
      0.2126 * linear(colour.red) + 0.7152 * linear(colour.green) + 0.0722 * linear(colour.blue);
  // White has luminance 1, so the ratio is (1 + 0.05) / (y + 0.05). Pure red has y = 0.2126 and
  // gives about 4.0, so white text reads; pure green has y = 0.7152 and gives about 1.4, so it
  // doesn't.
  return 1.05 / (y + 0.05) >= 3.0;
}

void set_colour(SeriesLook& look, const ThemePalette& theme, std::int32_t number,
                std::int32_t row) {
  // Both numbers are clamped before they serve as indexes: slot - 1 stays within 0 to 9 and shade
  // within 0 to 5, whatever the style holds.
  const std::int32_t slot = std::clamp(number, 1, 10);
  const std::int32_t shade = std::clamp(row, 0, 5);
  const Rgb base = theme[static_cast<std::size_t>(slot - 1)];
  look.brightness = corvella::core::shade_steps(base)[static_cast<std::size_t>(shade)];
  look.rgb = corvella::core::apply_brightness(base, look.brightness);
  // Judged on the colour after its brightness is applied, since a light shade of a dark base may
  // no longer carry white text.
  look.text_light = light_text_reads(look.rgb);
  // Tests the number as given, not the clamped slot: 7 becomes accent 3, while 12 becomes a
  // reference to slot 10.
  if (number >= 5 && number <= 10) {
    look.colour = ThemeColorRef{ThemeColorRef::Kind::accent, number - 4};
  } else {
    look.colour = ThemeColorRef{ThemeColorRef::Kind::slot, slot};
  }
}

void default_series_colour(SeriesLook& look, const PlotFamily& family, const ThemePalette& theme,
                           const Style& style, std::size_t i, bool waterfall_third) {
  // The accents repeat after six series: i = 7 gives number 6, accent 2. The cases below replace
  // this choice in turn, so the style's own entry, checked last, wins.
  std::int32_t number = static_cast<std::int32_t>(i % 6) + 5;
  std::int32_t row = 0;
  const ChartKind upright = family.upright_kind();
  if (waterfall_third) {
    number = 5;
    row = 4;
  } else if (style.other && *style.other == i &&
             (upright == ChartKind::stacked || upright == ChartKind::stacked100)) {
    number = 1;
    row = 3;
  }
  // The colour list may be shorter than the series or hold empty entries; either leaves the
  // automatic colour standing.
  if (i < style.colors.size() && style.colors[i]) {
    number = style.colors[i]->theme;
    row = std::min<std::int32_t>(style.colors[i]->row, 5);
  }
  set_colour(look, theme, number, row);
}

bool legend_shown(const PlotFamily& family, const Style& style, std::size_t series_count) {
  if (family.family() == FamilyKind::waterfall) return false;
  const ChartKind k = family.kind();
  const bool beside_possible = k == ChartKind::stacked || k == ChartKind::stacked100 ||
                               k == ChartKind::bar_stacked || k == ChartKind::bar_stacked100 ||
                               k == ChartKind::line || k == ChartKind::area ||
                               k == ChartKind::area100;
  // An unset legend also differs from hidden, so a pie shows its legend by default, even with one
  // series. This must precede the unset case below.
  if (family.family_group() == group_pie) return style.legend != LegendPlace::hidden;
  if (!style.legend) {
    if (series_count <= 1) return false;
    return !beside_possible;
  }
  switch (*style.legend) {
    case LegendPlace::top:
      return true;
    case LegendPlace::hidden:
      return false;
    case LegendPlace::beside:
      // Kinds that can carry names beside the plot need no legend here; the others fall back to
      // showing one.
      return !beside_possible;
  }
  return false;
}

std::string series_format_code(const Style& style, std::size_t i) {
  return label_format_code(style, label_number_format(style, SignsScope::series(i)));
}

void fill_chart_settings(ChartPlot& plot, const PlotFamily& family, const ChartData& data,
                         const ThemePalette& theme, const Style& style, float font_size) {
  plot.kind = family.kind();
  plot.theme = theme;
  plot.font_size = font_size;
  plot.label_size = font_size;
  plot.formats = style.formats;
  plot.axes = style.axes;
  plot.legend_shown = legend_shown(family, style, data.series.size());
  plot.legend_top = plot.legend_shown;
  // The drawn gap is the one the geometry and annotations use: a stored gap outside the range
  // the gap command keeps (which a chart part accepts) is held to it.
  if (auto gap = column_gap(style, family.kind())) plot.gap = static_cast<std::int32_t>(*gap);
  plot.horizontal = family.horizontal();
  // Bars are drawn, labelled and annotated from the top down: the category axis runs from its
  // maximum, and the value axis crosses it there, at the bottom.
  plot.reverse_categories = plot.horizontal;
  plot.date_axis = detect_date_axis(data, style.axes.date.off);
  plot.negatives = false;
  for (const auto& series : data.series) {
    for (const auto& v : series.values) {
      if (v && *v < 0) plot.negatives = true;
    }
  }
  plot.labels_shown = style.labels;
  plot.value_axis_shown = style.value_axis;
  // A fixed axis wins over the automatic range. With neither, the scale the caller passed in
  // stays.
  if (style.axis) {
    plot.fixed_range = style.axis;
    plot.scale = ValueRange{(*style.axis)[0], (*style.axis)[1], std::nullopt};
  } else if (auto range = auto_value_axis(data, style)) {
    plot.scale = *range;
  }
  const bool second = !style.axes.second.empty();
  // With data from 0 to 50 and an annotation reaching 60, the room is 1 on an automatic axis and 2
  // on a fixed one; an annotation within the data's extent needs 0.
  if (family.family() == FamilyKind::waterfall || style.axes.cut || second) {
    plot.annotation_room = 2;
  } else if (auto extent = annotation_extent(data, style)) {
    const auto [lo, hi] = value_extent(data);
    const bool beyond = extent->min < lo || extent->max > hi;
    plot.annotation_room = beyond ? (style.axis ? 2 : 1) : 0;
  }
  plot.annotation_headroom = annotation_headroom(data, style);
  plot.side_room_fraction = static_cast<float>(plot.annotation_headroom);
  plot.side_room_points = beside_names_room(data, style, font_size);
  if (second) {
    // Reads plot.scale, so it must run after the scale is settled above.
    auto ranges = value_axis_range(data, style.axes, plot.scale, std::nullopt);
    plot.second_range = ranges.second;
  }
}

}  // namespace chart::look_detail
