// The chart look: where a chart's plot area lies on the slide and which value range it shows.
#include <utility>

#include "chart/facts.h"
#include "chart/family.h"
#include "chart/interpreter.h"
#include "chart/layout.h"
#include "chart/metrics.h"

namespace chart {

// A plot without a plot box is an error. The second scale, scatter extent and value range are
// filled only when the plot has them; otherwise they keep ChartLook's defaults.
HostResult<ChartLook> chart_look_from_layout(const ChartPlot& plot, std::uint64_t category_count,
                                             ChartKind kind, const ShapeBox& box) {
  if (!plot.plot_box) return std::unexpected(std::string("the chart's plot isn't written"));
  ChartLook look;
  if (plot.second_range)
    look.second_scale = NumberPair{plot.second_range->min, plot.second_range->max};
  if (plot.scatter) {
    look.has_scatter = true;
    look.scatter_extent = {plot.scatter->x_range.min, plot.scatter->x_range.max};
  }
  const Box& p = *plot.plot_box;
  // The plot box is in fractions of the shape, so it is scaled by the shape's size and then
  // shifted. With a shape at left 100 and 400 wide, x 0.1 and w 0.8 give left 140 and width 320.
  const float left = box.left + p.x * box.width;
  const float top = box.top + p.y * box.height;
  const float width = p.w * box.width;
  const float height = p.h * box.height;
  look.plot = {left, top, width, height};
  if (plot.value_scale) look.value_range = {plot.value_scale->min, plot.value_scale->max};
  look.category_count = category_count;
  look.horizontal = family_of(kind).horizontal();
  return look;
}

// Each host failure is returned with its own error, and the first one ends the work.
HostResult<ChartLook> load_chart_look(ChartHost& host, std::uint32_t shape) {
  const auto id = static_cast<ChartId>(shape);
  HostResult<std::optional<std::string>> text = host.read_chart_tag(id);
  if (!text) return std::unexpected(std::move(text.error()));
  std::optional<Tag> tag;
  if (*text) {
    // A tag that doesn't parse is treated like an absent one: both end in the same error below.
    if (json::Result<Tag> parsed = parse_tag(**text)) tag = std::move(*parsed);
  }
  if (!tag) return std::unexpected(std::string("the chart isn't ours"));
  HostResult<ChartData> data = read_chart_from_shape(host, id);
  if (!data) return std::unexpected(std::move(data.error()));
  Style style = std::move(tag->style);
  // Must come before the layout, which has to work from the synced style and not from the stored
  // one.
  sync_style_with_slide(host, id, *data, style);
  HostResult<ShapeBox> box = host.host_shape_by_id(id);
  if (!box) return std::unexpected(std::move(box.error()));
  HostResult<ThemePalette> theme = host.host_theme_colors();
  if (!theme) return std::unexpected(std::move(theme.error()));
  const ChartMetrics sizes = chart_metrics(host, box->width, box->height);
  const ChartPlot plot = layout_with_other(*data, *theme, style, sizes);
  // The category count comes from the chart's data as read, not from the laid-out plot.
  return chart_look_from_layout(plot, data->categories.size(), data->kind, *box);
}

}  // namespace chart
