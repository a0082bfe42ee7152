// A chart's own workbook through every write-back way: the patched part, a part written anew for
// a value-axis break (on the chart before the change, after it, or both) and a chart without the
// program's record. Each edits the sheet its part names, in place, and writes none of its cells
// over the user's.
#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <tuple>

#include <fmt/format.h>

#include "../package/zip_support.h"
#include "chart/build.h"
#include "chart/copied_cells.h"
#include "chart/facts.h"
#include "chart/family.h"
#include "chart/interpreter.h"
#include "chart/layout.h"
#include "chart/metrics.h"
#include "chart/package.h"
#include "chart/sheet.h"
#include "chart/testing/fake_host.h"
#include "chart/worksheet.h"

namespace chart::workbook_roads {
namespace {

using chart::testing::FakeHost;
using chart::testing::unzip_all;

constexpr ChartId chart_id = 7;

std::string_view text_of(const Bytes& bytes) {
  return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// The user's cells a workbook holds beside the chart's table (A1:D6 of the clustered sample):
// `below` a total row with formulas and a note under it; `near` three cells one blank column
// right of the table, where a helper block or a swapped table would go; `first` the user's own
// sheet "Notes" listed before the chart's; `after` that sheet listed after the chart's.
enum class Book { below, near, first, after };

struct UserCell {
  std::size_t row;  // from 0
  std::size_t column;
  SheetCell cell;
  CellValue read;  // as the grid reads it back
};

// The user's cells of `book` beside a table of `rows` rows and `columns` columns.
std::vector<UserCell> user_cells(Book book, std::size_t rows, std::size_t columns) {
  const std::string sum = fmt::format("SUM(B2:B{})", rows);
  const std::string last_sum = fmt::format("SUM({0}2:{0}{1})", column_letters(columns), rows);
  const std::string note = "Note: in millions";
  switch (book) {
    case Book::below: {
      std::vector<UserCell> out{{rows + 1, 0, SheetText{"Total"}, std::string("Total")},
                                {rows + 1, 1, NumberFormula{sum, 120}, 120.0},
                                {rows + 3, 0, SheetText{note}, note}};
      if (columns > 2) out.push_back({rows + 1, columns - 1, NumberFormula{last_sum, 90}, 90.0});
      return out;
    }
    case Book::near:
      return {{0, columns + 1, SheetText{"kept"}, std::string("kept")},
              {1, columns + 1, NumberFormula{sum, 120}, 120.0},
              {2, columns + 1, SheetNumber{5}, 5.0}};
    case Book::first:
    case Book::after:
      return {{rows + 3, 0, SheetText{note}, note}};
  }
  return {};
}

// The workbook of the program's package given the user's cells, and for `first` the sheet
// "Notes" (A1 "Notes", B2 77) listed first, as the spreadsheet program's insert puts it (for
// `after`, listed after the chart's).
std::string crafted_workbook(const std::string& program, Book book,
                             const std::vector<UserCell>& users) {
  std::vector<std::vector<SheetCell>> rows;
  for (const UserCell& u : users) {
    if (rows.size() <= u.row) rows.resize(u.row + 1);
    if (rows[u.row].size() <= u.column) rows[u.row].resize(u.column + 1);
    rows[u.row][u.column] = u.cell;
  }
  auto edited = edit_workbook_cells(program, {}, rows);
  EXPECT_TRUE(edited) << (edited ? "" : edited.error());
  if (!edited || (book != Book::first && book != Book::after))
    return edited.value_or(std::string());
  std::vector<ZipEntry> entries;
  for (auto& e : unzip_all(*edited)) {
    std::string data = std::move(e.data);
    const auto insert_before = [&](std::string_view at, std::string_view what) {
      const std::size_t found = data.find(at);
      ASSERT_NE(found, std::string::npos) << e.name;
      data.insert(found, what);
    };
    if (e.name == "xl/workbook.xml")
      insert_before(book == Book::first ? "<sheet " : "</sheets>",
                    R"(<sheet name="Notes" sheetId="9" r:id="rId90"/>)");
    else if (e.name == "xl/_rels/workbook.xml.rels")
      insert_before(
          "</Relationships>",
          R"(<Relationship Id="rId90" Type="http://schemas.openxmlformats.org/)"
          R"(officeDocument/2006/relationships/worksheet" Target="worksheets/notes.xml"/>)");
    else if (e.name == "[Content_Types].xml")
      insert_before("</Types>",
                    R"(<Override PartName="/xl/worksheets/notes.xml" ContentType="application/)"
                    R"(vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>)");
    entries.push_back({e.name, std::move(data)});
  }
  entries.push_back(
      {"xl/worksheets/notes.xml",
       R"(<?xml version="1.0" encoding="UTF-8"?><worksheet xmlns="http://schemas.openxmlformats.org/)"
       R"(spreadsheetml/2006/main"><sheetData><row r="1"><c r="A1" t="inlineStr"><is><t>Notes</t>)"
       R"(</is></c></row><row r="2"><c r="B2"><v>77</v></c></row></sheetData></worksheet>)"});
  auto zipped = zip_package(entries);
  EXPECT_TRUE(zipped);
  return zipped.value_or(std::string());
}

const CopiedPart* workbook_part(const CopiedChart& copied) {
  for (const CopiedPart& part : copied.parts)
    if (part.rel_type == package_text::package_rel_type) return &part;
  return nullptr;
}

// `ordered`: CategoryOrder(Largest) first, then the command.
enum class Way { patched, break_new, break_old, break_both, no_record, ordered };

struct Road {
  const char* name;
  Way way;
  Book book;
  // The command ("edit" is the data sheet's 1,1=30 for B2).
  const char* command;
  // The cells refused as in the way, or "" when the change is written.
  const char* refused = "";
};

void PrintTo(const Road& road, std::ostream* out) {
  *out << road.name;
}

ChartCommand command_of(std::string_view name) {
  if (name == "gap") return {ChartCommand::Gap{120}};
  if (name == "swap") return {ChartCommand::Swap{}};
  if (name == "order") return {ChartCommand::CategoryOrder{CategorySort::largest}};
  if (name == "sheet order") return {ChartCommand::CategoryOrder{CategorySort::sheet}};
  if (name == "kind") return {ChartCommand::Kind{ChartKind::line}};
  if (name == "break") return {ChartCommand::Break{chart::Break{10, 20, 0.06}}};
  if (name == "unbreak") return {ChartCommand::Break{std::nullopt}};
  ADD_FAILURE() << "no command " << name;
  return {ChartCommand::Gap{120}};
}

class RoadFixture : public ::testing::Test {
 protected:
  void SetUp() override { reset_theme_font_cache_for_testing(); }

