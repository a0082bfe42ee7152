// The package build against the in-memory host: the scratch way, the patched way that keeps a
// user's recolour while a gap change lands, and the fall-backs to the scratch way.
#include "chart/build.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include "chart/copied_cells.h"
#include "chart/facts.h"
#include "chart/family.h"
#include "chart/grid.h"
#include "chart/interpreter.h"
#include "chart/layout.h"
#include "chart/metrics.h"
#include "chart/package.h"
#include "chart/sheet.h"
#include "chart/testing/fake_host.h"
#include "chart/worksheet.h"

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

CellGrid workbook_cells(const CopiedChart& copied);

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

// A break's part is written anew (the user's recolour is not merged into it), into the chart's own
// workbook: its table stands as it was, the break's helper block beside it.
TEST_F(BuildTest, a_squeezed_chart_is_always_written_from_scratch) {
  Tag cut = tag;
  cut.cut = Squeeze{10, 20, 0.1};
  PreviousChart before = previous();
  auto id = build_chart_package(host, chart_id, data, cut, std::nullopt, &before);
  ASSERT_TRUE(id) << id.error();
  EXPECT_EQ(host.call_count(HostSlot::host_copied_chart), 1u);
  ASSERT_EQ(host.pasted.size(), 1u);
  const CopiedChart pasted = read(host.pasted[0]);
  EXPECT_EQ(pasted.chart_xml.find("FF0000"), std::string::npos);
  const CopiedChart own = read(host.copied_packages[chart_id]);
  const CellGrid kept = workbook_cells(own);
  const CellGrid written = workbook_cells(pasted);
  ASSERT_GE(written.size(), kept.size());
  for (std::size_t r = 0; r < kept.size(); ++r) {
    for (std::size_t c = 0; c < kept[r].size(); ++c) {
      if (!std::holds_alternative<std::monostate>(kept[r][c])) {
        EXPECT_EQ(written[r][c], kept[r][c]) << r << "," << c;
      }
    }
  }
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

// The cells of a package's workbook, as the spreadsheet program would show them.
CellGrid workbook_cells(const CopiedChart& copied) {
  for (const CopiedPart& part : copied.parts) {
    if (part.rel_type != package_text::package_rel_type) continue;
    auto grid = read_workbook_grid(part.bytes);
    EXPECT_TRUE(grid.has_value()) << (grid ? "" : grid.error());
    return grid.value_or(CellGrid{});
  }
  ADD_FAILURE() << "the package holds no workbook";
  return {};
}

// The numbers of a grid's data block (B2 onwards, `columns` wide), sorted.
std::vector<double> block_numbers(const CellGrid& grid, std::size_t rows, std::size_t columns) {
  std::vector<double> out;
  for (std::size_t r = 1; r < std::min(rows, grid.size()); ++r)
    for (std::size_t c = 1; c < std::min(columns, grid[r].size()); ++c)
      if (const double* number = std::get_if<double>(&grid[r][c])) out.push_back(*number);
  std::ranges::sort(out);
  return out;
}

// A chart of ours whose categories stand largest first, saved by a program that keeps the
// workbook and drops the part's caches: the part names the helper block that draws the categories
// in that order, the workbook's data block holds them in the sheet's order, and the chart reads
// back with series named by their cells and no category or value.
class UncachedOrderedChart : public ::testing::Test {
 protected:
  // The categories in an order of their own (drawn from the helper block), or the sheet's.
  virtual bool ordered() const { return true; }
  void renamed_header_road();

  void SetUp() override {
    reset_theme_font_cache_for_testing();
    sheet = family_of(ChartKind::clustered).sample_sheet();
    host.add_chart(chart_id, sheet, {100, 80, 480, 300}, write_tag(chart_facts(sheet, Style{})));
    const ChartCommand first =
        ordered() ? ChartCommand{ChartCommand::CategoryOrder{CategorySort::largest}}
                  : ChartCommand{ChartCommand::Gap{150}};
    auto ordered_chart = apply_chart_command(host, chart_id, first, nullptr);
    ASSERT_TRUE(ordered_chart) << ordered_chart.error();
    id = ordered_chart->shape;
    auto tag = host.read_chart_tag(id);
    ASSERT_TRUE(tag && *tag);
    auto stored = parse_tag(**tag);
    ASSERT_TRUE(stored);
    if (ordered()) {
      ASSERT_TRUE(is_category_order(stored->style.axes.rows, sheet.categories.size()));
    }
    CopiedChart copied = read(host.pasted.back());
    cells = workbook_cells(copied);
    ASSERT_GT(cells.size(), sheet.categories.size());
    copied.chart_xml =
        std::regex_replace(copied.chart_xml, std::regex("<c:(numCache|strCache)>.*?</c:\\1>"), "");
    auto stripped = write_patched_package(copied, 480, 300);
    ASSERT_TRUE(stripped) << stripped.error();
    host.copied_packages[id] = Bytes(stripped->begin(), stripped->end());
    // As the presentation reads a part without caches: each name its formula, nothing else.
    ChartData uncached;
    uncached.kind = ChartKind::clustered;
    const std::regex name_formula("<c:tx><c:strRef><c:f>([^<]*)</c:f>");
    for (auto at =
             std::sregex_iterator(copied.chart_xml.begin(), copied.chart_xml.end(), name_formula);
         at != std::sregex_iterator(); ++at)
      uncached.series.push_back({(*at)[1].str(), {}});
    ASSERT_EQ(uncached.series.size(), sheet.series.size());
    host.find(id)->chart = std::move(uncached);
    pasted_before = host.pasted.size();
  }

  // The numbers of the data block as the ordered chart's workbook held them.
  std::vector<double> numbers() const {
    return block_numbers(cells, sheet.categories.size() + 1, sheet.series.size() + 1);
  }

  FakeHost host;
  ChartData sheet;
  ChartId id = 0;
  CellGrid cells;
  std::size_t pasted_before = 0;
};

// Each road starts from the chart as the other program saved it.
class UncachedOrderedRoad : public UncachedOrderedChart,
                            public ::testing::WithParamInterface<std::string> {};

// The chart read back takes its workbook's cells whatever order its categories stand in, so a
// change of kind, a swap and a pasted series start from the chart's data: the workbook keeps its
// numbers and the part written draws them.
TEST_P(UncachedOrderedRoad, keeps_the_workbooks_data_and_draws_it) {
  const std::size_t m = sheet.categories.size();
  const std::size_t g = sheet.series.size();
  auto stored = parse_tag(**host.read_chart_tag(id));
  ASSERT_TRUE(stored);
  const std::vector<std::uint64_t> rows = stored->style.axes.rows;
  auto read_back = read_chart_from_shape(host, id);
  ASSERT_TRUE(read_back) << read_back.error();
  // The read stands in the chart's order: put back in the sheet's, it is the table.
  const ChartData in_sheet_order = data_in_sheet_order(*read_back, rows);
  EXPECT_EQ(in_sheet_order.categories, sheet.categories);
  ASSERT_EQ(in_sheet_order.series.size(), g);
  for (std::size_t s = 0; s < g; ++s) {
    EXPECT_EQ(in_sheet_order.series[s].name, sheet.series[s].name);
    EXPECT_EQ(in_sheet_order.series[s].values, sheet.series[s].values);
  }

  const std::string road = GetParam();
  std::size_t categories = m;
  std::size_t series = g;
  if (road == "kind") {
    auto done = apply_chart_command(host, id, {ChartCommand::Kind{ChartKind::line}}, nullptr);
    ASSERT_TRUE(done) << done.error();
  } else if (road == "swap") {
    auto done = apply_chart_command(host, id, {ChartCommand::Swap{}}, nullptr);
    ASSERT_TRUE(done) << done.error();
    std::swap(categories, series);
  } else {
    // The data sheet shows the table in the sheet's order; a series is pasted right of it.
    SheetRows cells_shown = chart_data_to_sheet(in_sheet_order);
    std::string extra = "Extra";
    for (std::size_t k = 0; k < m; ++k)
      extra += "\n" + std::to_string(10 + k);
    paste_grid_text(cells_shown, GridSelection{0, g + 1, 0, g + 1}, extra);
    auto done = write_sheet_to_chart(host, id, ChartKind::clustered, cells_shown);
    ASSERT_TRUE(done) << done.error();
    series = g + 1;
  }
  ASSERT_EQ(host.pasted.size(), pasted_before + 1);
  const CopiedChart written = read(host.pasted.back());
  const CellGrid after = workbook_cells(written);
  std::vector<double> expected = numbers();
  if (road == "paste") {
    for (std::size_t k = 0; k < m; ++k)
      expected.push_back(static_cast<double>(10 + k));
    std::ranges::sort(expected);
  }
  // A swap points the series at the table's rows: the table keeps its own rows and columns.
  const bool swapped = road == "swap";
  EXPECT_EQ(block_numbers(after, (swapped ? series : categories) + 1,
                          (swapped ? categories : series) + 1),
            expected);
  // The part draws them: every series holds a value for each of its categories, in its cache or,
  // where it has none, in the workbook's cells its range names.
  const std::regex values("<c:val>.*?</c:val>");
  const std::regex point("<c:pt idx=\"[0-9]+\"><c:v>");
  const std::regex range(R"(<c:f>[^<!]*!\$?([A-Z]+)\$?([0-9]+):\$?[A-Z]+\$?([0-9]+)</c:f>)");
  std::size_t drawn_series = 0;
  for (auto at = std::sregex_iterator(written.chart_xml.begin(), written.chart_xml.end(), values);
       at != std::sregex_iterator(); ++at) {
    const std::string val = (*at).str();
    ++drawn_series;
    std::size_t drawn = 0;
    std::smatch named;
    if (val.find("<c:numCache>") != std::string::npos) {
      drawn = static_cast<std::size_t>(std::distance(
          std::sregex_iterator(val.begin(), val.end(), point), std::sregex_iterator()));
    } else if (std::regex_search(val, named, range)) {
      std::size_t column = 0;
      for (char c : named[1].str())
        column = column * 26 + static_cast<std::size_t>(c - 'A' + 1);
      for (std::size_t r = std::stoul(named[2]); r <= std::stoul(named[3]); ++r)
        if (r - 1 < after.size() && column - 1 < after[r - 1].size() &&
            std::holds_alternative<double>(after[r - 1][column - 1]))
          ++drawn;
    }
    EXPECT_EQ(drawn, categories) << val;
  }
  EXPECT_EQ(drawn_series, series);
}

INSTANTIATE_TEST_SUITE_P(Roads, UncachedOrderedRoad, ::testing::Values("kind", "swap", "paste"));

// A chart read without values whose workbook holds them is not written back: here its series'
// names (their caches kept, the user's header since renamed in the spreadsheet program) no longer
// match the workbook's, so the read cannot be completed. A change of its data fails with its
// notice and the chart, its workbook included, stays as it was; a change of its looks (the gap,
// the decimals, a colour, one after the other) is written with the workbook byte for byte and
// every series' name, categories and values as the part named them, and a change of data after
// them is refused all the same.
void UncachedOrderedChart::renamed_header_road() {
  for (ChartSeries& series : host.find(id)->chart->series)
    series.name = "Old name " + std::to_string(&series - host.find(id)->chart->series.data());
  const auto refused = [&](ChartId on) {
    for (ChartCommand command :
         {ChartCommand{ChartCommand::Kind{ChartKind::line}}, ChartCommand{ChartCommand::Swap{}}}) {
      const std::size_t pasted = host.pasted.size();
      auto done = apply_chart_command(host, on, command, nullptr);
      ASSERT_FALSE(done);
      EXPECT_EQ(done.error(), std::string(unread_workbook_text));
      EXPECT_EQ(host.pasted.size(), pasted);
    }
  };
  refused(id);
  const CopiedChart own = read(host.copied_packages[id]);
  const auto own_workbook = [](const CopiedChart& copied) {
    for (const CopiedPart& part : copied.parts)
      if (part.rel_type == package_text::package_rel_type) return part.bytes;
    return std::string();
  };
  // Each series' name, categories and values as the part writes them.
  const auto series_data = [](const std::string& part) {
    std::vector<std::string> out;
    const std::regex data("<c:(tx|cat|val)>.*?</c:\\1>");
    for (auto at = std::sregex_iterator(part.begin(), part.end(), data);
         at != std::sregex_iterator(); ++at)
      out.push_back(at->str());
    return out;
  };
  ASSERT_FALSE(own_workbook(own).empty());
  ASSERT_EQ(series_data(own.chart_xml).size(), 3 * sheet.series.size());
  ASSERT_NE(own.chart_xml.find(ordered() ? "$F$2:$F$6" : "$A$2:$A$6"), std::string::npos);
  ChartId on = id;
  std::string part = own.chart_xml;
  const std::vector<ChartCommand> looks = {ChartCommand{ChartCommand::Gap{120}},
                                           ChartCommand{ChartCommand::Decimals{1}},
                                           ChartCommand{ChartCommand::Color{1, Paint{7, 2}}}};
  for (const ChartCommand& command : looks) {
    SCOPED_TRACE(&command - looks.data());
    const std::size_t pasted = host.pasted.size();
    auto done = apply_chart_command(host, on, command, nullptr);
    ASSERT_TRUE(done) << done.error();
    ASSERT_EQ(host.pasted.size(), pasted + 1);
    const CopiedChart written = read(host.pasted.back());
    EXPECT_EQ(own_workbook(written), own_workbook(own));
    EXPECT_EQ(series_data(written.chart_xml), series_data(own.chart_xml));
    EXPECT_NE(written.chart_xml, part);  // the looks changed
    part = written.chart_xml;
    on = done->shape;
    host.copied_packages[on] = host.pasted.back();
  }
  refused(on);
  // The data sheet shows no value; a value typed into it is refused the same way.
  auto read = read_chart_from_shape(host, on);
  ASSERT_TRUE(read);
  SheetRows rows = chart_data_to_sheet(*read);
  rows.push_back({"New", "5"});
  auto written = write_sheet_to_chart(host, on, ChartKind::clustered, rows);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), std::string(unread_workbook_text));
  EXPECT_EQ(host.pasted.size(), pasted_before + looks.size());
}

class UncachedChart : public UncachedOrderedChart {
 protected:
  bool ordered() const override { return false; }
};

TEST_F(UncachedOrderedChart, a_read_without_values_never_writes_over_a_workbook_holding_them) {
  renamed_header_road();
}

TEST_F(UncachedChart, a_read_without_values_never_writes_over_a_workbook_holding_them) {
  renamed_header_road();
}

}  // namespace
}  // namespace chart::build_tests
