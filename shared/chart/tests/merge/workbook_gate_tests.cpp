// The chart's workbook through its one gate, on the users' workbooks that showed its faults: the
// data sheet growing over a total row and a note, cells the grid can't hold in a helper block's
// way, a renamed chart sheet listed after the user's, and a table that doesn't start at A1.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "../package/zip_support.h"
#include "chart/build.h"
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
#include "chart/waterfall.h"
#include "chart/workbook_gate.h"
#include "chart/worksheet.h"
#include "kept_workbook.h"
#include "missing_peer.h"
#include "scratch_folder.h"
#include "seeded_runs.h"
#include "user_workbooks.h"

namespace chart::gate_rows {
namespace {

using chart::testing::FakeHost;
using namespace chart::user_books;

constexpr ChartId first_id = 7;

const CopiedPart* book_part(const CopiedChart& copied) {
  for (const CopiedPart& part : copied.parts)
    if (part.rel_type == package_text::package_rel_type) return &part;
  return nullptr;
}

// The first formula of the part's first series' `element` ("c:cat", "c:val").
std::string first_formula(const std::string& part, std::string_view element) {
  const std::size_t at = part.find(fmt::format("<{}>", element));
  if (at == std::string::npos) return {};
  const std::size_t f = part.find("<c:f>", at);
  const std::size_t end = part.find("</c:f>", f);
  if (f == std::string::npos || end == std::string::npos) return {};
  return part.substr(f + 5, end - f - 5);
}

// A chart on the fake slide whose package holds a user's workbook, and the roads that change it.
class GateChart {
 public:
  // The gallery's chart of `kind` on the slide, its workbook the user's `book` and its part
  // naming the book's table; `cached`: the part keeps its caches (else the chart reads without
  // values, as a part whose caches went).
  void place(const UserBook& user, bool record, ChartKind kind = ChartKind::clustered,
             bool cached = true) {
    book = user;
    data = family_of(kind).sample_sheet();
    // The user's dates: the first of a month each, shown in the book's format; the part as the
    // spreadsheet program writes it then (its categories the table's own cells, on a date axis
    // linked to them), its cache holding their serial days.
    if (!book.date_code.empty()) {
      for (std::size_t k = 0; k < data.categories.size(); ++k)
        data.categories[k] = fmt::format("2023-{:02}-01", k % 12 + 1);
      data.date_code = book.date_code;
    }
    ChartData read = clone_chart_data(data);
    if (!book.date_code.empty()) {
      read.date_code.clear();
      for (std::string& category : read.categories)
        category = std::to_string(parse_category_date(category).value_or(0));
    }
    if (!cached) {
      read.categories.clear();
      for (ChartSeries& series : read.series)
        series.values.clear();
    }
    host.add_chart(first_id, read, {100, 80, 480, 300},
                   record ? std::optional(write_tag(chart_facts(data, Style{}))) : std::nullopt);
    const ChartMetrics sizes = chart_metrics(host, 480, 300);
    const ChartPlot plot = layout_with_other(data, host.colors, Style{}, sizes);
    auto written = write_chart_package(data, plot, 480, 300);
    ASSERT_TRUE(written);
    auto copied = read_copied_package(*written);
    ASSERT_TRUE(copied);
    std::string part = user_part(copied->chart_xml, book);
    if (!cached) {
      part = std::regex_replace(part, std::regex("<c:(str|num)Cache>.*?</c:\\1Cache>"), "");
    }
    copied->chart_xml = part;
    cells = build_sheet_cells(data, plot);
    original = user_workbook(book, cells.rows, cells.data_width);
    ASSERT_FALSE(original.empty());
    ASSERT_TRUE(replace_copied_workbook(*copied, original));
    auto package = write_patched_package(*copied, 480, 300);
    ASSERT_TRUE(package);
    host.copied_packages[first_id] = Bytes(package->begin(), package->end());
    id = first_id;
  }

