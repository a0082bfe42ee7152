// The chart's cells written into a workbook the spreadsheet program saved, in place: only the
// cells that changed are touched, every other cell, row, sheet and part stays as it was.
#include <gtest/gtest.h>

#include "chart/build.h"
#include "chart/copied_cells.h"
#include "chart/package.h"
#include "zip_support.h"

namespace chart {
namespace {

using testing::unzip_all;

// Returns a readable marker text instead of an empty string when the entry is absent, so that a
// failed comparison names what was not found.
std::string entry(std::string_view bytes, std::string_view name) {
  for (const auto& e : unzip_all(bytes))
    if (e.name == name) return e.data;
  return "(no " + std::string(name) + ")";
}

// Presence is asked separately, since entry() returns text in either case.
bool has_entry(std::string_view bytes, std::string_view name) {
  for (const auto& e : unzip_all(bytes))
    if (e.name == name) return true;
  return false;
}

// The calcChain override is here so that a test can see it disappear together with the part it
// describes.
constexpr std::string_view content_types =
    R"(<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
    R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
    R"(<Default Extension="xml" ContentType="application/xml"/>)"
    R"(<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>)"
    R"(<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>)"
    R"(<Override PartName="/xl/worksheets/sheet2.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>)"
    R"(<Override PartName="/xl/calcChain.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.calcChain+xml"/>)"
    R"(</Types>)";
// The sheet order is Data, then Notes, and the file behind each is known only through its r:id.
constexpr std::string_view workbook_xml =
    R"(<?xml version="1.0" encoding="UTF-8"?><workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
    R"(<sheets><sheet name="Data" sheetId="1" r:id="rId3"/><sheet name="Notes" sheetId="2" r:id="rId4"/></sheets></workbook>)";
// The relationships stand in another order than the sheets, and one target is absolute while the
// others are relative. Finding the right sheet therefore takes the id and both forms of path;
// taking the first worksheet entry would give Notes.
constexpr std::string_view workbook_rels =
    R"(<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Id="rId4" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet2.xml"/>)"
    R"(<Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="/xl/worksheets/sheet1.xml"/>)"
    R"(<Relationship Id="rId9" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/calcChain" Target="calcChain.xml"/>)"
    R"(</Relationships>)";
// The 42 in A1 tells this sheet apart from the first one, which has no cell A1 at all.
constexpr std::string_view second_sheet =
    R"(<?xml version="1.0" encoding="UTF-8"?><worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData><row r="1"><c r="A1"><v>42</v></c></row></sheetData></worksheet>)";

