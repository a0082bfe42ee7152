// An in-memory `ChartHost` for tests: one slide with shapes and their tags, ten theme colours,
// theme fonts, master text sizes, canned answers for the native-chart readings, and a failure
// switch per operation. Every call is counted by slot; log lines and part edits are kept.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "chart/host.h"

namespace chart::testing {

enum class HostSlot : std::uint8_t {
  slide_setup,
  host_shape_by_id,
  host_theme_colors,
  paste_chart,
  host_copied_chart,
  host_log,
  read_chart_data,
  read_chart_tag,
  write_chart_tag,
  native_label_positions,
  master_text_styles,
  theme_fonts,
  native_plot_area,
  native_point_positions,
  native_chart_value,
  slide_shape_list,
  slide_shape_frames,
  chart_locked,
  group_item_texts,
  update_part_shapes,
  ensure_chart_frame,
  edit_chart_group,
  group_item_frames,
  group_items_of,
  theme_of_slide,
  native_chart_object,
};

struct FakeShape {
  ChartId id = 0;
  ShapeBox box{};
  std::map<std::string, std::string> tags;  // tag name to text
  std::optional<ChartData> chart;           // set for a chart shape
  std::optional<std::int32_t> group;        // the group it belongs to, if any
  bool locked = false;
  std::optional<GroupText> text;  // a text shape's text and box
  PointList points;               // a line shape's nodes
};

inline constexpr std::string_view chart_tag_name = "CORVELLA.CHART";
inline constexpr std::string_view part_tag_name = "CORVELLA.PART";

class FakeHost final : public ChartHost {
 public:
  FakeHost();

  // ---- the slide ----
  std::vector<FakeShape> shapes;
  float slide_width = 960;
  float slide_height = 540;
  corvella::core::ThemePalette colors{};
  std::string major_font = "Heading Sans";
  std::string minor_font = "Body Sans";
  std::vector<std::string> font_families{"Body Sans", "Heading Sans"};
  std::vector<float> master_sizes{28, 24, 20, 18, 18};
  std::vector<SlideGuide> guides;

  // ---- canned answers of the native-chart readings, by chart id ----
  std::map<ChartId, NativeAxisSettings> axis_settings;
  std::map<ChartId, PlotGeometry> plot_areas;
  std::map<ChartId, NativeLabels> native_labels;
  std::map<ChartId, NativeChart> native_charts;
  std::map<ChartId, Bytes> copied_packages;
  std::vector<SeriesPoint> moved_points;  // labels the user dragged, for every chart

  // ---- what the engine did ----
  std::array<std::optional<std::string>, chart_host_slot_count> failures;  // error per slot
  std::array<std::size_t, chart_host_slot_count> calls{};
  std::vector<std::string> log;
  std::vector<std::pair<ChartId, std::vector<PartEdit>>> drawn;
  std::vector<Bytes> pasted;
  std::vector<std::pair<std::vector<ChartId>, ShapeCommand>> group_commands;

  // Makes the switch answer `error` from the slot; an empty optional clears it.
  void fail(HostSlot slot, std::optional<std::string> error = "PowerPoint: failed");
  std::size_t call_count(HostSlot slot) const;
  // Adds a chart shape holding `data`, optionally tagged with a chart record text.
  FakeShape& add_chart(ChartId id, ChartData data, ShapeBox box = {100, 80, 480, 300},
                       std::optional<std::string> tag = std::nullopt);
  FakeShape* find(ChartId id);

  HostResult<SlideSetup> slide_setup() override;
  HostResult<ShapeBox> host_shape_by_id(ChartId id) override;
  HostResult<corvella::core::ThemePalette> host_theme_colors() override;
  HostResult<PastedChart> paste_chart(const Bytes& package, const ShapeBox& box,
                                      std::optional<ChartId> replaces,
                                      std::string_view tag_json) override;
  HostResult<Bytes> host_copied_chart(ChartId id) override;
  void host_log(std::string_view text) override;
  HostResult<ChartData> read_chart_data(ChartId id) override;
  HostResult<std::optional<std::string>> read_chart_tag(ChartId id) override;
  HostResult<void> write_chart_tag(ChartId id, std::string_view json) override;
  HostResult<NativeAxisSettings> native_label_positions(ChartId id, ChartKind kind) override;
  HostResult<std::vector<float>> master_text_styles() override;
  std::shared_ptr<const ThemeFonts> theme_fonts() override;
  HostResult<PlotGeometry> native_plot_area(ChartId id) override;
  HostResult<NativeLabels> native_point_positions(ChartId id) override;
  HostResult<std::vector<std::uint8_t>> native_chart_value(
      ChartId id, const std::vector<SeriesPoint>& points) override;
  HostResult<std::vector<ChartId>> slide_shape_list() override;
  HostResult<std::vector<ShapeFrame>> slide_shape_frames() override;
  bool chart_locked(ChartId id) override;
  HostResult<std::vector<GroupItem>> group_item_texts(ChartId id) override;
  HostResult<void> update_part_shapes(ChartId id, const std::vector<PartEdit>& edits) override;
  HostResult<bool> ensure_chart_frame(ChartId id) override;
  HostResult<std::vector<ChartId>> edit_chart_group(const std::vector<ChartId>& ids,
                                                    const ShapeCommand& command) override;
  HostResult<void> group_item_frames(ChartId id, const ShapeBox& box) override;
  HostResult<ShapeBox> group_items_of(ChartId id) override;
  HostResult<std::vector<SlideGuide>> theme_of_slide() override;
  HostResult<NativeChart> native_chart_object(ChartId id) override;

 private:
  // Counts the call and answers the slot's failure text, if switched on.
  std::optional<std::string> enter(HostSlot slot);
  std::int32_t next_id() const;

  std::shared_ptr<const ThemeFonts> last_fonts_;
};

// The text a failing shape look-up answers.
std::string shape_not_found(ChartId id);

}  // namespace chart::testing
