// The chart's workbook through its one gate, on the users' workbooks that showed its faults: the
// data sheet growing over a total row and a note, cells the grid can't hold in a helper block's
// way, a renamed chart sheet listed after the user's, and a table that doesn't start at A1.
#include <gtest/gtest.h>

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
#include "chart/worksheet.h"
#include "user_workbooks.h"

namespace chart::gate_rows {
namespace {

using chart::testing::FakeHost;
using namespace chart::user_books;

constexpr ChartId first_id = 7;

std::string_view bytes_text(const Bytes& bytes) {
  return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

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

class GateRoad : public ::testing::Test {
 protected:
  void SetUp() override { reset_theme_font_cache_for_testing(); }

  // The gallery's chart of `kind` on the slide, its workbook the user's `book` and its part
  // naming the book's table; `cached`: the part keeps its caches (else the chart reads without
  // values, as a part whose caches went).
  void place(const UserBook& user, bool record, ChartKind kind = ChartKind::clustered,
             bool cached = true) {
    book = user;
    data = family_of(kind).sample_sheet();
    ChartData read = clone_chart_data(data);
    if (!cached) {
      read.categories.clear();
      for (ChartSeries& series : read.series)
        series.values.clear();
    }
    host.add_chart(first_id, read, {100, 80, 480, 300},
                   record ? std::optional(write_tag(chart_facts(data, Style{}))) : std::nullopt);
    const ChartMetrics sizes = chart_metrics(host, 480, 300);
    auto written =
        write_chart_package(data, layout_with_other(data, host.colors, Style{}, sizes), 480, 300);
    ASSERT_TRUE(written);
    auto copied = read_copied_package(*written);
    ASSERT_TRUE(copied);
    std::string part = user_part(copied->chart_xml, book);
    if (!cached) {
      part = std::regex_replace(part, std::regex("<c:(str|num)Cache>.*?</c:\\1Cache>"), "");
    }
    copied->chart_xml = part;
    original = user_workbook(book, data);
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
      if (written)
        out = written->shape_id;
      else
        out = std::unexpected(written.error());
    } else {
      ChartCommand wanted{ChartCommand::Gap{120}};
      if (command == "decimals") wanted = {ChartCommand::Decimals{1}};
      if (command == "color") wanted = {ChartCommand::Color{1, Paint{7, 2}}};
      if (command == "kind") wanted = {ChartCommand::Kind{ChartKind::line}};
      if (command == "order") wanted = {ChartCommand::CategoryOrder{CategorySort::largest}};
      if (command == "break") wanted = {ChartCommand::Break{chart::Break{10, 20, 0.06}}};
      if (command == "swap") wanted = {ChartCommand::Swap{}};
      auto applied = apply_chart_command(host, id, wanted, nullptr);
      if (applied)
        out = static_cast<ChartId>(applied->shape);
      else
        out = std::unexpected(applied.error());
    }
    if (out && !host.pasted.empty()) {
      host.copied_packages[*out] = host.pasted.back();
      id = *out;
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
  std::string original;
  ChartId id = 0;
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

struct GrowthRow {
  const char* name;
  const char* command;
  const char* refused;
};

class DataSheetGrowth : public GateRoad, public ::testing::WithParamInterface<GrowthRow> {};

TEST_P(DataSheetGrowth, new_rows_and_columns_are_checked_against_the_users_cells) {
  const GrowthRow& row = GetParam();
  place(total_and_note(), true);
  const std::size_t pasted = host.pasted.size();
  auto done = run(row.command);
  ASSERT_FALSE(done) << "written over " << row.refused;
  EXPECT_EQ(done.error(), cells_in_the_way_text(row.refused, "Sheet1"));
  EXPECT_EQ(host.pasted.size(), pasted);
  // An edit inside the table the sheet showed is the user's own, and is written.
  auto edited = run("edit");
  ASSERT_TRUE(edited) << edited.error();
  EXPECT_EQ(at(grid("Sheet1"), {1, 1}), CellValue(30.0));
  EXPECT_EQ(at(grid("Sheet1"), {0, 7}), CellValue(std::string("kept A8")));
}

const GrowthRow growth_rows[] = {
    {"two_categories_typed", "grow", "A8:D8"},
    {"two_rows_pasted", "paste rows", "A8:D8"},
    {"two_series_pasted", "paste series", "F1:F3"},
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

}  // namespace
}  // namespace chart::gate_rows
