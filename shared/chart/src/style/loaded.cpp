// The chart record the toolbar, menus, overlay and handles work on.
#include "chart/loaded_chart.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "chart/facts.h"
#include "chart/family.h"

namespace chart {
namespace {

// Decides, for charts other than waterfalls, both whether build_loaded_chart folds the data and
// whether the folded entry gets its own colour, so the two go together.
bool folds_series_into_other(ChartKind kind) {
  const std::uint8_t upright = family_of(kind).value_layout();
  return upright == 1 || upright == 2;
}

// The colour of theme slot `slot` (clamped to 1..10) at brightness level `level` (0..5).
Rgb loaded_series_colour(const ThemePalette& theme, std::int32_t slot, std::uint32_t level) {
  // Slots count from 1 and the palette from 0: slot 5 reads index 4, and an out-of-range slot 14
  // is clamped to 10 and reads index 9.
  const Rgb base = theme[static_cast<std::size_t>(std::clamp(slot, 1, 10) - 1)];
  return corvella::core::apply_brightness(base,
                                          corvella::core::shade_steps(base)[std::min(level, 5u)]);
}

// The order of the tests matters: the waterfall rule beats the stored legend place, a stored place
// beats the defaults, and the pie group is settled before the series count, so a pie with one
// series still gets its box.
bool legend_box_for(ChartKind kind, const std::optional<LegendPlace>& legend,
                    std::size_t drawn_series) {
  if (kind == ChartKind::waterfall) return false;
  const PlotFamily family = family_of(kind);
  const bool boxed_kind = kind == ChartKind::clustered || kind == ChartKind::bar_clustered ||
                          kind == ChartKind::pie || kind == ChartKind::doughnut ||
                          kind == ChartKind::scatter || kind == ChartKind::bubble;
  if (legend) {
    switch (*legend) {
      case LegendPlace::top:
        return true;
      case LegendPlace::hidden:
        return false;
      default:
        // Any place other than top or hidden gives a box only to the kinds listed above.
        return boxed_kind;
    }
  }
  if (family.family_group() == group_pie) return true;
  if (drawn_series <= 1) return false;
  return boxed_kind;
}

}  // namespace

LoadedChart build_loaded_chart(const ChartData& data, const std::optional<Tag>& tag,
                               const ThemePalette& theme, float label_font_size,
                               std::shared_ptr<const ThemeFonts> fonts) {
  LoadedChart out;
  out.style = tag ? copy_style(tag->style) : Style{};
  const Style& style = out.style;
  const bool folding_kind = folds_series_into_other(data.kind);

  // Folding needs a count from 1 to one less than the number of series. With 5 series, 2 folds,
  // while 0 or 5 leaves the data whole.
  const bool folded =
      style.other && *style.other > 0 && *style.other < data.series.size() && folding_kind;
  out.data = folded ? data_with_other(data, static_cast<std::size_t>(*style.other))
                    : clone_chart_data(data);

  // Compares magnitudes but keeps the sign: after 3, a -8 takes over, and a later 5 doesn't
  // replace it. A NaN compares false and is passed over.
  for (const ChartSeries& series : out.data.series)
    for (const std::optional<double>& value : series.values)
      if (value && std::fabs(*value) > std::fabs(out.largest_value)) out.largest_value = *value;

  const bool waterfall = data.kind == ChartKind::waterfall;
  // A waterfall with at most one series is coloured by the kind of step, so its entries are the
  // three bars and not its series.
  const bool three_entries = waterfall && out.data.series.size() <= 1;
  std::vector<std::string> names;
  if (three_entries) {
    names = {"Increase", "Decrease", "Total"};
  } else {
    for (const ChartSeries& series : out.data.series)
      names.push_back(series.name);
  }
  for (std::size_t i = 0; i < names.size(); ++i) {
    // Default slots run from 5 to 10 and then repeat: entry 7 gets 5 + 7 % 6 = 6.
    std::int32_t slot = 5 + static_cast<std::int32_t>(i % 6);
    std::uint32_t level = 0;
    if (three_entries && i == 2) {
      slot = 5;
      level = 4;
    }
    // The "Other" series; a waterfall with several series skips the layout check.
    const bool other_entry = style.other && *style.other == i;
    if (other_entry && (waterfall ? !three_entries : folding_kind)) {
      slot = 1;
      level = 3;
    }
    // A chosen colour is applied last so that it overrides the default, Total and "Other" colours
    // alike. A position without one keeps what was worked out above.
    if (i < style.colors.size() && style.colors[i]) {
      slot = style.colors[i]->theme;
      level = std::min<std::uint32_t>(style.colors[i]->row, 5);
    }
    out.series.push_back({std::move(names[i]), loaded_series_colour(theme, slot, level)});
  }

  if (std::optional<std::int32_t> gap = family_of(data.kind).default_gap()) {
    const std::int32_t chosen = style.gap.value_or(*gap);
    // A negative gap is raised to 0 before the cast, which would otherwise turn it into a huge
    // unsigned number.
    out.gap = static_cast<std::uint32_t>(std::max(chosen, 0));
  }
  out.legend_box = legend_box_for(data.kind, style.legend, out.data.series.size());
  // The fingerprint is taken from the data as passed in, not from out.data, because folding alone
  // would otherwise look like an edit. Without a tag the chart never counts as edited.
  out.data_edited = tag && tag->data != data_fingerprint(data);
  out.fonts = std::move(fonts);
  // Counts the series before folding, so it can be larger than out.data.series.size().
  out.series_count = data.series.size();
  out.label_font_size = label_font_size;
  out.has_tag = tag.has_value();
  out.kind = out.data.kind;
  return out;
}

}  // namespace chart