// A workbook as a spreadsheet program saves it: the chart's table in A1:C3 (shared strings,
// styles, spans), a note beside it in E1, a total row under it with a formula, a second sheet
// and a calculation chain.
std::string saved_workbook(std::string_view prefix = "") {
  // The prefix comes with its colon, as in "x:", and is put before each element name of the first
  // sheet.
  const std::string p(prefix);
  // The declaration needs the prefix without the colon, so "x:" gives xmlns:x and an empty prefix
  // gives plain xmlns.
  const std::string ns = prefix.empty() ? "xmlns" : "xmlns:" + p.substr(0, p.size() - 1);
  // Several details matter to the tests: A1 and row 4 do not exist, B1 and C1 are indices into the
  // shared strings, B2 has a style, rows 1 and 2 carry spans, and B5 stores a formula together
  // with its last result.
  const std::string sheet =
      R"(<?xml version="1.0" encoding="UTF-8"?><)" + p + "worksheet " + ns +
      R"(="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><)" + p +
      R"(dimension ref="A1:E5"/><)" + p + "sheetData><" + p + R"(row r="1" spans="1:5"><)" + p +
      R"(c r="B1" t="s"><)" + p + "v>0</" + p + "v></" + p + "c><" + p + R"(c r="C1" t="s"><)" + p +
      "v>1</" + p + "v></" + p + "c><" + p + R"(c r="E1" t="inlineStr"><)" + p + "is><" + p +
      "t>note</" + p + "t></" + p + "is></" + p + "c></" + p + "row><" + p +
      R"(row r="2" spans="1:3"><)" + p + R"(c r="A2" t="inlineStr"><)" + p + "is><" + p +
      "t>North</" + p + "t></" + p + "is></" + p + "c><" + p + R"(c r="B2" s="3"><)" + p +
      "v>24</" + p + "v></" + p + "c><" + p + R"(c r="C2"><)" + p + "v>12</" + p + "v></" + p +
      "c></" + p + "row><" + p + R"(row r="3"><)" + p + R"(c r="A3" t="inlineStr"><)" + p + "is><" +
      p + "t>South</" + p + "t></" + p + "is></" + p + "c><" + p + R"(c r="B3"><)" + p + "v>27</" +
      p + "v></" + p + "c><" + p + R"(c r="C3"><)" + p + "v>15</" + p + "v></" + p + "c></" + p +
      "row><" + p + R"(row r="5" ht="20" customHeight="1"><)" + p + R"(c r="A5" t="inlineStr"><)" +
      p + "is><" + p + "t>Total</" + p + "t></" + p + "is></" + p + "c><" + p + R"(c r="B5"><)" +
      p + "f>SUM(B2:B3)</" + p + "f><" + p + "v>51</" + p + "v></" + p + "c></" + p + "row></" + p +
      "sheetData></" + p + "worksheet>";
  auto bytes = zip_package({
      {"[Content_Types].xml", std::string(content_types)},
      {"xl/workbook.xml", std::string(workbook_xml)},
      {"xl/_rels/workbook.xml.rels", std::string(workbook_rels)},
      {"xl/sharedStrings.xml",
       R"(<?xml version="1.0" encoding="UTF-8"?><sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" count="2" uniqueCount="2"><si><t>Revenue</t></si><si><t>Cost</t></si></sst>)"},
      {"xl/worksheets/sheet1.xml", sheet},
      {"xl/worksheets/sheet2.xml", std::string(second_sheet)},
      {"xl/calcChain.xml", R"(<calcChain><c r="B5" i="1"/></calcChain>)"},
  });
  // An ASSERT can't be used in a function that returns a value, so a failed zip is recorded here
  // and the caller goes on with an empty string.
  EXPECT_TRUE(bytes.has_value());
  return bytes.value_or(std::string());
}

using Rows = std::vector<std::vector<SheetCell>>;

// The chart's table as the program writes it.
Rows table() {
  // Matches A1:C3 of the saved workbook by value only: the empty first cell stands for the missing
  // A1, and neither the style of B2 nor the shared strings show up here. Tests pass it as the
  // state before an edit and change a copy for the state after.
  return {{std::monostate{}, SheetText{"Revenue"}, SheetText{"Cost"}},
          {SheetText{"North"}, SheetNumber{24}, SheetNumber{12}},
          {SheetText{"South"}, SheetNumber{27}, SheetNumber{15}}};
}

TEST(WorkbookEdit, unchanged_cells_leave_the_workbook_byte_for_byte) {
  const std::string book = saved_workbook();
  // Equal tables must give back the very same package, calculation chain included. The whole
  // archive is compared, not just the sheet.
  auto edited = edit_workbook_cells(book, table(), table());
  ASSERT_TRUE(edited.has_value()) << edited.error();
  EXPECT_EQ(*edited, book);
}

