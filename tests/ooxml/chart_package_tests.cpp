// Every kind's package under every case the writer branches on, read by the chart-part check.
#include <gtest/gtest.h>

#include "chart/family.h"
#include "chart/layout.h"
#include "chart/package.h"
#include "chart_check.h"
#include "chart_cases.h"

namespace corvella::ooxml {
namespace {

TEST(ChartPackageCheck, every_kind_and_case_passes_the_check) {
  for (const auto& c : chart_cases()) {
    SCOPED_TRACE(c.name);
    const auto bytes = package_of(c);
    ASSERT_TRUE(bytes) << bytes.error();
    const auto problems = check_chart_package(*bytes);
    std::string text;
    for (const auto& p : problems) text += p + "\n";
    EXPECT_TRUE(problems.empty()) << text;
  }
}

// The cases reach the writer's branches: the helper block, its dates and the Other column.
TEST(ChartPackageCheck, cases_reach_the_helper_block) {
  std::size_t dated = 0, ordered = 0, other = 0;
  const auto cases = chart_cases();
  EXPECT_GE(cases.size(), 14u * 4);
  for (const auto& c : cases) {
    const auto bytes = package_of(c);
    ASSERT_TRUE(bytes);
    const auto book = unzip(unzip(*bytes).at("clipboard/embeddings/Microsoft_Excel_Worksheet.xlsx"));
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

}  // namespace
}  // namespace corvella::ooxml
