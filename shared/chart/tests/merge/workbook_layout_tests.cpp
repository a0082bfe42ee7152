// The chart's workbook as spreadsheet programs lay it out: series in rows, the user's column
// between two series, a series and a category hidden with the chart's filter, a filled-down
// column saved as one shared formula; and workbooks the gate can't edit in place (an Excel
// 97-2003 embedding, a link outside the deck, a sheet over the size a part may hold). The books
// are made by openpyxl (and LibreOffice Calc, where their formulas need values) and judged by
// openpyxl: every cell as it was but the change's own, the part naming the cells it draws; or
// the change refused and nothing pasted.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "../package/zip_support.h"
#include "chart/build.h"
#include "chart/copied_cells.h"
#include "chart/facts.h"
#include "chart/interpreter.h"
#include "chart/layout.h"
#include "chart/metrics.h"
#include "chart/package.h"
#include "chart/sheet.h"
#include "chart/testing/fake_host.h"
#include "chart/workbook_gate.h"
#include "kept_workbook.h"
#include "missing_peer.h"
#include "scratch_folder.h"
#include "user_workbooks.h"

namespace chart::layout_rows {
namespace {

using chart::testing::FakeHost;
using namespace chart::user_books;

constexpr ChartId first_id = 7;

std::string_view bytes_text(const Bytes& bytes) {
  return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

std::string json_text(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string shell_quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text)
    out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::pair<int, std::string> run_program(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return {-1, out};
  char chunk[4096];
  for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;)
    out.append(chunk, n);
  return {::pclose(pipe), out};
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

const std::string helper =
    std::string(CORVELLA_SOURCE_DIR) + "/shared/chart/tests/merge/layout_books.py";

// A workbook the chart's table stands in, as a spreadsheet program lays it out, with the chart's
// data and each plotted series' formulas (name, categories, values) as that program writes
// them in the part.
struct Layout {
  const char* name;
  ChartData data;
  std::vector<std::pair<std::string, std::string>> cells;  // Sheet1 ref, JSON value
  std::vector<std::array<std::string, 3>> formulas;
  std::string hidden;  // a `c15:filteredBarSeries` ext put in the part (the chart's filter)
  std::string shared;  // a range saved as one shared formula
  bool calc = false;   // LibreOffice saves the book again, computing its formulas
};

std::string number(double v) {
  return fmt::format("{}", v);
}

ChartData sales(std::vector<std::string> categories,
                std::vector<std::pair<std::string, std::vector<double>>> series) {
  ChartData data;
  data.kind = ChartKind::clustered;
  data.categories = std::move(categories);
  for (auto& [name, values] : series) {
    ChartSeries one{name, {}};
    for (double v : values)
      one.values.emplace_back(v);
    data.series.push_back(std::move(one));
  }
  return data;
}

const std::vector<std::string> years = {"2022", "2023", "2024", "2025", "2026"};
const std::vector<double> americas = {20, 22, 25, 28, 31};
const std::vector<double> europe = {25, 27, 29, 31, 34};
const std::vector<double> asia = {30, 33, 35, 38, 40};

// A column of values from row 2 down.
void put_column(Layout& l, char column, std::string_view head, const std::vector<double>& v) {
  l.cells.emplace_back(fmt::format("{}1", column), json_text(head));
  for (std::size_t i = 0; i < v.size(); ++i)
    l.cells.emplace_back(fmt::format("{}{}", column, i + 2), number(v[i]));
}

void put_years(Layout& l) {
  for (std::size_t i = 0; i < years.size(); ++i)
    l.cells.emplace_back(fmt::format("A{}", i + 2), years[i]);
}

std::array<std::string, 3> column_series(char column, std::string_view categories = "$A$2:$A$6") {
  return {fmt::format("Sheet1!${}$1", column), fmt::format("Sheet1!{}", categories),
          fmt::format("Sheet1!${0}$2:${0}$6", column)};
}

Layout layout_of(std::string_view name) {
  Layout l{};
  if (name == "series_in_rows") {
    // The presentation program's Switch Row/Column, a chart pasted with rows selected.
    l = {"series_in_rows",
         sales(years, {{"Americas", americas}, {"Europe", europe}, {"Asia", asia}})};
    const std::vector<std::pair<std::string, const std::vector<double>*>> rows = {
        {"Americas", &americas}, {"Europe", &europe}, {"Asia", &asia}};
    for (std::size_t i = 0; i < years.size(); ++i)
      l.cells.emplace_back(fmt::format("{}1", column_letters(i + 2)), years[i]);
    for (std::size_t k = 0; k < rows.size(); ++k) {
      l.cells.emplace_back(fmt::format("A{}", k + 2), json_text(rows[k].first));
      for (std::size_t i = 0; i < years.size(); ++i)
        l.cells.emplace_back(fmt::format("{}{}", column_letters(i + 2), k + 2),
                             number((*rows[k].second)[i]));
      l.formulas.push_back({fmt::format("Sheet1!$A${}", k + 2), "Sheet1!$B$1:$F$1",
                            fmt::format("Sheet1!$B${0}:$F${0}", k + 2)});
    }
  } else if (name == "user_column_between") {
    // Ctrl-selected columns: the user's Units between the two series.
    l = {"user_column_between", sales(years, {{"Europe", europe}, {"Asia", asia}})};
    put_years(l);
    put_column(l, 'B', "Europe", europe);
    put_column(l, 'C', "Units", {100, 101, 102, 103, 104});
    put_column(l, 'D', "Asia", asia);
    l.formulas = {column_series('B'), column_series('D')};
  } else if (name == "hidden_series") {
    // Americas hidden with the chart's filter: the part keeps it as a filtered series.
    l = {"hidden_series", sales(years, {{"Europe", europe}, {"Asia", asia}})};
    put_years(l);
    put_column(l, 'B', "Americas", americas);
    put_column(l, 'C', "Europe", europe);
    put_column(l, 'D', "Asia", asia);
    l.formulas = {column_series('C'), column_series('D')};
    l.hidden =
        R"(<c:extLst><c:ext uri="{02D57815-91ED-43cb-92C2-25804820EDAC}" xmlns:c15="http://schemas.microsoft.com/office/drawing/2012/chart"><c15:filteredBarSeries><c15:ser><c:idx val="2"/><c:order val="0"/><c:tx><c:strRef><c:extLst><c:ext uri="{02D57815-91ED-43cb-92C2-25804820EDAC}"><c15:formulaRef><c15:sqref>Sheet1!$B$1</c15:sqref></c15:formulaRef></c:ext></c:extLst><c:strCache><c:ptCount val="1"/><c:pt idx="0"><c:v>Americas</c:v></c:pt></c:strCache></c:strRef></c:tx></c15:ser></c15:filteredBarSeries></c:ext></c:extLst>)";
  } else if (name == "hidden_category") {
    // 2024 hidden with the chart's filter: the formulas are unions around its row.
    l = {"hidden_category", sales({"2022", "2023", "2025", "2026"},
                                  {{"Americas", {20, 22, 28, 31}}, {"Europe", {25, 27, 31, 34}}})};
    put_years(l);
    put_column(l, 'B', "Americas", americas);
    put_column(l, 'C', "Europe", europe);
    for (char column : {'B', 'C'})
      l.formulas.push_back({fmt::format("Sheet1!${}$1", column),
                            "(Sheet1!$A$2:$A$3,Sheet1!$A$5:$A$6)",
                            fmt::format("(Sheet1!${0}$2:${0}$3,Sheet1!${0}$5:${0}$6)", column)});
  } else if (name == "shared_formula") {
    // Asia computed from Americas, filled down and saved as one shared formula.
    l = {"shared_formula",
         sales(years, {{"Americas", americas}, {"Europe", europe}, {"Asia", {5, 7, 10, 13, 16}}})};
    put_years(l);
    put_column(l, 'B', "Americas", americas);
    put_column(l, 'C', "Europe", europe);
    l.cells.emplace_back("D1", json_text("Asia"));
    for (int r = 2; r <= 6; ++r)
      l.cells.emplace_back(fmt::format("D{}", r), json_text(fmt::format("=B{}-15", r)));
    l.formulas = {column_series('B'), column_series('C'), column_series('D')};
    l.shared = "D2:D6";
    l.calc = true;
  }
  return l;
}

// The program's part for the data, each `<c:ser>`'s formulas made the layout's, the filter's
// hidden series put in.
std::string layout_part(std::string part, const Layout& l) {
  std::size_t at = 0;
  for (const auto& formulas : l.formulas) {
    at = part.find("<c:ser>", at);
    if (at == std::string::npos) break;
    const std::size_t end = part.find("</c:ser>", at);
    std::string ser = part.substr(at, end - at);
    const char* holders[] = {"<c:tx>", "<c:cat>", "<c:val>"};
    for (std::size_t h = 0; h < 3; ++h) {
      const std::size_t open = ser.find(holders[h]);
      if (open == std::string::npos) continue;
      const std::size_t f = ser.find("<c:f>", open);
      const std::size_t f_end = ser.find("</c:f>", f);
      ser.replace(f + 5, f_end - f - 5, formulas[h]);
    }
    part.replace(at, end - at, ser);
    at += ser.size();
  }
  if (!l.hidden.empty()) {
    const std::size_t close = part.find("</c:barChart>");
    part.insert(close, l.hidden);
  }
  return part;
}

// The formulas of the part's `<c:ser>`s, in order (the three of each).
std::vector<std::string> part_formulas(const std::string& part) {
  std::vector<std::string> out;
  static const std::regex f("<c:f>([^<]*)</c:f>");
  for (std::size_t at = part.find("<c:ser>"); at != std::string::npos;
       at = part.find("<c:ser>", at + 1)) {
    const std::string ser = part.substr(at, part.find("</c:ser>", at) - at);
    for (auto it = std::sregex_iterator(ser.begin(), ser.end(), f); it != std::sregex_iterator();
         ++it)
      out.push_back(xml_text_of((*it)[1].str()));
  }
  return out;
}

const char* const layout_names[] = {"series_in_rows", "user_column_between", "hidden_series",
                                    "hidden_category", "shared_formula"};

// The made books, once for every row: openpyxl, LibreOffice where asked, one batch. Also a
// prefixed book (SpreadsheetML with `x:`, as the Open XML SDK writes) and an .xls.
class LayoutBooks : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    folder = test_support::scratch_folder("layout-books");
    std::filesystem::create_directories(folder);
    std::string books;
    for (const char* name : layout_names) {
      const Layout l = layout_of(name);
      std::string cells;
      for (const auto& [ref, value] : l.cells)
        cells += fmt::format("{}\"{}\": {}", cells.empty() ? "" : ", ", ref, value);
      books += fmt::format(
          "{}{{\"path\": {}, \"sheets\": [{{\"name\": \"Sheet1\", \"cells\": {{{}}}}}, "
          "{{\"name\": \"Notes\", \"cells\": {{\"A1\": \"kept\"}}}}], \"calc\": {}, \"shared\": "
          "[{}]}}",
          books.empty() ? "" : ", ", json_text((folder / (std::string(name) + ".xlsx")).string()),
          cells, l.calc ? "true" : "false",
          l.shared.empty() ? std::string() : fmt::format("[\"Sheet1\", \"{}\"]", l.shared));
    }
    // The plain table, for the workbooks the gate can't edit and the prefixed one.
    Layout plain{"plain", {}};
    put_years(plain);
    put_column(plain, 'B', "Americas", americas);
    put_column(plain, 'C', "Europe", europe);
    put_column(plain, 'D', "Asia", asia);
    std::string cells;
    for (const auto& [ref, value] : plain.cells)
      cells += fmt::format("{}\"{}\": {}", cells.empty() ? "" : ", ", ref, value);
    for (const char* name : {"plain", "prefixed", "xls"})
      books += fmt::format(
          ", {{\"path\": {}, \"sheets\": [{{\"name\": \"Sheet1\", \"cells\": {{{}}}}}, "
          "{{\"name\": \"Notes\", \"cells\": {{\"A1\": \"kept\"}}}}], \"{}\": true}}",
          json_text((folder / (std::string(name) + ".xlsx")).string()), cells,
          std::string_view(name) == "plain" ? "plain" : name);
    const std::filesystem::path spec = folder / "spec.json";
    std::ofstream(spec) << "{\"books\": [" << books << "]}";
    made = run_program(fmt::format("/usr/bin/python3 -s -B {} make {} 2>&1", shell_quoted(helper),
                                   shell_quoted(spec.string())));
  }

