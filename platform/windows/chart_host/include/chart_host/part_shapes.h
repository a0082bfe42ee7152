// A chart's part shapes on the slide: annotation texts, boxed labels, connector lines, break
// bands and shaded regions drawn as ordinary shapes beside the chart, tagged `CORVELLA.PART`, and
// kept with the chart in one group that holds the chart's z-position and group name; and the
// chart host's reads of the slide around a chart (its box, its charts, its part shapes, its
// guides).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <bridge/dispatch.h>
#include <chart/host.h>
#include <chart/shapes.h>
#include <core/theme_colors.h>

namespace corvella::windows {

// Carries out the edits in order, then regroups and orders the chart's shapes. Stops at the
// first failing edit ("drawing a part ({}, {}): {}" for a failed creation).
DispatchResult<void> draw_part_shapes(IDispatch* slide, IDispatch* chart_shape,
                                      const std::vector<chart::PartEdit>& edits,
                                      const core::ThemePalette& theme);
// The chart and the new part shapes in one group at the old group's (or chart's) z-position.
DispatchResult<ComPtr<IDispatch>> order_part_shapes(IDispatch* slide_shapes, IDispatch* chart_shape,
                                                    const std::vector<std::int32_t>& new_ids);
// Whether the shape is a freeform (`Type` 5); false when unreadable.
bool has_freeform_type(IDispatch* shape);

// ---- the chart host's slide reads and the drawing of part shapes ----

std::expected<std::vector<chart::ChartId>, std::string> slide_chart_ids(IDispatch* application,
                                                                        IDispatch* slide);
std::expected<std::vector<chart::GroupItem>, std::string> group_item_texts(IDispatch* application,
                                                                           IDispatch* slide,
                                                                           std::int32_t chart_id);
std::expected<void, std::string> update_part_shapes(IDispatch* application, IDispatch* slide,
                                                    std::int32_t chart_id,
                                                    const std::vector<chart::PartEdit>& edits);
std::expected<std::vector<chart::SlideGuide>, std::string> slide_guides(IDispatch* application,
                                                                        IDispatch* slide);

}  // namespace corvella::windows