  // Runs a command: the data sheet's "edit" (the first value typed as 30), "grow" (two
  // categories added and typed), "paste rows" (the same as a paste of two rows), "paste series"
  // (two series pasted right of the table), or a chart command.
  HostResult<ChartId> run(std::string_view command) {
    HostResult<ChartId> out = std::unexpected(std::string("not run"));
    std::optional<ChartData> drawn;
    if (command == "edit" || command == "grow" || command == "paste rows" ||
        command == "paste series") {
      auto read = read_chart_from_shape(host, id);
      if (!read) return std::unexpected(read.error());
      SheetRows rows = chart_data_to_sheet(*read);
      const std::size_t width = rows.empty() ? 0 : rows[0].size();
      if (command == "edit") {
        rows[1][1] = "30";
      } else if (command == "grow") {
        for (const char* year : {"2027", "2028"}) {
          add_grid_row(rows, width);
          set_grid_cell(rows, rows.size() - 1, 0, year);
          for (std::size_t c = 1; c < width; ++c)
            set_grid_cell(rows, rows.size() - 1, c, "5");
        }
      } else if (command == "paste rows") {
        std::string text = "2027";
        for (std::size_t c = 1; c < width; ++c)
          text += "\t5";
        text += "\n2028";
        for (std::size_t c = 1; c < width; ++c)
          text += "\t6";
        paste_grid_text(rows, {rows.size(), 0, rows.size(), 0}, text);
      } else {
        std::string text = "North\tSouth";
        for (std::size_t r = 1; r < rows.size(); ++r)
          text += fmt::format("\n{}\t{}", r, r + 1);
        paste_grid_text(rows, {0, width, 0, width}, text);
      }
      auto written = write_sheet_to_chart(host, id, read->kind, rows);
      if (written) {
        out = written->shape_id;
        drawn = clone_chart_data(written->data);
      } else {
        out = std::unexpected(written.error());
      }
    } else {
      ChartCommand wanted{ChartCommand::Gap{120}};
      if (command == "decimals") wanted = {ChartCommand::Decimals{1}};
      if (command == "color") wanted = {ChartCommand::Color{1, Paint{7, 2}}};
      if (command == "kind")
        wanted = {ChartCommand::Kind{data.kind == ChartKind::line ? ChartKind::clustered
                                                                  : ChartKind::line}};
      if (command == "sheet order") wanted = {ChartCommand::CategoryOrder{CategorySort::sheet}};
      if (command == "unbreak") wanted = {ChartCommand::Break{std::nullopt}};
      if (command == "order") wanted = {ChartCommand::CategoryOrder{CategorySort::largest}};
      if (command == "break") wanted = {ChartCommand::Break{chart::Break{10, 20, 0.06}}};
      if (command == "swap") wanted = {ChartCommand::Swap{}};
      auto applied = apply_chart_command(host, id, wanted, nullptr);
      if (applied) {
        out = static_cast<ChartId>(applied->shape);
        drawn = clone_chart_data(applied->chart.data);
      } else {
        out = std::unexpected(applied.error());
      }
    }
    if (out && !host.pasted.empty() && *out != id) {
      // The gate's test: a chart whose package held a workbook keeps it, edited in place.
      const std::string fault =
          kept_workbook_fault(bytes_text(host.copied_packages[id]), bytes_text(host.pasted.back()));
      EXPECT_EQ(fault, "") << command;
      host.copied_packages[*out] = host.pasted.back();
      id = *out;
      // The chart pasted reads as the presentation reads it: what its part draws.
      if (auto* shape = host.find(id); shape != nullptr && drawn) {
        const bool points = drawn->kind == ChartKind::scatter || drawn->kind == ChartKind::bubble;
        if (points) {
          shape->chart = std::move(*drawn);
        } else {
          auto copied = read_copied_package(bytes_text(host.pasted.back()));
          if (copied) shape->chart = part_caches(copied->chart_xml, drawn->kind);
        }
      }
    }
    return out;
  }

  CopiedChart standing() {
    auto copied = read_copied_package(bytes_text(host.copied_packages[id]));
    EXPECT_TRUE(copied) << (copied ? "" : copied.error());
    return copied.value_or(CopiedChart{});
  }

  // The standing workbook's grid of `sheet`.
  CellGrid grid(std::string_view sheet) {
    const CopiedChart copied = standing();
    const CopiedPart* workbook = book_part(copied);
    EXPECT_NE(workbook, nullptr);
    if (workbook == nullptr) return {};
    auto read = read_workbook_grid(workbook->bytes, max_grid_columns, std::nullopt, sheet);
    EXPECT_TRUE(read) << (read ? "" : read.error());
    return read.value_or(CellGrid{});
  }

  static CellValue at(const CellGrid& g, Cell cell) {
    if (cell.second >= g.size() || cell.first >= g[cell.second].size()) return {};
    return g[cell.second][cell.first];
  }

  FakeHost host;
  UserBook book;
  ChartData data;
  SheetCells cells;
  std::string original;
  ChartId id = 0;
};

class GateRoad : public ::testing::Test, public GateChart {
 protected:
  void SetUp() override { reset_theme_font_cache_for_testing(); }
};

// The clustered sample's table is A1:D6: a total row at A8:D8 and a note at F1:F3.
UserBook total_and_note() {
  UserBook b;
  b.cells = {{"Sheet1", {0, 7}, UserKind::inline_text}, {"Sheet1", {1, 7}, UserKind::formula},
             {"Sheet1", {2, 7}, UserKind::formula},     {"Sheet1", {3, 7}, UserKind::formula},
             {"Sheet1", {5, 0}, UserKind::inline_text}, {"Sheet1", {5, 1}, UserKind::inline_text},
             {"Sheet1", {5, 2}, UserKind::inline_text}};
  return b;
}

// A macro-enabled workbook keeps its name and content type on the patched way and the one
// written from scratch (a break), while its cells are edited in place.
TEST_F(GateRoad, a_macro_enabled_workbook_keeps_its_name_and_content_type) {
  constexpr std::string_view macro_type = "application/vnd.ms-excel.sheet.macroEnabled.12";
  UserBook total = total_and_note();
  total.cells.resize(4);  // the total row alone: a break's block goes right of the table
  place(total, true);
  auto copied = read_copied_package(bytes_text(host.copied_packages[id]));
  ASSERT_TRUE(copied);
  for (CopiedPart& part : copied->parts) {
    if (part.rel_type != package_text::package_rel_type) continue;
    part.target = "clipboard/embeddings/Microsoft_Excel_Macro-Enabled_Worksheet.xlsm";
    part.content_type = std::string(macro_type);
  }
  ASSERT_TRUE(copied->chart_rels);
  const std::string plain = "Microsoft_Excel_Worksheet.xlsx";
  const std::size_t named = copied->chart_rels->find(plain);
  ASSERT_NE(named, std::string::npos);
  copied->chart_rels->replace(named, plain.size(), "Microsoft_Excel_Macro-Enabled_Worksheet.xlsm");
  auto package = write_patched_package(*copied, 480, 300);
  ASSERT_TRUE(package);
  host.copied_packages[id] = Bytes(package->begin(), package->end());
  {
    const CopiedChart crafted = standing();
    const CopiedPart* workbook = book_part(crafted);
    ASSERT_NE(workbook, nullptr);
    ASSERT_EQ(workbook->content_type, macro_type);
  }
  for (const char* command : {"gap", "break", "edit", "unbreak"}) {
    SCOPED_TRACE(command);
    auto done = run(command);
    ASSERT_TRUE(done) << done.error();
    const CopiedChart written = standing();
    const CopiedPart* workbook = book_part(written);
    ASSERT_NE(workbook, nullptr);
    EXPECT_TRUE(workbook->target.ends_with("/Microsoft_Excel_Macro-Enabled_Worksheet.xlsm"))
        << workbook->target;
    EXPECT_EQ(workbook->content_type, macro_type);
    EXPECT_EQ(at(grid("Sheet1"), {0, 7}), CellValue(std::string("kept A8")));
  }
  EXPECT_EQ(at(grid("Sheet1"), {1, 1}), CellValue(30.0));
}

// A part naming a sheet its workbook no longer has ("Data", the sheet now "Sales", the user's
// "Notes" listed first): a change of cells is refused, never written to another sheet; a change
// of looks writes no cell and goes through.
TEST_F(GateRoad, a_sheet_the_workbook_lacks_takes_no_cells_and_no_other_sheet_does) {
  UserBook b;
  b.chart_sheet = "Data";
  b.sheets_before = {"Notes"};
  place(b, true);
  UserBook renamed = b;
  renamed.chart_sheet = "Sales";
  auto copied = read_copied_package(bytes_text(host.copied_packages[id]));
  ASSERT_TRUE(copied);
  ASSERT_TRUE(
      replace_copied_workbook(*copied, user_workbook(renamed, cells.rows, cells.data_width)));
  auto package = write_patched_package(*copied, 480, 300);
  ASSERT_TRUE(package);
  host.copied_packages[id] = Bytes(package->begin(), package->end());
  for (const char* command : {"edit", "order", "break"}) {
    SCOPED_TRACE(command);
    const std::size_t pasted = host.pasted.size();
    auto done = run(command);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error(), missing_sheet_text("Data"));
    EXPECT_EQ(host.pasted.size(), pasted);
  }
  auto looks = run("gap");
  ASSERT_TRUE(looks) << looks.error();
  const CellGrid notes = grid("Notes");
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0], std::vector<CellValue>{CellValue(77.0)});
}