  void SetUp() override {
    if (run_program("command -v soffice >/dev/null && /usr/bin/python3 -c 'import openpyxl' 2>&1")
            .first != 0)
      SKIP_OR_FAIL_WITHOUT_PEER("LibreOffice and python3-openpyxl make and judge the workbooks");
    ASSERT_EQ(made.first, 0) << made.second;
    reset_theme_font_cache_for_testing();
  }

  // The chart of the layout on the slide, its package holding `book` and its part the layout's
  // formulas; `cached`: the part keeps its caches (else it reads, as the presentation reads it,
  // with no value and each name its cell's reference).
  void place(const Layout& l, const std::string& book, bool cached = true) {
    data = clone_chart_data(l.data);
    ChartData read = clone_chart_data(data);
    if (!cached) {
      read.categories.clear();
      for (std::size_t k = 0; k < read.series.size(); ++k) {
        read.series[k].values.clear();
        read.series[k].name = l.formulas[k][0];
      }
    }
    host.add_chart(first_id, read, {100, 80, 480, 300}, write_tag(chart_facts(data, Style{})));
    const ChartPlot plot =
        layout_with_other(data, host.colors, Style{}, chart_metrics(host, 480, 300));
    auto written = write_chart_package(data, plot, 480, 300);
    ASSERT_TRUE(written);
    auto copied = read_copied_package(*written);
    ASSERT_TRUE(copied);
    std::string part = l.formulas.empty() ? copied->chart_xml : layout_part(copied->chart_xml, l);
    if (!cached)
      part = std::regex_replace(part, std::regex("<c:(str|num)Cache>.*?</c:\\1Cache>"), "");
    copied->chart_xml = part;
    ASSERT_TRUE(replace_copied_workbook(*copied, book));
    stand(*copied);
  }

