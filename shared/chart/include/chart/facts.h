// A chart read back from the slide and the record written with it.
//
// Every operation on a chart that is already on a slide starts the same way: its data is read
// back through the host with the written form undone (`read_chart_from_shape`), a copy of its
// stored style is taken (`copy_style`) and brought in line with what the user changed with the
// presentation program's own tools (`sync_style_with_slide`). When the chart is written again,
// `chart_facts` builds the `Tag` stored with it. The value-axis handles work on a
// `HandlesChart`, loaded once per drag.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "chart/data.h"
#include "chart/host.h"
#include "chart/model.h"

namespace chart {

// A deep copy, field by field.
Style copy_style(const Style& style);

// The chart's data as its user typed it: read through the host, date categories given back
// their typed texts, the written form undone. Only a failed data read is an error; a missing or
// unreadable tag is not. A chart without its tag whose part and workbook are the program's own
// waterfall layout reads as that waterfall (`adopted_waterfall`, chart/workbook_gate.h).
HostResult<ChartData> read_chart_from_shape(ChartHost& host, ChartId id);

// A chart's caches come from outside: a series holds one value a category (a longer cache is
// cut, a shorter one padded with gaps), a value that is not a finite number is a gap, and the
// categories at the end that carry no name and no value (a cache that claims more points than it
// holds) go, so the next write makes its caches from data of the chart's own shape.
void drop_cache_claims(ChartData& data);

// The category texts a date axis wrote as serial day numbers, given back from the tag's "names"
// when it holds one text per category.
ChartData restore_category_texts(ChartData data, const std::optional<Tag>& tag);

// Adopts into `style` what was changed on the slide: deleted or kept annotation shapes, the
// legend, data labels, value axis, tick spacing, gap width, secondary-axis series, axis bounds
// and moved labels that were reset. Never fails; host failures keep what they would have read.
void sync_style_with_slide(ChartHost& host, ChartId id, const ChartData& data, Style& style);

// The record stored with a chart written from `data` and `style` (taken over).
Tag chart_facts(const ChartData& data, Style style);

// The chart the value-axis handles work on.
struct HandlesChart {
  Style style;  // synced with the slide
  ChartData data;
  std::uint32_t shape_id = 0;
  float axis_length = 1;  // the plot's length along the value axis, points, at least 1
};

// Nothing for a shape that is not one of the program's charts or whose kind has no value axis
// the handles scale; the host's text when the data, the box or the colours can't be read.
HostResult<std::optional<HandlesChart>> load_handles_chart(ChartHost& host, ChartId id);

// Writes the handles chart again with `axis` as its value-axis range (absent: automatic), in
// place of the chart on the slide and at its size; the new shape's id.
HostResult<ChartId> rebuild_chart_package(ChartHost& host, const HandlesChart& chart,
                                          const std::optional<NumberPair>& axis);

// Whether the handles can scale the kind's value axis (not for the 100 % kinds and pies).
bool has_scalable_value_axis(ChartKind kind);

// ---- the gallery's samples and icons ----

// The gallery's kind names in order: the fourteen kinds, then the build-down waterfall.
inline constexpr std::string_view waterfall_down_name = "waterfall_down";

// The sample a new chart of that gallery name starts with; none for an unknown name.
std::optional<ChartData> gallery_sample(std::string_view name);
// The gallery icon's SVG text; none for an unknown name.
std::optional<std::string> gallery_icon(std::string_view name);

}  // namespace chart
