// The size and base font size of a chart, and the process-wide cache of the theme's fonts that
// text measurement resolves theme font references with.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace chart {

class ChartHost;

struct ChartMetrics {
  float width = 0;  // the chart frame, points
  float height = 0;
  float font_size = 14;  // the base font size of the chart's texts
  bool operator==(const ChartMetrics&) const = default;
};

// Refreshes the theme font cache from the host's theme fonts and computes the base font size
// from the master's text sizes: the smallest size above zero, clamped to 9..14; 14 without one
// or on an error.
ChartMetrics chart_metrics(ChartHost& host, float width, float height);

// The base font size for a list of master text sizes (what `chart_metrics` computes).
float base_font_size(std::span<const float> sizes);

// A font family as the cache resolves it: none or "+mn-lt" the body font, "+mj-lt" the heading
// font (none when the cached name is empty), an empty family none, any other family itself.
std::optional<std::string> resolve_theme_font(const std::optional<std::string>& family);

// For tests: puts the cache back to its empty, usable state.
void reset_theme_font_cache_for_testing();

}  // namespace chart
