// `ChartHost`: the chart engine's only way to the presentation.
//
// The engine reads the slide (its size and placeholders, theme colours and fonts, chart shapes
// and their tags, the native chart behind a chart shape, the shapes around a chart) and changes
// it (pasting a rebuilt chart, storing the chart record, drawing annotation shapes, keeping the
// chart's frame, arranging chart groups) through these 26 operations, declared in their fixed
// slot order. Each answers its value or the error text meant for the user.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chart/data.h"
#include "chart/shapes.h"
#include "core/geometry.h"
#include "core/theme_colors.h"

namespace chart {

template <class T>
using HostResult = std::expected<T, std::string>;

using corvella::core::Rgb;
using corvella::core::ShapeBox;
using ChartId = std::int32_t;

struct PlaceholderEntry {
  ShapeBox box{};
  std::int32_t id = 0;
  std::uint8_t kind = 0;
  bool empty = false;   // takes text and has none
  bool listed = false;  // among the shapes selected in the active window
  bool operator==(const PlaceholderEntry&) const = default;
};

struct SlideSetup {
  std::vector<PlaceholderEntry> slide_placeholders;
  std::vector<PlaceholderEntry> layout_placeholders;
  float slide_width = 0;
  float slide_height = 0;
  bool operator==(const SlideSetup&) const = default;
};

// Shared and never changed once made.
struct ThemeFonts {
  std::string major;  // heading font
  std::string minor;  // body font
  std::vector<std::string> families;
  bool operator==(const ThemeFonts&) const = default;
};

struct ShapeFrame {
  bool holds_chart = false;
  ChartId chart_id = 0;
  ShapeBox box{};
  bool locked = false;
  bool operator==(const ShapeFrame&) const = default;
};

struct PastedChart {
  ChartId id = 0;
  bool operator==(const PastedChart&) const = default;
};

// The native chart's axis, legend and label settings.
struct NativeAxisSettings {
  bool value_axis = true;  // the chart has a value axis (false: no scale, unit or labels read)
  bool has_scale = false;
  double minimum = 0;
  double maximum = 0;
  bool has_major_unit = false;
  double major_unit = 0;
  std::vector<std::uint64_t> secondary_series;
  bool has_gap = false;
  std::int32_t gap_width = 0;
  bool has_legend = false;
  bool has_data_labels = false;
  bool minimum_auto = false;
  bool value_labels = false;
  bool operator==(const NativeAxisSettings&) const = default;
};

struct NativeLabel {
  std::uint64_t series = 0;
  std::uint64_t point = 0;
  std::string text;
  double left = 0;
  double top = 0;
  double width = 0;
  double height = 0;
  bool operator==(const NativeLabel&) const = default;
};

// Where the native chart's data labels and legend stand on the slide.
struct NativeLabels {
  bool has_legend = false;
  TextBox legend{};
  std::vector<NativeLabel> labels;
  double chart_width = 0;
  double chart_height = 0;
  bool operator==(const NativeLabels&) const = default;
};

struct SeriesPoint {
  std::uint64_t series = 0;
  std::uint64_t point = 0;
  bool operator==(const SeriesPoint&) const = default;
};

// A command of the presentation program taken over on whole chart groups.
struct ShapeCommand {
  enum class Tag : std::uint8_t { remove, copy, cut, duplicate, nudge, order, align };
  Tag tag = Tag::remove;
  std::uint8_t kind = 0;  // `order` 0..3, `align` 0..7
  double dx = 0;          // `nudge`
  double dy = 0;
  bool operator==(const ShapeCommand&) const = default;
};

struct SlideGuide {
  bool vertical = false;
  double position = 0;
  bool operator==(const SlideGuide&) const = default;
};

struct NativeFrame {
  double left = 0;
  double top = 0;
  double width = 0;
  double height = 0;
  bool operator==(const NativeFrame&) const = default;
};

struct NativeChartItem {
  std::string name;
  std::optional<std::string> text;
  std::int32_t id = 0;
  std::int32_t kind = 0;
  NativeFrame frame{};
  std::string part_tag;
  bool chart_shape = false;
  bool operator==(const NativeChartItem&) const = default;
};

struct NativeDataLabels {
  std::string number_format;
  std::string font_name;
  double size = 0;
  std::int32_t color = 0;
  std::int32_t bold = 0;
  std::int32_t italic = 0;
  bool operator==(const NativeDataLabels&) const = default;
};

struct NativeLine {
  std::int32_t visible = 0;
  double weight = 0;
  std::int32_t dash_style = 0;
  bool operator==(const NativeLine&) const = default;
};

struct NativeSeries {
  std::string name;
  std::vector<std::optional<double>> values;
  std::optional<NativeDataLabels> labels;
  std::optional<std::vector<std::int32_t>> point_fills;
  std::optional<std::vector<NativeLine>> point_lines;
  std::int32_t fill = 0;
  std::int32_t axis_group = 1;
  bool operator==(const NativeSeries&) const = default;
};

enum class AxisLabels : std::uint8_t { shown, not_shown, unknown };

struct NativeAxes {
  std::int32_t crosses = 0;
  std::int32_t major_tick_mark = 0;
  std::string value_title;
  bool operator==(const NativeAxes&) const = default;
};

struct NativeCategoryAxis {
  std::int32_t category_type = 0;
  std::int32_t label_orientation = 0;
  bool operator==(const NativeCategoryAxis&) const = default;
};

struct NativeFont {
  double size = 0;
  std::int32_t color = 0;
  std::string name;
  bool operator==(const NativeFont&) const = default;
};

// The presentation's own chart read as a whole.
struct NativeChart {
  std::vector<NativeChartItem> items;
  std::vector<NativeSeries> series;
  std::int32_t chart_type = 0;
  bool has_legend = false;
  NativeFrame frame{};
  NativeFrame plot_inside{};
  AxisLabels value_axis_labels = AxisLabels::unknown;
  std::optional<NativeAxes> axes;
  std::optional<NumberPair> secondary_scale;
  std::optional<double> major_unit;
  std::optional<NativeCategoryAxis> category_axis;
  std::optional<std::int32_t> gap_width;
  std::optional<NativeFont> font;
  bool operator==(const NativeChart&) const = default;
};

using Bytes = std::vector<std::uint8_t>;

class ChartHost {
 public:
  virtual ~ChartHost() = default;

