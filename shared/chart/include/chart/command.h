// What a user asks of a chart, and what the user pointed at.
//
// Every change made to a chart from the toolbar, the menus, the drag handles or the data sheet
// arrives as one `ChartCommand`; the chart menus say what they were opened on with a
// `ChartTarget`, and the overlay names the element under the pointer with a `HitTarget`. The
// alternatives of each variant stand in their numbered order: the number is the variant index.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "chart/model.h"

namespace chart {

// One setting of a `Format`, in the record's order.
enum class FormatField : std::uint8_t {
  fill,
  line,
  font,
  label_box,
  fill_style,
  rule,
  turned,
  content,
  signs
};

// The frame a resized chart is given: left, top, width and height in points.
using FrameBox = std::array<float, 4>;

struct ChartCommand {
  // The first alternative has no member initialisers so that the variant is default-constructible
  // inside the class; a default command value-initialises it (clustered).
  struct Kind {
    ChartKind kind;
    bool operator==(const Kind&) const = default;
  };
  struct Color {
    std::uint64_t index = 0;
    Paint paint;
    bool operator==(const Color&) const = default;
  };
  struct Labels {
    bool on = false;
    bool operator==(const Labels&) const = default;
  };
  struct Decimals {
    std::uint8_t decimals = 0;
    bool operator==(const Decimals&) const = default;
  };
  struct Magnitude {
    chart::Magnitude magnitude = chart::Magnitude::one;
    bool operator==(const Magnitude&) const = default;
  };
  struct Gap {
    std::int32_t gap = 0;
    bool operator==(const Gap&) const = default;
  };
  struct Legend {
    LegendPlace place = LegendPlace::top;
    bool operator==(const Legend&) const = default;
  };
  struct CategoryOrder {
    CategorySort order = CategorySort::sheet;
    bool operator==(const CategoryOrder&) const = default;
  };
  struct Adopt {
    bool operator==(const Adopt&) const = default;
  };
  struct Annotate {
    Annotation annotation;
    bool operator==(const Annotate&) const = default;
  };
  struct RemoveAnnotation {
    std::uint64_t index = 0;
    bool operator==(const RemoveAnnotation&) const = default;
  };
  struct Replace {
    Annotation annotation;
    std::uint64_t index = 0;
    bool operator==(const Replace&) const = default;
  };
  struct Scale {
    std::optional<NumberPair> range;  // none: automatic
    bool operator==(const Scale&) const = default;
  };
  struct MoveLabel {
    std::uint64_t series = 0;
    std::uint64_t category = 0;
    std::optional<std::array<float, 2>> offset;  // none puts the label back
    bool on = false;
    bool operator==(const MoveLabel&) const = default;
  };
  struct Separator {
    bool on = false;
    bool operator==(const Separator&) const = default;
  };
  struct ValueAxis {
    bool on = false;
    bool operator==(const ValueAxis&) const = default;
  };
  struct AxisRight {
    bool on = false;
    bool operator==(const AxisRight&) const = default;
  };
  struct Ticks {
    TickMarks ticks = TickMarks::outside;
    bool operator==(const Ticks&) const = default;
  };
  struct AxisTitle {
    std::string title;
    bool operator==(const AxisTitle&) const = default;
  };
  struct SecondAxis {
    std::uint64_t series = 0;
    bool on = false;
    bool operator==(const SecondAxis&) const = default;
  };
  struct SecondScale {
    std::optional<NumberPair> range;
    bool operator==(const SecondScale&) const = default;
  };
  struct Break {
    std::optional<chart::Break> cut;  // none removes the break
    bool operator==(const Break&) const = default;
  };
  struct TickSpacing {
    std::optional<double> spacing;
    bool operator==(const TickSpacing&) const = default;
  };
  struct Upright {
    bool on = false;
    bool operator==(const Upright&) const = default;
  };
  struct CategoryBreak {
    std::uint64_t after = 0;
    bool on = false;
    bool operator==(const CategoryBreak&) const = default;
  };
  struct DateAxis {
    chart::DateAxis date;
    bool operator==(const DateAxis&) const = default;
  };
  struct Swap {
    bool operator==(const Swap&) const = default;
  };
  struct Order {
    std::uint64_t series = 0;
    bool later = false;
    bool operator==(const Order&) const = default;
  };
  struct Format {
    Element element;
    chart::Format format;  // only the named fields are set
    bool operator==(const Format&) const = default;
  };
  struct ClearFormat {
    Element element;
    bool operator==(const ClearFormat&) const = default;
  };
  struct Unset {
    Element element;
    FormatField field = FormatField::fill;
    bool operator==(const Unset&) const = default;
  };
  struct Colors {
    std::vector<std::optional<Paint>> colors;
    bool operator==(const Colors&) const = default;
  };
  struct Each {  // the listed commands, applied in order
    std::vector<ChartCommand> commands;
    bool operator==(const Each&) const;
  };
  struct Resize {
    chart::Layout layout;
    FrameBox frame{};
    bool operator==(const Resize&) const = default;
  };
  struct Layout {
    chart::Layout layout;
    bool operator==(const Layout&) const = default;
  };
  struct Pie {
    chart::Pie pie;
    bool operator==(const Pie&) const = default;
  };
  struct Scatter {
    chart::Scatter scatter;
    bool operator==(const Scatter&) const = default;
  };
  struct Hole {
    std::uint8_t percent = 0;
    bool operator==(const Hole&) const = default;
  };
  struct CentreTitle {
    std::string title;
    bool operator==(const CentreTitle&) const = default;
  };
  struct ChartSigns {
    Signs signs;
    bool operator==(const ChartSigns&) const = default;
  };
  struct TypeText {
    TextAt at;
    std::string text;
    std::string over;
    bool operator==(const TypeText&) const = default;
  };
  struct Other {
    std::optional<std::uint64_t> from;  // none: no Other series
    bool operator==(const Other&) const = default;
  };
  struct MoveToOther {
    std::vector<std::uint64_t> series;
    bool operator==(const MoveToOther&) const = default;
  };

