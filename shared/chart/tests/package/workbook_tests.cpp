// The embedded workbook: fixed parts and their byte counts, cell forms, numbers, dimension.
#include <cmath>

#include <gtest/gtest.h>

#include "chart/package.h"
#include "zip_support.h"

namespace chart {
namespace {

TEST(Workbook, fixed_texts_have_their_byte_counts) {
  using namespace package_text;
  const std::pair<std::string_view, std::size_t> cases[] = {
      {content_types, 658}, {root_rels, 304},  {drawing_rels, 291},
      {chart_rels, 317},    {chart_override, 131}, {workbook_content_types, 679},
      {workbook_root_rels, 295}, {workbook, 283}, {workbook_rels, 423}, {styles, 693}};
  for (const auto& [text, size] : cases) EXPECT_EQ(text.size(), size) << text;
  EXPECT_NE(content_types.find(chart_override), std::string_view::npos);
}

std::string sheet_data(const std::vector<std::vector<SheetCell>>& rows) {
  const std::string xml = write_sheet_xml(rows);
  const auto start = xml.find("<sheetData>") + 11;
  return xml.substr(start, xml.find("</sheetData>") - start);
}

TEST(Workbook, cells_are_written_as_their_kind_asks) {
  const std::pair<std::vector<std::vector<SheetCell>>, std::string_view> cases[] = {
      {{{SheetText{"x<y & z"}}},
       R"(<row r="1"><c r="A1" t="inlineStr"><is><t xml:space="preserve">x&lt;y &amp; z</t></is></c></row>)"},
      {{{SheetText{"say \"hi\""}}},
       R"(<row r="1"><c r="A1" t="inlineStr"><is><t xml:space="preserve">say &quot;hi&quot;</t></is></c></row>)"},
      {{{std::monostate{}, SheetNumber{5}}}, R"(<row r="1"><c r="B1"><v>5</v></c></row>)"},
      {{{NumberFormula{"==A1", 2}}}, R"(<row r="1"><c r="A1"><f>A1</f><v>2</v></c></row>)"},
      {{{NumberFormula{"=NA()", std::nan("")}}},
       R"(<row r="1"><c r="A1" t="e"><f>NA()</f><v>#N/A</v></c></row>)"},
      {{{NumberFormula{"=A2*1e308", INFINITY}}},
       R"(<row r="1"><c r="A1" t="e"><f>A2*1e308</f><v>#N/A</v></c></row>)"},
      {{{TextFormula{"=IF(A1>0,\"a\",\"\")", "a&b"}}},
       R"(<row r="1"><c r="A1" t="str"><f>IF(A1&gt;0,&quot;a&quot;,&quot;&quot;)</f><v>a&amp;b</v></c></row>)"},
      {{{SheetNumber{INFINITY}, SheetNumber{std::nan("")}}}, R"(<row r="1"></row>)"},
      {{{}, {}}, R"(<row r="1"></row><row r="2"></row>)"},
  };
  for (const auto& [rows, expected] : cases) EXPECT_EQ(sheet_data(rows), expected);
}

TEST(Workbook, numbers_and_references) {
  const std::pair<double, std::string_view> numbers[] = {
      {3.0, "3"}, {2.5, "2.5"}, {123456789012345.0, "123456789012345"},
      {1e16, "10000000000000000"}, {-0.0, "0"}, {0.1, "0.1"}, {1e15, "1000000000000000"}};
  for (const auto& [value, text] : numbers) {
    EXPECT_EQ(sheet_data({{SheetNumber{value}}}),
              "<row r=\"1\"><c r=\"A1\"><v>" + std::string(text) + "</v></c></row>");
  }
  std::vector<std::vector<SheetCell>> rows(2);
  rows[1].resize(27);
  rows[1][26] = SheetNumber{1};
  EXPECT_NE(write_sheet_xml(rows).find(R"(<c r="AA2">)"), std::string::npos);
  EXPECT_NE(write_sheet_xml(rows).find(R"(<dimension ref="A1:AA2"/>)"), std::string::npos);
  EXPECT_NE(write_sheet_xml({}).find(R"(<dimension ref="A1:A1"/>)"), std::string::npos);
}

TEST(Workbook, six_entries_in_order_deflated_and_dated_1980) {
  const auto bytes = write_workbook({{SheetText{"a"}}});
  ASSERT_TRUE(bytes);
  const auto entries = testing::unzip_all(*bytes);
  const std::vector<std::string> names = {"[Content_Types].xml", "_rels/.rels", "xl/workbook.xml",
                                          "xl/_rels/workbook.xml.rels", "xl/styles.xml",
                                          "xl/worksheets/sheet1.xml"};
  ASSERT_EQ(entries.size(), names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(entries[i].name, names[i]);
    EXPECT_EQ(entries[i].method, ZIP_CM_DEFLATE);
  }
  // The DOS date word 0x0021 is 1980-01-01; libzip reports it in local time.
  std::tm tm{};
  const time_t stamp = entries[0].mtime;
  localtime_r(&stamp, &tm);
  EXPECT_EQ(tm.tm_year, 80);
  EXPECT_EQ(tm.tm_mon, 0);
  EXPECT_EQ(tm.tm_mday, 1);
  EXPECT_EQ(tm.tm_hour + tm.tm_min + tm.tm_sec, 0);
  // The same cells give the same bytes.
  EXPECT_EQ(*bytes, *write_workbook({{SheetText{"a"}}}));
}

}  // namespace
}  // namespace chart