struct GrowthRow {
  const char* name;
  const char* command;
  const char* refused;
  // A merge across the table's edge in a book of the table alone: the cells it hides are
  // refused, the merge named.
  const char* merged = nullptr;
};

class DataSheetGrowth : public GateRoad, public ::testing::WithParamInterface<GrowthRow> {};

TEST_P(DataSheetGrowth, new_rows_and_columns_are_checked_against_the_users_cells) {
  const GrowthRow& row = GetParam();
  UserBook book = row.merged != nullptr ? UserBook{} : total_and_note();
  if (row.merged != nullptr) book.merged = row.merged;
  place(book, true);
  const std::size_t pasted = host.pasted.size();
  auto done = run(row.command);
  ASSERT_FALSE(done) << "written over " << row.refused;
  EXPECT_EQ(done.error(), row.merged != nullptr ? merged_in_the_way_text(row.refused, "Sheet1")
                                                : cells_in_the_way_text(row.refused, "Sheet1"));
  EXPECT_EQ(host.pasted.size(), pasted);
  // An edit inside the table the sheet showed is the user's own, and is written.
  auto edited = run("edit");
  ASSERT_TRUE(edited) << edited.error();
  EXPECT_EQ(at(grid("Sheet1"), {1, 1}), CellValue(30.0));
  if (row.merged == nullptr) {
    EXPECT_EQ(at(grid("Sheet1"), {0, 7}), CellValue(std::string("kept A8")));
  }
}

const GrowthRow growth_rows[] = {
    {"two_categories_typed", "grow", "A8:D8"},
    {"two_rows_pasted", "paste rows", "A8:D8"},
    {"two_series_pasted", "paste series", "F1:F3"},
    // The last category merged with the cell below it: the new category's cell is hidden.
    {"a_merge_across_the_bottom_edge", "grow", "A6:A7", "A6:A7"},
    // Asia's name merged with the cell right of it: a new series' name is hidden.
    {"a_merge_across_the_right_edge", "paste series", "D1:E1", "D1:E1"},
};

INSTANTIATE_TEST_SUITE_P(Rows, DataSheetGrowth, ::testing::ValuesIn(growth_rows),
                         [](const auto& info) { return std::string(info.param.name); });

struct HiddenRow {
  const char* name;
  std::vector<UserKind> kinds;  // F1, F2, F3 (from F1 where fewer)
  const char* command;
  const char* refused;
  Cell first = {5, 0};
};

class HiddenCells : public GateRoad, public ::testing::WithParamInterface<HiddenRow> {};

TEST_P(HiddenCells, any_cell_with_a_value_formula_or_type_is_the_users) {
  const HiddenRow& row = GetParam();
  UserBook b;
  for (std::size_t i = 0; i < row.kinds.size(); ++i)
    b.cells.push_back({"Sheet1", {row.first.first, row.first.second + i}, row.kinds[i]});
  place(b, true);
  const std::size_t pasted = host.pasted.size();
  auto done = run(row.command);
  ASSERT_FALSE(done) << "written over " << row.refused;
  EXPECT_EQ(done.error(), cells_in_the_way_text(row.refused, "Sheet1"));
  EXPECT_EQ(host.pasted.size(), pasted);
}

const HiddenRow hidden_rows[] = {
    {"error_order", {UserKind::inline_text, UserKind::number, UserKind::error}, "order", "F1:F3"},
    {"boolean_order",
     {UserKind::inline_text, UserKind::number, UserKind::boolean},
     "order",
     "F1:F3"},
    {"formula_without_value_break",
     {UserKind::inline_text, UserKind::number, UserKind::formula_without_value},
     "break",
     "F1:F3"},
    {"error_alone_break", {UserKind::error}, "break", "F3", {5, 2}},
    {"boolean_alone_order", {UserKind::boolean}, "order", "F3", {5, 2}},
    {"formula_without_value_alone_order", {UserKind::formula_without_value}, "order", "G2", {6, 1}},
};

