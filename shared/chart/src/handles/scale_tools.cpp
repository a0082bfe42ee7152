// The scale tools of the chart toolbar and the handle model of a toolbar slot.
#include <algorithm>
#include <cmath>

#include "chart/interpreter.h"
#include "chart/plot_drag.h"
#include "chart/scale_tools.h"
#include "chart/toolbar_controller.h"
#include "chart/values.h"

namespace chart {
namespace {

// The measure by which charts are compared for equal scale: a range of 0 to 100 over 200 points
// gives 0.5. Heights below 1 count as 1, which rules out division by zero.
double value_per_point(const NumberPair& range, float height) {
  return (range[1] - range[0]) / std::max<double>(height, 1);
}

// Series on the second axis are left out, since their values would stretch the extent of a primary
// axis they are not drawn on.
ScaleInput scale_input_of(const HandlesChart& chart) {
  const auto [lo, hi] = value_extent(data_without_series(chart.data, chart.style.axes.second));
  return {lo, hi, chart.axis_length};
}

}  // namespace

// Callers match ranges to charts by index, so the inputs must be passed in the order of the
// charts.
std::vector<NumberPair> common_scale_ranges(const std::vector<ScaleInput>& inputs) {
  std::vector<std::array<double, 3>> charts;
  charts.reserve(inputs.size());
  for (const ScaleInput& in : inputs)
    charts.push_back({in.min, in.max, static_cast<double>(in.height)});
  return nice_axis_steps(charts);
}

// The given chart comes first, and callers rely on that. The list is empty if the shape holds no
// chart, and holds that chart alone if it has no fixed axis range. Failing to load the given chart
// is an error, while another chart that fails to load is merely skipped.
HostResult<std::vector<HandlesChart>> charts_sharing_scale(ChartHost& host, std::uint32_t shape,
                                                           UnlistedSlide unlisted) {
  const auto id = static_cast<ChartId>(shape);
  HostResult<std::optional<HandlesChart>> given = load_handles_chart(host, id);
  if (!given) return std::unexpected(std::move(given.error()));
  std::vector<HandlesChart> charts;
  if (!*given) return charts;
  charts.push_back(std::move(**given));
  if (!charts.front().style.axis) return charts;
  const double e = value_per_point(*charts.front().style.axis, charts.front().axis_length);
  HostResult<std::vector<ChartId>> slide = host.slide_shape_list();
  if (!slide) {
    if (unlisted == UnlistedSlide::error) return std::unexpected(std::move(slide.error()));
    return charts;
  }
  for (ChartId other : *slide) {
    if (other == id) continue;
    HostResult<std::optional<HandlesChart>> loaded = load_handles_chart(host, other);
    if (!loaded || !*loaded || !(*loaded)->style.axis) continue;
    const double mine = value_per_point(*(*loaded)->style.axis, (*loaded)->axis_length);
    // Scales count as equal within 0.1 percent: for 0.5 per point the allowance is 0.0005. The
    // tiny floor matters only when the given scale is zero or almost so.
    if (std::abs(mine - e) <= std::max(std::abs(e), 2.2250738585072014e-308) * 0.001)
      charts.push_back(std::move(**loaded));
  }
  return charts;
}

// Loads every chart before rebuilding the first, so a chart that cannot be loaded stops the tool
// before any package is replaced. With common set each chart gets its range from the shared
// calculation; without it none is passed.
HostResult<std::vector<std::uint32_t>> same_scale_tool(bool common, ChartHost& host,
                                                       const std::vector<std::uint32_t>& shapes) {
  std::vector<HandlesChart> charts;
  for (std::uint32_t shape : shapes) {
    // A shape listed twice is rebuilt once.
    if (std::any_of(charts.begin(), charts.end(),
                    [&](const HandlesChart& c) { return c.shape_id == shape; }))
      continue;
    HostResult<std::optional<HandlesChart>> loaded =
        load_handles_chart(host, static_cast<ChartId>(shape));
    if (!loaded) return std::unexpected(std::move(loaded.error()));
    if (!*loaded) continue;
    HostResult<bool> framed = host.ensure_chart_frame(static_cast<ChartId>(shape));
    if (!framed) return std::unexpected(std::move(framed.error()));
    charts.push_back(std::move(**loaded));
  }
  // Counted after repeats and shapes without a chart are dropped, so a selection of 7 and 7 is one
  // chart and is refused.
  if (common && charts.size() < 2)
    return std::unexpected(std::string(
        "select two or more of Corvella's charts (not 100% ones) to give them one scale"));
  std::vector<ScaleInput> inputs;
  for (const HandlesChart& chart : charts)
    inputs.push_back(scale_input_of(chart));
  const std::vector<NumberPair> ranges = common_scale_ranges(inputs);
  std::vector<std::uint32_t> out = shapes;
  for (std::size_t i = 0; i < charts.size(); ++i) {
    HostResult<ChartId> rebuilt = rebuild_chart_package(
        host, charts[i], common ? std::optional<NumberPair>(ranges[i]) : std::nullopt);
    if (!rebuilt) return std::unexpected(std::move(rebuilt.error()));
    // A rebuild may return a new id, which replaces the old one wherever it stands. If 7 is
    // rebuilt as 12, the list 7, 9, 7 becomes 12, 9, 12; shapes without a chart keep their place
    // and id.
    std::replace(out.begin(), out.end(), charts[i].shape_id, static_cast<std::uint32_t>(*rebuilt));
  }
  return out;
}

std::vector<LabelHandle> clone_handle_list(const std::vector<LabelHandle>& labels) {
  std::vector<LabelHandle> out;
  out.reserve(labels.size());
  for (const LabelHandle& label : labels)
    out.push_back(label);
  return out;
}

// Empty both for an unknown shape and for a slot with no frame yet. The frame is returned by
// value, so the caller holds no reference into the table.
std::optional<PlotFrame> slot_plot_frame(const SlotTable& table, std::uint32_t shape) {
  const auto slot = table.chart_slots.find(shape);
  if (slot == table.chart_slots.end() || !slot->second.frame) return std::nullopt;
  return *slot->second.frame;
}

namespace {

// The same-scale facts of a model whose chart shares its scale with others: the first chart's
// common maximum, the lowest maximum at which every chart's data still fit from its own
// minimum, and the group's size. A group that cannot be loaded leaves the facts as they were.
void set_same_scale_facts(HandleModel& model, ChartHost& host, std::uint32_t shape) {
  HostResult<std::vector<HandlesChart>> group = charts_sharing_scale(host, shape);
  if (!group || group->size() < 2) return;
  double needed = 0;  // the value per point the most demanding chart's data need
  std::vector<ScaleInput> inputs;
  for (const HandlesChart& c : *group) {
    const ScaleInput in = scale_input_of(c);
    const double from = c.style.axis ? (*c.style.axis)[0] : 0.0;
    needed = std::max(needed, (in.max - from) / std::max<double>(c.axis_length, 1));
    inputs.push_back(in);
  }
  const std::vector<NumberPair> ranges = common_scale_ranges(inputs);
  model.primary.automatic_max = ranges.front()[1];
  // The steepest need is applied to the first chart's length. Data up to 80 over 100 points need
  // 0.8 per point and data up to 150 over 300 need 0.5, so a first chart 200 long that starts at 0
  // cannot go below a maximum of 160.
  model.primary.lowest_max =
      model.frame.value_min + std::max<double>(group->front().axis_length, 1) * needed;
  model.primary.sharing = group->size();
  collect_grips(model);
}

// Builds the model from the slot's plot frame, then adds what the slot and the host know: labels,
// boxes, guides and shared scale. Without a frame in the slot there is no model.
std::optional<HandleModel> slot_model(ToolbarController& toolbar, ChartHost& host,
                                      std::uint32_t shape, const LoadedChart& chart,
                                      const ShapeBox& box, double scale) {
  std::optional<HandleModel> model;
  if (std::optional<PlotFrame> frame = slot_plot_frame(toolbar.slots, shape))
    model = build_handle_model(chart, *frame, scale);
  if (!model) return model;
  if (const auto slot = toolbar.slots.chart_slots.find(shape);
      slot != toolbar.slots.chart_slots.end()) {
    model->labels = clone_handle_list(slot->second.labels);
    model->label_offsets = slot->second.label_offsets;
    model->area = slot->second.area;
  }
  model->shape_box = TextBox{box.left, box.top, static_cast<double>(box.left) + box.width,
                             static_cast<double>(box.top) + box.height};
  collect_grips(*model);
  // An outline is optional. If the host gives none, the shape box set above still serves as the
  // frame for drags.
  if (HostResult<ShapeBox> outline = host.group_items_of(static_cast<ChartId>(shape))) {
    model->frame_box =
        TextBox{outline->left, outline->top, static_cast<double>(outline->left) + outline->width,
                static_cast<double>(outline->top) + outline->height};
    collect_grips(*model);
  }
  model->guides = slide_snap_guides(host, shape);
  if (model->primary.present) set_same_scale_facts(*model, host, shape);
  return model;
}

}  // namespace

// Returns false when nothing was done, because the chart is not laid out or its slot already has
// handles. True means an attempt was made, even if no model came of it; the handles then stay
// empty and a later call tries again.
bool handles_for_slot(ToolbarController& toolbar, ChartHost& host, std::uint32_t shape,
                      const LoadedChart& chart, bool laid_out, const ShapeBox& box,
                      const std::optional<std::array<double, 2>>& view) {
  apply_pending_slot_updates(toolbar);
  const auto held = toolbar.slots.chart_slots.find(shape);
  if (!laid_out || (held != toolbar.slots.chart_slots.end() && held->second.handles)) {
    return false;
  }
  // A view of 200 and 100 gives a scale of 2. The floors keep the divisor off zero and the result
  // positive, and without a view the scale is 1.
  const double scale =
      view ? std::max((*view)[0], 1.0) / std::max(std::abs((*view)[1]), 0.000001) : 1.0;
  std::optional<HandleModel> model = slot_model(toolbar, host, shape, chart, box, scale);
  // The host may have let causes in meanwhile; the slot is looked up again for the same reason.
  apply_pending_slot_updates(toolbar);
  if (const auto slot = toolbar.slots.chart_slots.find(shape);
      slot != toolbar.slots.chart_slots.end())
    slot->second.handles = std::move(model);
  return true;
}

}  // namespace chart
