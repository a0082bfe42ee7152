// The package build against the in-memory host: the scratch way, the patched way that keeps a
// user's recolour while a gap change lands, and the fall-backs to the scratch way.
#include "chart/build.h"

#include <gtest/gtest.h>

#include "chart/family.h"
#include "chart/layout.h"
#include "chart/metrics.h"
#include "chart/package.h"
#include "chart/testing/fake_host.h"

namespace chart::build_tests {
namespace {

using testing::FakeHost;
using testing::HostSlot;

constexpr ChartId chart_id = 7;

std::string_view bytes_text(const Bytes& bytes) {
  return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

CopiedChart read(const Bytes& bytes) {
  auto copied = read_copied_package(bytes_text(bytes));
  EXPECT_TRUE(copied.has_value()) << (copied ? "" : copied.error());
  return copied.value_or(CopiedChart{});
}

// A host whose first paste fails; `drop_old` makes that paste take the old chart with it.
class FirstPasteFails final : public ChartHost {
 public:
  FirstPasteFails(FakeHost& host, bool drop_old) : h_(host), drop_old_(drop_old) {}
  HostResult<PastedChart> paste_chart(const Bytes& package, const ShapeBox& box,
                                      std::optional<ChartId> replaces,
                                      std::string_view tag) override {
    if (failed_) return h_.paste_chart(package, box, replaces, tag);
    failed_ = true;
    if (drop_old_ && replaces) std::erase_if(h_.shapes, [&](auto& s) { return s.id == *replaces; });
    return std::unexpected(std::string("PowerPoint: the paste brought no chart"));
  }
  // Everything else as the fake host answers it.
  HostResult<SlideSetup> slide_setup() override { return h_.slide_setup(); }
  HostResult<ShapeBox> host_shape_by_id(ChartId id) override { return h_.host_shape_by_id(id); }
  HostResult<corvella::core::ThemePalette> host_theme_colors() override {
    return h_.host_theme_colors();
  }
  HostResult<Bytes> host_copied_chart(ChartId id) override { return h_.host_copied_chart(id); }
  void host_log(std::string_view text) override { h_.host_log(text); }
  HostResult<ChartData> read_chart_data(ChartId id) override { return h_.read_chart_data(id); }
  HostResult<std::optional<std::string>> read_chart_tag(ChartId id) override {
    return h_.read_chart_tag(id);
  }
  HostResult<void> write_chart_tag(ChartId id, std::string_view json) override {
    return h_.write_chart_tag(id, json);
  }
  HostResult<NativeAxisSettings> native_label_positions(ChartId id, ChartKind kind) override {
    return h_.native_label_positions(id, kind);
  }
  HostResult<std::vector<float>> master_text_styles() override { return h_.master_text_styles(); }
  std::shared_ptr<const ThemeFonts> theme_fonts() override { return h_.theme_fonts(); }
  HostResult<PlotGeometry> native_plot_area(ChartId id) override { return h_.native_plot_area(id); }
  HostResult<NativeLabels> native_point_positions(ChartId id) override {
    return h_.native_point_positions(id);
  }
  HostResult<std::vector<std::uint8_t>> native_chart_value(
      ChartId id, const std::vector<SeriesPoint>& p) override {
    return h_.native_chart_value(id, p);
  }
  HostResult<std::vector<ChartId>> slide_shape_list() override { return h_.slide_shape_list(); }
  HostResult<std::vector<ShapeFrame>> slide_shape_frames() override {
    return h_.slide_shape_frames();
  }
  bool chart_locked(ChartId id) override { return h_.chart_locked(id); }
  HostResult<std::vector<GroupItem>> group_item_texts(ChartId id) override {
    return h_.group_item_texts(id);
  }
  HostResult<void> update_part_shapes(ChartId id, const std::vector<PartEdit>& e) override {
    return h_.update_part_shapes(id, e);
  }
  HostResult<bool> ensure_chart_frame(ChartId id) override { return h_.ensure_chart_frame(id); }
  HostResult<std::vector<ChartId>> edit_chart_group(const std::vector<ChartId>& ids,
                                                    const ShapeCommand& c) override {
    return h_.edit_chart_group(ids, c);
  }
  HostResult<void> group_item_frames(ChartId id, const ShapeBox& box) override {
    return h_.group_item_frames(id, box);
  }
  HostResult<ShapeBox> group_items_of(ChartId id) override { return h_.group_items_of(id); }
  HostResult<std::vector<SlideGuide>> theme_of_slide() override { return h_.theme_of_slide(); }
  HostResult<NativeChart> native_chart_object(ChartId id) override {
    return h_.native_chart_object(id);
  }

 private:
  FakeHost& h_;
  bool drop_old_;
  bool failed_ = false;
};

class BuildTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_theme_font_cache_for_testing();
    data = family_of(ChartKind::clustered).sample_sheet();
    tag.kind = ChartKind::clustered;
    host.add_chart(chart_id, data, {100, 80, 480, 300}, "{}");
    // What the presentation gives back: the chart as written, with series 2 recoloured red.
    const ChartMetrics sizes = chart_metrics(host, 480, 300);
    auto written =
        write_chart_package(data, layout_with_other(data, host.colors, Style{}, sizes), 480, 300);
    ASSERT_TRUE(written);
    CopiedChart copied = read(Bytes(written->begin(), written->end()));
    const std::string accent = R"(<a:schemeClr val="accent2"/>)";
    const auto at = copied.chart_xml.find(accent);
    ASSERT_NE(at, std::string::npos);
    copied.chart_xml.replace(at, accent.size(), R"(<a:srgbClr val="FF0000"/>)");
    auto patched = write_patched_package(copied, 480, 300);
    ASSERT_TRUE(patched);
    host.copied_packages[chart_id] = Bytes(patched->begin(), patched->end());
    copied_workbook = copied.parts;
  }