INSTANTIATE_TEST_SUITE_P(Rows, HiddenCells, ::testing::ValuesIn(hidden_rows),
                         [](const auto& info) { return std::string(info.param.name); });

// An empty cell with a format alone is no cell of the user's however its program spells it
// (LibreOffice Calc's `s` alone, openpyxl's `t="n"` beside it): a break's helper block writes
// there.
TEST_F(GateRoad, an_empty_formatted_cell_is_no_users_cell_however_spelled) {
  for (UserKind kind : {UserKind::formatted_empty, UserKind::formatted_empty_typed}) {
    SCOPED_TRACE(static_cast<int>(kind));
    host = FakeHost{};
    UserBook b;
    b.cells.push_back({"Sheet1", {5, 2}, kind});
    place(b, true);
    auto done = run("break");
    EXPECT_TRUE(done) << done.error();
  }
}

struct NamedRow {
  const char* name;
  const char* sheet;
  const char* written;  // the formula's sheet as the part's XML holds it
};

class RenamedSheet : public GateRoad, public ::testing::WithParamInterface<NamedRow> {};

TEST_P(RenamedSheet, every_command_keeps_the_parts_sheet_quoted_as_formulas_need) {
  const NamedRow& row = GetParam();
  UserBook b;
  b.chart_sheet = row.sheet;
  b.sheets_before = {"Notes"};
  b.cells = {{row.sheet, {0, 8}, UserKind::inline_text}};
  place(b, true);
  const std::string prefix = std::string(row.written) + "!";
  for (const char* command : {"gap", "edit", "kind", "order", "edit"}) {
    SCOPED_TRACE(command);
    auto done = run(command);
    ASSERT_TRUE(done) << done.error();
    const CopiedChart copied = standing();
    EXPECT_EQ(part_sheet_name(copied.chart_xml), row.sheet);
    EXPECT_TRUE(first_formula(copied.chart_xml, "c:val").starts_with(prefix))
        << first_formula(copied.chart_xml, "c:val");
    // The user's sheet listed first holds only its own cell.
    const CellGrid notes = grid("Notes");
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0], std::vector<CellValue>{CellValue(77.0)});
    const CellGrid own = grid(row.sheet);
    EXPECT_EQ(at(own, {0, 8}), CellValue(std::string("kept A9")));
  }
  EXPECT_EQ(at(grid(row.sheet), {1, 1}), CellValue(30.0));
}

const NamedRow named_rows[] = {
    {"data", "Data", "Data"},          {"sales", "Sales", "Sales"},
    {"sheet2", "Sheet2", "Sheet2"},    {"space", "Sheet 1", "'Sheet 1'"},
    {"ampersand", "A&B", "'A&amp;B'"}, {"less_than", "x<y", "'x&lt;y'"},
    {"quote", "Bob's", "'Bob''s'"},    {"accent", "Caf\xC3\xA9", "'Caf\xC3\xA9'"},
    {"cell_name", "AB12", "'AB12'"},
};

INSTANTIATE_TEST_SUITE_P(Rows, RenamedSheet, ::testing::ValuesIn(named_rows),
                         [](const auto& info) { return std::string(info.param.name); });

struct OffsetRow {
  const char* name;
  bool record;
  bool cached;
  std::vector<const char*> commands;
};

class OffsetTable : public GateRoad, public ::testing::WithParamInterface<OffsetRow> {};

// A title in A1:A2, the table at B3:E8 (a chart pasted from the spreadsheet program).
TEST_P(OffsetTable, the_parts_ranges_stay_the_tables_on_every_road) {
  const OffsetRow& row = GetParam();
  UserBook b;
  b.row = 2;
  b.column = 1;
  b.cells = {{"Sheet1", {0, 0}, UserKind::inline_text}, {"Sheet1", {0, 1}, UserKind::inline_text}};
  place(b, row.record, ChartKind::clustered, row.cached);
  bool edited = false;
  for (const char* command : row.commands) {
    SCOPED_TRACE(command);
    auto done = run(command);
    ASSERT_TRUE(done) << done.error();
    edited = edited || std::string_view(command) == "edit";
    const CopiedChart copied = standing();
    EXPECT_TRUE(first_formula(copied.chart_xml, "c:cat").starts_with("Sheet1!$B$4:$B$"))
        << first_formula(copied.chart_xml, "c:cat");
    EXPECT_TRUE(first_formula(copied.chart_xml, "c:val").starts_with("Sheet1!$C$4:$C$"))
        << first_formula(copied.chart_xml, "c:val");
    const CellGrid g = grid("Sheet1");
    EXPECT_EQ(at(g, {0, 0}), CellValue(std::string("kept A1")));
    EXPECT_EQ(at(g, {0, 1}), CellValue(std::string("kept A2")));
    // Nothing above the table or left of it but the title.
    EXPECT_EQ(at(g, {1, 1}), CellValue());
    EXPECT_EQ(at(g, {2, 1}), CellValue());
    EXPECT_EQ(at(g, {0, 3}), CellValue());
    EXPECT_EQ(at(g, {2, 3}), CellValue(edited ? 30.0 : *data.series[0].values[0]));
    EXPECT_EQ(at(g, {1, 3}), CellValue(data.categories[0]));
    // The chart draws the table's categories, never the title.
    EXPECT_EQ(copied.chart_xml.find("kept A"), std::string::npos);
    if (copied.chart_xml.find("<c:strCache>") != std::string::npos) {
      EXPECT_NE(copied.chart_xml.find(fmt::format("<c:v>{}</c:v>", data.categories[0])),
                std::string::npos);
    }
  }
}