  // The chart of `kind`'s sample as it stands on the slide, its package's workbook the crafted
  // one (`users` beside the program's table).
  void place(Book book, bool record, ChartKind kind = ChartKind::clustered) {
    data = family_of(kind).sample_sheet();
    host.add_chart(chart_id, data, {100, 80, 480, 300},
                   record ? std::optional(write_tag(chart_facts(data, Style{}))) : std::nullopt);
    const ChartMetrics sizes = chart_metrics(host, 480, 300);
    auto written =
        write_chart_package(data, layout_with_other(data, host.colors, Style{}, sizes), 480, 300);
    ASSERT_TRUE(written);
    auto copied = read_copied_package(*written);
    ASSERT_TRUE(copied);
    const CopiedPart* program = workbook_part(*copied);
    ASSERT_NE(program, nullptr);
    auto table = read_workbook_grid(program->bytes);
    ASSERT_TRUE(table);
    std::size_t columns = 0;
    for (const auto& row : *table)
      columns = std::max(columns, row.size());
    users = user_cells(book, table->size(), columns);
    crafted = crafted_workbook(program->bytes, book, users);
    ASSERT_TRUE(replace_copied_workbook(*copied, crafted));
    auto package = write_patched_package(*copied, 480, 300);
    ASSERT_TRUE(package);
    host.copied_packages[chart_id] = Bytes(package->begin(), package->end());
    id = chart_id;
  }