TEST(WorkbookEdit, a_changed_value_touches_its_cell_only) {
  const std::string book = saved_workbook();
  Rows after = table();
  // Row 1, column 1 counted from zero is cell B2.
  after[1][1] = SheetNumber{30};
  auto edited = edit_workbook_cells(book, table(), after);
  ASSERT_TRUE(edited.has_value()) << edited.error();
  const std::string sheet = entry(*edited, "xl/worksheets/sheet1.xml");
  std::string expected = entry(book, "xl/worksheets/sheet1.xml");
  // The cell keeps its style; its row's span hint goes with the edit.
  const std::string old_row =
      R"(<row r="2" spans="1:3"><c r="A2" t="inlineStr"><is><t>North</t></is></c><c r="B2" s="3"><v>24</v></c>)";
  // The fixture has to contain this text, because replace() at npos would throw.
  ASSERT_NE(expected.find(old_row), std::string::npos);
  expected.replace(
      expected.find(old_row), old_row.size(),
      R"(<row r="2"><c r="A2" t="inlineStr"><is><t>North</t></is></c><c r="B2" s="3"><v>30</v></c>)");
  EXPECT_EQ(sheet, expected);
  // The other sheet and the shared strings as they were; the calculation chain gone from the
  // package, its content type and its relationship.
  EXPECT_EQ(entry(*edited, "xl/worksheets/sheet2.xml"), second_sheet);
  EXPECT_EQ(entry(*edited, "xl/sharedStrings.xml"), entry(book, "xl/sharedStrings.xml"));
  EXPECT_FALSE(has_entry(*edited, "xl/calcChain.xml"));
  EXPECT_EQ(entry(*edited, "[Content_Types].xml").find("calcChain"), std::string::npos);
  EXPECT_EQ(entry(*edited, "xl/_rels/workbook.xml.rels").find("calcChain"), std::string::npos);
  // Only the calculation chain's relationship goes; the one for the second sheet has to survive or
  // the workbook would lose it.
  EXPECT_NE(entry(*edited, "xl/_rels/workbook.xml.rels").find("rId4"), std::string::npos);
  // Read back: the grid of the first sheet.
  auto grid = read_workbook_grid(*edited);
  ASSERT_TRUE(grid.has_value()) << grid.error();
  // Row 4 is absent from the sheet but still takes its place in the grid, so row 5 is at index 4.
  ASSERT_GE(grid->size(), 5u);
  EXPECT_EQ((*grid)[1][1], CellValue(30.0));
  EXPECT_EQ((*grid)[0][4], CellValue(std::string("note")));
  EXPECT_EQ((*grid)[4][0], CellValue(std::string("Total")));
  // The grid takes the stored result of a formula and does not work it out: B2 is now 30 and B3 is
  // 27, yet B5 still reads 51 because the edit left that cell alone.
  EXPECT_EQ((*grid)[4][1], CellValue(51.0));
}

TEST(WorkbookEdit, a_wider_and_shorter_table_adds_and_removes_cells_in_column_order) {
  // The second pass gives the sheet's elements a namespace prefix. New cells and rows have to be
  // written with the same prefix, or they would not belong to the sheet.
  for (const std::string_view prefix : {"", "x:"}) {
    SCOPED_TRACE(prefix);
    const std::string book = saved_workbook(prefix);
    // A series added in D, the second category gone, a row 4 for a third.
    Rows after = table();
    // D1 lies between the existing C1 and E1, so the new cell must be inserted before the note and
    // not appended to the row.
    after[0].push_back(SheetText{"Margin"});
    after[1].push_back(SheetNumber{1});
    // An empty row in the new table means that the cells it had before, A3 to C3, are to be
    // emptied.
    after[2] = {};
    // Row 4 is neither in the old table nor in the sheet, so a new row element has to be made for
    // it.
    after.push_back({SheetText{"East"}, SheetNumber{9}, SheetNumber{3}, SheetNumber{2}});
    auto edited = edit_workbook_cells(book, table(), after);
    ASSERT_TRUE(edited.has_value()) << edited.error();
    const std::string sheet = entry(*edited, "xl/worksheets/sheet1.xml");
    auto grid = read_workbook_grid(*edited);
    ASSERT_TRUE(grid.has_value()) << grid.error();
    ASSERT_EQ(grid->size(), 5u) << sheet;
    EXPECT_EQ((*grid)[0][3], CellValue(std::string("Margin")));
    EXPECT_EQ((*grid)[0][4], CellValue(std::string("note")));
    EXPECT_EQ((*grid)[1][3], CellValue(1.0));
    // The bound is the row's own length, since a row with nothing in it may be read as shorter or
    // as a run of empty cells.
    for (std::size_t c = 0; c < (*grid)[2].size(); ++c)
      EXPECT_EQ((*grid)[2][c], CellValue()) << c;
    EXPECT_EQ((*grid)[3][0], CellValue(std::string("East")));
    EXPECT_EQ((*grid)[3][3], CellValue(2.0));
    // The total row below the table keeps its place and its value, although the table has grown
    // down to the row just above it.
    EXPECT_EQ((*grid)[4][1], CellValue(51.0));
    const std::string p(prefix);
    // Column order within the first row, and the new row between rows 3 and 5.
    EXPECT_LT(sheet.find(R"(<)" + p + R"(c r="D1")"), sheet.find(R"(<)" + p + R"(c r="E1")"));
    // A missing row 4 would make the left side npos, the largest value, and so fail the
    // comparison.
    EXPECT_LT(sheet.find(R"(<)" + p + R"(row r="4">)"),
              sheet.find(R"(<)" + p + R"(row r="5" ht="20")"));
    // The range already reached E5, and both column D and row 4 lie inside it, so it needs no
    // change.
    EXPECT_NE(sheet.find(R"(<)" + p + R"(dimension ref="A1:E5"/>)"), std::string::npos);
  }
}