  void stand(const CopiedChart& copied) {
    auto package = write_patched_package(copied, 480, 300);
    ASSERT_TRUE(package);
    host.copied_packages[first_id] = Bytes(package->begin(), package->end());
    id = first_id;
  }

  // The data sheet's edit of series `s`'s value at category `c` to 30, or a chart command.
  HostResult<ChartId> run(std::string_view command, std::size_t s = 0, std::size_t c = 0) {
    HostResult<ChartId> out = std::unexpected(std::string("not run"));
    std::optional<ChartData> drawn;
    const Bytes before = host.copied_packages[id];
    if (command == "edit") {
      auto read = read_chart_from_shape(host, id);
      if (!read) return std::unexpected(read.error());
      SheetRows rows = chart_data_to_sheet(*read);
      rows[c + 1][s + 1] = "30";
      auto written = write_sheet_to_chart(host, id, read->kind, rows);
      if (!written) return std::unexpected(written.error());
      out = written->shape_id;
    } else {
      ChartCommand wanted{ChartCommand::Gap{120}};
      if (command == "kind") wanted = {ChartCommand::Kind{ChartKind::line}};
      if (command == "swap") wanted = {ChartCommand::Swap{}};
      if (command == "break") wanted = {ChartCommand::Break{chart::Break{10, 20, 0.06}}};
      if (command == "order") wanted = {ChartCommand::CategoryOrder{CategorySort::largest}};
      auto applied = apply_chart_command(host, id, wanted, nullptr);
      if (!applied) return std::unexpected(applied.error());
      out = static_cast<ChartId>(applied->shape);
      drawn = clone_chart_data(applied->chart.data);
    }
    if (*out != id && !host.pasted.empty()) {
      // The gate's test: a chart whose package held a workbook keeps it, edited in place.
      const std::string fault =
          kept_workbook_fault(bytes_text(before), bytes_text(host.pasted.back()));
      EXPECT_EQ(fault, "") << command;
      host.copied_packages[*out] = host.pasted.back();
      id = *out;
      if (auto* shape = host.find(id); shape != nullptr) {
        auto copied = read_copied_package(bytes_text(host.pasted.back()));
        if (copied)
          shape->chart = part_caches(copied->chart_xml,
                                     shape->chart ? shape->chart->kind : ChartKind::clustered);
      }
    }
    return out;
  }