  virtual HostResult<SlideSetup> slide_setup() = 0;                          // 0
  virtual HostResult<ShapeBox> host_shape_by_id(ChartId id) = 0;             // 1
  virtual HostResult<corvella::core::ThemePalette> host_theme_colors() = 0;  // 2
  virtual HostResult<PastedChart> paste_chart(const Bytes& package, const ShapeBox& box,
                                              std::optional<ChartId> replaces,
                                              std::string_view tag_json) = 0;       // 3
  virtual HostResult<Bytes> host_copied_chart(ChartId id) = 0;                      // 4
  virtual void host_log(std::string_view text) = 0;                                 // 5
  virtual HostResult<ChartData> read_chart_data(ChartId id) = 0;                    // 6
  virtual HostResult<std::optional<std::string>> read_chart_tag(ChartId id) = 0;    // 7
  virtual HostResult<void> write_chart_tag(ChartId id, std::string_view json) = 0;  // 8
  virtual HostResult<NativeAxisSettings> native_label_positions(ChartId id,
                                                                ChartKind kind) = 0;  // 9
  virtual HostResult<std::vector<float>> master_text_styles() = 0;                    // 10
  virtual std::shared_ptr<const ThemeFonts> theme_fonts() = 0;                        // 11
  virtual HostResult<PlotGeometry> native_plot_area(ChartId id) = 0;                  // 12
  virtual HostResult<NativeLabels> native_point_positions(ChartId id) = 0;            // 13
  virtual HostResult<std::vector<std::uint8_t>> native_chart_value(
      ChartId id, const std::vector<SeriesPoint>& points) = 0;                  // 14
  virtual HostResult<std::vector<ChartId>> slide_shape_list() = 0;              // 15
  virtual HostResult<std::vector<ShapeFrame>> slide_shape_frames() = 0;         // 16
  virtual bool chart_locked(ChartId id) = 0;                                    // 17
  virtual HostResult<std::vector<GroupItem>> group_item_texts(ChartId id) = 0;  // 18
  virtual HostResult<void> update_part_shapes(ChartId id,
                                              const std::vector<PartEdit>& edits) = 0;  // 19
  virtual HostResult<bool> ensure_chart_frame(ChartId id) = 0;                          // 20
  virtual HostResult<std::vector<ChartId>> edit_chart_group(const std::vector<ChartId>& ids,
                                                            const ShapeCommand& command) = 0;  // 21
  virtual HostResult<void> group_item_frames(ChartId id, const ShapeBox& box) = 0;             // 22
  virtual HostResult<ShapeBox> group_items_of(ChartId id) = 0;                                 // 23
  virtual HostResult<std::vector<SlideGuide>> theme_of_slide() = 0;                            // 24
  virtual HostResult<NativeChart> native_chart_object(ChartId id) = 0;                         // 25
};

inline constexpr std::size_t chart_host_slot_count = 26;

}  // namespace chart