  PreviousChart previous(ChangeOrigin origin = ChangeOrigin::command) {
    return PreviousChart{clone_chart_data(data), tag, origin};
  }

  FakeHost host;
  ChartData data;
  Tag tag;
  std::vector<CopiedPart> copied_workbook;
};

TEST_F(BuildTest, without_a_previous_chart_the_package_is_written_from_scratch) {
  auto id = build_chart_package(host, chart_id, data, tag, std::nullopt, nullptr);
  ASSERT_TRUE(id) << id.error();
  EXPECT_EQ(host.call_count(HostSlot::host_copied_chart), 0u);
  EXPECT_TRUE(host.log.empty());
  ASSERT_EQ(host.pasted.size(), 1u);
  EXPECT_EQ(read(host.pasted[0]).chart_xml.find("FF0000"), std::string::npos);
  EXPECT_EQ(host.call_count(HostSlot::group_item_frames), 0u);
}

TEST_F(BuildTest, a_squeezed_chart_is_always_written_from_scratch) {
  Tag cut = tag;
  cut.cut = Squeeze{10, 20, 0.1};
  PreviousChart before = previous();
  auto id = build_chart_package(host, chart_id, data, cut, std::nullopt, &before);
  ASSERT_TRUE(id) << id.error();
  EXPECT_EQ(host.call_count(HostSlot::host_copied_chart), 0u);
}

TEST_F(BuildTest, a_gap_change_lands_while_the_users_recolour_and_workbook_stay) {
  Tag wider = tag;
  wider.style.gap = 40;
  PreviousChart before = previous();
  const ShapeBox box{10, 20, 480, 300};
  auto id = build_chart_package(host, chart_id, data, wider, box, &before);
  ASSERT_TRUE(id) << id.error();
  EXPECT_TRUE(host.log.empty()) << host.log.front();
  ASSERT_EQ(host.pasted.size(), 1u);
  const CopiedChart pasted = read(host.pasted[0]);
  EXPECT_NE(pasted.chart_xml.find(R"(<a:srgbClr val="FF0000"/>)"), std::string::npos);
  EXPECT_NE(pasted.chart_xml.find(R"(<c:gapWidth val="40"/>)"), std::string::npos);
  EXPECT_EQ(pasted.parts,
            copied_workbook);  // equal sheet cells: the copied workbook, byte for byte
  EXPECT_EQ(host.find(*id)->box, box);
}

TEST_F(BuildTest, a_data_sheet_edit_keeps_the_users_values_a_command_takes_the_programs) {
  Tag recoloured = tag;
  recoloured.style.colors = {std::nullopt, Paint{}};
  for (auto [origin, red] :
       {std::pair{ChangeOrigin::command, false}, std::pair{ChangeOrigin::data_sheet, true}}) {
    host.pasted.clear();
    host.shapes.clear();
    host.add_chart(chart_id, data, {100, 80, 480, 300}, "{}");
    PreviousChart before = previous(origin);
    auto id = build_chart_package(host, chart_id, data, recoloured, std::nullopt, &before);
    ASSERT_TRUE(id) << id.error();
    ASSERT_EQ(host.pasted.size(), 1u);
    EXPECT_EQ(read(host.pasted[0]).chart_xml.find("FF0000") != std::string::npos, red)
        << static_cast<int>(origin);
  }
}

TEST_F(BuildTest, a_copy_that_cannot_be_had_is_logged_and_written_from_scratch) {
  host.fail(HostSlot::host_copied_chart, "PowerPoint: the copied chart couldn't be read");
  PreviousChart before = previous();
  auto id = build_chart_package(host, chart_id, data, tag, std::nullopt, &before);
  ASSERT_TRUE(id) << id.error();
  EXPECT_EQ(host.log, (std::vector<std::string>{
                          "chart: chart 7 written from scratch: PowerPoint: the copied chart "
                          "couldn't be read"}));
  EXPECT_EQ(read(host.pasted.back()).chart_xml.find("FF0000"), std::string::npos);
}

TEST_F(BuildTest, a_refused_patched_paste_is_retried_from_scratch_only_while_the_old_chart_stands) {
  {
    FirstPasteFails refusing(host, false);
    PreviousChart before = previous();
    auto id = build_chart_package(refusing, chart_id, data, tag, std::nullopt, &before);
    ASSERT_TRUE(id) << id.error();
    EXPECT_EQ(host.log.back(),
              "chart: chart 7: its patched part wasn't pasted (PowerPoint: the paste brought no "
              "chart): written from scratch");
  }
  host.shapes.clear();
  host.log.clear();
  host.add_chart(chart_id, data, {100, 80, 480, 300}, "{}");
  FirstPasteFails dropping(host, true);
  PreviousChart before = previous();
  auto id = build_chart_package(dropping, chart_id, data, tag, std::nullopt, &before);
  ASSERT_FALSE(id);
  EXPECT_EQ(id.error(), "PowerPoint: the paste brought no chart");
  EXPECT_TRUE(host.log.empty());
}

}  // namespace
}  // namespace chart::build_tests