  CopiedChart standing() {
    auto copied = read_copied_package(bytes_text(host.copied_packages[id]));
    EXPECT_TRUE(copied) << (copied ? "" : copied.error());
    return copied.value_or(CopiedChart{});
  }

  static const CopiedPart* book_of(const CopiedChart& copied) {
    for (const CopiedPart& part : copied.parts)
      if (part.rel_type == package_text::package_rel_type) return &part;
    return nullptr;
  }

  // Saves the standing chart's workbook and part as a step of the case.
  std::string step(std::string_view command, std::string_view changed) {
    const CopiedChart copied = standing();
    const CopiedPart* book = book_of(copied);
    EXPECT_NE(book, nullptr);
    if (book == nullptr) return {};
    const std::filesystem::path saved = folder / fmt::format("{}_{}.xlsx", case_name, steps);
    const std::filesystem::path part = folder / fmt::format("{}_{}.xml", case_name, steps);
    ++steps;
    std::ofstream(saved, std::ios::binary) << book->bytes;
    std::ofstream(part, std::ios::binary) << copied.chart_xml;
    return fmt::format(
        "{{\"command\": \"{}\", \"workbook\": {}, \"part\": {}, \"changed\": {{{}}}}}", command,
        json_text(saved.string()), json_text(part.string()), changed);
  }

