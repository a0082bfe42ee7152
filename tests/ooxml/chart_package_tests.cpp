// Every kind's package under every case the writer branches on, read by the chart-part check.
#include <regex>

#include <gtest/gtest.h>

#include "chart/build.h"
#include "chart/family.h"
#include "chart/layout.h"
#include "chart/package.h"
#include "chart/testing/fake_host.h"
#include "chart_cases.h"
#include "chart_check.h"

namespace corvella::ooxml {
namespace {

TEST(ChartPackageCheck, every_kind_and_case_passes_the_check) {
  for (const auto& c : chart_cases()) {
    SCOPED_TRACE(c.name);
    const auto bytes = package_of(c);
    ASSERT_TRUE(bytes) << bytes.error();
    const auto problems = check_chart_package(*bytes);
    std::string text;
    for (const auto& p : problems)
      text += p + "\n";
    EXPECT_TRUE(problems.empty()) << text;
  }
}

// A chart of series without a category (a part whose caches held none) is written with
// references that name cells, and its package passes the check.
TEST(ChartPackageCheck, series_without_a_category_name_cells) {
  chart::ChartData data;
  data.kind = chart::ChartKind::clustered;
  data.series = {chart::ChartSeries{"North", {}}, chart::ChartSeries{"South", {}}};
  chart::testing::FakeHost host;
  host.add_chart(1, chart::clone_chart_data(data));
  chart::Tag tag;
  tag.kind = chart::ChartKind::clustered;
  const auto built = chart::build_chart_package(host, 1, data, tag, std::nullopt, nullptr);
  ASSERT_TRUE(built) << built.error();
  ASSERT_FALSE(host.pasted.empty());
  const std::string bytes(host.pasted.back().begin(), host.pasted.back().end());
  std::string text;
  for (const auto& p : check_chart_package(bytes))
    text += p + "\n";
  EXPECT_TRUE(text.empty()) << text;
}

// The cases reach the writer's branches: the helper block, its dates and the Other column.
TEST(ChartPackageCheck, cases_reach_the_helper_block) {
  std::size_t dated = 0, ordered = 0, other = 0;
  const auto cases = chart_cases();
  EXPECT_GE(cases.size(), 14u * 4);
  for (const auto& c : cases) {
    const auto bytes = package_of(c);
    ASSERT_TRUE(bytes);
    const auto book =
        unzip(unzip(*bytes).at("clipboard/embeddings/Microsoft_Excel_Worksheet.xlsx"));
    const std::string& sheet = book.at("xl/worksheets/sheet1.xml");
    dated += sheet.find("<f>DATE(") != std::string::npos;
    ordered += c.name.ends_with("/category_order") && sheet.find("(as drawn)") != std::string::npos;
    other += sheet.find(">Other<") != std::string::npos;
  }
  EXPECT_GE(dated, 5u);
  EXPECT_GE(ordered, 5u);
  EXPECT_GE(other, 3u);
}

TEST(ChartPackageCheck, every_kind_reads_back_from_its_package) {
  for (const auto& c : chart_cases()) {
    if (!c.name.ends_with("/default")) continue;
    SCOPED_TRACE(c.name);
    const auto bytes = package_of(c);
    ASSERT_TRUE(bytes);
    const auto back = chart::read_copied_package(*bytes);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(back->chart_path, "clipboard/charts/chart1.xml");
    EXPECT_EQ(back->chart_xml, unzip(*bytes).at("clipboard/charts/chart1.xml"));
    ASSERT_EQ(back->parts.size(), 1u);
    EXPECT_EQ(back->parts[0].target, "clipboard/embeddings/Microsoft_Excel_Worksheet.xlsx");
  }
}

// The bubble sample is a bubble chart: each group's series draws its sizes from the group's size
// column of the workbook, whose header names the group and whose cells hold the sample's sizes.
TEST(ChartPackageCheck, the_bubble_sample_is_a_bubble_chart_over_its_size_columns) {
  const chart::ChartData data = chart::family_of(chart::ChartKind::bubble).sample_sheet();
  const chart::ChartPlot plot =
      chart::layout_with_default_style(data, check_theme(), chart::LayoutSizes{768, 356.4f, 14});
  const auto bytes = chart::write_chart_package(data, plot, 768, 356.4f);
  ASSERT_TRUE(bytes);
  const auto entries = unzip(*bytes);
  const std::string& part = entries.at("clipboard/charts/chart1.xml");
  EXPECT_NE(part.find("<c:bubbleChart>"), std::string::npos);
  EXPECT_EQ(part.find("<c:scatterChart>"), std::string::npos);
  std::vector<std::string> problems;
  const StoredSheet sheet =
      read_sheet_xml(unzip(entries.at("clipboard/embeddings/Microsoft_Excel_Worksheet.xlsx"))
                         .at("xl/worksheets/sheet1.xml"),
                     problems);
  ASSERT_TRUE(problems.empty());
  static const std::regex size_range(
      R"(<c:bubbleSize><c:numRef><c:f>Sheet1!\$([A-Z]+)\$2:\$[A-Z]+\$(\d+)</c:f>)");
  std::size_t group = 0;
  for (auto it = std::sregex_iterator(part.begin(), part.end(), size_range);
       it != std::sregex_iterator(); ++it, ++group) {
    ASSERT_LT(group, data.series.size());
    const std::string column = (*it)[1];
    EXPECT_EQ(sheet.at(column + "1").value, data.series[group].name + " size");
    for (std::size_t row = 0; row < data.categories.size(); ++row) {
      if (data.scatter->groups[row] != group) continue;
      const std::string cell = column + std::to_string(row + 2);
      ASSERT_TRUE(sheet.count(cell)) << cell;
      EXPECT_EQ(std::stod(sheet.at(cell).value), *data.scatter->sizes[row]) << cell;
    }
  }
  EXPECT_EQ(group, data.series.size());
}

}  // namespace
}  // namespace corvella::ooxml
