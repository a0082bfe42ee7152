// The toolbar's scale tools and the handle model of a toolbar slot: which charts of a slide share
// one value scale, the common ranges that give several charts the same value per point,
// "SameScale" over a selection, and the slot's handle model with its same-scale facts.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "chart/facts.h"
#include "chart/handles.h"
#include "chart/host.h"

namespace chart {

// One chart's value extent and the plot's length along the value axis, in points.
struct ScaleInput {
  double min = 0;
  double max = 0;
  float height = 1;
};

// One range per input, in order: each keeps its own nice minimum, and every chart shows the
// value per point of the chart that needs the most room.
std::vector<NumberPair> common_scale_ranges(const std::vector<ScaleInput>& inputs);

// What a slide whose shapes cannot be listed means for a scale group. The handles take the chart
// alone (its grips still work); a scale command passes the host's error on, since rebuilding
// the chart alone would leave the charts that share its scale behind without a word.
enum class UnlistedSlide : std::uint8_t { chart_alone, error };

// The charts of the slide at the given chart's value per point, the given one first; empty for a
// shape that holds no chart the scale handles take, the chart alone when its scale is automatic.
// Charts that fail to load are left out.
HostResult<std::vector<HandlesChart>> charts_sharing_scale(
    ChartHost& host, std::uint32_t shape, UnlistedSlide unlisted = UnlistedSlide::chart_alone);

// "SameScale": one common scale for the listed charts (`common` set) or their automatic scales
// again. Shapes that are no such chart are skipped; every chart gets its frame shape first. The
// list after the tool, each rebuilt chart's identity replaced by its new one; the first error
// ends the tool, and the charts rebuilt before it stay rebuilt.
HostResult<std::vector<std::uint32_t>> same_scale_tool(bool common, ChartHost& host,
                                                       const std::vector<std::uint32_t>& shapes);

// A deep copy of a slot's value labels.
std::vector<LabelHandle> clone_handle_list(const std::vector<LabelHandle>& labels);

// The plot frame of the slot of `shape`, copied out; none without a slot or a frame.
std::optional<PlotFrame> slot_plot_frame(const SlotTable& table, std::uint32_t shape);

// Fills the handle model of the slot of `shape` after a command or a redraw. The toolbar's queued
// causes are applied first, and those queued meanwhile at the end. False, and nothing more
// done, when the chart is not laid out or the slot already holds a model; else true, the slot
// (when there is one) holding the new model, with the slide's snap lines, or none. `view` is the toolbar's view record: the
// points per overlay pixel are max(a, 1) ÷ max(|b|, 0.000001), or 1 without one.
bool handles_for_slot(ToolbarController& toolbar, ChartHost& host, std::uint32_t shape,
                      const LoadedChart& chart, bool laid_out, const ShapeBox& box,
                      const std::optional<std::array<double, 2>>& view = std::nullopt);

}  // namespace chart