  // The judge's word on the case's steps.
  void judge(const std::string& original, const std::vector<std::string>& taken) {
    const std::filesystem::path cases = folder / fmt::format("{}.json", case_name);
    std::ofstream(cases) << fmt::format(
        "{{\"cases\": [{{\"name\": \"{}\", \"original\": {}, \"steps\": [{}]}}]}}", case_name,
        json_text(original), fmt::join(taken, ", "));
    const auto [status, output] =
        run_program(fmt::format("/usr/bin/python3 -s -B {} judge {} 2>&1", shell_quoted(helper),
                                shell_quoted(cases.string())));
    ASSERT_EQ(status, 0) << output;
    EXPECT_NE(output.find("\"failure_count\": 0"), std::string::npos) << output;
    EXPECT_NE(output.find(fmt::format("\"checked\": {}", taken.size())), std::string::npos)
        << output;
  }

  static inline std::filesystem::path folder;
  static inline std::pair<int, std::string> made;
  FakeHost host;
  ChartData data;
  ChartId id = 0;
  std::string case_name;
  int steps = 0;
};

struct EditRow {
  const char* layout;
  std::size_t series;
  std::size_t category;
  const char* cell;  // the cell the edit writes, on Sheet1
};

class LayoutEdits : public LayoutBooks, public ::testing::WithParamInterface<EditRow> {};

// Gap, the data sheet's edit, Gap again, then a change of kind: the part's formulas stay as the
// spreadsheet program wrote them, the edit writes its series' own cell and no other.
TEST_P(LayoutEdits, each_series_is_read_and_written_at_the_cells_its_formulas_name) {
  const EditRow& row = GetParam();
  const Layout l = layout_of(row.layout);
  case_name = row.layout;
  const std::string original = (folder / (case_name + ".xlsx")).string();
  place(l, read_file(original));
  const std::vector<std::string> own = part_formulas(standing().chart_xml);
  std::vector<std::string> taken;
  const std::string changed = fmt::format("\"Sheet1!{}\": 30", row.cell);
  for (const char* command : {"gap", "edit", "gap", "kind"}) {
    SCOPED_TRACE(command);
    const std::string before = book_of(standing())->bytes;
    auto done = run(command, row.series, row.category);
    ASSERT_TRUE(done) << done.error();
    const bool edited = taken.size() >= 1;
    taken.push_back(step(command, edited ? changed : ""));
    // The part's formulas as the spreadsheet program wrote them (a union stays a union).
    EXPECT_EQ(part_formulas(standing().chart_xml), own);
    if (std::string_view(command) != "edit") {
      EXPECT_EQ(book_of(standing())->bytes, before);
    }
  }
  judge(original, taken);
}

const EditRow edit_rows[] = {
    // Europe 2022: the program's own layout would write C2 (Americas 2023).
    {"series_in_rows", 1, 0, "B3"},
    // Asia 2022: C2 is the user's Units.
    {"user_column_between", 1, 0, "D2"},
    // Asia 2022: column C is Europe's, B the hidden Americas'.
    {"hidden_series", 1, 0, "D2"},
    // Americas 2025: row 4 is the hidden 2024's.
    {"hidden_category", 0, 2, "B5"},
};

INSTANTIATE_TEST_SUITE_P(Rows, LayoutEdits, ::testing::ValuesIn(edit_rows),
                         [](const auto& info) { return std::string(info.param.layout); });

// Read without caches (the part's caches gone), the chart draws its own series from their own
// cells: Kind writes a part whose caches hold the names and values those cells hold.
TEST_F(LayoutBooks, a_chart_read_without_caches_draws_each_series_from_its_own_cells) {
  for (const char* name : {"series_in_rows", "user_column_between", "hidden_series"}) {
    SCOPED_TRACE(name);
    const Layout l = layout_of(name);
    case_name = fmt::format("{}_cacheless", name);
    steps = 0;
    host = FakeHost{};
    const std::string original = (folder / (std::string(name) + ".xlsx")).string();
    place(l, read_file(original), false);
    auto done = run("kind");
    ASSERT_TRUE(done) << done.error();
    const ChartData drawn = part_caches(standing().chart_xml, ChartKind::line);
    ASSERT_EQ(drawn.series.size(), l.data.series.size());
    for (std::size_t k = 0; k < drawn.series.size(); ++k) {
      EXPECT_EQ(drawn.series[k].name, l.data.series[k].name);
      EXPECT_EQ(drawn.series[k].values, l.data.series[k].values);
    }
    EXPECT_EQ(drawn.categories, l.data.categories);
    judge(original, {step("kind", "")});
  }
}

// Swap points the series' formulas the other way round: no cell of the workbook changes (the
// user's formulas stay formulas), and the part draws the table's rows.
TEST_F(LayoutBooks, swap_points_the_series_formulas_the_other_way_round) {
  for (const char* name : {"shared_formula", "series_in_rows", "user_column_between"}) {
    SCOPED_TRACE(name);
    const Layout l = layout_of(name);
    case_name = fmt::format("{}_swap", name);
    steps = 0;
    host = FakeHost{};
    const std::string original = (folder / (std::string(name) + ".xlsx")).string();
    place(l, read_file(original));
    const std::string before = book_of(standing())->bytes;
    std::vector<std::string> taken;
    for (const char* command : {"swap", "gap", "swap"}) {
      auto done = run(command);
      ASSERT_TRUE(done) << command << ": " << done.error();
      EXPECT_EQ(book_of(standing())->bytes, before) << command;
      taken.push_back(step(command, ""));
    }
    EXPECT_EQ(part_caches(standing().chart_xml, ChartKind::clustered).series.size(),
              l.data.series.size());
    judge(original, taken);
  }
}

// A data-sheet edit of a filled-down column's first cell (a shared formula's master): every
// other cell of the column keeps its formula and its value.
TEST_F(LayoutBooks, an_edit_of_a_shared_formulas_first_cell_keeps_the_rest_of_its_range) {
  const Layout l = layout_of("shared_formula");
  case_name = "shared_formula_edit";
  const std::string original = (folder / "shared_formula.xlsx").string();
  place(l, read_file(original));
  std::vector<std::string> taken;
  auto done = run("edit", 2, 0);
  ASSERT_TRUE(done) << done.error();
  taken.push_back(step("edit", "\"Sheet1!D2\": 30"));
  done = run("edit", 2, 1);
  ASSERT_TRUE(done) << done.error();
  taken.push_back(step("edit", "\"Sheet1!D2\": 30, \"Sheet1!D3\": 30"));
  judge(original, taken);
}

// A workbook written with prefixed SpreadsheetML (`<x:sheet>`) is edited in place.
TEST_F(LayoutBooks, a_prefixed_workbook_is_edited_in_place) {
  Layout l{"prefixed", sales(years, {{"Americas", americas}, {"Europe", europe}, {"Asia", asia}})};
  case_name = "prefixed";
  const std::string original = (folder / "prefixed.xlsx").string();
  bool prefixed = false;
  for (const auto& entry : chart::testing::unzip_all(read_file(original)))
    prefixed = prefixed || (entry.name == "xl/workbook.xml" &&
                            entry.data.find("<x:sheet ") != std::string::npos);
  ASSERT_TRUE(prefixed);
  place(l, read_file(original));
  auto done = run("edit", 1, 0);
  ASSERT_TRUE(done) << done.error();
  judge(original, {step("edit", "\"Sheet1!C2\": 30")});
}

struct KeptRow {
  const char* name;
  const char* refusal;  // what the refusal says
};

class UneditableBooks : public LayoutBooks, public ::testing::WithParamInterface<KeptRow> {
 protected:
  // The chart of the plain table, its package's workbook made one the gate can't edit.
  void place_kept(std::string_view name) {
    const Layout l{"plain",
                   sales(years, {{"Americas", americas}, {"Europe", europe}, {"Asia", asia}})};
    place(l, read_file(folder / "plain.xlsx"));
    CopiedChart copied = standing();
    constexpr std::string_view ole =
        "http://schemas.openxmlformats.org/officeDocument/2006/relationships/oleObject";
    ASSERT_TRUE(copied.chart_rels);
    std::string& rels = *copied.chart_rels;
    const std::size_t type = rels.find(package_text::package_rel_type);
    ASSERT_NE(type, std::string::npos);
    if (name == "xls") {
      for (CopiedPart& part : copied.parts) {
        if (part.rel_type != package_text::package_rel_type) continue;
        part.rel_type = std::string(ole);
        part.target = "clipboard/embeddings/Microsoft_Excel_97-2003_Worksheet.xls";
        part.content_type = "application/vnd.ms-excel";
        part.bytes = read_file(folder / "xls.xls");
        ASSERT_GT(part.bytes.size(), 512u);
      }
      rels.replace(type, package_text::package_rel_type.size(), ole);
      rels = std::regex_replace(rels, std::regex("Microsoft_Excel_Worksheet\\.xlsx"),
                                "Microsoft_Excel_97-2003_Worksheet.xls");
    } else if (name == "link") {
      std::erase_if(copied.parts, [](const CopiedPart& part) {
        return part.rel_type == package_text::package_rel_type;
      });
      rels = std::regex_replace(
          rels, std::regex("Type=\"[^\"]*\" Target=\"[^\"]*\""),
          fmt::format(
              "Type=\"{}\" Target=\"file:///C:/Users/me/Sales.xlsx\" TargetMode=\"External\"",
              ole));
    } else {
      // A third sheet "Raw" whose part inflates past the 64 MiB a part may hold.
      for (CopiedPart& part : copied.parts) {
        if (part.rel_type != package_text::package_rel_type) continue;
        std::vector<ZipEntry> entries;
        for (auto& e : chart::testing::unzip_all(part.bytes)) {
          if (e.name == "xl/workbook.xml")
            e.data =
                std::regex_replace(e.data, std::regex("</sheets>"),
                                   "<sheet name=\"Raw\" sheetId=\"9\" r:id=\"rId99\"/></sheets>");
          if (e.name == "xl/_rels/workbook.xml.rels")
            e.data = std::regex_replace(
                e.data, std::regex("</Relationships>"),
                "<Relationship Id=\"rId99\" "
                "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
                "worksheet\" Target=\"worksheets/raw.xml\"/></Relationships>");
          entries.push_back({e.name, e.data});
        }
        std::string raw =
            R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?><worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)";
        raw.reserve(76u << 20);
        for (std::size_t r = 1; raw.size() < (72u << 20); ++r) {
          raw += fmt::format("<row r=\"{}\">", r);
          for (std::size_t c = 1; c <= 26; ++c)
            raw += fmt::format("<c r=\"{}{}\"><v>{}</v></c>", column_letters(c), r, c);
          raw += "</row>";
        }
        raw += "</sheetData></worksheet>";
        entries.push_back({"xl/worksheets/raw.xml", std::move(raw)});
        auto zipped = zip_package(entries);
        ASSERT_TRUE(zipped);
        part.bytes = std::move(*zipped);
      }
    }
    stand(copied);
  }
};

