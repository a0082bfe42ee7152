// The embedded workbook: fixed parts and their byte counts, cell forms, numbers, dimension.
#include <atomic>
#include <cmath>
#include <thread>

#include <gtest/gtest.h>

#include "chart/package.h"
#include "zip_support.h"

namespace chart {
namespace {

// An edit that adds or drops even one byte in a fixed part fails here, and the message prints the
// text to show which part moved.
TEST(Workbook, fixed_texts_have_their_byte_counts) {
  using namespace package_text;
  const std::pair<std::string_view, std::size_t> cases[] = {
      {content_types, 658},      {root_rels, 304},
      {drawing_rels, 291},       {chart_rels, 317},
      {chart_override, 131},     {workbook_content_types, 679},
      {workbook_root_rels, 295}, {workbook, 283},
      {workbook_rels, 423},      {styles, 693}};
  for (const auto& [text, size] : cases)
    EXPECT_EQ(text.size(), size) << text;
  // The override has to occur verbatim inside the full content types text, so the two must be
  // edited together.
  EXPECT_NE(content_types.find(chart_override), std::string_view::npos);
}

// Returns only what stands between the sheetData tags, so the cases below need not repeat the XML
// around the rows.
std::string sheet_data(const std::vector<std::vector<SheetCell>>& rows) {
  const std::string xml = write_sheet_xml(rows);
  // The opening tag is 11 characters long, so adding 11 moves from its start to the first
  // character after it.
  const auto start = xml.find("<sheetData>") + 11;
  return xml.substr(start, xml.find("</sheetData>") - start);
}

TEST(Workbook, cells_are_written_as_their_kind_asks) {
  // An empty cell writes nothing but still takes up its column, which is why the 5 lands in B1.
  // Leading equals signs are dropped from formulas, both of them in "==A1". A formula whose cached
  // number is NaN or infinite becomes an error cell showing #N/A, while a plain number of that
  // sort is left out altogether. A row without cells still gets its row element, so the next row
  // keeps its number.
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
  for (const auto& [rows, expected] : cases)
    EXPECT_EQ(sheet_data(rows), expected);
}

TEST(Workbook, numbers_and_references) {
  // Whole numbers come out in plain digits even at 1e16, with no exponent and no trailing ".0",
  // and negative zero loses its sign.
  const std::pair<double, std::string_view> numbers[] = {{3.0, "3"},
                                                         {2.5, "2.5"},
                                                         {123456789012345.0, "123456789012345"},
                                                         {1e16, "10000000000000000"},
                                                         {-0.0, "0"},
                                                         {0.1, "0.1"},
                                                         {1e15, "1000000000000000"}};
  for (const auto& [value, text] : numbers) {
    EXPECT_EQ(sheet_data({{SheetNumber{value}}}),
              "<row r=\"1\"><c r=\"A1\"><v>" + std::string(text) + "</v></c></row>");
  }
  // Indexes count from 0 and references from 1: row index 1 with column index 26 is the 27th
  // column of the second row, AA2. The first row is empty, so the dimension has to come from the
  // widest row and not from the first. A sheet without rows still reports A1:A1.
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
  // The entries are compared by position, so moving a part within the archive fails even when its
  // content is unchanged.
  const auto entries = testing::unzip_all(*bytes);
  const std::vector<std::string> names = {"[Content_Types].xml", "_rels/.rels",
                                          "xl/workbook.xml",     "xl/_rels/workbook.xml.rels",
                                          "xl/styles.xml",       "xl/worksheets/sheet1.xml"};
  ASSERT_EQ(entries.size(), names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(entries[i].name, names[i]);
    EXPECT_EQ(entries[i].method, ZIP_CM_DEFLATE);
  }
  // The DOS date word 0x0021 is 1980-01-01; libzip reports it in local time.
  std::tm tm{};
  // Converting the stamp back with localtime_r undoes the local-time conversion, so the check
  // holds in whatever time zone the test runs.
  const time_t stamp = entries[0].mtime;
  localtime_r(&stamp, &tm);
  EXPECT_EQ(tm.tm_year, 80);
  EXPECT_EQ(tm.tm_mon, 0);
  EXPECT_EQ(tm.tm_mday, 1);
  // None of the three fields can be negative, so a sum of 0 means that each of them is 0, that is,
  // midnight.
  EXPECT_EQ(tm.tm_hour + tm.tm_min + tm.tm_sec, 0);
  // The same cells give the same bytes.
  EXPECT_EQ(*bytes, *write_workbook({{SheetText{"a"}}}));
}

// The archive is the one libzip writes for the same entries, byte for byte: headers, DOS
// stamps, CRCs, deflated data, attributes and the UTF-8 flag of a name beyond ASCII.
TEST(Workbook, archives_are_the_bytes_libzip_writes) {
  using Entries = std::vector<std::pair<std::string, std::string>>;
  std::string big;
  // Multiplying by 7919 and taking the remainder scatters the values, so the deflated data is not
  // one simple repeat. The largest product, 19999 * 7919 = 158372081, still fits a 32-bit int.
  for (int i = 0; i < 20000; ++i) {
    big +=
        "<c r=\"B" + std::to_string(i) + "\"><v>" + std::to_string(i * 7919 % 104729) + "</v></c>";
  }
  // The cases cover empty data, an empty name, names with multi-byte UTF-8, a long run of zero
  // bytes and large sheet-like text, each of which can change the headers or the deflated stream.
  const Entries cases[] = {
      {{"[Content_Types].xml", std::string(package_text::workbook_content_types)},
       {"_rels/.rels", std::string(package_text::workbook_root_rels)},
       {"xl/styles.xml", std::string(package_text::styles)}},
      {{"empty.xml", ""}, {"one", "x"}, {"", "a nameless entry"}},
      {{"clipboard/charts/gr\xc3\xa4ph.xml", "<a/>"},
       {"\xe6\x97\xa5.bin", std::string(70000, '\0')}},
      {{"xl/worksheets/sheet1.xml", big}, {"tail", big.substr(0, 100000)}},
  };
  for (const Entries& entries : cases) {
    SCOPED_TRACE(entries.front().first);
    std::vector<ZipEntry> ours;
    for (const auto& [name, data] : entries)
      ours.push_back({name, data});
    const auto bytes = zip_package(ours);
    ASSERT_TRUE(bytes) << bytes.error();
    const std::string expected = testing::libzip_archive(entries);
    // Without this check, two empty results would compare as equal.
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(*bytes, expected);
  }
  // What libzip refuses stays refused: a name twice, a name that is not UTF-8.
  EXPECT_FALSE(zip_package({{"a", "1"}, {"a", "2"}}));
  // The byte 0xFF never occurs in valid UTF-8.
  EXPECT_FALSE(zip_package({{"a\xff", "1"}}));
}

// Writers on several threads at once each get their own whole archive.
TEST(Workbook, archives_written_at_once_on_several_threads) {
  // The rows and the expected bytes are complete before the first thread starts and are only read
  // afterwards, so the threads can share them by reference without a lock.
  std::vector<std::vector<SheetCell>> rows;
  for (int r = 0; r < 200; ++r) {
    rows.push_back({SheetText{"row " + std::to_string(r)}, SheetNumber{r * 1.5}});
  }
  const std::string expected = *write_workbook(rows);
  // Four threads may count a mismatch at the same moment, so the counter is atomic. Counting also
  // leaves the assertion itself to the main thread.
  std::atomic<int> wrong = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 50; ++i) {
        const auto bytes = write_workbook(rows);
        // The result is tested before it is dereferenced, so a failed write counts as wrong
        // instead of being read.
        if (!bytes || *bytes != expected) ++wrong;
      }
    });
  }
  // Joining comes before the counter is read and before the locals captured by reference go out of
  // scope.
  for (auto& thread : threads)
    thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace chart