  // Runs the command on the chart; the last package pasted becomes what the chart gives back.
  HostResult<ChartId> run(std::string_view command) {
    HostResult<ChartId> out = std::unexpected(std::string("not run"));
    if (command == "edit") {
      auto read = read_chart_from_shape(host, id);
      if (!read) return std::unexpected(read.error());
      SheetRows rows = chart_data_to_sheet(*read);
      rows[1][1] = "30";
      auto kind = read->kind;
      auto written = write_sheet_to_chart(host, id, kind, rows);
      if (written)
        out = written->shape_id;
      else
        out = std::unexpected(written.error());
    } else {
      // A change of kind to one the chart is not.
      const ChartCommand wanted = command == "kind" && data.kind == ChartKind::line
                                      ? ChartCommand{ChartCommand::Kind{ChartKind::clustered}}
                                      : command_of(command);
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

  FakeHost host;
  ChartData data;
  std::string crafted;
  std::vector<UserCell> users;
  ChartId id = 0;
};

class WorkbookRoads : public RoadFixture, public ::testing::WithParamInterface<Road> {};

TEST_P(WorkbookRoads, edit_the_named_sheet_in_place_and_never_write_over_the_users_cells) {
  const Road& road = GetParam();
  place(road.book, road.way != Way::no_record);
  ASSERT_EQ(data.series.size(), 3u);
  ASSERT_EQ(data.categories.size(), 5u);
  if (road.way == Way::break_old || road.way == Way::break_both) {
    auto broken = run("break");
    ASSERT_TRUE(broken) << broken.error();
  }
  if (road.way == Way::ordered) {
    auto ordered = run("order");
    ASSERT_TRUE(ordered) << ordered.error();
  }
  auto standing = read_copied_package(text_of(host.copied_packages[id]));
  ASSERT_TRUE(standing);
  ASSERT_NE(workbook_part(*standing), nullptr);
  const std::string before_bytes = workbook_part(*standing)->bytes;
  const std::size_t pasted_before = host.pasted.size();
  auto done = run(road.command);
  if (*road.refused != '\0') {
    ASSERT_FALSE(done) << "written over " << road.refused;
    EXPECT_EQ(done.error(), cells_in_the_way_text(road.refused, "Sheet1"));
    EXPECT_EQ(host.pasted.size(), pasted_before);
    return;
  }
  ASSERT_TRUE(done) << done.error();
  ASSERT_EQ(host.pasted.size(), pasted_before + 1);
  auto written = read_copied_package(text_of(host.pasted.back()));
  ASSERT_TRUE(written) << written.error();
  const CopiedPart* book = workbook_part(*written);
  ASSERT_NE(book, nullptr);
  // The part names the chart's own sheet.
  EXPECT_EQ(part_sheet_name(written->chart_xml), "Sheet1");
  // A change of looks alone keeps the workbook byte for byte; so does a swap, which points the
  // series' formulas the other way round (the first series now the table's first row).
  if (std::string_view(road.command) == "gap" || std::string_view(road.command) == "swap") {
    EXPECT_EQ(book->bytes, before_bytes);
  }
  if (std::string_view(road.command) == "swap") {
    EXPECT_NE(written->chart_xml.find("<c:val><c:numRef><c:f>Sheet1!$B$2:$D$2</c:f>"),
              std::string::npos)
        << written->chart_xml;
  }
  auto grid = read_workbook_grid(book->bytes, max_grid_columns, std::nullopt, "Sheet1");
  ASSERT_TRUE(grid) << grid.error();
  for (const UserCell& u : users) {
    ASSERT_LT(u.row, grid->size());
    ASSERT_LT(u.column, (*grid)[u.row].size());
    EXPECT_EQ((*grid)[u.row][u.column], u.read) << "row " << u.row << " column " << u.column;
  }
  if (road.book == Book::first || road.book == Book::after) {
    auto notes = read_workbook_grid(book->bytes, max_grid_columns, std::nullopt, "Notes");
    ASSERT_TRUE(notes);
    ASSERT_GT(notes->size(), 1u);
    EXPECT_EQ((*notes)[1][1], CellValue(77.0)) << "the user's sheet took the chart's cells";
  }
  // The table stays the chart's: its first value edited in place, or kept.
  const double first = std::string_view(road.command) == "edit" ? 30 : *data.series[0].values[0];
  ASSERT_GT(grid->size(), 1u);
  EXPECT_EQ((*grid)[1][1], CellValue(first));
  // Back in the sheet's order, the chart draws from its table again and the helper block goes.
  if (std::string_view(road.command) == "sheet order") {
    EXPECT_EQ(written->chart_xml.find("$F$"), std::string::npos) << written->chart_xml;
    for (const auto& row : *grid)
      for (std::size_t c = 4; c < row.size(); ++c)
        EXPECT_TRUE(std::holds_alternative<std::monostate>(row[c])) << "column " << c;
  }
  EXPECT_EQ((*grid)[0][1], CellValue(data.series[0].name));
}

// Every way on the workbooks that show its faults: the cells below and beside the table and the
// user's sheet listed first.
const Road roads[] = {
    {"patched_gap_below", Way::patched, Book::below, "gap"},
    {"patched_edit_first", Way::patched, Book::first, "edit"},
    {"patched_swap_first", Way::patched, Book::first, "swap"},
    {"patched_edit_near", Way::patched, Book::near, "edit"},
    {"patched_order_near", Way::patched, Book::near, "order", "F1:F3"},
    {"patched_swap_near", Way::patched, Book::near, "swap"},
    {"break_new_below", Way::break_new, Book::below, "break"},
    {"break_new_first", Way::break_new, Book::first, "break"},
    {"break_new_after", Way::break_new, Book::after, "break"},
    {"break_new_near", Way::break_new, Book::near, "break", "F1:F3"},
    {"break_old_below", Way::break_old, Book::below, "unbreak"},
    {"break_both_below", Way::break_both, Book::below, "gap"},
    {"break_both_first_edit", Way::break_both, Book::first, "edit"},
    {"no_record_gap_below", Way::no_record, Book::below, "gap"},
    {"no_record_edit_below", Way::no_record, Book::below, "edit"},
    {"no_record_edit_first", Way::no_record, Book::first, "edit"},
    {"no_record_edit_after", Way::no_record, Book::after, "edit"},
    {"no_record_kind_first", Way::no_record, Book::first, "kind"},
    {"no_record_swap_near", Way::no_record, Book::near, "swap"},
    {"ordered_sheet_order_below", Way::ordered, Book::below, "sheet order"},
    {"ordered_sheet_order_first", Way::ordered, Book::first, "sheet order"},
};

INSTANTIATE_TEST_SUITE_P(Ways, WorkbookRoads, ::testing::ValuesIn(roads),
                         [](const auto& info) { return std::string(info.param.name); });

// The wide table: the gallery's kinds × the ways × the workbooks × the commands (the waterfall,
// whose read the fake host does not give as the presentation does, goes through the deck test). Whatever a
// command does, the user's cells stay: it is written with each of them read back as it was (the
// user's sheet listed first untouched, a change of looks leaving the workbook byte for byte), or
// refused with nothing pasted, an in-the-way refusal naming cells among the user's.
using KindRoad = std::tuple<ChartKind, Way, Book, const char*>;

class WorkbookKinds : public RoadFixture, public ::testing::WithParamInterface<KindRoad> {};

TEST_P(WorkbookKinds, keep_the_users_cells_or_refuse_the_change) {
  const auto& [kind, way, book, command] = GetParam();
  place(book, way != Way::no_record, kind);
  const std::string before_bytes = crafted;
  const std::size_t pasted_before = host.pasted.size();
  const std::string_view what = command;
  auto done = run(way == Way::break_new && what == "gap" ? "break" : what);
  if (!done) {
    EXPECT_EQ(host.pasted.size(), pasted_before) << done.error();
    // A change of looks or a typed value never meets a block of the program's.
    if (what == "gap" && way != Way::break_new) ADD_FAILURE() << done.error();
    if (done.error().starts_with("this change writes the chart's cells over")) {
      EXPECT_EQ(book, Book::near) << done.error();
      const std::string column = column_letters(users.front().column + 1);
      EXPECT_NE(done.error().find("(" + column), std::string::npos) << done.error();
    }
    return;
  }
  // A command the kind leaves as it was (a scatter chart's order, a pie's kind): nothing written.
  if (host.pasted.size() == pasted_before) return;
  ASSERT_EQ(host.pasted.size(), pasted_before + 1);
  auto written = read_copied_package(text_of(host.pasted.back()));
  ASSERT_TRUE(written) << written.error();
  const CopiedPart* workbook = workbook_part(*written);
  ASSERT_NE(workbook, nullptr);
  EXPECT_EQ(part_sheet_name(written->chart_xml), "Sheet1");
  if (what == "gap" && way != Way::break_new) {
    EXPECT_EQ(workbook->bytes, before_bytes);
  }
  auto grid = read_workbook_grid(workbook->bytes, max_grid_columns, std::nullopt, "Sheet1");
  ASSERT_TRUE(grid) << grid.error();
  for (const UserCell& u : users) {
    const CellValue held = u.row < grid->size() && u.column < (*grid)[u.row].size()
                               ? (*grid)[u.row][u.column]
                               : CellValue();
    EXPECT_EQ(held, u.read) << "row " << u.row << " column " << u.column;
  }
  if (book == Book::first || book == Book::after) {
    auto notes = read_workbook_grid(workbook->bytes, max_grid_columns, std::nullopt, "Notes");
    ASSERT_TRUE(notes);
    ASSERT_GT(notes->size(), 1u);
    EXPECT_EQ((*notes)[1][1], CellValue(77.0));
  }
}

std::string kind_road_name(const ::testing::TestParamInfo<KindRoad>& info) {
  const auto& [kind, way, book, command] = info.param;
  static const char* const ways[] = {"patched",    "break",     "break_old",
                                     "break_both", "no_record", "ordered"};
  static const char* const books[] = {"below", "near", "first", "after"};
  static const char* const kinds[] = {
      "clustered", "stacked",   "stacked100", "bar_clustered", "bar_stacked", "bar_stacked100",
      "line",      "waterfall", "area",       "area100",       "pie",         "doughnut",
      "scatter",   "bubble"};
  std::string name =
      fmt::format("{}_{}_{}_{}", kinds[static_cast<int>(kind)], ways[static_cast<int>(way)],
                  books[static_cast<int>(book)], command);
  std::ranges::replace(name, ' ', '_');
  return name;
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, WorkbookKinds,
    ::testing::Combine(::testing::Values(ChartKind::clustered, ChartKind::bar_stacked,
                                         ChartKind::line, ChartKind::pie, ChartKind::doughnut,
                                         ChartKind::area100, ChartKind::scatter),
                       ::testing::Values(Way::patched, Way::break_new, Way::no_record),
                       ::testing::Values(Book::below, Book::near, Book::first, Book::after),
                       ::testing::Values("gap", "edit", "kind", "swap", "order")),
    kind_road_name);

}  // namespace
}  // namespace chart::workbook_roads