const OffsetRow offset_rows[] = {
    {"record_looks_then_edit", true, true, {"gap", "decimals", "color", "edit", "gap"}},
    {"record_kind_then_edit", true, true, {"kind", "edit"}},
    {"record_paste", true, true, {"paste rows"}},
    {"no_record_looks_then_edit", false, true, {"gap", "decimals", "color", "edit"}},
    {"no_record_kind", false, true, {"kind", "gap"}},
    {"no_record_uncached_kind", false, false, {"kind", "edit"}},
    {"record_uncached_kind", true, false, {"kind"}},
};

INSTANTIATE_TEST_SUITE_P(Rows, OffsetTable, ::testing::ValuesIn(offset_rows),
                         [](const auto& info) { return std::string(info.param.name); });

// Every road writes a chart's workbook through `write_chart_workbook`: the writers under it are
// called from the gate alone (and their own files), nowhere else in the program's sources; the
// agent's slide code asks the gate for its data changes instead of writing a workbook.
TEST(WorkbookGate, no_road_writes_a_workbook_past_the_gate) {
  namespace fs = std::filesystem;
  const fs::path root = CORVELLA_SOURCE_DIR;
  // Each writer below the gate, and the files that may name it.
  const std::map<std::string, std::set<std::string>> allowed = {
      {"edit_workbook_cells(",
       {"shared/chart/src/package/copied/cells.cpp", "shared/chart/include/chart/copied_cells.h",
        "shared/chart/src/merge/workbook_gate.cpp"}},
      {"write_workbook(",
       {"shared/chart/src/package/package.cpp", "shared/chart/include/chart/package.h",
        "shared/chart/src/merge/workbook_gate.cpp"}},
      {"workbook_with(", {"shared/chart/src/package/package.cpp"}},
      // Both callers pass the bytes the gate gave.
      {"write_clipboard_package(",
       {"shared/chart/src/package/package.cpp", "shared/chart/include/chart/package.h",
        "shared/chart/src/merge/build.cpp", "shared/chart/src/package/chart_package.cpp"}},
      {"replace_copied_workbook(",
       {"shared/chart/src/package/package.cpp", "shared/chart/include/chart/package.h",
        "shared/chart/src/merge/build.cpp"}},
      // The slide code's new chart writes its first workbook; a chart's data change goes to the
      // gate through the slide's read-back.
      {"workbook_blob(",
       {"shared/agent/python/pptx/chart/workbook.py", "shared/agent/python/pptx/chart/chart.py"}},
  };
  std::size_t files = 0;
  std::vector<std::string> found;
  for (const char* top : {"shared", "platform", "hostsim", "src", "gantry", "lib", "standin"}) {
    if (!fs::exists(root / top)) continue;
    for (const auto& entry : fs::recursive_directory_iterator(root / top)) {
      if (!entry.is_regular_file()) continue;
      const std::string relative = fs::relative(entry.path(), root).generic_string();
      const std::string ext = entry.path().extension().string();
      if (ext != ".cpp" && ext != ".h" && ext != ".py") continue;
      if (relative.find("/tests/") != std::string::npos ||
          relative.find("/fuzz/") != std::string::npos ||
          relative.find("/testing/") != std::string::npos)
        continue;
      std::ifstream in(entry.path(), std::ios::binary);
      const std::string text((std::istreambuf_iterator<char>(in)), {});
      ++files;
      for (const auto& [writer, where] : allowed) {
        if (where.contains(relative)) continue;
        for (std::size_t at = text.find(writer); at != std::string::npos;
             at = text.find(writer, at + 1)) {
          const char before = at > 0 ? text[at - 1] : ' ';
          if (std::isalnum(static_cast<unsigned char>(before)) || before == '_') continue;
          found.push_back(fmt::format("{} calls {}", relative, writer));
        }
      }
    }
  }
  EXPECT_GT(files, 500u) << "the sources weren't found under " << root;
  EXPECT_TRUE(found.empty()) << fmt::format("{}", fmt::join(found, "\n"));
  // The python road: replace_data edits no workbook itself.
  std::ifstream in(root / "shared/agent/python/pptx/chart/chart.py");
  const std::string chart_py((std::istreambuf_iterator<char>(in)), {});
  const std::size_t begin = chart_py.find("    def replace_data(");
  ASSERT_NE(begin, std::string::npos);
  const std::size_t end = chart_py.find("\n    def ", begin + 1);
  const std::string body = chart_py.substr(begin, end == std::string::npos ? end : end - begin);
  EXPECT_EQ(body.find("attach_workbook"), std::string::npos) << body;
  EXPECT_EQ(body.find("workbook_blob"), std::string::npos) << body;
  EXPECT_EQ(body.find("zipfile"), std::string::npos) << body;
}

// ---- generated users' workbooks, judged with openpyxl ----

std::string shell_quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

// What a command's run ends in, and its output.
std::pair<int, std::string> run_program(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return {-1, out};
  char chunk[4096];
  for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;)
    out.append(chunk, n);
  return {::pclose(pipe), out};
}