TEST(WorkbookEdit, a_row_of_many_cells_drops_every_emptied_one) {
  // A waterfall's layout moving over by one column: the old helper columns emptied, the old
  // step column taken by a flag column, in every row.
  Rows before;
  Rows after;
  for (std::size_t r = 0; r < 4; ++r) {
    std::vector<SheetCell> old_row;
    std::vector<SheetCell> new_row;
    for (std::size_t c = 0; c < 12; ++c) {
      old_row.push_back(SheetNumber{static_cast<double>(r * 100 + c)});
      // Columns 0, 3, 6 and 9 keep their values and the eight others are emptied, in neighbouring
      // pairs such as 1 and 2. Dropping one cell must not make the edit miss the next.
      if (c % 3 == 0)
        new_row.push_back(SheetNumber{static_cast<double>(r * 100 + c)});
      else
        new_row.emplace_back();
    }
    before.push_back(old_row);
    after.push_back(new_row);
  }
  // The starting workbook is written from the old table itself, so the two agree in every cell.
  auto book = write_workbook(before);
  ASSERT_TRUE(book.has_value());
  auto edited = edit_workbook_cells(*book, before, after);
  ASSERT_TRUE(edited.has_value()) << edited.error();
  auto grid = read_workbook_grid(*edited);
  ASSERT_TRUE(grid.has_value()) << grid.error();
  ASSERT_EQ(grid->size(), 4u);
  for (std::size_t r = 0; r < 4; ++r)
    for (std::size_t c = 0; c < 12; ++c) {
      const CellValue expected =
          c % 3 == 0 ? CellValue(static_cast<double>(r * 100 + c)) : CellValue();
      // Columns 10 and 11 are among the emptied ones, so a row may be read back with fewer than 12
      // cells. A cell past its end counts as empty.
      EXPECT_EQ(c < (*grid)[r].size() ? (*grid)[r][c] : CellValue(), expected) << r << "," << c;
    }
}

TEST(WorkbookEdit, rows_below_a_bound_are_not_read) {
  const std::string book = saved_workbook();
  // The sheet goes down to row 5; a bound of 3 returns the rows of the table and leaves out the
  // gap and the total.
  auto grid = read_workbook_grid(book, max_grid_columns, 3);
  ASSERT_TRUE(grid.has_value()) << grid.error();
  EXPECT_EQ(grid->size(), 3u);
  // The result is the largest row in any formula of the part: 6, 1, 2 and 9 give 9. The reference
  // may be relative, as in C9, or sit in a bracketed list, and the 2024 in a sheet name must not
  // be taken for a row.
  EXPECT_EQ(part_last_row("<c:f>Sheet1!$A$2:$A$6</c:f><c:f>'Q1 2024'!$B$1</c:f>"
                          "<c:f>(Sheet1!$C$2,Sheet1!C9)</c:f>"),
            std::optional<std::uint64_t>(9));
  // Literal data names no cells, and the result is then empty rather than 0.
  EXPECT_EQ(part_last_row("<c:numLit><c:ptCount val=\"3\"/></c:numLit>"), std::nullopt);
}