// The change of a cell is refused with the reason and nothing is pasted (the package stays byte
// for byte); a change of looks on the patched way goes through with the workbook (or the link)
// kept; a break, written from scratch, is refused: nothing writes the chart a workbook anew.
TEST_P(UneditableBooks, are_left_byte_for_byte_and_the_change_refused_with_the_reason) {
  const KeptRow& row = GetParam();
  place_kept(row.name);
  const Bytes package = host.copied_packages[id];
  for (const char* command : {"edit", "break"}) {
    SCOPED_TRACE(command);
    const std::size_t pasted = host.pasted.size();
    auto done = run(command);
    ASSERT_FALSE(done) << "written";
    EXPECT_NE(done.error().find(row.refusal), std::string::npos) << done.error();
    EXPECT_EQ(host.pasted.size(), pasted);
    EXPECT_EQ(host.copied_packages[id], package);
  }
  const CopiedChart kept = standing();
  auto looks = run("gap");
  ASSERT_TRUE(looks) << looks.error();
  const CopiedChart written = standing();
  EXPECT_EQ(written.chart_rels, kept.chart_rels);
  ASSERT_EQ(written.parts.size(), kept.parts.size());
  for (std::size_t i = 0; i < kept.parts.size(); ++i) {
    EXPECT_EQ(written.parts[i].target, kept.parts[i].target);
    EXPECT_EQ(written.parts[i].bytes, kept.parts[i].bytes) << kept.parts[i].target;
  }
}

const KeptRow kept_rows[] = {
    {"xls", "Excel 97-2003"},
    {"link", "linked to a workbook outside the presentation (file:///C:/Users/me/Sales.xlsx)"},
    {"oversized", "xl/worksheets/raw.xml is larger than the 64 MiB a part may hold"},
};

INSTANTIATE_TEST_SUITE_P(Rows, UneditableBooks, ::testing::ValuesIn(kept_rows),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace chart::layout_rows