// Users' workbooks as the spreadsheet program and openpyxl write them (the chart's sheet of any
// name listed anywhere, its table at any anchor, the user's cells of every kind above, below,
// left and right of it and in its helper columns, other sheets, a defined name, a table object,
// merged cells), each under the chart of one of the kinds, with or without the program's record,
// through a run of three commands. Every saved workbook keeps each of the user's cells, the part
// naming the cells it draws, or the change was refused naming the user's cells in its way.
void generated_workbook_runs(std::uint64_t seed, int cases) {
  if (run_program("/usr/bin/python3 -c 'import openpyxl, lxml' 2>&1").first != 0)
    SKIP_OR_FAIL_WITHOUT_PEER("python3-openpyxl and python3-lxml judge the workbooks");
  reset_theme_font_cache_for_testing();
  std::mt19937_64 random{seed};
  std::mt19937_64 dated{seed ^ 0xda7e5ull};
  const auto pick = [&](std::size_t n) {
    return static_cast<std::size_t>(std::uniform_int_distribution<std::size_t>(0, n - 1)(random));
  };
  // CORVELLA_WORKBOOK_RUNS_DIR keeps a run's workbooks there, to look into a failing seed.
  const char* kept = std::getenv("CORVELLA_WORKBOOK_RUNS_DIR");
  const std::filesystem::path folder = kept != nullptr && *kept
                                           ? std::filesystem::path(kept)
                                           : test_support::scratch_folder("workbook-runs");
  std::filesystem::create_directories(folder);
  const ChartKind kinds[] = {
      ChartKind::clustered,     ChartKind::stacked,     ChartKind::stacked100,
      ChartKind::bar_clustered, ChartKind::bar_stacked, ChartKind::bar_stacked100,
      ChartKind::line,          ChartKind::area,        ChartKind::area100,
      ChartKind::pie,           ChartKind::doughnut,    ChartKind::scatter,
      ChartKind::bubble};
  const char* const commands[] = {"gap",   "decimals",    "color",       "kind",    "swap",
                                  "order", "sheet order", "break",       "unbreak", "edit",
                                  "grow",  "paste rows",  "paste series"};
  const char* const sheet_names[] = {"Sheet1", "Data",  "Sales 2026",  "Sheet 1",
                                     "A&B",    "Bob's", "Caf\xC3\xA9", "x<y"};
  std::string manifest = "{\"cases\": [";
  std::size_t written = 0;
  std::size_t refused = 0;
  for (int i = 0; i < cases; ++i) {
    const ChartKind kind = kinds[static_cast<std::size_t>(i) % std::size(kinds)];
    GateChart chart;
    UserBook b;
    b.chart_sheet = sheet_names[pick(std::size(sheet_names))];
    if (pick(3) == 0) b.sheets_before.push_back("Notes");
    if (pick(3) == 0) b.sheets_after.push_back("Summary");
    b.row = pick(3) == 0 ? 0 : pick(6);
    b.column = pick(3) == 0 ? 0 : pick(4);
    b.defined_name = pick(2) == 0;
    b.table_object = pick(4) == 0;
    if (pick(3) == 0) b.merged = "Z40:AA41";
    // Dates in one of the user's formats, for the kinds with a category axis.
    const char* const date_codes[] = {"yyyy\\-mm", "mmm d", "d/m/yyyy", "mmmm\\ yyyy"};
    // (drawn apart, so that a seed makes the workbooks it made before).
    if (std::uniform_int_distribution<int>(0, 3)(dated) == 0 &&
        family_of(kind).family_group() != group_scatter && kind != ChartKind::pie &&
        kind != ChartKind::doughnut)
      b.date_code = date_codes[std::uniform_int_distribution<std::size_t>(
          0, std::size(date_codes) - 1)(dated)];
    // The program's cells of the chart, to keep the user's out of them.
    const ChartData sample = family_of(kind).sample_sheet();
    const SheetCells program = build_sheet_cells(
        sample,
        layout_with_other(sample, chart.host.colors, Style{}, chart_metrics(chart.host, 480, 300)));
    std::size_t width = 0;
    for (const auto& row : program.rows)
      width = std::max(width, row.size());
    const std::size_t height = program.rows.size();
    std::set<Cell> taken;
    const std::size_t count = pick(9);
    for (std::size_t k = 0; k < count; ++k) {
      Cell at;
      switch (pick(4)) {
        case 0:  // above
          if (b.row == 0) continue;
          at = {pick(b.column + width + 2), pick(b.row)};
          break;
        case 1:  // left
          if (b.column == 0) continue;
          at = {pick(b.column), pick(b.row + height + 3)};
          break;
        case 2:  // below
          at = {b.column + pick(width + 2), b.row + height + pick(4)};
          break;
        default:  // right, the helper columns among them
          at = {b.column + program.data_width + 1 + pick(12), b.row + pick(height + 2)};
          break;
      }
      if (at.second >= b.row && at.second < b.row + height && at.first >= b.column &&
          at.first < b.column + width &&
          (at.second - b.row >= program.rows.size() ||
           at.first - b.column >= program.rows[at.second - b.row].size() ||
           !std::holds_alternative<std::monostate>(
               program.rows[at.second - b.row][at.first - b.column]) ||
           at.first - b.column < program.data_width))
        continue;
      if (!taken.insert(at).second) continue;
      b.cells.push_back({b.chart_sheet, at, user_kinds[pick(std::size(user_kinds))]});
    }
    for (const std::string& other : b.sheets_before)
      b.cells.push_back({other, {pick(5), 1 + pick(8)}, user_kinds[pick(std::size(user_kinds))]});
    const bool record = pick(3) != 0;
    chart.place(b, record, kind);
    if (::testing::Test::HasFatalFailure()) return;
    const std::string name = fmt::format("c{}", i);
    const std::filesystem::path original = folder / (name + ".xlsx");
    std::ofstream(original, std::ios::binary) << chart.original;
    std::string cells_json;
    for (const UserCell& u : b.cells)
      cells_json += fmt::format("{}[{}, \"{}\"]", cells_json.empty() ? "" : ", ",
                                json_text(u.sheet), cell_name(u.cell));
    std::string steps;
    std::filesystem::path standing = original;
    for (int j = 0; j < 3; ++j) {
      const char* command =
          j == 0 ? commands[static_cast<std::size_t>(i / static_cast<int>(std::size(kinds))) %
                            std::size(commands)]
                 : commands[pick(std::size(commands))];
      // The fake host reads a scatter chart as the engine drew it, not from its caches: a broken
      // one would read its squeezed values (the deck test takes that road through the simulated
      // presentation program).
      const bool points = kind == ChartKind::scatter || kind == ChartKind::bubble;
      if (points && std::string_view(command).find("break") != std::string_view::npos)
        command = "gap";
      const std::size_t pasted = chart.host.pasted.size();
      auto done = chart.run(command);
      std::string step;
      if (!done) {
        EXPECT_EQ(chart.host.pasted.size(), pasted)
            << name << " " << command << ": " << done.error();
        static const std::regex in_the_way(
            "^this change writes the chart's cells over cells of your own in its workbook "
            "\\(([A-Z]+[0-9]+(?::[A-Z]+[0-9]+)?) on sheet \"(.*)\"\\): move");
        std::smatch match;
        if (!std::regex_search(done.error(), match, in_the_way)) continue;
        ++refused;
        step = fmt::format(
            "{{\"index\": {}, \"command\": \"{}\", \"refused\": \"{}\", "
            "\"refused_sheet\": {}, \"standing\": {}}}",
            j, command, match[1].str(), json_text(match[2].str()), json_text(standing.string()));
      } else {
        if (chart.host.pasted.size() == pasted) continue;
        const CopiedChart copied = chart.standing();
        const CopiedPart* workbook = book_part(copied);
        ASSERT_NE(workbook, nullptr) << name << " " << command;
        const std::filesystem::path saved = folder / fmt::format("{}_{}.xlsx", name, j);
        const std::filesystem::path part = folder / fmt::format("{}_{}.xml", name, j);
        std::ofstream(saved, std::ios::binary) << workbook->bytes;
        standing = saved;
        std::ofstream(part, std::ios::binary) << copied.chart_xml;
        ++written;
        step = fmt::format("{{\"index\": {}, \"command\": \"{}\", \"workbook\": {}, \"part\": {}}}",
                           j, command, json_text(saved.string()), json_text(part.string()));
      }
      steps += (steps.empty() ? "" : ", ") + step;
    }
    manifest += fmt::format(
        "{}{{\"name\": \"{} kind {} {}\", \"original\": {}, \"chart_sheet\": {}, \"user_cells\": "
        "[{}], \"date_code\": {}, "
        "\"steps\": [{}]}}",
        i == 0 ? "" : ", ", name, static_cast<int>(kind), record ? "record" : "no record",
        json_text(original.string()), json_text(b.chart_sheet), cells_json, json_text(b.date_code),
        steps);
  }
  manifest += "]}";
  const std::filesystem::path manifest_path = folder / "manifest.json";
  std::ofstream(manifest_path, std::ios::binary) << manifest;
  const std::string judge =
      std::string(CORVELLA_SOURCE_DIR) + "/shared/chart/tests/merge/judge_workbooks.py";
  const auto [status, output] = run_program(fmt::format(
      "/usr/bin/python3 -s -B {} {} 2>&1", shell_quoted(judge), shell_quoted(manifest_path)));
  ASSERT_EQ(status, 0) << output;
  static const std::regex count("\"checked\": ([0-9]+)");
  std::smatch match;
  ASSERT_TRUE(std::regex_search(output, match, count)) << output;
  EXPECT_EQ(std::stoul(match[1].str()), written + refused);
  EXPECT_NE(output.find("\"failure_count\": 0"), std::string::npos) << "seed " << seed << ":\n"
                                                                    << output;
  EXPECT_GT(written, static_cast<std::size_t>(cases));
  EXPECT_GT(refused, 0u);
}