// The sheet the part's formulas name is read and edited wherever the workbook lists it; its
// first sheet only when the part names none the workbook holds.
TEST(WorkbookEdit, the_sheet_the_part_names_is_read_and_edited) {
  const std::string book = saved_workbook();  // "Data" (sheet1.xml), then "Notes" (sheet2.xml)
  struct Case {
    const char* part;
    std::string_view name;  // part_sheet_name
    double first;           // A1 of the sheet read
  };
  // The name comes from the first reference. It is matched without regard to case, so 'notes'
  // finds Notes. A doubled quote and an escaped ampersand are decoded, which gives a name that the
  // workbook lacks, so its first sheet is read. The formula element may have another prefix, as in
  // c15:f.
  for (const Case& c : {Case{"<c:f>Notes!$A$1</c:f>", "Notes", 42},
                        Case{"<c:f>'notes'!$A$1:$A$2</c:f>", "notes", 42},
                        Case{"<c:f>('It''s &amp; more'!$B$1,Data!$B$2)</c:f>", "It's & more", -1},
                        Case{"<c15:f>Data!$B$1</c15:f>", "Data", -1}}) {
    SCOPED_TRACE(c.part);
    EXPECT_EQ(part_sheet_name(c.part), c.name);
    auto grid = read_workbook_grid(book, max_grid_columns, std::nullopt, part_sheet_name(c.part));
    ASSERT_TRUE(grid.has_value()) << grid.error();
    ASSERT_FALSE(grid->empty());
    // A first value of -1 marks the cases that end up on the Data sheet. It has no number in A1,
    // so its header in B1 is checked instead.
    if (c.first > 0) {
      EXPECT_EQ((*grid)[0][0], CellValue(c.first));
    } else {
      EXPECT_EQ((*grid)[0][1], CellValue(std::string("Revenue")));  // Data, or the first sheet
    }
  }
  // An edit of the second sheet leaves the first byte for byte.
  auto edited = edit_workbook_cells(book, {{SheetNumber{42}}}, {{SheetNumber{43}}}, "Notes");
  ASSERT_TRUE(edited.has_value()) << edited.error();
  EXPECT_EQ(entry(*edited, "xl/worksheets/sheet1.xml"), entry(book, "xl/worksheets/sheet1.xml"));
  auto notes = read_workbook_grid(*edited, max_grid_columns, std::nullopt, "Notes");
  ASSERT_TRUE(notes.has_value());
  EXPECT_EQ((*notes)[0][0], CellValue(43.0));
}

