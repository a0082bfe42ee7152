// The small pieces every writer of the chart part joins: escaped texts, number texts, sizes in
// EMU and hundredths of a point, number caches, the fixed fragments, the label positions a chart
// group accepts and the sides of the value axes. The chart part is text joined by hand from these
// fragments with no white space between elements; nothing here fails.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "chart/model.h"
#include "chart/plot.h"

namespace chart::xml {

// ---- fixed fragments (their lengths are part of the format and are tested) ----

inline constexpr std::string_view declaration =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)";
inline constexpr std::string_view main_axis_ids =
    R"(<c:axId val="111111111"/><c:axId val="222222222"/>)";
inline constexpr std::string_view hidden_axis_ids =
    R"(<c:axId val="333333333"/><c:axId val="444444444"/>)";
inline constexpr std::string_view second_axis_ids =
    R"(<c:axId val="555555555"/><c:axId val="666666666"/>)";
inline constexpr std::string_view no_fill_shape =
    R"(<c:spPr><a:noFill/><a:ln><a:noFill/></a:ln></c:spPr>)";
// The shape of a hidden series of the category writer.
inline constexpr std::string_view hidden_series_shape =
    R"(<c:spPr><a:noFill/><a:ln><a:noFill/></a:ln></c:spPr><c:invertIfNegative val="0"/>)";
// The two deleted axes that carry the hidden series.
inline constexpr std::string_view hidden_axis_pair =
    R"(<c:catAx><c:axId val="333333333"/><c:scaling><c:orientation val="minMax"/></c:scaling>)"
    R"(<c:delete val="1"/><c:axPos val="b"/><c:majorTickMark val="none"/>)"
    R"(<c:minorTickMark val="none"/><c:tickLblPos val="nextTo"/><c:crossAx val="444444444"/>)"
    R"(<c:crosses val="autoZero"/><c:auto val="1"/><c:lblAlgn val="ctr"/>)"
    R"(<c:lblOffset val="100"/><c:noMultiLvlLbl val="0"/></c:catAx>)"
    R"(<c:valAx><c:axId val="444444444"/><c:scaling><c:orientation val="minMax"/></c:scaling>)"
    R"(<c:delete val="1"/><c:axPos val="r"/><c:numFmt formatCode="General" sourceLinked="1"/>)"
    R"(<c:majorTickMark val="none"/><c:minorTickMark val="none"/><c:tickLblPos val="nextTo"/>)"
    R"(<c:crossAx val="333333333"/><c:crosses val="max"/><c:crossBetween val="between"/></c:valAx>)";
// `#N/A` cells of the workbook drawn as gaps; the last child of `c:chart`'s `c:extLst`.
inline constexpr std::string_view na_as_blank_ext =
    R"(<c:extLst><c:ext uri="{56B9EC1D-385E-4148-901F-78D8002777C0}" )"
    R"(xmlns:c16r3="http://schemas.microsoft.com/office/drawing/2017/03/chart">)"
    R"(<c16r3:dataDisplayOptions16><c16r3:dispNaAsBlank val="1"/></c16r3:dataDisplayOptions16>)"
    R"(</c:ext></c:extLst>)";
// Labels that show the texts of workbook cells.
inline constexpr std::string_view label_range_ext =
    R"(<c:extLst><c:ext uri="{CE6537A1-D6FC-4f65-9D91-7224C49458BB}" )"
    R"(xmlns:c15="http://schemas.microsoft.com/office/drawing/2012/chart">)"
    R"(<c15:showDataLabelsRange val="1"/></c:ext></c:extLst>)";
inline constexpr std::string_view leader_lines_on = R"(<c:showLeaderLines val="1"/>)";
inline constexpr std::string_view leader_lines_off = R"(<c:showLeaderLines val="0"/>)";
// The show flags with every flag clear.
inline constexpr std::string_view no_show_flags =
    R"(<c:showLegendKey val="0"/><c:showVal val="0"/><c:showCatName val="0"/>)"
    R"(<c:showSerName val="0"/><c:showPercent val="0"/><c:showBubbleSize val="0"/>)";
// The white outline that replaces a bubble's line.
inline constexpr std::string_view bubble_outline =
    R"(<a:ln w="9525"><a:solidFill><a:schemeClr val="bg1"/></a:solidFill></a:ln>)";
inline constexpr std::string_view all_points_name = R"(<c:tx><c:v>All points</c:v></c:tx>)";
inline constexpr std::string_view c15_namespace =
    "http://schemas.microsoft.com/office/drawing/2012/chart";