TEST(WorkbookRuns, users_workbooks_keep_their_cells_or_the_change_is_refused) {
  generated_workbook_runs(test_support::run_seed("WorkbookRuns"),
                          test_support::generated_cases(500));
}

// The seed whose case c406 (a chart under the program's record, a category order, then Swap)
// had its series' formulas written as unions of the table's rows in the order drawn, which the
// judge read as naming no one sheet.
TEST(WorkbookRuns, the_runs_of_a_seed_whose_swap_after_an_order_wrote_unions) {
  generated_workbook_runs(2620001062863046101ull, 407);
}

// A waterfall the program wrote, as the presentation shows it once its record is gone: a stacked
// column chart of the plotted series (the connectors' among them), and its package.
struct ShownWaterfall {
  ChartData read;
  std::string chart_xml;
  std::string workbook;
};

ShownWaterfall shown_waterfall(const ChartData& data) {
  FakeHost host;
  const ChartMetrics sizes = chart_metrics(host, 480, 300);
  const ChartPlot plot = layout_with_other(data, host.colors, Style{}, sizes);
  ShownWaterfall out;
  auto written = write_chart_package(data, plot, 480, 300);
  if (!written) return out;
  auto copied = read_copied_package(*written);
  if (!copied) return out;
  out.chart_xml = copied->chart_xml;
  if (const CopiedPart* book = book_part(*copied)) out.workbook = book->bytes;
  out.read = waterfall_bars(data);
  out.read.kind = ChartKind::stacked;
  out.read.series.push_back({"Connectors", {}});
  return out;
}

// The waterfall's own cells, as `adopted_waterfall` reads them back: the categories, the series'
// names, each step that is not a total and the total cells.
void expect_same_waterfall(const ChartData& got, const ChartData& data, const std::string& row) {
  ASSERT_EQ(got.kind, ChartKind::waterfall) << row;
  EXPECT_EQ(got.categories, data.categories) << row;
  ASSERT_EQ(got.series.size(), data.series.size()) << row;
  std::vector<TotalPair> totals = data.totals;
  std::ranges::sort(totals, [](const TotalPair& a, const TotalPair& b) {
    return std::pair{a.category, a.series} < std::pair{b.category, b.series};
  });
  EXPECT_EQ(got.totals, totals) << row;
  for (std::size_t k = 0; k < data.series.size(); ++k) {
    EXPECT_EQ(got.series[k].name, data.series[k].name) << row;
    for (std::size_t i = 0; i < data.categories.size(); ++i) {
      if (is_total_row(data, i)) continue;
      EXPECT_EQ(value_at(got.series[k].values, i), value_at(data.series[k].values, i))
          << row << ": series " << k << ", category " << i;
    }
  }
}