// Column A's numbers the workbook shows as dates read as the dates' texts when asked; other
// columns, times and general numbers stay numbers.
TEST(WorkbookEdit, dates_in_the_category_column_read_as_their_text) {
  std::string book = saved_workbook();
  std::vector<ZipEntry> entries;
  // Rebuilds the package with only the second sheet swapped: its cells combine the same few serial
  // numbers with different styles, so that the format alone decides what is a date.
  for (auto& e : unzip_all(book)) {
    std::string data = e.data;
    if (e.name == "xl/worksheets/sheet2.xml")
      data =
          R"(<?xml version="1.0" encoding="UTF-8"?><worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)"
          R"(<row r="2"><c r="A2" s="1"><v>44927</v></c><c r="B2" s="1"><v>44927</v></c></row>)"
          R"(<row r="3"><c r="A3" s="2"><v>44958</v></c></row>)"
          R"(<row r="4"><c r="A4" s="3"><v>44958.5</v></c></row>)"
          R"(<row r="5"><c r="A5" s="4"><v>44958</v></c></row>)"
          R"(<row r="6"><c r="A6"><v>7</v></c></row></sheetData></worksheet>)";
    entries.push_back({e.name, std::move(data)});
  }
  // A cell's s attribute is an index into cellXfs, not a format number. Style 1 is the built-in
  // date format 14 and 2 is a custom date; 3 is an elapsed time; in 4 the letters of "day" are
  // quoted text, so the format is a plain number.
  entries.push_back(
      {"xl/styles.xml",
       R"(<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><numFmts>)"
       R"(<numFmt numFmtId="164" formatCode="d\ mmm\ yyyy"/><numFmt numFmtId="165" formatCode="[h]:mm"/>)"
       R"(<numFmt numFmtId="166" formatCode="&quot;day &quot;0"/></numFmts><cellXfs>)"
       R"(<xf numFmtId="0"/><xf numFmtId="14"/><xf numFmtId="164"/><xf numFmtId="165"/>)"
       R"(<xf numFmtId="166"/></cellXfs></styleSheet>)"});
  auto crafted = zip_package(entries);
  ASSERT_TRUE(crafted.has_value());
  auto dated = read_workbook_grid(*crafted, max_grid_columns, std::nullopt, "Notes", true);
  ASSERT_TRUE(dated.has_value()) << dated.error();
  // The first row element is row 2, but row 1 is counted, so cell A2 is at [1][0].
  ASSERT_EQ(dated->size(), 6u);
  // Serial 44927 is 1 January 2023, and 44958 is 31 days later, 1 February.
  EXPECT_EQ((*dated)[1][0], CellValue(std::string("2023-01-01")));
  // The same serial in the same date style stays a number here, because only column A is turned
  // into text.
  EXPECT_EQ((*dated)[1][1], CellValue(44927.0));
  EXPECT_EQ((*dated)[2][0], CellValue(std::string("2023-02-01")));
  EXPECT_EQ((*dated)[3][0], CellValue(44958.5));
  EXPECT_EQ((*dated)[4][0], CellValue(44958.0));
  EXPECT_EQ((*dated)[5][0], CellValue(7.0));
  // Without the last argument the dates stay serial numbers.
  auto plain = read_workbook_grid(*crafted, max_grid_columns, std::nullopt, "Notes");
  ASSERT_TRUE(plain.has_value());
  EXPECT_EQ((*plain)[1][0], CellValue(44927.0));
  // The format each date is shown in, as its chart's date axis keeps it; none for the others.
  const std::vector<std::pair<std::uint64_t, std::string_view>> codes{
      {2, "m/d/yyyy"}, {3, "d\\ mmm\\ yyyy"}, {4, ""}, {5, ""}, {6, ""}, {7, ""}};
  for (const auto& [row, code] : codes)
    EXPECT_EQ(workbook_date_code(*crafted, "Notes", row, 1), code) << row;
  // The format is reported for column B too, although the grid leaves that cell a number.
  EXPECT_EQ(workbook_date_code(*crafted, "Notes", 2, 2), "m/d/yyyy");
  EXPECT_EQ(workbook_date_code(*crafted, "Missing", 2, 1), "");
}

