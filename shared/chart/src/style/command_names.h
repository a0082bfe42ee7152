// The names the text form of a chart command gives its variants and enumerations, shared by the
// writer and the reader so that every text written reads back. Each list stands in the order of
// its enumeration or variant.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include "chart/command.h"

namespace chart::command_names {

// A name's position is its variant index, and `command` in the reader switches on these positions
// as plain numbers: "Each" is 32 and "Resize" 33. Inserting a name in the middle therefore shifts
// every later case. Too many names do not compile, but too few leave empty entries at the end
// without an error.
inline constexpr std::array<std::string_view, chart_command_count> commands{"Kind",
                                                                            "Color",
                                                                            "Labels",
                                                                            "Decimals",
                                                                            "Magnitude",
                                                                            "Gap",
                                                                            "Legend",
                                                                            "CategoryOrder",
                                                                            "Adopt",
                                                                            "Annotate",
                                                                            "RemoveAnnotation",
                                                                            "Replace",
                                                                            "Scale",
                                                                            "MoveLabel",
                                                                            "Separator",
                                                                            "ValueAxis",
                                                                            "AxisRight",
                                                                            "Ticks",
                                                                            "AxisTitle",
                                                                            "SecondAxis",
                                                                            "SecondScale",
                                                                            "Break",
                                                                            "TickSpacing",
                                                                            "Upright",
                                                                            "CategoryBreak",
                                                                            "DateAxis",
                                                                            "Swap",
                                                                            "Order",
                                                                            "Format",
                                                                            "ClearFormat",
                                                                            "Unset",
                                                                            "Colors",
                                                                            "Each",
                                                                            "Resize",
                                                                            "Layout",
                                                                            "Pie",
                                                                            "Scatter",
                                                                            "Hole",
                                                                            "CentreTitle",
                                                                            "ChartSigns",
                                                                            "TypeText",
                                                                            "Other",
                                                                            "MoveToOther"};

// The reader casts the position straight to `ChartKind`, so "Line" at 6 must be the enumerator
// with value 6. Reordering would still compile and would silently change the kind that is read.
inline constexpr std::array<std::string_view, chart_kind_count> kinds{
    "Clustered", "Stacked", "Stacked100", "BarClustered", "BarStacked", "BarStacked100", "Line",
    "Waterfall", "Area",    "Area100",    "Pie",          "Doughnut",   "Scatter",       "Bubble"};
// The size is written by hand here, as in the other lists with a plain number. A new enumerator
// needs both a name and a larger size, or `name_of` gives "?" for it.
inline constexpr std::array<std::string_view, 5> magnitudes{"Percent", "One", "Thousands",
                                                            "Millions", "Billions"};
inline constexpr std::array<std::string_view, 3> legend_places{"Top", "Beside", "Hidden"};
inline constexpr std::array<std::string_view, 4> category_sorts{"Sheet", "Reverse", "Largest",
                                                                "Smallest"};
// "None" is an ordinary enumerator in this list, read as `Ticks(None)`. It is unrelated to the
// `None` of an optional value, which the reader handles before it looks at any list.
inline constexpr std::array<std::string_view, 4> tick_marks{"None", "Outside", "Inside", "Cross"};
// These name the parts in an `Unset` command. They differ from the field names inside a `Format`
// record, where the same part is written in lower case: "LabelBox" here, `label_box` there.
inline constexpr std::array<std::string_view, 9> format_fields{
    "Fill", "Line", "Font", "LabelBox", "FillStyle", "Rule", "Turned", "Content", "Signs"};
inline constexpr std::array<std::string_view, 8> date_formats{
    "Year",  "ShortYear", "MonthYear",    "MonthLongYear",
    "Month", "DayMonth",  "DayMonthYear", "Numeric"};
// Written as the second half of a step, as in `(3, Months)`.
inline constexpr std::array<std::string_view, 4> date_units{"Days", "Weeks", "Months", "Years"};
inline constexpr std::array<std::string_view, 3> negatives{"Minus", "EnDash", "Brackets"};
inline constexpr std::array<std::string_view, 3> fill_styles{"Solid", "Outlined", "Hatched"};
// "Solid" also stands in `fill_styles`. That causes no clash, because each lookup searches just
// the one list its field calls for.
inline constexpr std::array<std::string_view, 3> dashes{"Solid", "Dash", "Dot"};
inline constexpr std::array<std::string_view, 5> label_contents{"Value", "Share", "ValueAndShare",
                                                                "Series", "Category"};
inline constexpr std::array<std::string_view, 3> difference_modes{"Percent", "Absolute",
                                                                  "PercentBack"};
inline constexpr std::array<std::string_view, 3> corners{"Left", "Middle", "Right"};
inline constexpr std::array<std::string_view, 3> shades{"None", "Left", "Right"};
inline constexpr std::array<std::string_view, 7> markers{"Circle", "Square", "Diamond", "Triangle",
                                                         "X",      "Plus",   "Dash"};
// The reader takes these inside an optional, so a column is written `Some(Second)` and a missing
// one `None`.
inline constexpr std::array<std::string_view, 5> label_columns{"Label", "Second", "X", "Y", "Size"};
inline constexpr std::array<std::string_view, 2> axis_kinds{"Category", "Value"};
// The coarser list, used when an element names a kind of annotation to format. It shares spellings
// with `annotations` but not positions: "Connector" is 5 here and 8 there, so the two must not be
// exchanged.
inline constexpr std::array<std::string_view, 7> annotation_kinds{
    "Totals", "Cagr", "Difference", "Line", "Hundred", "Connector", "Names"};
// Names the full annotation records. The positions are the case numbers in the reader's
// `annotation`, where 0, 10, 11 and 15 are written without fields.
inline constexpr std::array<std::string_view, annotation_kind_count> annotations{
    "Totals",          "Cagr",      "Difference", "Level",   "Value", "Average", "LevelDifference",
    "SeriesConnector", "Connector", "SeriesCagr", "Hundred", "Break", "Gap",     "Partition",
    "SizeLegend",      "Names"};
// The positions are the case numbers in the reader's `element`. The last one, "Annotation", is
// handled there by the default case, so a name added after it needs a case of its own.
inline constexpr std::array<std::string_view, 10> elements{
    "Chart",     "Series",     "Point",     "Labels",      "Axis",
    "Gridlines", "Connectors", "Trendline", "LeaderLines", "Annotation"};

template <class Enum, std::size_t N>
std::string_view name_of(const std::array<std::string_view, N>& names, Enum value) {
  // A negative enumerator becomes a very large index and so also ends in "?". The reader accepts
  // no "?" in a word, so such a text fails to read instead of turning into another value.
  const auto index = static_cast<std::size_t>(value);
  return index < N ? names[index] : std::string_view{"?"};
}

template <std::size_t N>
std::optional<std::size_t> index_of(const std::array<std::string_view, N>& names,
                                    std::string_view name) {
  // The match is exact and respects case, and the first hit wins, so a list must not hold a name
  // twice. With 43 names at most, a plain walk is enough.
  for (std::size_t i = 0; i < N; ++i) {
    if (names[i] == name) return i;
  }
  return std::nullopt;
}

}  // namespace chart::command_names
