// When two chart records are the same chart: the interpreter redraws only what changed, and the
// toolbar sends a chart record again only when it differs.
//
// Every comparison here takes floats by value, so a NaN equals nothing (not even itself) and 0
// equals -0; texts compare byte by byte, lists by length and then in order, optional values
// when both are absent or both hold equal values. The data's total pairs and the scatter groups
// hold integers and compare as such.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "chart/command.h"
#include "chart/data.h"
#include "chart/host.h"
#include "chart/model.h"

namespace chart {

bool format_eq(const Format& a, const Format& b);
bool element_eq(const Element& a, const Element& b);
// Same variant and equal payloads: annotations by `annotation_eq`, formats by `format_eq`, the
// commands of an `Each` in order.
bool command_eq(const ChartCommand& a, const ChartCommand& b);

bool data_eq(const ChartData& a, const ChartData& b);
bool style_eq(const Style& a, const Style& b);

bool colors_eq(const std::vector<std::optional<Paint>>& a,
               const std::vector<std::optional<Paint>>& b);
bool moved_labels_eq(const std::vector<MovedLabel>& a, const std::vector<MovedLabel>& b);
bool typed_texts_eq(const std::vector<TypedText>& a, const std::vector<TypedText>& b);
// Two shared theme-font records; two absent ones are equal.
bool fonts_eq(const std::shared_ptr<const ThemeFonts>& a,
              const std::shared_ptr<const ThemeFonts>& b);

// The record the chart toolbar works on; it is defined with `build_loaded_chart`.
struct LoadedChart;
bool loaded_chart_eq(const LoadedChart& a, const LoadedChart& b);

}  // namespace chart