// The one reading of a chart's date categories: the cells the part names are dates in the user's
// format, read as dates in that format; dates typed as text (the program's own chart, its cache in
// the program's format) and plain numbers stay as they are; a chart without a workbook takes its
// cache's dates, in no format of its own.
TEST(WorkbookEdit, a_charts_date_categories_are_read_in_the_cells_own_format) {
  // Takes the two category cells as raw XML, so that each case decides their type and style; the
  // header and the values 4 and 5 are the same for all.
  const auto sheet_with = [](std::string_view a2, std::string_view a3) {
    return std::string(
               R"(<?xml version="1.0" encoding="UTF-8"?><worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)"
               R"(<row r="1"><c r="B1" t="inlineStr"><is><t>Sales</t></is></c></row><row r="2">)") +
           std::string(a2) + R"(<c r="B2"><v>4</v></c></row><row r="3">)" + std::string(a3) +
           R"(<c r="B3"><v>5</v></c></row></sheetData></worksheet>)";
  };
  // Puts the given sheet in place of the Data sheet and adds styles in which s="1" means yyyy\-mm.
  // A failed zip gives an empty string.
  const auto book_with = [&](const std::string& sheet) {
    std::vector<ZipEntry> entries;
    for (auto& e : unzip_all(saved_workbook())) {
      if (e.name == "xl/worksheets/sheet1.xml") e.data = sheet;
      // Keeps the package from ending up with two entries of this name, as one is added after the
      // loop.
      if (e.name == "xl/styles.xml") continue;
      entries.push_back({e.name, std::move(e.data)});
    }
    entries.push_back(
        {"xl/styles.xml",
         R"(<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><numFmts>)"
         R"(<numFmt numFmtId="164" formatCode="yyyy\-mm"/></numFmts><cellXfs>)"
         R"(<xf numFmtId="0"/><xf numFmtId="164"/></cellXfs></styleSheet>)"});
    auto zipped = zip_package(entries);
    return zipped ? *zipped : std::string();
  };
  // The formulas are the same in every case and name A2:A3 of Data as the categories; only the
  // cache inside the category reference varies.
  const auto part_with = [](std::string_view cache) {
    return std::string(R"(<c:chartSpace><c:chart><c:plotArea><c:lineChart><c:ser>)"
                       R"(<c:tx><c:strRef><c:f>Data!$B$1</c:f></c:strRef></c:tx><c:cat><c:numRef>)"
                       R"(<c:f>Data!$A$2:$A$3</c:f>)") +
           std::string(cache) +
           R"(</c:numRef></c:cat><c:val><c:numRef><c:f>Data!$B$2:$B$3</c:f></c:numRef></c:val>)"
           R"(</c:ser></c:lineChart></c:plotArea></c:chart></c:chartSpace>)";
  };
  const std::string dated_cache =
      R"(<c:numCache><c:formatCode>yyyy\-mm</c:formatCode><c:ptCount val="2"/>)"
      R"(<c:pt idx="0"><c:v>44927</c:v></c:pt><c:pt idx="1"><c:v>44958</c:v></c:pt></c:numCache>)";
  const std::string dates =
      sheet_with(R"(<c r="A2" s="1"><v>44927</v></c>)", R"(<c r="A3" s="1"><v>44958</v></c>)");
  const std::string typed = sheet_with(R"(<c r="A2" t="inlineStr"><is><t>2023-01</t></is></c>)",
                                       R"(<c r="A3" t="inlineStr"><is><t>2023-02</t></is></c>)");
  // The same serials as the dates, but without a style, so nothing marks them as dates.
  const std::string years =
      sheet_with(R"(<c r="A2"><v>44927</v></c>)", R"(<c r="A3"><v>44958</v></c>)");
  // Here read is what the categories hold before the call, while categories and code are what the
  // call has to leave.
  struct Row {
    const char* name;
    std::string sheet;  // "" no workbook
    std::string cache;
    std::vector<std::string> read;
    std::vector<std::string> categories;
    std::string code;
  };
  const std::vector<std::string> serials{"44927", "44958"};
  const std::vector<std::string> days{"2023-01-01", "2023-02-01"};
  // Cells with a date format give the code, whatever the categories held: serials turn into dates,
  // while empty texts and finished dates stay. For typed dates the cache's "mmm yy" is not taken
  // over, since the cells are text. Without a workbook a dated cache still turns the serials into
  // dates, but the code stays empty.
  const std::vector<Row> rows{
      {"the user's dates, cached", dates, dated_cache, serials, days, "yyyy\\-mm"},
      {"the user's dates, no cache", dates, "", {"", ""}, {"", ""}, "yyyy\\-mm"},
      {"the user's dates read as texts", dates, "", days, days, "yyyy\\-mm"},
      {"dates typed as text",
       typed,
       R"(<c:numCache><c:formatCode>mmm yy</c:formatCode></c:numCache>)",
       {"2023-01", "2023-02"},
       {"2023-01", "2023-02"},
       ""},
      {"plain numbers", years, "", serials, serials, ""},
      {"no workbook, a dated cache", "", dated_cache, serials, days, ""},
      {"no workbook, a plain cache", "", "", serials, serials, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CopiedChart copied;
    copied.chart_xml = part_with(row.cache);
    // An empty sheet text stands for a chart copied without its workbook, so no part is attached
    // and only the chart's XML is there to read from.
    if (!row.sheet.empty())
      copied.parts.push_back({"../embeddings/Book1.xlsx",
                              std::string(package_text::package_rel_type), "",
                              book_with(row.sheet)});
    ChartData data;
    data.kind = ChartKind::line;
    data.categories = row.read;
    data.series.push_back({"Sales", {4.0, 5.0}});
    // Works on the data in place: both the categories and the date code are checked afterwards.
    read_workbook_dates(copied, data);
    EXPECT_EQ(data.categories, row.categories);
    EXPECT_EQ(data.date_code, row.code);
  }
}

}  // namespace
}  // namespace chart