  using Variant =
      std::variant<Kind, Color, Labels, Decimals, Magnitude, Gap, Legend, CategoryOrder, Adopt,
                   Annotate, RemoveAnnotation, Replace, Scale, MoveLabel, Separator, ValueAxis,
                   AxisRight, Ticks, AxisTitle, SecondAxis, SecondScale, Break, TickSpacing,
                   Upright, CategoryBreak, DateAxis, Swap, Order, Format, ClearFormat, Unset,
                   Colors, Each, Resize, Layout, Pie, Scatter, Hole, CentreTitle, ChartSigns,
                   TypeText, Other, MoveToOther>;
  Variant command;
  bool operator==(const ChartCommand&) const;
};

inline constexpr std::size_t chart_command_count = 43;

// What a chart menu was opened on.
struct ChartTarget {
  struct Chart {
    bool operator==(const Chart&) const = default;
  };
  struct Plot {
    bool operator==(const Plot&) const = default;
  };
  struct Series {
    std::uint64_t series = 0;
    bool operator==(const Series&) const = default;
  };
  struct Point {
    std::uint64_t series = 0;
    bool operator==(const Point&) const = default;
  };
  struct Category {
    bool operator==(const Category&) const = default;
  };
  struct Label {
    std::uint64_t series = 0;
    bool operator==(const Label&) const = default;
  };
  struct Axis {
    AxisKind axis = AxisKind::category;
    bool operator==(const Axis&) const = default;
  };
  struct Legend {
    bool operator==(const Legend&) const = default;
  };
  struct Annotation {
    std::uint64_t index = 0;
    bool operator==(const Annotation&) const = default;
  };
  struct Break {
    bool operator==(const Break&) const = default;
  };
  struct Gap {
    std::uint64_t category = 0;
    bool operator==(const Gap&) const = default;
  };
  using Variant = std::variant<Chart, Plot, Series, Point, Category, Label, Axis, Legend,
                               Annotation, Break, Gap>;
  Variant target;
  bool operator==(const ChartTarget&) const = default;
};

// A chart element that can be hovered, selected or targeted; equal when variant and indices are.
struct HitTarget {
  struct Chart {
    bool operator==(const Chart&) const = default;
  };
  struct Plot {
    bool operator==(const Plot&) const = default;
  };
  struct Series {
    std::uint64_t series = 0;
    bool operator==(const Series&) const = default;
  };
  struct Point {
    std::uint64_t series = 0;
    std::uint64_t category = 0;
    bool operator==(const Point&) const = default;
  };
  struct Category {
    std::uint64_t category = 0;
    bool operator==(const Category&) const = default;
  };
  struct Label {  // the value label of one point
    std::uint64_t series = 0;
    std::uint64_t category = 0;
    bool operator==(const Label&) const = default;
  };
  struct Axis {
    AxisKind axis = AxisKind::category;
    bool operator==(const Axis&) const = default;
  };
  struct Legend {
    bool operator==(const Legend&) const = default;
  };
  struct Annotation {
    std::uint64_t index = 0;
    bool operator==(const Annotation&) const = default;
  };
  struct Break {  // the value-axis break
    bool operator==(const Break&) const = default;
  };
  struct Gap {  // the category break after this category
    std::uint64_t after = 0;
    bool operator==(const Gap&) const = default;
  };
  using Variant = std::variant<Chart, Plot, Series, Point, Category, Label, Axis, Legend,
                               Annotation, Break, Gap>;
  Variant target;
  bool operator==(const HitTarget&) const = default;
};

}  // namespace chart
