// The cells of a copied scatter or bubble chart read from its embedded workbook.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chart/copied_cells.h"
#include "chart/package.h"

namespace chart {
namespace {

std::string sheet_xml(std::string_view rows) {
  // Wraps row elements in the smallest worksheet the reader needs, so that a test states nothing
  // but its rows.
  return R"(<?xml version="1.0" encoding="UTF-8"?><worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)" +
         std::string(rows) + "</sheetData></worksheet>";
}

std::string workbook(std::vector<ZipEntry> entries) {
  // A failed zip is reported here and gives an empty string, so the test goes on to fail in its
  // own check as well.
  auto zipped = zip_package(entries);
  EXPECT_TRUE(zipped.has_value());
  return zipped.value_or("");
}

CellGrid grid_of(std::string_view rows, const std::vector<std::string>& shared = {},
                 std::uint64_t columns = max_grid_columns) {
  // Parses the rows and places them in a grid the way the reader does. Cells past the given number
  // of columns are left out, and the default allows the widest grid.
  auto tree = parse_element_tree(sheet_xml(rows));
  EXPECT_TRUE(tree.has_value()) << tree.error();
  return worksheet_grid(*tree, shared, columns);
}

// The first row holds headings and never becomes a data row, so tests that want data rows put this
// one first.
const std::string header_row = R"(<row r="1"><c t="inlineStr"><is><t>Name</t></is></c></row>)";

TEST(CopiedCells, the_worksheet_is_found_through_the_workbook_or_by_its_default_path) {
  const std::string data_sheet =
      sheet_xml(header_row + R"(<row><c t="str"><v>P</v></c><c><v>1</v></c><c><v>2</v></c></row>)");
  const std::string book =
      R"(<workbook><sheets><sheet name="Data" sheetId="1" r:id="rId3"/></sheets></workbook>)";
  struct Case {
    std::string name;
    std::vector<ZipEntry> entries;
    std::string error;  // empty: one row named P
  };
  // A relative target is resolved from the workbook's folder, xl, and one with a leading slash
  // from the package's root. The sheet's id picks the relationship, so the styles entry listed
  // first is passed over. An id in single quotes or with spaces around the equals sign isn't
  // recognised; that ends with its own error and doesn't fall back to the default path.
  const std::vector<Case> cases = {
      {"relative target",
       {{"xl/workbook.xml", book},
        {"xl/_rels/workbook.xml.rels",
         R"(<Relationships><Relationship Id="rId1" Target="styles.xml"/><Relationship Id="rId3" Type="x" Target="worksheets/data.xml"/></Relationships>)"},
        {"xl/worksheets/data.xml", data_sheet}},
       ""},
      {"absolute target",
       {{"xl/workbook.xml", book},
        {"xl/_rels/workbook.xml.rels",
         R"(<Relationships><Relationship Id="rId3" Target="/xl/worksheets/data.xml"/></Relationships>)"},
        {"xl/worksheets/data.xml", data_sheet}},
       ""},
      {"no workbook part", {{"xl/worksheets/sheet1.xml", data_sheet}}, ""},
      {"no sheet either",
       {{"xl/styles.xml", "<styleSheet/>"}},
       "the workbook's xl/worksheets/sheet1.xml can't be read"},
      {"single quotes",
       {{"xl/workbook.xml",
         R"(<workbook><sheets><sheet name="Data" r:id='rId3'/></sheets></workbook>)"},
        {"xl/_rels/workbook.xml.rels",
         R"(<Relationships><Relationship Id="rId3" Target="worksheets/data.xml"/></Relationships>)"},
        {"xl/worksheets/data.xml", data_sheet}},
       "the workbook has no sheet"},
      {"spaces around =",
       {{"xl/workbook.xml",
         R"(<workbook><sheets><sheet name="Data" r:id = "rId3"/></sheets></workbook>)"},
        {"xl/_rels/workbook.xml.rels",
         R"(<Relationships><Relationship Id="rId3" Target="worksheets/data.xml"/></Relationships>)"},
        {"xl/worksheets/data.xml", data_sheet}},
       "the workbook has no sheet"},
      {"worksheet not UTF-8",
       {{"xl/worksheets/sheet1.xml", "<worksheet>\xff</worksheet>"}},
       "the workbook's xl/worksheets/sheet1.xml can't be read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto data = read_copied_cells(ChartKind::scatter, workbook(c.entries));
    // An empty error text marks a case that must succeed.
    if (c.error.empty()) {
      ASSERT_TRUE(data.has_value()) << data.error();
      EXPECT_EQ(data->categories, std::vector<std::string>{"P"});
      ASSERT_TRUE(data->scatter.has_value());
      EXPECT_EQ(data->scatter->x_values[0], 1.0);
      EXPECT_EQ(data->series[0].values[0], 2.0);
    } else {
      ASSERT_FALSE(data.has_value());
      EXPECT_EQ(data.error(), c.error);
    }
  }
}

TEST(CopiedCells, failures_before_the_worksheet_name_their_cause) {
  // The part's relationship type decides whether it is the workbook. A chart part of another type
  // is ignored, so the cause is a missing workbook, not an unreadable one.
  EXPECT_EQ(read_copied_cells(ChartKind::scatter,
                              std::vector<CopiedPart>{{"../charts/x.xml", "other", "", ""}})
                .error(),
            "the chart has no workbook of its own");
  auto bad = read_copied_cells(
      ChartKind::scatter,
      std::vector<CopiedPart>{
          {"e.xlsx", std::string(package_text::package_rel_type), "", "not a zip"}});
  ASSERT_FALSE(bad.has_value());
  // Only the beginning of the message is compared, since the rest comes from the zip reader.
  EXPECT_TRUE(bad.error().starts_with("the workbook can't be read: ")) << bad.error();
  // The worksheet's elements are never closed, so the package opens but its sheet can't be parsed.
  auto broken = read_copied_cells(
      ChartKind::scatter, workbook({{"xl/worksheets/sheet1.xml", "<worksheet><sheetData>"}}));
  ASSERT_FALSE(broken.has_value());
  EXPECT_FALSE(broken.error().empty());
}

TEST(CopiedCells, cells_take_their_places_by_reference_or_by_order) {
  const CellGrid grid = grid_of(
      R"(<row r="5"><c r="D5"><v>4</v></c><c><v>5</v></c></row>)"
      R"(<row r="7"><c><v>1</v></c><c><v>2</v></c><c r="A0"><v>3</v></c><c r="B"><v>9</v></c></row>)"
      R"(<row><c><v>8</v></c></row>)");
  // The grid is indexed from 0 and reaches to the last row used, row 8. The rows without cells in
  // between are present but empty.
  ASSERT_EQ(grid.size(), 8u);
  EXPECT_EQ(grid[4].size(), 5u);
  EXPECT_EQ(grid[4][3], CellValue(4.0));
  EXPECT_EQ(grid[4][4], CellValue(5.0));  // E5, after the referenced D5
  // A0 and a reference without digits fall back to the row and the next column.
  EXPECT_EQ(grid[6], (std::vector<CellValue>{1.0, 2.0, 3.0, 9.0}));
  EXPECT_EQ(grid[7], std::vector<CellValue>{8.0});  // the row after r="7" is row 8
  EXPECT_EQ(grid_of(R"(<row><c><v>1</v></c></row>)").size(),
            1u);  // the first row without r is row 1
}

TEST(CopiedCells, cell_types_read_as_texts_numbers_or_nothing) {
  // Five texts make 4 the last valid index. The index 5 in the first cell is one too far and reads
  // as nothing.
  const std::vector<std::string> shared = {"a", "b", "c", "d", "e"};
  const CellGrid grid = grid_of(
      R"(<row><c t="s"><v>5</v></c><c t="s"><v> 2 </v></c><c t="b"><v>1</v></c><c t="e"><v>#N/A</v></c>)"
      R"(<c><v>x1</v></c><c t="inlineStr"/><c t="str"><v>s</v></c><c><v> -1.5e2 </v></c><c t="n"><v>inf</v></c></row>)",
      shared);
  ASSERT_EQ(grid.size(), 1u);
  // Spaces around an index or a number are ignored. Booleans, errors, text without a number and an
  // empty inline string become empty cells that keep their column. The ninth cell, "inf", isn't a
  // number; as the last one it doesn't lengthen the row.
  EXPECT_EQ(grid[0], (std::vector<CellValue>{std::monostate{}, std::string("c"), std::monostate{},
                                             std::monostate{}, std::monostate{}, std::monostate{},
                                             std::string("s"), -150.0}));
}

TEST(CopiedCells, rich_shared_strings_leave_out_their_phonetic_runs) {
  auto tree = parse_element_tree(
      R"(<sst><si><r><t>Tok</t></r><rPh sb="0" eb="1"><t>to</t></rPh><r><t>yo</t></r></si></sst>)");
  ASSERT_TRUE(tree.has_value());
  // The phonetic run is a reading aid for the text beside it. Taken as text it would give
  // "Toktoyo".
  EXPECT_EQ(cell_text_of(*tree), "Tokyo");
}

TEST(CopiedCells, a_far_reference_is_bounded_not_allocated) {
  const CellGrid grid = grid_of(
      R"(<row><c r="XFE1"><v>1</v></c><c r="A1048577"><v>2</v></c><c r="ZZZZZZZZZZZZZZZ1"><v>3</v></c><c r="B2"><v>4</v></c></row>)");
  // B2 stands in the first row element but goes to row 2 by its own reference, which leaves row 1
  // empty.
  ASSERT_EQ(grid.size(), 2u);
  EXPECT_EQ(grid[1], (std::vector<CellValue>{std::monostate{}, 4.0}));
}

// A lone cell in the sheet's last cell lies past every column the scatter rows read: nothing is
// made for it, neither its row nor the million rows before it.
TEST(CopiedCells, a_cell_past_the_data_columns_makes_no_rows) {
  const std::string rows = header_row + R"(<row r="2"><c r="F2"><v>7</v></c></row>)"
                                        R"(<row r="1048576"><c r="XFD1048576"><v>1</v></c></row>)";
  for (ChartKind kind : {ChartKind::scatter, ChartKind::bubble}) {
    SCOPED_TRACE(static_cast<int>(kind));
    const CellGrid grid = grid_of(rows, {}, scatter_columns(kind));
    // A scatter chart reads columns A to E and a bubble chart A to F. F2 therefore makes a second
    // row for the bubble chart alone.
    EXPECT_EQ(grid.size(), kind == ChartKind::bubble ? 2u : 1u);
    for (const auto& row : grid)
      EXPECT_LE(row.size(), scatter_columns(kind));
  }
  const std::string book = workbook({{"xl/worksheets/sheet1.xml", sheet_xml(rows)}});
  const auto data = read_copied_cells(ChartKind::bubble, book);
  ASSERT_TRUE(data) << data.error();
  EXPECT_EQ(data->categories.size(), 1u);  // row 2, whose label is F2
}

TEST(CopiedCells, rows_become_scatter_and_bubble_rows_by_their_columns) {
  const CellGrid grid = grid_of(
      header_row +
      R"(<row><c><v>1.5</v></c><c t="str"><v>1,234</v></c><c><v>2</v></c><c t="str"><v>North</v></c><c t="str"><v>L</v></c><c t="str"><v>F</v></c></row>)"
      R"(<row/>)"
      R"(<row><c t="str"><v>Q</v></c><c><v>3</v></c><c><v>4</v></c><c t="str"><v>north</v></c></row>)"
      R"(<row/><row/>)");
  // Column A is the name, B is x and C is y. A scatter chart then reads D as the group and E as
  // the label, while a bubble chart reads D as the size, E as the group and F as the label.
  const auto scatter = scatter_rows(ChartKind::scatter, grid);
  ASSERT_EQ(scatter.size(), 3u);  // the empty row between stays, the trailing ones go
  // The number in the name column becomes the text "1.5", and the text "1,234" in the x column
  // becomes the number 1234.
  EXPECT_EQ(scatter[0], (ScatterRow{"1.5", 1234.0, 2.0, std::nullopt, "L", "North"}));
  EXPECT_EQ(scatter[1], ScatterRow{});
  const auto bubble = scatter_rows(ChartKind::bubble, grid);
  EXPECT_EQ(bubble[0].size, std::nullopt);  // column D "North" is no number
  EXPECT_EQ(bubble[0].group, "L");
  EXPECT_EQ(bubble[0].label, "F");
  EXPECT_TRUE(scatter_rows(ChartKind::scatter, grid_of(header_row)).empty());

  const ChartData data = scatter_data_from_rows(ChartKind::scatter, scatter);
  // Groups are compared without regard to case, and the first spelling gives the series its name.
  ASSERT_EQ(data.series.size(), 1u);  // "North" and "north" are one group
  EXPECT_EQ(data.series[0].name, "North");
  // The empty row counts as part of the first group as well. It keeps its place, so the values of
  // later rows keep the index of their row.
  EXPECT_EQ(data.scatter->groups, (std::vector<std::uint64_t>{0, 0, 0}));
  EXPECT_EQ(data.series[0].values[2], 4.0);
}

TEST(CopiedCells, numbers_read_and_written_as_the_data_sheet_does) {
  EXPECT_EQ(number_cell_text(12), "12");
  EXPECT_EQ(number_cell_text(-0.0), "0");
  // Ten digits are kept, which hides the rounding error of 0.1 + 0.2 and cuts one third off after
  // ten threes.
  EXPECT_EQ(number_cell_text(0.1 + 0.2), "0.3");
  EXPECT_EQ(number_cell_text(1.0 / 3), "0.3333333333");
  EXPECT_EQ(number_cell_text(1e15), "1000000000000000");
  EXPECT_EQ(parse_number_text(" $1,234.5 "), 1234.5);
  // Parentheses mean a negative amount, as in accounting, and a percent sign divides by 100.
  EXPECT_EQ(parse_number_text("(12)"), -12.0);
  EXPECT_EQ(parse_number_text("50%"), 0.5);
  // The literal is split in two because a hex escape takes in every hex digit that follows: the 3
  // would otherwise become part of the escape before it.
  EXPECT_EQ(parse_number_text("\xE2\x82\xAC"
                              "3"),
            3.0);
  EXPECT_EQ(parse_number_text("inf"), std::nullopt);
  // A number too large for a double is refused rather than read as infinity.
  EXPECT_EQ(parse_number_text("1e999"), std::nullopt);
  EXPECT_EQ(parse_number_text("abc"), std::nullopt);
  // Digits of other scripts are digits: Arabic-Indic, Extended Arabic-Indic, Devanagari,
  // full-width, mathematical bold.
  EXPECT_EQ(parse_number_text("\u0664\u0662"), 42.0);
  EXPECT_EQ(parse_number_text("\u06F4\u06F2.5"), 42.5);
  EXPECT_EQ(parse_number_text("\u0967\u0966"), 10.0);
  EXPECT_EQ(parse_number_text("\uFF14\uFF12"), 42.0);
  EXPECT_EQ(parse_number_text("\U0001D7CF\U0001D7CE"), 10.0);
  // Only the digits change; the letters around them, including the accented one, stay as they are.
  EXPECT_EQ(chart::with_ascii_digits("a\u0664 \uFF12b\u00E9"), "a4 2b\u00E9");
  // Typed into a cell, thousands separators part groups of three only.
  EXPECT_EQ(parse_number_text("1,5"), 15.0);
  EXPECT_EQ(chart::parse_typed_number("1,5"), std::nullopt);
  EXPECT_EQ(chart::parse_typed_number("1,234.5"), 1234.5);
  // The separators are given as decimal first, then thousands. With a decimal comma the same text
  // is one and a half.
  EXPECT_EQ(chart::parse_typed_number("1,5", {",", "."}), 1.5);
  // Digits are converted before the groups are checked, so full-width digits pass the three-digit
  // rule too.
  EXPECT_EQ(chart::parse_typed_number("\uFF11,\uFF12\uFF13\uFF14"), 1234.0);
}

}  // namespace
}  // namespace chart