// The workbook with its first sheet's cell `cell` (in row `row`) written as `xml` instead.
std::string book_with_cell(const std::string& book, const std::string& cell, std::size_t row,
                           const std::string& xml) {
  std::vector<std::pair<std::string, std::string>> entries;
  for (chart::testing::UnzippedEntry& entry : chart::testing::unzip_all(book)) {
    if (entry.name == "xl/worksheets/sheet1.xml") {
      std::string& sheet = entry.data;
      const std::regex own("<c r=\"" + cell + "\"[^>]*?(/>|>.*?</c>)");
      if (std::regex_search(sheet, own)) {
        sheet = std::regex_replace(sheet, own, xml, std::regex_constants::format_first_only);
      } else {
        const std::size_t at = sheet.find(fmt::format("<row r=\"{}\"", row));
        if (at == std::string::npos) return {};
        sheet.insert(sheet.find("</row>", at), xml);
      }
    }
    entries.emplace_back(entry.name, entry.data);
  }
  return chart::testing::libzip_archive(entries);
}

// The gallery's waterfall (one series, its last category a total) and one of three series: each
// read back whole from the program's cells; a cell of the user's inside the block, a helper
// formula edited, or plotted series named otherwise, and it is not the program's waterfall.
TEST(AdoptedWaterfall, the_programs_waterfall_layout_reads_as_its_waterfall) {
  ChartData gallery = family_of(ChartKind::waterfall).sample_sheet();
  ChartData three;
  three.kind = ChartKind::waterfall;
  three.categories = {"Start", "Q1", "Q2", "End"};
  three.series = {{"North", {10, 4, -3, {}}}, {"South", {5, -2, 6, {}}}, {"East", {1, 1, 1, {}}}};
  three.totals = {{3, 0}, {3, 1}, {3, 2}};
  for (const ChartData* data : {&gallery, &three}) {
    const ShownWaterfall shown = shown_waterfall(*data);
    ASSERT_FALSE(shown.workbook.empty());
    auto got = adopted_waterfall(shown.read, shown.chart_xml, shown.workbook);
    ASSERT_TRUE(got) << data->series.size() << " series";
    expect_same_waterfall(*got, *data, fmt::format("{} series", data->series.size()));

    const std::size_t n = data->series.size();
    const std::size_t c = std::max<std::size_t>(n, 1);
    const std::size_t s = waterfall_stack_count(n) + 3;
    const std::size_t m = data->categories.size();
    // The last row's empty connector cell, and the first row's level formula.
    const std::string connector = fmt::format("{}{}", column_letters(2 * c + s + 4), m + 1);
    const std::string level = fmt::format("{}2", column_letters(c + s + 1));
    for (const auto& [cell, xml] :
         {std::pair{connector, fmt::format("<c r=\"{}\"><v>7</v></c>", connector)},
          std::pair{level, fmt::format("<c r=\"{}\"><f>1+1</f><v>2</v></c>", level)}}) {
      const std::string book = book_with_cell(shown.workbook, cell, m + 1, xml);
      ASSERT_FALSE(book.empty());
      EXPECT_FALSE(adopted_waterfall(shown.read, shown.chart_xml, book)) << cell << " changed";
    }
    ChartData renamed = clone_chart_data(shown.read);
    renamed.series[2].name = "Sales";
    EXPECT_FALSE(adopted_waterfall(renamed, shown.chart_xml, shown.workbook));
    ChartData clustered = clone_chart_data(shown.read);
    clustered.kind = ChartKind::clustered;
    EXPECT_FALSE(adopted_waterfall(clustered, shown.chart_xml, shown.workbook));
  }
}

// Waterfalls as users make them (one to four series, one to nine categories, totals anywhere,
// empty steps, negative and fractional ones): each the program wrote reads back as itself.
TEST(AdoptedWaterfall, generated_waterfalls_read_back_as_themselves) {
  const auto seed = test_support::run_seed("AdoptedWaterfall");
  std::mt19937_64 random(seed);
  auto pick = [&](std::uint64_t n) { return static_cast<std::size_t>(random() % n); };
  for (int i = 0; i < test_support::generated_cases(400); ++i) {
    ChartData data;
    data.kind = ChartKind::waterfall;
    const std::size_t n = 1 + pick(4);
    const std::size_t m = 1 + pick(9);
    for (std::size_t r = 0; r < m; ++r)
      data.categories.push_back(pick(4) == 0 ? std::to_string(2020 + r)
                                             : fmt::format("Step {}", r));
    for (std::size_t k = 0; k < n; ++k) {
      ChartSeries series{fmt::format("Region {}", k), {}};
      for (std::size_t r = 0; r < m; ++r) {
        if (pick(8) == 0) {
          series.values.emplace_back();
        } else {
          series.values.emplace_back(static_cast<double>(static_cast<int>(pick(400)) - 150) /
                                     (pick(3) == 0 ? 4.0 : 1.0));
        }
      }
      data.series.push_back(std::move(series));
    }
    for (std::size_t r = 0; r < m; ++r)
      if (pick(4) == 0)
        for (std::size_t k = 0; k < n; ++k)
          data.totals.push_back({r, k});
    const std::string row = fmt::format("seed {} case {}: {} series, {} categories", seed, i, n, m);
    const ShownWaterfall shown = shown_waterfall(data);
    ASSERT_FALSE(shown.workbook.empty()) << row;
    auto got = adopted_waterfall(shown.read, shown.chart_xml, shown.workbook);
    ASSERT_TRUE(got) << row;
    expect_same_waterfall(*got, data, row);
    if (::testing::Test::HasFailure()) return;
  }
}

}  // namespace
}  // namespace chart::gate_rows
