// The clipboard package: the drawing's sizes, the scratch package's entries and fixed parts,
// and the patched package of a copied chart with re-homed names.
#include <gtest/gtest.h>

#include "chart/package.h"
#include "zip_support.h"

namespace chart::clipboard_tests {
namespace {

constexpr std::string_view minimal_chart =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><c:chartSpace/>)";

std::string count_of(const std::string& text, std::string_view what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
    ++n;
  return std::to_string(n);
}

TEST(ClipboardPackage, drawing_sizes_in_emu) {
  const std::string drawing = drawing_xml(360, 216);
  EXPECT_EQ(count_of(drawing, R"(cx="4572000" cy="2743200")"), "3");
  EXPECT_NE(drawing_xml(0.5F, 1).find(R"(cx="6350")"), std::string::npos);
  EXPECT_NE(drawing_xml(0.00002F, 1).find(R"(cx="0")"), std::string::npos);
  // The frame's transform follows its graphic.
  EXPECT_LT(drawing.find("</a:graphicData></a:graphic><a:xfrm>"), drawing.size());
}

TEST(ClipboardPackage, scratch_package_has_seven_entries_with_fixed_parts) {
  SheetCells sheet;
  sheet.rows = {{std::monostate{}, SheetText{"S"}}, {SheetText{"a"}, SheetNumber{1}}};
  const auto bytes = write_clipboard_package(minimal_chart, sheet, 360, 216);
  ASSERT_TRUE(bytes) << bytes.error();
  const auto entries = testing::unzip_all(*bytes);
  const std::vector<std::string> names = {"[Content_Types].xml",
                                          "_rels/.rels",
                                          "clipboard/drawings/drawing1.xml",
                                          "clipboard/drawings/_rels/drawing1.xml.rels",
                                          "clipboard/charts/chart1.xml",
                                          "clipboard/charts/_rels/chart1.xml.rels",
                                          "clipboard/embeddings/Microsoft_Excel_Worksheet.xlsx"};
  ASSERT_EQ(entries.size(), names.size());
  for (std::size_t i = 0; i < names.size(); ++i)
    EXPECT_EQ(entries[i].name, names[i]);
  EXPECT_EQ(entries[0].data, package_text::content_types);
  EXPECT_EQ(entries[3].data, package_text::drawing_rels);
  EXPECT_EQ(entries[4].data, minimal_chart);
  const auto workbook = testing::unzip_all(entries[6].data);
  EXPECT_NE(
      testing::entry_data(workbook, "xl/worksheets/sheet1.xml").find(R"(<c r="B2"><v>1</v></c>)"),
      std::string::npos);
}

CopiedChart rehomed_chart() {
  CopiedChart chart;
  chart.chart_xml = std::string(minimal_chart);
  chart.chart_path = "clipboard/charts/chart2.xml";
  chart.chart_rels =
      R"(<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
      R"(<Relationship Id="rId3" Type="http://schemas.microsoft.com/office/2011/relationships/chartColorStyle" Target="colors2.xml"/>)"
      R"(<Relationship Id="rId2" Type="http://schemas.microsoft.com/office/2011/relationships/chartStyle" Target="style2.xml"/>)"
      R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/package" Target="../embeddings/Book&amp;1.xlsx"/>)"
      R"(</Relationships>)";
  chart.parts = {
      {"clipboard/charts/colors2.xml",
       "http://schemas.microsoft.com/office/2011/relationships/chartColorStyle",
       "application/vnd.ms-office.chartcolorstyle+xml", "<colors/>"},
      {"clipboard/charts/style2.xml",
       "http://schemas.microsoft.com/office/2011/relationships/chartStyle",
       "application/vnd.ms-office.chartstyle+xml", "<style/>"},
      {"clipboard/embeddings/Book&1.xlsx", std::string(package_text::package_rel_type),
       "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", "old workbook"}};
  return chart;
}

TEST(ClipboardPackage, patched_package_keeps_the_copied_names) {
  CopiedChart chart = rehomed_chart();
  ASSERT_TRUE(replace_copied_workbook(chart, "new workbook"));
  EXPECT_EQ(chart.parts[2].bytes, "new workbook");
  const auto bytes = write_patched_package(chart, 360, 216);
  ASSERT_TRUE(bytes) << bytes.error();
  const auto entries = testing::unzip_all(*bytes);
  ASSERT_EQ(entries.size(), 9u);
  EXPECT_EQ(entries[4].name, "clipboard/charts/chart2.xml");
  EXPECT_EQ(entries[5].name, "clipboard/charts/_rels/chart2.xml.rels");
  EXPECT_EQ(entries[8].name, "clipboard/embeddings/Book&1.xlsx");
  EXPECT_NE(entries[3].data.find(R"(Target="../charts/chart2.xml")"), std::string::npos);
  const std::string& types = entries[0].data;
  EXPECT_EQ(count_of(types, "<Override "), "5");  // the drawing's and four in place of the chart's
  EXPECT_NE(types.find(R"(PartName="/clipboard/embeddings/Book&amp;1.xlsx")"), std::string::npos);
  EXPECT_EQ(types.find("chart1.xml"), std::string::npos);

  // Read back, the package gives the same chart.
  const auto back = read_copied_package(*bytes);
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, chart);
}

TEST(ClipboardPackage, replace_needs_an_embedded_package) {
  CopiedChart chart = rehomed_chart();
  chart.parts.pop_back();
  EXPECT_EQ(replace_copied_workbook(chart, "x").error(), "the chart has no workbook of its own");
}

TEST(ClipboardPackage, chart_targets_and_relationship_names) {
  EXPECT_EQ(chart_target_from_drawing("clipboard/charts/chart3.xml"), "../charts/chart3.xml");
  EXPECT_EQ(chart_target_from_drawing("clipboard/drawings/c.xml"), "c.xml");
  EXPECT_EQ(chart_target_from_drawing("chart1.xml"), "../../chart1.xml");
  EXPECT_EQ(relationships_path_of("clipboard/charts/chart1.xml"),
            "clipboard/charts/_rels/chart1.xml.rels");
  EXPECT_EQ(relationships_path_of("chart1.xml"), "_rels/chart1.xml.rels");
}

}  // namespace
}  // namespace chart::clipboard_tests
