// The JSON names of the model's enumerations, in value order, with the type names the reader's
// errors use ("expected enum Magnitude"). Shared by the readers and the writers.
#pragma once

#include <cstddef>
#include <string_view>

#include "chart/model.h"

namespace chart::detail {

// Declared without a definition, so name_of on an enum that has no list below is a compile error,
// not a wrong name at run time.
template <class E>
struct Names;

// Variadic because the names themselves are separated by commas. #Enum turns the enum's identifier
// into the type text, so renaming an enum changes the reader's error messages but not the stored
// names.
#define CHART_NAMES(Enum, ...)                                \
  template <>                                                 \
  struct Names<Enum> {                                        \
    static constexpr std::string_view type = #Enum;           \
    static constexpr std::string_view list[] = {__VA_ARGS__}; \
  }

// In each list the position is the enumerator's number. Inserting or moving a name without the
// same change in the enum makes the names after it wrong, and changing a spelling changes the
// stored text.
CHART_NAMES(ChartKind, "clustered", "stacked", "stacked100", "bar_clustered", "bar_stacked",
            "bar_stacked100", "line", "waterfall", "area", "area100", "pie", "doughnut", "scatter",
            "bubble");
CHART_NAMES(Magnitude, "percent", "one", "thousands", "millions", "billions");
CHART_NAMES(LegendPlace, "top", "beside", "hidden");
CHART_NAMES(FillStyle, "solid", "outlined", "hatched");
CHART_NAMES(Dash, "solid", "dash", "dot");
CHART_NAMES(Negatives, "minus", "en_dash", "brackets");
CHART_NAMES(LabelContent, "value", "share", "value_and_share", "series", "category");
CHART_NAMES(DifferenceMode, "percent", "absolute", "percent_back");
CHART_NAMES(Corner, "left", "middle", "right");
CHART_NAMES(Shade, "none", "left", "right");
CHART_NAMES(AxisKind, "category", "value");
// A separate list from annotation_names, with seven entries and some other spellings: it has
// "line" where that one has "level". The two cannot be indexed with each other's values.
CHART_NAMES(AnnotationKind, "totals", "cagr", "difference", "line", "hundred", "connector",
            "names");
CHART_NAMES(TickMarks, "none", "outside", "inside", "cross");
CHART_NAMES(CategorySort, "sheet", "reverse", "largest", "smallest");
CHART_NAMES(DateFormat, "year", "short_year", "month_year", "month_long_year", "month", "day_month",
            "day_month_year", "numeric");
CHART_NAMES(DateUnit, "days", "weeks", "months", "years");
CHART_NAMES(Marker, "circle", "square", "diamond", "triangle", "x", "plus", "dash");
CHART_NAMES(LabelColumn, "label", "second", "x", "y", "size");

#undef CHART_NAMES

// The value is used directly as an index, so it must be one of the listed enumerators. For
// DifferenceMode, value 1 gives "absolute".
template <class E>
std::string_view name_of(E value) {
  return Names<E>::list[static_cast<std::size_t>(value)];
}

// The sixteen annotation kinds: JSON names, and the names the reader's length errors use.
inline constexpr std::string_view annotation_names[] = {
    "totals",    "cagr",        "difference",       "level",
    "value",     "average",     "level_difference", "series_connector",
    "connector", "series_cagr", "hundred",          "break",
    "gap",       "partition",   "size_legend",      "names"};
// Runs parallel to annotation_names: index 3 is "level" there and "Level" here, so an entry is
// added to both at the same position.
inline constexpr std::string_view annotation_kind_names[] = {
    "Totals",          "Cagr",      "Difference", "Level",   "Value", "Average", "LevelDifference",
    "SeriesConnector", "Connector", "SeriesCagr", "Hundred", "Break", "Gap",     "Partition",
    "SizeLegend",      "Names"};

inline constexpr std::string_view element_names[] = {
    "chart",     "series",     "point",     "labels",       "axis",
    "gridlines", "connectors", "trendline", "leader_lines", "annotation"};
inline constexpr std::string_view element_kind_names[] = {
    "Chart",     "Series",     "Point",     "Labels",      "Axis",
    "Gridlines", "Connectors", "Trendline", "LeaderLines", "Annotation"};

}  // namespace chart::detail