// ---- texts and numbers ----

// The text made fit for XML (`clean_text`), then `&`, `<`, `>` and `"` as entities, in that
// order; the apostrophe stays.
std::string escape(std::string_view text);
// The text with the five predefined entity references resolved (a sheet's name as the workbook
// part writes it, a formula as the chart part does); any other `&` stays as it is.
std::string unescape(std::string_view text);
// The text of an `a:t` run, escaped, each line end closing the run, breaking the line (`a:br`) and
// opening the next run with `run_open` (its `<a:r>`, properties and `<a:t>`).
std::string run_text(std::string_view text, std::string_view run_open);

// A 64-bit number as the chart part writes it: whole numbers below 10^15 in magnitude as
// integers (negative zero as 0), anything else in the shortest decimal form that reads back as
// the same value, never with an exponent. Empty for infinities and not-a-number: callers write
// no point, no cell value and no bound then.
std::string number_text(double value);

// A 32-bit float (fractions, offsets) in its own shortest round-trip form, no exponent.
std::string float_text(float value);

// Rounds half away from zero; not-a-number gives 0 and values beyond the 64-bit range saturate.
std::int64_t round_saturated(float value);
// Points to EMU (12700 per point, computed in 32-bit floating point).
std::int64_t emu_of_points(float points);
// Points to hundredths of a point.
std::int64_t hundredths_of_points(float points);

// ---- number caches and date formats ----

// `c:numCache` with one point per finite number; a non-finite number leaves its index out.
std::string write_num_cache(std::span<const double> values);
// `c:numCache` with `count` points stated and a point for each present, finite number.
std::string write_optional_num_cache(std::uint64_t count,
                                     std::span<const std::optional<double>> values);
// The date format of date categories when the user chose none.
DateFormat default_date_format(std::span<const std::int64_t> days, DateUnit every);
// The number format code a date format writes (`d mmm` ...).
std::string_view date_format_code(DateFormat format);
// The calendar year of a serial day number (day 0 is 30 December 1899).
std::int64_t year_of_serial(std::int64_t day);

// ---- data labels ----

// The `c:dLblPos` value of a label position byte (0 outEnd ... 6 l); none for 7 and above.
std::optional<std::string_view> label_position_value(std::uint8_t position);
// Whether the chart group that draws `kind` accepts a label position value.
bool label_position_allowed(ChartKind kind, std::string_view value);
// `<c:dLblPos val=".."/>`, or nothing when the byte names no position or the kind's chart group
// does not accept it.
std::string label_position_xml(ChartKind kind, std::uint8_t position);
// The six show flags of a label content.
std::string_view show_flags(LabelContent content);
// The labels' content when the user chose none: the share for the 100 % kinds, else the value.
LabelContent default_label_content(ChartKind kind);

// ---- axes ----

// Whether the kind's plot element writes a group for series on the second value axis; series of
// other kinds stay in the main group and no second axis pair is written.
bool writes_second_axis_group(ChartKind kind);

// One value axis of a category chart: where it stands and where it crosses.
struct ValueAxisSide {
  std::uint32_t number = 1;  // 1 the first value axis, 2 the second
  bool far_side = false;
  bool crosses_at_max = false;
  bool operator==(const ValueAxisSide&) const = default;
};
std::vector<ValueAxisSide> value_axis_sides(bool second_axis, bool far, bool reversed);

// `<c:max val=".."/><c:min val=".."/>` of a range; a bound that is not finite is left out.
std::string range_xml(double min, double max);

// The whole `c:valAx` of a scatter or bubble chart. `line` and `text_properties` are inserted as
// given; `gridlines` asks for `<c:majorGridlines/>`.
struct ScatterAxisArgs {
  std::uint32_t id = 111111111;
  std::uint32_t cross_id = 222222222;
  std::string_view position = "b";
  double min = 0;
  double max = 1;
  std::string_view format_code = "General";
  std::string_view line;
  std::string_view text_properties;
  bool gridlines = false;
};
std::string write_scatter_value_axis(const ScatterAxisArgs& args);

// The y range of a scatter chart: the fixed range when set, else the plot's computed range, else
// 0 to 1 (a chart with no points).
ValueRange scatter_y_range(const std::optional<ValueRange>& fixed,
                           const std::optional<ValueRange>& computed);

// ---- cells ----

// `${col}$2:${col}${last}` for a column number (1 is A) and a category count.
std::string column_range(std::uint64_t column, std::uint64_t rows);

}  // namespace chart::xml
