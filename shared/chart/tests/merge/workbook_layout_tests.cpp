// The chart's workbook as spreadsheet programs lay it out: series in rows, the user's column
// between two series, a series and a category hidden with the chart's filter, a filled-down
// column saved as one shared formula; and workbooks the gate can't edit in place (an Excel
// 97-2003 embedding, a link outside the deck, a sheet over the size a part may hold). The books
// are made by openpyxl (and LibreOffice Calc, where their formulas need values) and judged by
// openpyxl: every cell as it was but the change's own, the part naming the cells it draws; or
// the change refused and nothing pasted.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <regex>
#include <set>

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
#include "chart/replaced_data.h"
#include "chart/sheet.h"
#include "chart/testing/fake_host.h"
#include "chart/workbook_gate.h"
#include "kept_workbook.h"
#include "missing_peer.h"
#include "peer_run.h"
#include "scratch_folder.h"
#include "seeded_runs.h"
#include "user_workbooks.h"

namespace chart::layout_rows {
namespace {

using chart::testing::FakeHost;
using namespace chart::user_books;

constexpr ChartId first_id = 7;

// The program run with its output, and a file's bytes.
std::pair<int, std::string> run_program(const std::string& command) {
  const test_support::Ran ran = test_support::run(command);
  return {ran.status, ran.output};
}

std::string shell_quoted(const std::string& text) {
  return test_support::quoted(std::filesystem::path(text));
}

std::string read_file(const std::filesystem::path& path) {
  return test_support::slurp(path);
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
  std::string levels;  // the `<c:cat>` of categories in levels every series' becomes
  // The positions no cache of the part holds a point at (the chart doesn't plot them), and the
  // sheet's rows (from 1) the book hides.
  std::vector<std::size_t> unplotted;
  std::vector<int> hidden_rows;
  bool literal = false;  // the part's series are literals (`c:strLit`, `c:numLit`): no formula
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

// Two-level categories as the spreadsheet programs write them: the years in A (each over its
// four quarters, the cells below it blank), the quarters in B, the series in C and D, the part's
// categories one `c:multiLvlStrRef` naming A2:B9 with a level cache each (the innermost first,
// an outer label at its group's first point).
Layout two_level_layout() {
  const std::vector<double> europe_q = {25, 27, 29, 31, 34, 36, 35, 39};
  const std::vector<double> asia_q = {30, 33, 35, 38, 40, 41, 44, 47};
  std::vector<std::string> labels;
  std::string inner;
  for (std::size_t i = 0; i < 8; ++i) {
    labels.push_back(fmt::format("{} Q{}", 2024 + i / 4, i % 4 + 1));
    inner += fmt::format("<c:pt idx=\"{}\"><c:v>Q{}</c:v></c:pt>", i, i % 4 + 1);
  }
  Layout l{"two_level", sales(labels, {{"Europe", europe_q}, {"Asia", asia_q}})};
  l.cells = {
      {"A1", json_text("Year")}, {"B1", json_text("Quarter")}, {"A2", "2024"}, {"A6", "2025"}};
  for (std::size_t i = 0; i < 8; ++i)
    l.cells.emplace_back(fmt::format("B{}", i + 2), json_text(fmt::format("Q{}", i % 4 + 1)));
  put_column(l, 'C', "Europe", europe_q);
  put_column(l, 'D', "Asia", asia_q);
  l.formulas = {column_series('C', "$A$2:$B$9"), column_series('D', "$A$2:$B$9")};
  for (auto& f : l.formulas)
    f[2] = std::regex_replace(f[2], std::regex("\\$6$"), "$$9");
  l.levels = fmt::format(
      "<c:cat><c:multiLvlStrRef><c:f>Sheet1!$A$2:$B$9</c:f><c:multiLvlStrCache><c:ptCount "
      "val=\"8\"/><c:lvl>{}</c:lvl><c:lvl><c:pt idx=\"0\"><c:v>2024</c:v></c:pt><c:pt "
      "idx=\"4\"><c:v>2025</c:v></c:pt></c:lvl></c:multiLvlStrCache></c:multiLvlStrRef></c:cat>",
      inner);
  l.calc = true;
  return l;
}

// The part's categories each series' `<c:cat>` in levels (`l.levels`), where the layout has them.
std::string leveled_part(std::string part, const Layout& l) {
  if (l.levels.empty()) return part;
  for (std::size_t at = part.find("<c:cat>"); at != std::string::npos;
       at = part.find("<c:cat>", at + l.levels.size())) {
    const std::size_t end = part.find("</c:cat>", at) + std::string_view("</c:cat>").size();
    part.replace(at, end - at, l.levels);
  }
  return part;
}

Layout layout_of(std::string_view name) {
  Layout l{};
  if (name == "two_level") return two_level_layout();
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
        R"(<c:extLst><c:ext uri="{02D57815-91ED-43cb-92C2-25804820EDAC}" xmlns:c15="http://schemas.microsoft.com/office/drawing/2012/chart"><c15:filteredBarSeries><c15:ser><c:idx val="2"/><c:order val="0"/><c:tx><c:strRef><c:extLst><c:ext uri="{02D57815-91ED-43cb-92C2-25804820EDAC}"><c15:formulaRef><c15:sqref>Sheet1!$B$1</c15:sqref></c15:formulaRef></c:ext></c:extLst><c:strCache><c:ptCount val="1"/><c:pt idx="0"><c:v>Americas</c:v></c:pt></c:strCache></c:strRef></c:tx><c:invertIfNegative val="0"/><c:cat><c:strRef><c:extLst><c:ext uri="{02D57815-91ED-43cb-92C2-25804820EDAC}"><c15:formulaRef><c15:sqref>Sheet1!$A$2:$A$6</c15:sqref></c15:formulaRef></c:ext></c:extLst></c:strRef></c:cat><c:val><c:numRef><c:extLst><c:ext uri="{02D57815-91ED-43cb-92C2-25804820EDAC}"><c15:formulaRef><c15:sqref>Sheet1!$B$2:$B$6</c15:sqref></c15:formulaRef></c:ext></c:extLst></c:numRef></c:val></c15:ser></c15:filteredBarSeries></c:ext></c:extLst>)";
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
  } else if (name == "hidden_row" || name == "blank_row") {
    // 2024's row hidden (or wholly blank), the chart plotting visible cells only: its formulas
    // name A2:A6, its caches five points long and none at 2024's.
    l = {name == "hidden_row" ? "hidden_row" : "blank_row",
         sales(years, {{"Americas", americas}, {"Europe", europe}, {"Asia", asia}})};
    put_years(l);
    put_column(l, 'B', "Americas", americas);
    put_column(l, 'C', "Europe", europe);
    put_column(l, 'D', "Asia", asia);
    l.formulas = {column_series('B'), column_series('C'), column_series('D')};
    l.unplotted = {2};
    if (name == "hidden_row") {
      l.hidden_rows = {4};
    } else {
      std::erase_if(l.cells, [](const auto& cell) { return cell.first.ends_with("4"); });
      l.data.categories[2].clear();
      for (ChartSeries& series : l.data.series)
        series.values[2].reset();
    }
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
  for (std::size_t position : l.unplotted)
    part = std::regex_replace(
        part, std::regex(fmt::format("<c:pt idx=\"{}\">(<c:v>[^<]*</c:v>)?</c:pt>", position)), "");
  return part;
}

// The series the part hides with the chart filter: each filtered element's name with its
// series' formulas in order, and whether a series of it holds a child of a bar's alone.
std::vector<std::string> filtered_formulas(const std::string& part) {
  std::vector<std::string> out;
  static const std::regex filtered("<c15:(filtered[A-Za-z]+Series)>(.*?)</c15:\\1>");
  static const std::regex f("<c15:sqref>([^<]*)</c15:sqref>|<c:f>([^<]*)</c:f>");
  for (auto it = std::sregex_iterator(part.begin(), part.end(), filtered);
       it != std::sregex_iterator(); ++it) {
    const std::string inner = (*it)[2].str();
    out.push_back((*it)[1].str());
    if (inner.find("<c:invertIfNegative") != std::string::npos) out.back() += " (a bar's own)";
    for (auto g = std::sregex_iterator(inner.begin(), inner.end(), f); g != std::sregex_iterator();
         ++g)
      out.push_back(xml_text_of((*g)[(*g)[1].matched ? 1 : 2].str()));
  }
  return out;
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

const char* const layout_names[] = {
    "series_in_rows", "user_column_between", "hidden_series", "hidden_category",
    "shared_formula", "two_level",           "hidden_row",    "blank_row"};

namespace generated {
struct Model;
}

// A road of a generated book through the presentation program (`hostsim_app`, the add-in in
// it): the deck holding the chart as it stands (its package and the add-in's record), the
// program's steps, what the in-process host did with the same change from the same chart (none:
// written; or its refusal), and the cells the change writes, as the judge takes them.
struct HostRoad {
  std::string where;
  std::filesystem::path original;  // the book as made
  std::filesystem::path package;
  std::string record;
  std::filesystem::path deck;
  std::filesystem::path saved;
  std::vector<std::string> steps;
  bool sheet = false;   // the data sheet's road
  bool python = false;  // the agent's code through the add-in's python tool
  bool undo = false;    // the change taken back: the workbook and part byte-equal
  bool judged = true;   // a workbook openpyxl opens
  std::optional<std::string> refusal;
  std::string changed;
};
constexpr std::size_t host_road_count = 8;
#ifdef HOSTSIM_APP
constexpr bool through_hostsim = true;
constexpr std::string_view hostsim_app = HOSTSIM_APP;
constexpr std::string_view chart_road_deck = CHART_ROAD_DECK;
#else
// (The sanitizer builds: the optimised build's run takes the share.)
constexpr bool through_hostsim = false;
constexpr std::string_view hostsim_app;
constexpr std::string_view chart_road_deck;
#endif

// The agent's code through the add-in's python tool: one value of the chart on the slide changed
// and given back with `replace_data` (`job`: series, category, value).
constexpr std::string_view host_agent_code = R"(from pptx.chart.data import CategoryChartData
def charts(shapes):
    for s in shapes:
        if hasattr(s, "shapes"):
            yield from charts(s.shapes)
        elif getattr(s, "has_chart", False):
            yield s
chart = next(charts(slide.shapes)).chart
plot = chart.plots[0]
data = CategoryChartData()
categories = [str(c) for c in plot.categories]
series = [(s.name, list(s.values)) for s in plot.series]
k, i, value = job
series[k][1][i] = value
data.categories = categories
for name, values in series:
    data.add_series(name, values)
chart.replace_data(data)
)";

// The made books, once for every row: openpyxl, LibreOffice where asked, one batch. Also a
// prefixed book (SpreadsheetML with `x:`, as the Open XML SDK writes) and an .xls.
class LayoutBooks : public ::testing::Test {
 public:
  static void SetUpTestSuite() {
    folder = test_support::scratch_folder("layout-books");
    std::filesystem::create_directories(folder);
    // The books are made once for every test program of a build (LibreOffice's batch is the
    // slow part): in a folder beside the program named by the books' layouts and the maker's texts.
    constexpr std::string_view at = "@BOOKS@";
    std::string specs;
    for (const char* name : layout_names) {
      const Layout l = layout_of(name);
      std::string cells;
      for (const auto& [ref, value] : l.cells)
        cells += fmt::format("{}\"{}\": {}", cells.empty() ? "" : ", ", ref, value);
      std::string hidden;
      for (int r : l.hidden_rows)
        hidden += fmt::format("{}[\"Sheet1\", {}]", hidden.empty() ? "" : ", ", r);
      specs += fmt::format(
          "{}{{\"path\": {}, \"sheets\": [{{\"name\": \"Sheet1\", \"cells\": {{{}}}}}, "
          "{{\"name\": \"Notes\", \"cells\": {{\"A1\": \"kept\"}}}}], \"calc\": {}, \"shared\": "
          "[{}], \"hidden_rows\": [{}]}}",
          specs.empty() ? "" : ", ", json_text(fmt::format("{}/{}.xlsx", at, name)), cells,
          l.calc ? "true" : "false",
          l.shared.empty() ? std::string() : fmt::format("[\"Sheet1\", \"{}\"]", l.shared), hidden);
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
      specs += fmt::format(
          ", {{\"path\": {}, \"sheets\": [{{\"name\": \"Sheet1\", \"cells\": {{{}}}}}, "
          "{{\"name\": \"Notes\", \"cells\": {{\"A1\": \"kept\"}}}}], \"{}\": true}}",
          json_text(fmt::format("{}/{}.xlsx", at, name)), cells,
          std::string_view(name) == "plain" ? "plain" : name);
    const std::string text = "{\"books\": [" + specs + "]}";
    const std::filesystem::path root =
        std::filesystem::read_symlink("/proc/self/exe").parent_path() / "layout-books";
    books = root / fmt::format("{:016x}", std::hash<std::string>{}(text + read_file(helper)));
    if (std::filesystem::exists(books / "made")) {
      made = {0, {}};
      return;
    }
    const std::filesystem::path making =
        root / fmt::format("{}.{}", books.filename().string(), ::getpid());
    std::filesystem::create_directories(making);
    std::string spec_text = text;
    for (std::size_t p = spec_text.find(at); p != std::string::npos; p = spec_text.find(at, p))
      spec_text.replace(p, at.size(), making.string());
    const std::filesystem::path spec = making / "spec.json";
    std::ofstream(spec) << spec_text;
    made = run_program(fmt::format("/usr/bin/python3 -s -B {} make {} 2>&1", shell_quoted(helper),
                                   shell_quoted(spec.string())));
    if (made.first != 0) return;
    std::ofstream(making / "made") << "made";
    // Another program of the build may have made them meanwhile: either folder serves.
    std::error_code failed;
    std::filesystem::rename(making, books, failed);
    if (failed) {
      if (std::filesystem::exists(books / "made"))
        std::filesystem::remove_all(making, failed);
      else
        books = making;
    }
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
    // Categories in levels are read as the simulated program reads them: none.
    if (!l.levels.empty()) read.categories.clear();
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
    std::string part =
        l.formulas.empty() ? copied->chart_xml : leveled_part(layout_part(copied->chart_xml, l), l);
    if (!cached)
      part = std::regex_replace(part, std::regex("<c:(str|num)Cache>.*?</c:\\1Cache>"), "");
    if (l.literal)
      part = std::regex_replace(
          part,
          std::regex("<c:(str|num)Ref><c:f>[^<]*</c:f><c:\\1Cache>(.*?)</c:\\1Cache></c:\\1Ref>"),
          "<c:$1Lit>$2</c:$1Lit>");
    copied->chart_xml = part;
    ASSERT_TRUE(replace_copied_workbook(*copied, book));
    stand(*copied);
    // Points the caches leave out are read as the simulated program reads them: by `idx`.
    if (!l.unplotted.empty()) host.find(first_id)->chart = part_caches(part, data.kind);
  }

  void stand(const CopiedChart& copied) {
    auto package = write_patched_package(copied, 480, 300);
    ASSERT_TRUE(package);
    host.copied_packages[first_id] = Bytes(package->begin(), package->end());
    id = first_id;
  }

  // The data sheet's edit of series `s`'s value at category `c` to 30, or a chart command.
  HostResult<ChartId> run(std::string_view command, std::size_t s = 0, std::size_t c = 0,
                          std::string_view typed = "30") {
    HostResult<ChartId> out = std::unexpected(std::string("not run"));
    std::optional<ChartData> drawn;
    const Bytes before = host.copied_packages[id];
    if (command == "edit" || command == "add_category" || command == "add_series") {
      auto read = read_chart_from_shape(host, id);
      if (!read) return std::unexpected(read.error());
      SheetRows rows = chart_data_to_sheet(*read);
      if (command == "add_category") {
        // "+ Category": a row typed below the table, `typed` in series `s`'s cell.
        add_grid_row(rows, rows[0].size());
        set_grid_cell(rows, rows.size() - 1, 0, "Next");
        set_grid_cell(rows, rows.size() - 1, s + 1, std::string(typed));
      } else if (command == "add_series") {
        // "+ Series": a column typed right of the table, "Africa" holding `typed` in each row.
        for (std::size_t r = 0; r < rows.size(); ++r)
          rows[r].push_back(r == 0 ? std::string("Africa") : std::string(typed));
      } else {
        // (A chart whose categories couldn't be read shows no row to edit.)
        if (c + 1 >= rows.size() || s + 1 >= rows[c + 1].size())
          return std::unexpected(std::string("the data sheet shows no such cell"));
        rows[c + 1][s + 1] = std::string(typed);
      }
      auto written = write_sheet_to_chart(host, id, read->kind, rows);
      if (!written) return std::unexpected(written.error());
      out = written->shape_id;
      drawn = clone_chart_data(written->data);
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
          shape->chart = part_caches(copied->chart_xml, drawn ? drawn->kind : ChartKind::clustered);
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

  // Generated workbooks of `seed` (`count` of them) through three commands each, judged;
  // `kinds`: with the kinds of book `add_book_kinds` draws.
  // `host_books`: as many books more, each saved by LibreOffice Calc, drawn from streams of their
  // own and taken through hostsim_app's roads alone.
  void generated_run(std::uint64_t seed, int count, bool kinds = false, int host_books = 0);
  // The roads of book `index` from the chart as it stands (sheet edit, "+ Category", "+ Series",
  // Gap, Kind, Swap, the agent's `replace_data`, an edit taken back), each taken by the in-process host too
  // (the agent's code given `held` where the package's reader refuses it); the host as it was
  // after.
  void add_host_roads(const generated::Model& m, int index, std::uint64_t draw,
                      const std::string& where, const std::filesystem::path& runs,
                      const CopiedChart* held, std::vector<HostRoad>& roads);
  // The roads through hostsim_app, one process each, in a few shell runs side by side (each with
  // a profile of its own); the written ones' cases for the judge, and how many.
  static std::size_t run_host_roads(const std::vector<HostRoad>& roads,
                                    const std::filesystem::path& runs,
                                    std::vector<std::string>& cases);

  static inline std::filesystem::path folder;
  static inline std::filesystem::path books;  // the made books, shared by the build's runs
  static inline std::pair<int, std::string> made;
  FakeHost host;
  ChartData data;
  ChartId id = 0;
  std::string case_name;
  int steps = 0;
};

// The agent's slide code's road: the standing chart on a slide of a deck the pptx package made,
// the agent's code run on it (`replace_data` with the data the chart draws, changed as `change`
// says: {"edit": [series, category, value]} or {"grow": [category, value]}), the saved deck
// written back as the sandbox's read-back writes it (`write_slide_chart_changes`), and the chart
// standing as that deck holds it; or the write-back's refusal, nothing changed.
// One python for a test program's runs of the agent's code (`layout_books.py serve`): a job's
// path on its standard input, its answer a line on a pipe of its own.
class PythonRoad {
 public:
  // The answer to the job: {"saved": …} or {"failed": …}; "" when the python is gone.
  std::string run(const std::filesystem::path& job) {
    if (jobs_ == nullptr) start();
    if (jobs_ == nullptr) return {};
    std::fprintf(jobs_, "%s\n", job.c_str());
    std::fflush(jobs_);
    std::string line;
    std::getline(replies_, line);
    return line;
  }
  ~PythonRoad() {
    if (jobs_ != nullptr) pclose(jobs_);
  }

 private:
  void start() {
    const std::filesystem::path folder = test_support::scratch_folder("layout-python");
    std::filesystem::create_directories(folder);
    const std::filesystem::path pipe = folder / "replies";
    std::filesystem::remove(pipe);
    if (mkfifo(pipe.c_str(), 0600) != 0) return;
    jobs_ = popen(fmt::format("/usr/bin/python3 -s -B {} serve {}", shell_quoted(helper),
                              shell_quoted(pipe.string()))
                      .c_str(),
                  "w");
    if (jobs_ != nullptr) replies_.open(pipe);
  }
  FILE* jobs_ = nullptr;
  std::ifstream replies_;
};

// `held`: the chart's part, relationships and parts as the package's entries hold them, for a
// package its reader refuses (else the standing chart as read).
HostResult<ChartId> python_replace(LayoutBooks& t, std::string_view change,
                                   const CopiedChart* held = nullptr) {
  static PythonRoad road;
  static int runs = 0;
  const CopiedChart copied = held != nullptr ? *held : t.standing();
  const std::filesystem::path dir = t.folder / fmt::format("python-{}-{}", ::getpid(), runs++);
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "part.xml", std::ios::binary) << copied.chart_xml;
  std::ofstream(dir / "part.xml.rels", std::ios::binary) << copied.chart_rels.value_or("");
  std::string parts;
  for (std::size_t k = 0; k < copied.parts.size(); ++k) {
    const std::filesystem::path file = dir / fmt::format("part{}", k);
    std::ofstream(file, std::ios::binary) << copied.parts[k].bytes;
    parts += fmt::format("{}{}: {}", parts.empty() ? "" : ", ", json_text(copied.parts[k].target),
                         json_text(file.string()));
  }
  const std::filesystem::path job = dir / "job.json";
  std::ofstream(job) << fmt::format(
      "{{\"python\": {}, \"part\": {}, \"rels\": {}, \"parts\": {{{}}}, \"out\": {}, {}}}",
      json_text(std::string(CORVELLA_SOURCE_DIR) + "/shared/agent/python"),
      json_text((dir / "part.xml").string()), json_text((dir / "part.xml.rels").string()), parts,
      json_text((dir / "slide.pptx").string()), change);
  const std::string answer = road.run(job);
  if (answer.find("\"saved\"") == std::string::npos)
    return std::unexpected(fmt::format("the agent's code failed: {}", answer));
  std::vector<ZipEntry> entries;
  for (auto& e : chart::testing::unzip_all(read_file(dir / "slide.pptx")))
    entries.push_back({std::move(e.name), std::move(e.data)});
  auto record = json::parse(read_file(dir / "chart_workbooks.json"));
  if (!record || !record->contains("changes"))
    return std::unexpected(std::string("the agent's code listed no change"));
  auto written = write_slide_chart_changes(entries, (*record)["changes"]);
  std::filesystem::remove_all(dir);
  if (!written) return std::unexpected(written.error());
  if (held != nullptr) {
    // Written where the package's reader refuses it: counted as a paste, no package to stand.
    t.host.pasted.emplace_back();
    return t.id;
  }
  CopiedChart now = copied;
  for (const ZipEntry& e : entries) {
    if (e.name == "ppt/charts/chart1.xml") now.chart_xml = e.data;
    for (const CopiedPart& part : copied.parts) {
      const std::string base = part.target.substr(part.target.rfind('/') + 1);
      if (part.rel_type == package_text::package_rel_type && e.name == "ppt/embeddings/" + base) {
        EXPECT_TRUE(replace_copied_workbook(now, e.data));
      }
    }
  }
  auto package = write_patched_package(now, 480, 300);
  if (!package) return std::unexpected(package.error());
  const Bytes before = t.host.copied_packages[t.id];
  const Bytes after(package->begin(), package->end());
  EXPECT_EQ(kept_workbook_fault(bytes_text(before), bytes_text(after)), "") << "python";
  t.host.pasted.push_back(after);
  t.host.copied_packages[t.id] = after;
  if (auto* shape = t.host.find(t.id); shape != nullptr && shape->chart)
    shape->chart = part_caches(now.chart_xml, shape->chart->kind);
  return t.id;
}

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
  const std::string original = (books / (case_name + ".xlsx")).string();
  place(l, read_file(original));
  const std::vector<std::string> own = part_formulas(standing().chart_xml);
  // The series hidden with the chart filter stay hidden, their formulas as written, in the
  // filtered form of the chart's kind.
  std::vector<std::string> hidden = filtered_formulas(standing().chart_xml);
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
    if (std::string_view(command) == "kind" && !hidden.empty())
      hidden.front() = "filteredLineSeries";
    EXPECT_EQ(filtered_formulas(standing().chart_xml), hidden);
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
    // Europe 2023 above 2024's row, hidden from a chart of visible cells only, and Europe 2025
    // below it wholly blank, which no cache holds a point of: the rows below it stay put.
    {"hidden_row", 1, 1, "C3"},
    {"blank_row", 1, 2, "C5"},
};

INSTANTIATE_TEST_SUITE_P(Rows, LayoutEdits, ::testing::ValuesIn(edit_rows),
                         [](const auto& info) { return std::string(info.param.layout); });

// The `idx` of each plotted series' category points, in order, one text a series.
std::vector<std::string> point_positions(const std::string& part) {
  std::vector<std::string> out;
  static const std::regex cat("<c:cat>.*?</c:cat>");
  static const std::regex pt("<c:pt idx=\"([0-9]+)\"");
  for (auto it = std::sregex_iterator(part.begin(), part.end(), cat); it != std::sregex_iterator();
       ++it) {
    const std::string inner = it->str();
    std::vector<std::string> idx;
    for (auto p = std::sregex_iterator(inner.begin(), inner.end(), pt); p != std::sregex_iterator();
         ++p)
      idx.push_back((*p)[1].str());
    out.push_back(fmt::format("{}", fmt::join(idx, " ")));
  }
  return out;
}

// 2024's row hidden from a chart of visible cells only (or wholly blank), no cache holding a
// point at its `idx`: the data sheet's edit of another cell writes that cell alone; Gap draws
// it no more than the chart did; "+ Category" and "+ Series" on
// the data sheet write below the table and beside it, the row kept where it stands and the
// part's formulas naming it among the rest; the agent's `replace_data` writes its one value at
// its own cell; Swap, which would make it a series, is refused
// naming why. Judged by openpyxl cell by cell.
TEST_F(LayoutBooks, a_row_the_chart_does_not_plot_stays_where_it_is_on_every_road) {
  // (The last without the add-in's record: a chart the spreadsheet program made.)
  for (const auto& [name, record] : {std::pair{"hidden_row", true}, std::pair{"blank_row", true},
                                     std::pair{"hidden_row", false}}) {
    SCOPED_TRACE(fmt::format("{}{}", name, record ? "" : " without the record"));
    const Layout l = layout_of(name);
    case_name = fmt::format("{}_roads{}", name, record ? "" : "_unrecorded");
    steps = 0;
    host = FakeHost{};
    const std::string original = (books / (std::string(name) + ".xlsx")).string();
    place(l, read_file(original));
    if (!record) host.find(id)->tags.erase(std::string(chart::testing::chart_tag_name));
    std::vector<std::string> taken;
    // Europe 2023 = 44 on the data sheet first, then Gap.
    auto done = run("edit", 1, 1, "44");
    ASSERT_TRUE(done) << done.error();
    std::string changed = "\"Sheet1!C3\": 44";
    taken.push_back(step("edit", changed));
    done = run("gap");
    ASSERT_TRUE(done) << done.error();
    EXPECT_EQ(point_positions(standing().chart_xml), std::vector<std::string>(3, "0 1 3 4"));
    taken.push_back(step("gap", changed));
    done = run("add_category", 0, 0, "5");
    ASSERT_TRUE(done) << done.error();
    changed += ", \"Sheet1!A7\": \"Next\", \"Sheet1!B7\": 5";
    taken.push_back(step("add_category", changed));
    done = run("add_series", 0, 0, "7");
    ASSERT_TRUE(done) << done.error();
    for (int r : {2, 3, 5, 6, 7})
      changed += fmt::format(", \"Sheet1!E{}\": 7", r);
    changed += ", \"Sheet1!E1\": \"Africa\"";
    taken.push_back(step("add_series", changed));
    const std::vector<std::string> formulas = part_formulas(standing().chart_xml);
    ASSERT_EQ(formulas.size(), 12u);
    EXPECT_EQ(formulas[1], "Sheet1!$A$2:$A$7");
    EXPECT_EQ(formulas[2], "Sheet1!$B$2:$B$7");
    EXPECT_EQ(formulas[11], "Sheet1!$E$2:$E$7");
    EXPECT_EQ(point_positions(standing().chart_xml), std::vector<std::string>(4, "0 1 3 4 5"));
    // The agent's `replace_data` of one value (Asia 2023): written at its own cell alone.
    done = python_replace(*this, "\"edit\": [2, 1, 9]");
    ASSERT_TRUE(done) << done.error();
    changed += ", \"Sheet1!D3\": 9";
    taken.push_back(step("python edit", changed));
    const Bytes kept = host.copied_packages[id];
    const std::size_t pasted = host.pasted.size();
    done = run("swap");
    ASSERT_FALSE(done) << "written";
    EXPECT_NE(done.error().find("a category's cells the chart doesn't plot"), std::string::npos)
        << done.error();
    EXPECT_EQ(host.copied_packages[id], kept);
    EXPECT_EQ(host.pasted.size(), pasted);
    judge(original, taken);
  }
}

// A chart whose series are literals over a workbook whose first sheet is named otherwise than
// "Sheet1" (a German install's "Tabelle1", "Café"): the data sheet's edit and "+ Category" write
// on that sheet, the part's new formulas name it, and the next edit goes through.
TEST_F(LayoutBooks, literal_series_over_a_sheet_of_another_name_write_and_name_that_sheet) {
  for (const char* sheet : {"Tabelle1", "Café"}) {
    SCOPED_TRACE(sheet);
    Layout l{"literal", sales(years, {{"Americas", americas}, {"Europe", europe}, {"Asia", asia}})};
    put_years(l);
    put_column(l, 'B', "Americas", americas);
    put_column(l, 'C', "Europe", europe);
    put_column(l, 'D', "Asia", asia);
    l.literal = true;
    std::string cells;
    for (const auto& [ref, value] : l.cells)
      cells += fmt::format("{}\"{}\": {}", cells.empty() ? "" : ", ", ref, value);
    case_name = fmt::format("literal_{}", std::string_view(sheet) == "Café" ? "cafe" : sheet);
    steps = 0;
    host = FakeHost{};
    const std::filesystem::path original = folder / (case_name + ".xlsx");
    const std::filesystem::path spec = folder / (case_name + ".json");
    std::ofstream(spec) << fmt::format(
        "{{\"books\": [{{\"path\": {}, \"sheets\": [{{\"name\": {}, \"cells\": {{{}}}}}, "
        "{{\"name\": \"Notes\", \"cells\": {{\"A1\": \"kept\"}}}}]}}]}}",
        json_text(original.string()), json_text(sheet), cells);
    const auto [status, output] =
        run_program(fmt::format("/usr/bin/python3 -s -B {} make {} 2>&1", shell_quoted(helper),
                                shell_quoted(spec.string())));
    ASSERT_EQ(status, 0) << output;
    place(l, read_file(original));
    ASSERT_TRUE(part_formulas(standing().chart_xml).empty());
    const std::string at = std::string(sheet) + "!";
    std::vector<std::string> taken;
    auto done = run("edit", 1, 0);
    ASSERT_TRUE(done) << done.error();
    std::string changed = fmt::format("{}: 30", json_text(at + "C2"));
    taken.push_back(step("edit", changed));
    // Every formula the part now holds names that sheet.
    const std::string name = formula_sheet_name(sheet) + "!";
    const auto on_the_sheet = [&] {
      const std::vector<std::string> formulas = part_formulas(standing().chart_xml);
      EXPECT_FALSE(formulas.empty());
      for (const std::string& formula : formulas)
        EXPECT_TRUE(formula.starts_with(name)) << formula;
      // Each series' data read from its cells, no literal left beside them.
      EXPECT_EQ(standing().chart_xml.find("Lit>"), std::string::npos);
    };
    on_the_sheet();
    done = run("add_category", 0, 0, "5");
    ASSERT_TRUE(done) << done.error();
    changed += fmt::format(", {}: \"Next\", {}: 5", json_text(at + "A7"), json_text(at + "B7"));
    taken.push_back(step("add_category", changed));
    on_the_sheet();
    done = run("edit", 2, 1);
    ASSERT_TRUE(done) << done.error();
    changed += fmt::format(", {}: 30", json_text(at + "D3"));
    taken.push_back(step("edit", changed));
    // The agent's `replace_data` of the new category's value: written at its own cell, the
    // rest kept.
    done = python_replace(*this, "\"edit\": [0, 5, 9]");
    ASSERT_TRUE(done) << done.error();
    changed = std::regex_replace(changed, std::regex("\"" + at + "B7\": 5"), "\"" + at + "B7\": 9");
    taken.push_back(step("python edit", changed));
    on_the_sheet();
    judge(original.string(), taken);
  }
}

// Read without caches (the part's caches gone), the chart draws its own series from their own
// cells: Kind writes a part whose caches hold the names and values those cells hold.
TEST_F(LayoutBooks, a_chart_read_without_caches_draws_each_series_from_its_own_cells) {
  for (const char* name : {"series_in_rows", "user_column_between", "hidden_series"}) {
    SCOPED_TRACE(name);
    const Layout l = layout_of(name);
    case_name = fmt::format("{}_cacheless", name);
    steps = 0;
    host = FakeHost{};
    const std::string original = (books / (std::string(name) + ".xlsx")).string();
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
    const std::string original = (books / (std::string(name) + ".xlsx")).string();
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

// A chart drawn in a category order of its own, then swapped: the swapped series are the
// table's rows in that order, the order's helper block goes, and every cell of the table (its
// shared formula's among them) reads as it did.
TEST_F(LayoutBooks, swap_after_a_category_order_keeps_the_table_and_drops_the_orders_block) {
  const Layout l = layout_of("shared_formula");
  case_name = "shared_formula_order_swap";
  const std::string original = (books / "shared_formula.xlsx").string();
  place(l, read_file(original));
  auto ordered = run("order");
  ASSERT_TRUE(ordered) << ordered.error();
  auto swapped = run("swap");
  ASSERT_TRUE(swapped) << swapped.error();
  // The first swapped series is the largest category (2026: 31, 34, 16).
  const ChartData drawn = part_caches(standing().chart_xml, ChartKind::clustered);
  ASSERT_FALSE(drawn.series.empty());
  EXPECT_EQ(drawn.series[0].name, "2026");
  EXPECT_EQ(drawn.series[0].values, (std::vector<std::optional<double>>{31, 34, 16}));
  judge(original, {step("order, swap", "")});
}

// A data-sheet edit of a filled-down column's first cell (a shared formula's master): every
// other cell of the column keeps its formula and its value.
TEST_F(LayoutBooks, an_edit_of_a_shared_formulas_first_cell_keeps_the_rest_of_its_range) {
  const Layout l = layout_of("shared_formula");
  case_name = "shared_formula_edit";
  const std::string original = (books / "shared_formula.xlsx").string();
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
  const std::string original = (books / "prefixed.xlsx").string();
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

// The agent's `replace_data` after a category order (largest first): the chart keeps drawing
// the order, its series named by the table's own names; the new value is written into the table
// (Europe's 2026, the first category drawn, at C6), the program's helper block computing what the
// part draws from it; again, then with a category more (refused: the order holds for as many
// categories), then a data-sheet edit goes through. Judged by openpyxl on LibreOffice's recalculated values.
TEST_F(LayoutBooks, the_agents_replace_data_after_a_category_order_keeps_the_order) {
  Layout l{"plain", sales(years, {{"Americas", americas}, {"Europe", europe}, {"Asia", asia}})};
  case_name = "plain_order_python";
  place(l, read_file(books / "plain.xlsx"));
  auto done = run("order");
  ASSERT_TRUE(done) << done.error();
  // The book as the order left it (the program's helper block beside the table) is the original.
  const std::filesystem::path original = folder / "plain_order_python.xlsx";
  std::ofstream(original, std::ios::binary) << book_of(standing())->bytes;
  std::vector<std::string> taken;
  done = python_replace(*this, "\"edit\": [1, 0, 30]");
  ASSERT_TRUE(done) << done.error();
  ChartData drawn = part_caches(standing().chart_xml, ChartKind::clustered);
  ASSERT_EQ(drawn.series.size(), 3u);
  EXPECT_EQ(drawn.series[1].name, "Europe");
  EXPECT_EQ(drawn.categories, (std::vector<std::string>{"2026", "2025", "2024", "2023", "2022"}));
  EXPECT_EQ(drawn.series[1].values.front(), 30);
  taken.push_back(step("order, python edit", "\"Sheet1!C6\": 30"));
  done = python_replace(*this, "\"edit\": [2, 4, 31]");
  ASSERT_TRUE(done) << done.error();
  taken.push_back(step("python edit", "\"Sheet1!C6\": 30, \"Sheet1!D2\": 31"));
  judge(original.string(), taken);
  const Bytes kept = host.copied_packages[id];
  done = python_replace(*this, "\"grow\": [\"2030\", 5]");
  ASSERT_FALSE(done);
  EXPECT_NE(done.error().find("in an order of their own"), std::string::npos) << done.error();
  EXPECT_EQ(host.copied_packages[id], kept);
  // The program's own road after it: a data-sheet edit goes through.
  done = run("edit", 0, 1);
  ASSERT_TRUE(done) << done.error();
}

// The agent's `replace_data` after a break of the value axis, whose values the program's helper
// block computes squeezed: refused naming why, the chart left as it stood; its looks still change.
TEST_F(LayoutBooks, the_agents_replace_data_after_a_break_is_refused_naming_why) {
  Layout l{"plain", sales(years, {{"Americas", americas}, {"Europe", europe}, {"Asia", asia}})};
  case_name = "plain_break_python";
  place(l, read_file(books / "plain.xlsx"));
  auto done = run("break");
  ASSERT_TRUE(done) << done.error();
  const Bytes kept = host.copied_packages[id];
  done = python_replace(*this, "\"edit\": [1, 0, 30]");
  ASSERT_FALSE(done) << "written";
  EXPECT_EQ(done.error(), own_layout_text("the program's helper block beside the table computes "
                                          "more than their order (a break of the value axis, "
                                          "label texts)"));
  EXPECT_EQ(host.copied_packages[id], kept);
  done = run("gap");
  EXPECT_TRUE(done) << done.error();
}

// The agent's data, one level of categories, can't keep categories standing in levels (the
// part's `c:multiLvlStrRef`, the years over their quarters) once it changes one: the write-back
// refuses naming why.
TEST_F(LayoutBooks, the_agents_replace_data_of_categories_in_levels_is_refused_naming_why) {
  Layout l{"plain", sales(years, {{"Americas", americas}, {"Europe", europe}, {"Asia", asia}})};
  place(l, read_file(books / "plain.xlsx"));
  CopiedChart copied = standing();
  copied.chart_xml = std::regex_replace(
      copied.chart_xml, std::regex("<c:cat>.*?</c:cat>"),
      "<c:cat><c:multiLvlStrRef><c:f>Sheet1!$$A$$2:$$B$$6</c:f></c:multiLvlStrRef></c:cat>");
  ChartData after = clone_chart_data(l.data);
  after.series[1].values[0] = 30;
  after.categories[0] = "2022 (est.)";
  auto written = write_replaced_chart_data(copied, copied.chart_xml, l.data, after);
  ASSERT_FALSE(written) << "written";
  EXPECT_EQ(written.error().text, category_levels_text("Sheet1!$A$2:$B$6"));
}

std::vector<std::string> category_elements(const std::string& part);

// The agent's `replace_data` of values alone on two-level categories (the categories as it read
// them): Asia 2024 Q2 is written at its own cell (D3), the part's levels kept as written.
TEST_F(LayoutBooks, the_agents_values_alone_on_two_level_categories_are_written) {
  const Layout l = layout_of("two_level");
  case_name = "two_level_python";
  const std::string original = (books / "two_level.xlsx").string();
  place(l, read_file(original));
  const std::vector<std::string> levels = category_elements(standing().chart_xml);
  auto done = python_replace(*this, "\"edit\": [1, 1, 30]");
  ASSERT_TRUE(done) << done.error();
  EXPECT_EQ(category_elements(standing().chart_xml), levels);
  judge(original, {step("python edit", "\"Sheet1!D3\": 30")});
}

// The agent's `replace_data` passing the categories last first, each with its values: written
// at the table's rows in that order, each row would take another year (a formula of the user's
// reading B2 would read 2026): refused naming the order, the chart left as it stood.
TEST_F(LayoutBooks, the_agents_categories_in_another_order_are_refused_naming_it) {
  Layout l{"plain", sales(years, {{"Americas", americas}, {"Europe", europe}, {"Asia", asia}})};
  case_name = "plain_python_reversed";
  place(l, read_file(books / "plain.xlsx"));
  const Bytes kept = host.copied_packages[id];
  auto done = python_replace(*this, "\"reverse\": true");
  ASSERT_FALSE(done) << "written";
  EXPECT_NE(done.error().find("passes the category \"2026\" where the chart draws \"2022\""),
            std::string::npos)
      << done.error();
  EXPECT_EQ(host.copied_packages[id], kept);
}

// A series computed by one array formula over its cells (Asia, D2:D6 = B2:B6 - 15, entered as
// an array as the spreadsheet program does with Ctrl+Shift+Enter, LibreOffice computing it):
// an edit of one of its cells, on the data sheet or by the agent's code, is refused naming the
// range (a cell of an array changes only with the whole); an edit of the cells it reads goes
// through, LibreOffice's recalculated book holding the typed value.
TEST_F(LayoutBooks, an_edit_inside_an_array_formula_is_refused_naming_its_range) {
  case_name = "array_formula";
  std::vector<double> computed;
  for (double v : americas)
    computed.push_back(v - 15);
  Layout l{"array", sales(years, {{"Americas", americas}, {"Europe", europe}, {"Asia", computed}})};
  put_years(l);
  put_column(l, 'B', "Americas", americas);
  put_column(l, 'C', "Europe", europe);
  l.cells.emplace_back("D1", json_text("Asia"));
  std::string cells;
  for (const auto& [ref, value] : l.cells)
    cells += fmt::format("{}\"{}\": {}", cells.empty() ? "" : ", ", ref, value);
  const std::filesystem::path original = folder / "array_formula.xlsx";
  std::ofstream(folder / "array_formula.json") << fmt::format(
      "{{\"books\": [{{\"path\": {}, \"sheets\": [{{\"name\": \"Sheet1\", \"cells\": {{{}}}}}], "
      "\"arrays\": [[\"Sheet1\", \"D2:D6\", \"=B2:B6-15\"]], \"calc\": true}}]}}",
      json_text(original.string()), cells);
  const auto [status, output] =
      run_program(fmt::format("/usr/bin/python3 -s -B {} make {} 2>&1", shell_quoted(helper),
                              shell_quoted((folder / "array_formula.json").string())));
  ASSERT_EQ(status, 0) << output;
  place(l, read_file(original));
  const Bytes kept = host.copied_packages[id];
  for (int road = 0; road < 2; ++road) {
    SCOPED_TRACE(road);
    auto done = road == 0 ? run("edit", 2, 1) : python_replace(*this, "\"edit\": [2, 1, 30]");
    ASSERT_FALSE(done) << "written";
    EXPECT_EQ(done.error(), array_in_the_way_text("D2:D6", "Sheet1"));
    EXPECT_EQ(host.copied_packages[id], kept);
  }
  auto done = run("edit", 0, 1);
  ASSERT_TRUE(done) << done.error();
  judge(original.string(), {step("edit", "\"Sheet1!B3\": 30")});
}

// The part's `<c:cat>` elements, in order.
std::vector<std::string> category_elements(const std::string& part) {
  std::vector<std::string> out;
  static const std::regex cat("<c:cat>.*?</c:cat>");
  for (auto it = std::sregex_iterator(part.begin(), part.end(), cat); it != std::sregex_iterator();
       ++it)
    out.push_back(it->str());
  return out;
}

// Two-level categories: the chart is read (each category labelled by both its levels), Gap, the
// data sheet's edit, Gap again and a change of kind keep the part's formulas and level caches as
// written, and the edit writes its series' own cell and no other.
TEST_F(LayoutBooks, two_level_categories_keep_their_levels_through_gap_an_edit_and_gap) {
  const Layout l = layout_of("two_level");
  case_name = "two_level";
  const std::string original = (books / "two_level.xlsx").string();
  place(l, read_file(original));
  const std::vector<std::string> levels = category_elements(standing().chart_xml);
  ASSERT_EQ(levels.size(), 2u);
  const std::vector<std::string> own = part_formulas(standing().chart_xml);
  std::vector<std::string> taken;
  for (const char* command : {"gap", "edit", "gap", "kind"}) {
    SCOPED_TRACE(command);
    const std::string before = book_of(standing())->bytes;
    auto read = read_chart_from_shape(host, id);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->categories, l.data.categories);
    // Asia 2024 Q2 is D3.
    auto done = run(command, 1, 1);
    ASSERT_TRUE(done) << done.error();
    taken.push_back(step(command, taken.empty() ? "" : "\"Sheet1!D3\": 30"));
    EXPECT_EQ(category_elements(standing().chart_xml), levels);
    EXPECT_EQ(part_formulas(standing().chart_xml), own);
    if (std::string_view(command) != "edit") {
      EXPECT_EQ(book_of(standing())->bytes, before);
    }
  }
  const ChartData drawn = part_caches(standing().chart_xml, ChartKind::line);
  ASSERT_EQ(drawn.series.size(), 2u);
  EXPECT_EQ(drawn.series[1].values[1], std::optional<double>(30));
  judge(original, taken);
}

// A change that can't keep the categories in their levels is refused naming their range, and
// nothing is pasted: a category renamed or added in the data sheet, rows and columns swapped, a
// category order.
TEST_F(LayoutBooks, a_change_of_two_level_categories_is_refused_naming_their_range) {
  const Layout l = layout_of("two_level");
  for (const char* change : {"rename", "add", "swap", "order"}) {
    SCOPED_TRACE(change);
    host = FakeHost{};
    place(l, read_file(books / "two_level.xlsx"));
    const Bytes package = host.copied_packages[id];
    HostResult<ChartId> done = std::unexpected(std::string("not run"));
    if (std::string_view(change) == "rename" || std::string_view(change) == "add") {
      auto read = read_chart_from_shape(host, id);
      ASSERT_TRUE(read) << read.error();
      SheetRows rows = chart_data_to_sheet(*read);
      if (std::string_view(change) == "rename") {
        rows[1][0] = std::string("2024 Q1 (est.)");
      } else {
        add_grid_row(rows, rows[0].size());
        set_grid_cell(rows, rows.size() - 1, 0, "2026 Q1");
        set_grid_cell(rows, rows.size() - 1, 1, "5");
      }
      auto written = write_sheet_to_chart(host, id, read->kind, rows);
      if (written)
        done = written->shape_id;
      else
        done = std::unexpected(written.error());
    } else {
      done = run(change);
    }
    ASSERT_FALSE(done) << "written";
    EXPECT_NE(done.error().find("categories stand in levels in its workbook (Sheet1!$A$2:$B$9)"),
              std::string::npos)
        << done.error();
    EXPECT_TRUE(host.pasted.empty());
    EXPECT_EQ(host.copied_packages[id], package);
  }
}

// A series whose values the part names through a name of the workbook's, and "+ Category" typed
// with another series' value only (the named series' new point left blank): the name can't
// take the category more, so the change is refused naming it and nothing is pasted (the part's
// formula was made a range past the name, at a table's corner away from A1 one a row off).
TEST_F(LayoutBooks, a_category_more_past_a_named_series_is_refused_naming_the_name) {
  Layout l{"named_grown",
           sales(years, {{"Americas", americas}, {"Europe", europe}, {"Asia", asia}})};
  put_years(l);
  put_column(l, 'B', "Americas", americas);
  put_column(l, 'C', "Europe", europe);
  put_column(l, 'D', "Asia", asia);
  l.formulas = {column_series('B'), column_series('C'), column_series('D')};
  l.formulas[2][2] = "[0]!Asia_values";
  std::string cells;
  for (const auto& [ref, value] : l.cells)
    cells += fmt::format("{}\"{}\": {}", cells.empty() ? "" : ", ", ref, value);
  const std::filesystem::path original = folder / "named_grown.xlsx";
  const std::filesystem::path spec = folder / "named_grown.json";
  std::ofstream(spec) << fmt::format(
      "{{\"books\": [{{\"path\": {}, \"sheets\": [{{\"name\": \"Sheet1\", \"cells\": {{{}}}}}], "
      "\"names\": {{\"Asia_values\": \"Sheet1!$D$2:$D$6\"}}}}]}}",
      json_text(original.string()), cells);
  const auto [status, output] = run_program(fmt::format(
      "/usr/bin/python3 -s -B {} make {} 2>&1", shell_quoted(helper), shell_quoted(spec.string())));
  ASSERT_EQ(status, 0) << output;
  case_name = "named_grown";
  place(l, read_file(original));
  const Bytes package = host.copied_packages[id];
  auto grown = run("add_category", 0, 0, "30");
  ASSERT_FALSE(grown) << "written: "
                      << ::testing::PrintToString(part_formulas(standing().chart_xml));
  EXPECT_NE(grown.error().find("[0]!Asia_values"), std::string::npos) << grown.error();
  EXPECT_TRUE(host.pasted.empty());
  EXPECT_EQ(host.copied_packages[id], package);
}

// A series whose values the part names through a name of the workbook's: Swap, which can't
// point the name the other way round, is refused naming it and nothing is pasted; Gap keeps the
// name a name.
TEST_F(LayoutBooks, swap_of_a_series_named_through_a_workbook_name_is_refused_naming_it) {
  Layout l{"named", sales(years, {{"Americas", americas}, {"Europe", europe}, {"Asia", asia}})};
  put_years(l);
  put_column(l, 'B', "Americas", americas);
  put_column(l, 'C', "Europe", europe);
  put_column(l, 'D', "Asia", asia);
  l.formulas = {column_series('B'), column_series('C'), column_series('D')};
  l.formulas[1][2] = "[0]!Europe_values";
  std::string cells;
  for (const auto& [ref, value] : l.cells)
    cells += fmt::format("{}\"{}\": {}", cells.empty() ? "" : ", ", ref, value);
  const std::filesystem::path original = folder / "named.xlsx";
  const std::filesystem::path spec = folder / "named.json";
  std::ofstream(spec) << fmt::format(
      "{{\"books\": [{{\"path\": {}, \"sheets\": [{{\"name\": \"Sheet1\", \"cells\": {{{}}}}}], "
      "\"names\": {{\"Europe_values\": \"Sheet1!$C$2:$C$6\"}}}}]}}",
      json_text(original.string()), cells);
  const auto [status, output] = run_program(fmt::format(
      "/usr/bin/python3 -s -B {} make {} 2>&1", shell_quoted(helper), shell_quoted(spec.string())));
  ASSERT_EQ(status, 0) << output;
  case_name = "named";
  place(l, read_file(original));
  const std::vector<std::string> own = part_formulas(standing().chart_xml);
  const Bytes package = host.copied_packages[id];
  auto swapped = run("swap");
  ASSERT_FALSE(swapped) << "written";
  EXPECT_NE(swapped.error().find("the workbook's name [0]!Europe_values, which can't be pointed"),
            std::string::npos)
      << swapped.error();
  EXPECT_EQ(host.copied_packages[id], package);
  EXPECT_TRUE(host.pasted.empty());
  auto gap = run("gap");
  ASSERT_TRUE(gap) << gap.error();
  EXPECT_EQ(part_formulas(standing().chart_xml), own);
  judge(original.string(), {step("swap refused, gap", "")});
}

// Series through the workbook's names defined with OFFSET (the chart that grows with its data:
// `Years`, `Europe` counting the filled cells of column A): Gap and Kind keep each name a name,
// the part's formulas as written; the data sheet's edit, "+ Category" and Swap, which the names
// can't follow, are refused naming the name, nothing pasted. (The judge reads no OFFSET: the
// workbook is checked byte for byte.)
TEST_F(LayoutBooks, a_series_through_a_computed_name_keeps_it_or_the_change_is_refused) {
  Layout l{"offset", sales(years, {{"Americas", americas}, {"Europe", europe}, {"Asia", asia}})};
  put_years(l);
  put_column(l, 'B', "Americas", americas);
  put_column(l, 'C', "Europe", europe);
  put_column(l, 'D', "Asia", asia);
  l.formulas = {column_series('B'), column_series('C'), column_series('D')};
  for (auto& f : l.formulas)
    f[1] = "'[0]'!Years";
  l.formulas[1][2] = "'[0]'!Europe";
  std::string cells;
  for (const auto& [ref, value] : l.cells)
    cells += fmt::format("{}\"{}\": {}", cells.empty() ? "" : ", ", ref, value);
  const std::filesystem::path original = folder / "offset.xlsx";
  const std::filesystem::path spec = folder / "offset.json";
  std::ofstream(spec) << fmt::format(
      "{{\"books\": [{{\"path\": {}, \"sheets\": [{{\"name\": \"Sheet1\", \"cells\": {{{}}}}}], "
      "\"names\": {{\"Years\": \"OFFSET(Sheet1!$A$2,0,0,COUNTA(Sheet1!$A:$A)-1,1)\", "
      "\"Europe\": \"OFFSET(Sheet1!$C$2,0,0,COUNTA(Sheet1!$A:$A)-1,1)\"}}}}]}}",
      json_text(original.string()), cells);
  const auto [status, output] = run_program(fmt::format(
      "/usr/bin/python3 -s -B {} make {} 2>&1", shell_quoted(helper), shell_quoted(spec.string())));
  ASSERT_EQ(status, 0) << output;
  case_name = "offset";
  place(l, read_file(original));
  const std::vector<std::string> own = part_formulas(standing().chart_xml);
  const std::string book = book_of(standing())->bytes;
  for (const char* command : {"gap", "kind"}) {
    SCOPED_TRACE(command);
    auto done = run(command);
    ASSERT_TRUE(done) << done.error();
    EXPECT_EQ(part_formulas(standing().chart_xml), own);
    EXPECT_EQ(book_of(standing())->bytes, book);
  }
  for (const char* command : {"edit", "add_category", "swap"}) {
    SCOPED_TRACE(command);
    const Bytes package = host.copied_packages[id];
    const std::size_t pasted = host.pasted.size();
    auto done = run(command);
    ASSERT_FALSE(done) << "written";
    EXPECT_EQ(done.error(), computed_name_text("'[0]'!Years"));
    EXPECT_EQ(host.copied_packages[id], package);
    EXPECT_EQ(host.pasted.size(), pasted);
  }
}

// The chart's table a table object of the workbook's (a ListObject, "Sales" over A1:D6):
// "+ Category" would write below it, where the table doesn't grow: refused naming the table,
// nothing pasted; an edit inside it goes through.
TEST_F(LayoutBooks, a_category_added_below_a_table_object_is_refused_naming_it) {
  Layout l{"listobject",
           sales(years, {{"Americas", americas}, {"Europe", europe}, {"Asia", asia}})};
  put_years(l);
  put_column(l, 'B', "Americas", americas);
  put_column(l, 'C', "Europe", europe);
  put_column(l, 'D', "Asia", asia);
  l.cells.emplace_back("A1", json_text("Year"));
  std::string cells;
  for (const auto& [ref, value] : l.cells)
    cells += fmt::format("{}\"{}\": {}", cells.empty() ? "" : ", ", ref, value);
  const std::filesystem::path original = folder / "listobject.xlsx";
  const std::filesystem::path spec = folder / "listobject.json";
  std::ofstream(spec) << fmt::format(
      "{{\"books\": [{{\"path\": {}, \"sheets\": [{{\"name\": \"Sheet1\", \"cells\": {{{}}}}}], "
      "\"tables\": [[\"Sheet1\", \"Sales\", \"A1:D6\"]]}}]}}",
      json_text(original.string()), cells);
  const auto [status, output] = run_program(fmt::format(
      "/usr/bin/python3 -s -B {} make {} 2>&1", shell_quoted(helper), shell_quoted(spec.string())));
  ASSERT_EQ(status, 0) << output;
  case_name = "listobject";
  place(l, read_file(original));
  const Bytes package = host.copied_packages[id];
  auto done = run("add_category", 0, 0, "5");
  ASSERT_FALSE(done) << "written";
  EXPECT_EQ(done.error(), table_object_text("Sales", "A1:D6", "Sheet1"));
  EXPECT_EQ(host.copied_packages[id], package);
  EXPECT_TRUE(host.pasted.empty());
  done = run("edit", 1, 0);
  ASSERT_TRUE(done) << done.error();
  judge(original.string(), {step("edit", "\"Sheet1!C2\": 30")});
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
    place(l, read_file(books / "plain.xlsx"));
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
        part.bytes = read_file(books / "xls.xls");
        ASSERT_GT(part.bytes.size(), 512u);
      }
      rels.replace(type, package_text::package_rel_type.size(), ole);
      rels = std::regex_replace(rels, std::regex("Microsoft_Excel_Worksheet\\.xlsx"),
                                "Microsoft_Excel_97-2003_Worksheet.xls");
    } else if (name == "password") {
      // Saved with a password, the workbook is a compound file (the encrypted package inside
      // it), no ZIP: its signature, then the streams the gate never reads.
      for (CopiedPart& part : copied.parts)
        if (part.rel_type == package_text::package_rel_type)
          part.bytes = std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(4088, '\0');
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
    {"password", "(Microsoft_Excel_Worksheet.xlsx) is protected with a password"},
};

INSTANTIATE_TEST_SUITE_P(Rows, UneditableBooks, ::testing::ValuesIn(kept_rows),
                         [](const auto& info) { return std::string(info.param.name); });

// The chart's part, relationships and workbook as the package's entries hold them, read without
// the package's reader (the agent's code is given them so).
CopiedChart held_chart(const std::string& package) {
  CopiedChart held;
  for (auto& e : chart::testing::unzip_all(package)) {
    if (e.name == "clipboard/charts/chart1.xml") held.chart_xml = std::move(e.data);
    if (e.name == "clipboard/charts/_rels/chart1.xml.rels") held.chart_rels = std::move(e.data);
    if (e.name.starts_with("clipboard/embeddings/"))
      held.parts.push_back({e.name, std::string(package_text::package_rel_type), "", e.data});
  }
  return held;
}

// The standing package made one its reader refuses: its workbook past the 64 MiB a part may
// hold (a data export's incompressible block beside its sheets, stored), or its chart part
// saved as UTF-16; or its workbook saved with a password (a compound file's signature).
std::string unreadable_package(const std::string& package, std::string_view how) {
  std::vector<std::pair<std::string, std::string>> entries;
  for (auto& e : chart::testing::unzip_all(package)) {
    if (how == "password" && e.name.find("/embeddings/") != std::string::npos)
      e.data = std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(4088, '\0');
    if (how == "utf16_part" && e.name.starts_with("clipboard/charts/chart") &&
        e.name.ends_with(".xml")) {
      std::string wide = "\xFF\xFE";
      for (char ch : std::regex_replace(e.data, std::regex("UTF-8"), "UTF-16")) {
        wide += ch;
        wide += '\0';
      }
      e.data = std::move(wide);
    }
    if (how == "workbook_over_64_mib" && e.name.find("/embeddings/") != std::string::npos) {
      std::vector<std::pair<std::string, std::string>> book;
      for (auto& b : chart::testing::unzip_all(e.data))
        book.emplace_back(std::move(b.name), std::move(b.data));
      std::mt19937_64 noise(7);
      std::string block(65u << 20, '\0');
      for (std::size_t i = 0; i + 8 <= block.size(); i += 8) {
        const std::uint64_t word = noise();
        std::memcpy(block.data() + i, &word, 8);
      }
      book.emplace_back("xl/media/export.bin", std::move(block));
      e.data = chart::testing::libzip_archive(book, ZIP_CM_STORE);
    }
    entries.emplace_back(std::move(e.name), std::move(e.data));
  }
  return chart::testing::libzip_archive(entries, ZIP_CM_STORE);
}

// A package its reader refuses (or whose workbook is saved with a password) may still hold the
// user's workbook: on every road (the data sheet's edit and its "+ Category", Gap, Kind, Swap, a
// break, a category order, the agent's `replace_data` on a deck holding the chart's parts) the
// change is refused with the reason, nothing is pasted and the package stays byte-equal;
// nothing writes the chart a workbook anew.
TEST_F(LayoutBooks, a_package_its_reader_refuses_is_left_byte_equal_on_every_road) {
  struct Row {
    const char* how;
    const char* reason;
    const char* python_reason;  // the agent's road reads the deck's parts, not the package
    bool formats = false;       // Gap and Kind written, the workbook kept (`UneditableBooks`)
  };
  for (const Row& row :
       {Row{"workbook_over_64_mib", "inflates to more than 67108864 bytes",
            "xl/media/export.bin is larger than the 64 MiB a part may hold"},
        Row{"utf16_part", "invalid UTF-8 at byte 0", "invalid UTF-8 at byte 0"},
        Row{"password", "is protected with a password", "is protected with a password", true}}) {
    SCOPED_TRACE(row.how);
    host = FakeHost{};
    const Layout l{"plain",
                   sales(years, {{"Americas", americas}, {"Europe", europe}, {"Asia", asia}})};
    place(l, read_file(books / "plain.xlsx"));
    const std::string package =
        unreadable_package(std::string(bytes_text(host.copied_packages[id])), row.how);
    if (std::string_view(row.how) != "password") {
      ASSERT_FALSE(read_copied_package(package));
    }
    host.copied_packages[id] = Bytes(package.begin(), package.end());
    // The agent's code is given the chart as the package's entries hold it.
    const CopiedChart held = held_chart(package);
    ASSERT_EQ(held.parts.size(), 1u);
    for (const char* command :
         {"edit", "add_category", "gap", "kind", "swap", "break", "order", "python edit"}) {
      SCOPED_TRACE(command);
      if (row.formats &&
          (std::string_view(command) == "gap" || std::string_view(command) == "kind"))
        continue;
      auto done = std::string_view(command) == "python edit"
                      ? python_replace(*this, "\"edit\": [1, 1, 30]", &held)
                      : run(command);
      ASSERT_FALSE(done) << "written";
      const char* reason =
          std::string_view(command) == "python edit" ? row.python_reason : row.reason;
      EXPECT_NE(done.error().find(reason), std::string::npos) << done.error();
      EXPECT_TRUE(host.pasted.empty());
      EXPECT_TRUE(host.copied_packages[id] == Bytes(package.begin(), package.end()));
    }
  }
}

// ---- generated: workbooks in the spreadsheet programs' layouts ----

namespace generated {

// The test's own model of a generated table: where each series and category stands on the
// sheet (the gate's own reading is never asked).
struct Model {
  std::string sheet = "Sheet1";
  bool rows = false;  // series in rows
  std::size_t corner_row = 0;
  std::size_t corner_column = 0;
  std::vector<std::size_t> series_lines;    // the sheet column (row, series in rows) of each
  std::vector<std::size_t> category_lines;  // the sheet row (column) of each category
  std::vector<std::string> names;
  std::vector<std::string> categories;
  std::vector<std::vector<double>> values;  // [series][category]
  std::optional<std::size_t> hidden_series;
  std::optional<std::size_t> hidden_category;
  std::set<std::size_t> named;                // series whose values the part names by a name
  std::optional<std::size_t> formula_series;  // its values are series 0's minus 15
  bool shared = false;                        // and saved as one shared formula
  std::vector<std::size_t> user_lines;        // the user's lines between series
  std::string kind = "xlsx";                  // "xlsx", "prefixed", "xls", "link", "oversized"
  bool swapped = false;
  // Drawn apart (`add_layout_extras`): merged ranges across the table's edges, whether one hides
  // the cell a category more would take, the formula series saved as one array formula.
  std::vector<std::string> merges;
  bool merged_below = false;
  bool array = false;
  std::string array_range;  // its cells, as made
  // Two-level categories: the outer level's sheet column (left of the categories' own, the
  // inner level; with series in rows its row, above theirs) and its texts (a year over each four
  // quarters, blank after it).
  std::optional<std::size_t> outer_line;
  std::vector<std::string> outer;
  // Drawn apart too (`add_book_kinds`): a category whose line the book hides (or leaves wholly
  // blank) from a chart plotting visible cells only, no cache holding a point at its `idx`; a
  // table object (ListObject) over the table; the book saved again by LibreOffice Calc.
  std::optional<std::size_t> unplotted;
  bool blank = false;
  bool table = false;
  bool calc_saved = false;
  // The part's series are literals (`c:strLit`, `c:numLit`) over a table at A1 of the book's
  // first sheet, of a name other than "Sheet1".
  bool literal = false;
  // Drawn apart too (`add_names_and_encodings`): the categories read through a name defined with
  // OFFSET, growing with the first series' numbers (`Years`), and that series' values through
  // another (`Growing`), as the chart that grows with its data names them; the chart's part
  // saved as UTF-16 (kind "utf16", a package its reader refuses).
  bool offset = false;

  std::string cell(std::size_t line, std::size_t across) const {
    // (a category's line, a series' line) as a cell name.
    return rows ? cell_name({line, across}) : cell_name({across, line});
  }
  std::string value_cell(std::size_t series, std::size_t category) const {
    return cell(category_lines[category], series_lines[series]);
  }
  std::string name_cell(std::size_t series) const {
    return rows ? cell_name({corner_column, series_lines[series]})
                : cell_name({series_lines[series], corner_row});
  }
  std::string category_cell(std::size_t category) const {
    return rows ? cell_name({category_lines[category], corner_row})
                : cell_name({corner_column, category_lines[category]});
  }
  std::vector<std::size_t> visible_series() const {
    std::vector<std::size_t> out;
    for (std::size_t k = 0; k < names.size(); ++k)
      if (hidden_series != k) out.push_back(k);
    return out;
  }
  // The categories the chart draws, and those its formulas name (a line it doesn't plot among
  // them).
  std::vector<std::size_t> visible_categories() const {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < categories.size(); ++i)
      if (hidden_category != i && unplotted != i) out.push_back(i);
    return out;
  }
  std::vector<std::size_t> named_categories() const {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < categories.size(); ++i)
      if (hidden_category != i) out.push_back(i);
    return out;
  }
  // Whether the visible table stands as the program lays its own out.
  // Whether a plotted series' values are named by a name of the workbook's.
  bool plotted_named() const {
    return std::ranges::any_of(named, [&](std::size_t k) { return hidden_series != k; });
  }
  bool program_layout() const {
    if (rows || hidden_category || plotted_named() || swapped || outer_line || unplotted || offset)
      return false;
    const std::vector<std::size_t> visible = visible_series();
    for (std::size_t k = 0; k < visible.size(); ++k)
      if (series_lines[visible[k]] != corner_column + 1 + k) return false;
    return true;
  }
  std::string quoted() const { return quoted_sheet(sheet); }

  // A formula naming the cells, as the spreadsheet program writes it: one range for a line, a
  // union of the runs around a hidden one.
  std::string formula(const std::vector<std::string>& cells,
                      const std::vector<bool>& breaks) const {
    std::vector<std::string> runs;
    std::size_t start = 0;
    for (std::size_t i = 1; i <= cells.size(); ++i) {
      if (i < cells.size() && !breaks[i]) continue;
      const std::string first = absolute(cells[start]);
      runs.push_back(i - 1 == start
                         ? quoted() + "!" + first
                         : fmt::format("{}!{}:{}", quoted(), first, absolute(cells[i - 1])));
      start = i;
    }
    return runs.size() == 1 ? runs[0] : fmt::format("({})", fmt::join(runs, ","));
  }
  static std::string absolute(const std::string& cell) {
    std::size_t letters = 0;
    while (letters < cell.size() && std::isalpha(static_cast<unsigned char>(cell[letters])))
      ++letters;
    return "$" + cell.substr(0, letters) + "$" + cell.substr(letters);
  }
  std::array<std::string, 3> series_formulas(std::size_t k) const {
    std::vector<std::string> cats;
    std::vector<std::string> vals;
    std::vector<bool> breaks;
    bool skipped = false;
    for (std::size_t i : named_categories()) {
      cats.push_back(category_cell(i));
      vals.push_back(value_cell(k, i));
      breaks.push_back(skipped);
      skipped = false;
      if (hidden_category == i + 1) skipped = true;
    }
    std::string values = formula(vals, breaks);
    if (named.contains(k)) values = fmt::format("[0]!Series_{}", k);
    std::string categories = formula(cats, breaks);
    if (outer_line)
      categories = fmt::format("{}!{}:{}", quoted(), absolute(outer_cell(0)),
                               absolute(category_cell(categories_count() - 1)));
    if (offset) {
      categories = "'[0]'!Years";
      if (k == 0) values = "'[0]'!Growing";
    }
    return {quoted() + "!" + absolute(name_cell(k)), categories, values};
  }
  std::size_t categories_count() const { return categories.size(); }
  std::string outer_cell(std::size_t category) const {
    return rows ? cell_name({category_lines[category], *outer_line})
                : cell_name({*outer_line, category_lines[category]});
  }
  // The categories' labels as the chart shows them: the outer level's text (carried down its
  // blanks) and the inner's.
  std::string label(std::size_t i) const {
    if (!outer_line) return categories[i];
    std::size_t group = i;
    while (group > 0 && outer[group].empty())
      --group;
    return outer[group] + " " + categories[i];
  }
  // The part's `<c:cat>` of two-level categories as the spreadsheet programs write it: one
  // `c:multiLvlStrRef`, a level cache each (the innermost first, an outer label at its group's
  // first point only).
  std::string levels_element() const {
    std::string inner;
    std::string outer_points;
    for (std::size_t i = 0; i < categories.size(); ++i) {
      inner += fmt::format(R"(<c:pt idx="{}"><c:v>{}</c:v></c:pt>)", i, escaped(categories[i]));
      if (!outer[i].empty())
        outer_points += fmt::format(R"(<c:pt idx="{}"><c:v>{}</c:v></c:pt>)", i, escaped(outer[i]));
    }
    return fmt::format(
        R"(<c:cat><c:multiLvlStrRef><c:f>{}</c:f><c:multiLvlStrCache><c:ptCount val="{}"/><c:lvl>{}</c:lvl><c:lvl>{}</c:lvl></c:multiLvlStrCache></c:multiLvlStrRef></c:cat>)",
        escaped(series_formulas(0)[1]), categories.size(), inner, outer_points);
  }
};

Model random_model(std::mt19937_64& random) {
  const auto pick = [&](std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
  };
  Model m;
  const char* const sheets[] = {"Sheet1", "Data", "Sales 2026"};
  m.sheet = sheets[pick(3)];
  m.rows = pick(3) == 0;
  m.corner_row = pick(3) == 0 ? pick(4) : 0;
  m.corner_column = pick(3) == 0 ? pick(3) : 0;
  const std::size_t series = 1 + pick(4);
  const std::size_t categories = 2 + pick(5);
  const std::size_t first_series = (m.rows ? m.corner_row : m.corner_column) + 1;
  std::size_t line = first_series;
  for (std::size_t k = 0; k < series; ++k) {
    if (k > 0 && pick(4) == 0) m.user_lines.push_back(line++);
    m.series_lines.push_back(line++);
  }
  const std::size_t first_category = (m.rows ? m.corner_column : m.corner_row) + 1;
  for (std::size_t i = 0; i < categories; ++i)
    m.category_lines.push_back(first_category + i);
  const char* const regions[] = {"Americas", "Europe", "Asia", "Africa", "Oceania"};
  for (std::size_t k = 0; k < series; ++k) {
    m.names.push_back(regions[k]);
    std::vector<double> v;
    for (std::size_t i = 0; i < categories; ++i)
      v.push_back(static_cast<double>(20 + pick(80)));
    m.values.push_back(std::move(v));
  }
  for (std::size_t i = 0; i < categories; ++i)
    m.categories.push_back(std::to_string(2020 + i));
  if (series >= 2 && pick(4) == 0) m.hidden_series = pick(series);
  if (categories >= 3 && pick(5) == 0) m.hidden_category = 1 + pick(categories - 2);
  if (series >= 2 && pick(4) == 0 && m.hidden_series != series - 1) {
    m.formula_series = series - 1;
    m.shared = pick(2) == 0;
    for (std::size_t i = 0; i < categories; ++i)
      m.values[series - 1][i] = m.values[0][i] - 15;
  }
  if (!m.hidden_category && pick(6) == 0) m.named.insert(pick(series));
  const std::size_t kind = pick(24);
  m.kind = kind == 0 ? "xls" : kind == 1 ? "link" : kind < 5 ? "prefixed" : "xlsx";
  return m;
}

// Layouts drawn from a stream of their own, so that a seed's other draws stay as they were: a
// merge of the last category's cell with the next line's (across the table's bottom edge: a
// category more would be written into its hidden cell), one of the last series' name with the
// cell beyond it (across its far edge), the formula series saved as one array formula over its
// cells, and one or two books a run whose workbook holds a sheet over the size a part may hold.
void add_layout_extras(Model& m, std::mt19937_64& random, int index) {
  const auto pick = [&](std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
  };
  const std::size_t last = m.categories.size() - 1;
  if (pick(8) == 0) {
    const std::size_t line = m.category_lines.back() + 1;
    m.merges.push_back(
        fmt::format("{}:{}", m.category_cell(last),
                    m.rows ? cell_name({line, m.corner_row}) : cell_name({m.corner_column, line})));
    m.merged_below = true;
  }
  if (pick(8) == 0) {
    const std::size_t beyond = m.series_lines.back() + 1;
    m.merges.push_back(fmt::format(
        "{}:{}", m.name_cell(m.names.size() - 1),
        m.rows ? cell_name({m.corner_column, beyond}) : cell_name({beyond, m.corner_row})));
  }
  if (m.formula_series && !m.shared && pick(2) == 0) {
    m.array = true;
    m.array_range = fmt::format("{}:{}", m.value_cell(*m.formula_series, 0),
                                m.value_cell(*m.formula_series, last));
  }
  if (index % 250 == 17 && m.kind == "xlsx") m.kind = "oversized";
}

// The kinds of book spreadsheet programs save, drawn from a stream of their own: a category's
// line hidden (a row, or a column with series in rows) from a chart plotting visible cells
// only, or wholly blank (no formula reading it), its caches holding no point at its `idx`; a
// table object over the table (series in columns); a workbook saved with a password; one book
// in 250 whose package is past the 64 MiB its reader takes; and a third of them saved again by
// LibreOffice Calc.
void add_book_kinds(Model& m, std::mt19937_64& random, int index) {
  const auto pick = [&](std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(random);
  };
  const std::size_t n = m.categories.size();
  const bool hideable = n >= 3 && !m.hidden_category && !m.outer_line && m.named.empty();
  if (hideable && pick(4) == 0) {
    m.unplotted = 1 + pick(n - 2);
    m.blank = !m.formula_series && pick(2) == 0;
  }
  if (!m.rows && m.kind == "xlsx" && m.merges.empty() && !m.array && pick(6) == 0) m.table = true;
  if (m.kind == "xlsx" && !m.table && pick(12) == 0) m.kind = "password";
  if (index % 250 == 41 && m.kind == "xlsx") m.kind = "huge";
  m.calc_saved = pick(3) == 0;
}

// A book's table plain enough to be drawn otherwise: series in columns, none hidden, no name,
// level, formula series, line not plotted or table object.
bool plain_for_literal(const Model& m) {
  return !m.rows && !m.hidden_series && !m.hidden_category && m.named.empty() && !m.outer_line &&
         !m.formula_series && m.kind == "xlsx" && !m.unplotted && !m.table;
}

// A plain book's chart made one of literal series (`c:strLit`, `c:numLit`) over its table, moved
// to A1 of the book's first sheet, named otherwise than "Sheet1"; drawn from a stream of its own,
// one draw a book.
void make_literal(Model& m, std::mt19937_64& random) {
  const std::uint64_t draw = random();
  if (plain_for_literal(m) && draw % 2 == 0) {
    m.user_lines.clear();
    m.merges.clear();
    m.merged_below = false;
    const char* const sheets[] = {"Tabelle1", "Café", "Data"};
    m.literal = true;
    m.sheet = sheets[(draw / 2) % 3];
    m.corner_row = 0;
    m.corner_column = 0;
    for (std::size_t k = 0; k < m.series_lines.size(); ++k)
      m.series_lines[k] = k + 1;
    for (std::size_t i = 0; i < m.category_lines.size(); ++i)
      m.category_lines[i] = i + 1;
  }
}

// Drawn from a stream of their own (one draw a book, after the literal series): a book's
// categories and first series read through names defined with OFFSET (one in four, series in
// columns, none hidden, no other name, level, line not plotted or table object), or its chart's
// part saved as UTF-16 (one in twelve).
void add_names_and_encodings(Model& m, std::mt19937_64& random) {
  const std::uint64_t draw = random() % 12;
  if ((m.kind != "xlsx" && m.kind != "prefixed") || m.literal) return;
  if (draw < 3 && !m.rows && !m.hidden_series && !m.hidden_category && m.named.empty() &&
      !m.outer_line && !m.unplotted && !m.table)
    m.offset = true;
  else if (draw == 3)
    m.kind = "utf16";
}

// Whether the book's package is one its reader refuses (past 64 MiB, a part in UTF-16).
bool unreadable(const Model& m) {
  return m.kind == "huge" || m.kind == "utf16";
}

// The names of a book whose series grow with the data (`offset`), as the book's spec lists them.
std::string offset_names(const Model& m) {
  const std::string column = column_letters(m.series_lines[0] + 1);
  const std::string counted = fmt::format("COUNT({0}!${1}:${1})", m.quoted(), column);
  return fmt::format("\"Years\": {}, \"Growing\": {}",
                     json_text(fmt::format("OFFSET({}!{},0,0,{},1)", m.quoted(),
                                           Model::absolute(m.category_cell(0)), counted)),
                     json_text(fmt::format("OFFSET({}!{},0,0,{},1)", m.quoted(),
                                           Model::absolute(m.value_cell(0, 0)), counted)));
}

// The cells a category more ("2030", each plotted series 5) writes: the next line of cells.
std::vector<std::pair<std::string, std::string>> grown_cells(const Model& m) {
  const std::size_t line = m.category_lines.back() + 1;
  std::vector<std::pair<std::string, std::string>> out;
  out.emplace_back(m.rows ? cell_name({line, m.corner_row}) : cell_name({m.corner_column, line}),
                   "\"2030\"");
  for (std::size_t k : m.visible_series())
    out.emplace_back(m.cell(line, m.series_lines[k]), "5");
  return out;
}

// The extras as a case's name tells them.
std::string extras_text(const Model& m) {
  std::string out;
  for (const std::string& range : m.merges)
    out += fmt::format(" merged {}", range);
  if (m.unplotted) out += fmt::format(" {} {}", m.blank ? "blank" : "hidden", *m.unplotted);
  return out + (m.array ? " array" : "") + (m.table ? " table" : "") +
         (m.literal ? " literal" : "") + (m.offset ? " offset" : "") +
         (m.calc_saved ? " calc" : "");
}

// The extras' part of the book's spec, put in before its closing brace.
std::string with_extras(std::string spec, const Model& m) {
  std::string merged;
  for (const std::string& range : m.merges)
    merged += fmt::format("{}[{}, \"{}\"]", merged.empty() ? "" : ", ", json_text(m.sheet), range);
  std::string arrays;
  if (m.array) {
    const std::size_t n = m.categories.size() - 1;
    arrays = fmt::format("[{}, \"{}\", \"={}:{}-15\"]", json_text(m.sheet), m.array_range,
                         m.value_cell(0, 0), m.value_cell(0, n));
  }
  std::string hidden_rows;
  std::string hidden_columns;
  if (m.unplotted && !m.blank) {
    const std::size_t line = m.category_lines[*m.unplotted];
    (m.rows ? hidden_columns : hidden_rows) =
        m.rows ? fmt::format("[{}, \"{}\"]", json_text(m.sheet), column_letters(line + 1))
               : fmt::format("[{}, {}]", json_text(m.sheet), line + 1);
  }
  std::string tables;
  if (m.table)
    tables = fmt::format("[{}, \"Sales\", \"{}:{}\"]", json_text(m.sheet),
                         cell_name({m.corner_column, m.corner_row}),
                         m.value_cell(m.names.size() - 1, m.categories.size() - 1));
  spec.pop_back();
  return spec + fmt::format(
                    ", \"merged\": [{}], \"arrays\": [{}], \"oversized\": {}, \"hidden_rows\": "
                    "[{}], \"hidden_columns\": [{}], \"tables\": [{}]}}",
                    merged, arrays, m.kind == "oversized" ? "true" : "false", hidden_rows,
                    hidden_columns, tables);
}

// The model's categories made two levels where its table leaves a line free before them (a
// column left of them, a row above them with series in rows; no category hidden): quarters
// under the years.
void with_category_levels(Model& m) {
  const std::size_t line = m.rows ? m.corner_row : m.corner_column;
  if (line == 0 || m.hidden_category) return;
  m.outer_line = line - 1;
  m.outer.assign(m.categories.size(), std::string());
  for (std::size_t i = 0; i < m.categories.size(); ++i) {
    if (i % 4 == 0) m.outer[i] = std::to_string(2020 + i / 4);
    m.categories[i] = fmt::format("Q{}", i % 4 + 1);
  }
}

// The outer level's cells of two-level categories.
std::vector<std::pair<std::string, std::string>> outer_level_cells(const Model& m) {
  std::vector<std::pair<std::string, std::string>> out;
  if (!m.outer_line) return out;
  for (std::size_t i = 0; i < m.categories.size(); ++i)
    if (!m.outer[i].empty()) out.emplace_back(m.outer_cell(i), json_text(m.outer[i]));
  return out;
}

// The book's spec for the maker: the table, the user's lines between series (and a note well
// below the table), a "Notes" sheet, the names, the shared range.
std::string book_spec(const Model& m, const std::string& path) {
  std::vector<std::pair<std::string, std::string>> cells;
  const auto blank = [&](std::size_t i) { return m.blank && m.unplotted == i; };
  for (std::size_t k = 0; k < m.names.size(); ++k) {
    cells.emplace_back(m.name_cell(k), json_text(m.names[k]));
    for (std::size_t i = 0; i < m.categories.size(); ++i) {
      if (blank(i)) continue;
      if (m.formula_series == k) {
        const std::string source = m.value_cell(0, i);
        cells.emplace_back(m.value_cell(k, i), json_text(fmt::format("={}-15", source)));
      } else {
        cells.emplace_back(m.value_cell(k, i), number(m.values[k][i]));
      }
    }
  }
  for (std::size_t i = 0; i < m.categories.size(); ++i)
    if (!blank(i))
      cells.emplace_back(m.category_cell(i),
                         m.outer_line ? json_text(m.categories[i]) : m.categories[i]);
  for (auto& outer : outer_level_cells(m))
    cells.push_back(std::move(outer));
  for (std::size_t u = 0; u < m.user_lines.size(); ++u) {
    const std::size_t line = m.user_lines[u];
    cells.emplace_back(
        m.rows ? cell_name({m.corner_column, line}) : cell_name({line, m.corner_row}),
        json_text("Units"));
    for (std::size_t i = 0; i < m.categories.size(); ++i)
      if (!blank(i))
        cells.emplace_back(m.cell(m.category_lines[i], line), number(100 + static_cast<double>(i)));
  }
  const std::size_t below = m.category_lines.back() + 3;
  cells.emplace_back(
      m.rows ? cell_name({below, m.corner_row}) : cell_name({m.corner_column, below}),
      json_text("Note: in millions"));
  std::string table;
  for (const auto& [ref, value] : cells)
    table += fmt::format("{}\"{}\": {}", table.empty() ? "" : ", ", ref, value);
  std::string names;
  for (std::size_t k : m.named) {
    std::vector<std::string> vals;
    for (std::size_t i : m.visible_categories())
      vals.push_back(m.value_cell(k, i));
    names += fmt::format("{}\"Series_{}\": {}", names.empty() ? "" : ", ", k,
                         json_text(m.formula(vals, std::vector<bool>(vals.size(), false))));
  }
  if (m.offset) names += (names.empty() ? "" : ", ") + offset_names(m);
  std::string shared;
  if (m.shared && m.formula_series) {
    const std::size_t k = *m.formula_series;
    shared = fmt::format("[{}, \"{}:{}\"]", json_text(m.sheet), m.value_cell(k, 0),
                         m.value_cell(k, m.categories.size() - 1));
  }
  // A literal chart's table stands on the first sheet, where the gate writes a chart of no formula.
  const std::string notes = "{\"name\": \"Notes\", \"cells\": {\"A1\": \"kept\"}}";
  const std::string own =
      fmt::format("{{\"name\": {}, \"cells\": {{{}}}}}", json_text(m.sheet), table);
  return fmt::format(
      "{{\"path\": {}, \"sheets\": [{}, {}], \"names\": {{{}}}, \"shared\": [{}], \"calc\": {}, "
      "\"prefixed\": {}, \"xls\": {}}}",
      json_text(path), m.literal ? own : notes, m.literal ? notes : own, names, shared,
      m.formula_series || m.outer_line || m.calc_saved ? "true" : "false",
      m.kind == "prefixed" ? "true" : "false", m.kind == "xls" ? "true" : "false");
}

}  // namespace generated

// The agent's slide code's turn among a generated case's commands (one in five): its
// `replace_data` of one value ("python edit", as the data sheet's edit) or with a category more
// ("python grow", as "+ Category"; not on a swapped chart, whose categories are the table's
// series); "" for the drawn command.
std::string python_command(std::mt19937_64& random, bool swapped) {
  if (random() % 5 != 0) return {};
  return swapped || random() % 2 == 0 ? "python edit" : "python grow";
}

// Workbooks as spreadsheet programs lay a chart's table out (series in rows or columns, the
// user's columns between series, a series and a category hidden with the chart's filter as the
// part's unions, defined names, a filled-down formula series saved as one shared formula,
// prefixed SpreadsheetML, .xls embeddings and links), made by openpyxl and LibreOffice Calc,
// each under a chart through three commands (format, a data-sheet edit, Kind, Swap, a new
// category, a category order). Every saved workbook, judged by openpyxl, holds each cell as it
// was but those the test's own model says the change wrote, the part naming cells that hold
// what it draws; or the change was refused with its reason and nothing pasted.
void LayoutBooks::generated_run(std::uint64_t seed, int count, bool kinds, int host_books) {
  using namespace generated;
  // The books and the commands drawn apart, so that a seed's first cases are the same whatever
  // the count.
  std::mt19937_64 random{seed};
  std::mt19937_64 commands_random{seed ^ 0xc0ffee5ull};
  // The agent's slide code takes a command's turn now and then, drawn apart from the others.
  std::mt19937_64 python_random{seed ^ 0x5eed5a9eull};
  std::size_t python_steps = 0;
  // Two-level categories drawn apart too, one draw a book.
  std::mt19937_64 levels_random{seed ^ 0x1e7e15ull};
  const auto pick = [&](std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(commands_random);
  };
  // CORVELLA_LAYOUT_RUNS_DIR keeps a run's workbooks there, to look into a failing seed.
  const char* kept = std::getenv("CORVELLA_LAYOUT_RUNS_DIR");
  const std::filesystem::path runs =
      kept != nullptr && *kept ? std::filesystem::path(kept) : folder / "runs";
  std::filesystem::create_directories(runs);
  std::mt19937_64 extras_random{seed ^ 0xe7a5b00cull};
  std::mt19937_64 kinds_random{seed ^ 0x6b696e6473ull};
  std::mt19937_64 literal_random{seed ^ 0x6c69746572ull};
  std::mt19937_64 names_random{seed ^ 0x6f66667365ull};
  std::size_t calc_saved = 0;
  std::size_t offset_books = 0;
  std::size_t utf16_books = 0;
  std::vector<Model> models;
  std::string books;
  for (int i = 0; i < count; ++i) {
    models.push_back(random_model(random));
    add_layout_extras(models.back(), extras_random, i);
    if (levels_random() % 2 == 0) with_category_levels(models.back());
    if (kinds) {
      add_book_kinds(models.back(), kinds_random, i);
      make_literal(models.back(), literal_random);
      add_names_and_encodings(models.back(), names_random);
    }
    calc_saved += models.back().calc_saved ? 1 : 0;
    offset_books += models.back().offset ? 1 : 0;
    utf16_books += models.back().kind == "utf16" ? 1 : 0;
    books += (books.empty() ? "" : ", ") +
             with_extras(book_spec(models.back(), (runs / fmt::format("g{}.xlsx", i)).string()),
                         models.back());
  }
  // The books for hostsim_app alone: of every kind it takes (no .xls, link, sheet or package past
  // 64 MiB), each saved again by LibreOffice Calc; drawn from streams of their own, so that the
  // books above are the same whatever their number.
  if (!kinds || !through_hostsim) host_books = 0;
  std::mt19937_64 host_books_random{seed ^ 0x63616c63626bull};
  for (int j = 0; j < host_books; ++j) {
    const int i = count + j;
    Model m;
    do {
      m = random_model(host_books_random);
      add_layout_extras(m, host_books_random, i);
      if (host_books_random() % 2 == 0) with_category_levels(m);
      add_book_kinds(m, host_books_random, i);
      make_literal(m, host_books_random);
      add_names_and_encodings(m, host_books_random);
    } while (m.kind == "xls" || m.kind == "link" || m.kind == "huge" || m.kind == "oversized");
    m.calc_saved = true;
    ++calc_saved;
    offset_books += m.offset ? 1 : 0;
    utf16_books += m.kind == "utf16" ? 1 : 0;
    models.push_back(m);
    books += ", " + with_extras(book_spec(m, (runs / fmt::format("g{}.xlsx", i)).string()), m);
  }
  const std::filesystem::path spec = runs / "spec.json";
  std::ofstream(spec) << "{\"books\": [" << books << "]}";
  const auto [made_status, made_output] = run_program(fmt::format(
      "/usr/bin/python3 -s -B {} make {} 2>&1", shell_quoted(helper), shell_quoted(spec.string())));
  ASSERT_EQ(made_status, 0) << made_output;

  std::vector<std::string> cases;
  std::size_t written = 0;
  std::size_t refused = 0;
  // A share of the books of every kind (a calc-saved one in five and the first, another in
  // twenty; no .xls, link, sheet past 64 MiB or package past it), drawn from a stream of their own, goes through
  // the presentation program itself on each road.
  std::mt19937_64 host_random{seed ^ 0x686f737473696dull};
  std::vector<HostRoad> host_roads;
  std::size_t host_calc_books = 0;
  for (int i = 0; i < count + host_books; ++i) {
    const Model& m0 = models[static_cast<std::size_t>(i)];
    Model m = m0;
    host = FakeHost{};
    case_name = fmt::format("g{}", i);
    steps = 0;
    Layout l{"generated", {}};
    l.data.kind = ChartKind::clustered;
    // A line the chart doesn't plot stands among its points, which its caches then leave out.
    const auto blank = [&](std::size_t c) { return m.blank && m.unplotted == c; };
    for (std::size_t c : m.named_categories())
      l.data.categories.push_back(blank(c) ? std::string() : m.label(c));
    if (m.outer_line) l.levels = m.levels_element();
    for (std::size_t k : m.visible_series()) {
      ChartSeries s{m.names[k], {}};
      for (std::size_t c : m.named_categories())
        s.values.push_back(blank(c) ? std::nullopt : std::optional<double>(m.values[k][c]));
      l.data.series.push_back(std::move(s));
      l.formulas.push_back(m.series_formulas(k));
    }
    if (m.unplotted) l.unplotted = {*m.unplotted};
    l.literal = m.literal;
    if (m.hidden_series) {
      // As the spreadsheet program writes a series hidden with the filter: its formulas as
      // `c15:formulaRef`s, a bar's own `c:invertIfNegative` among its children.
      const std::array<std::string, 3> f = m.series_formulas(*m.hidden_series);
      const auto ref = [](std::string_view holder, std::string_view kind, const std::string& at) {
        return fmt::format(
            R"(<c:{0}><c:{1}Ref><c:extLst><c:ext uri="{{02D57815-91ED-43cb-92C2-25804820EDAC}}"><c15:formulaRef><c15:sqref>{2}</c15:sqref></c15:formulaRef></c:ext></c:extLst></c:{1}Ref></c:{0}>)",
            holder, kind, escaped(at));
      };
      l.hidden = fmt::format(
          R"(<c:extLst><c:ext uri="{{02D57815-91ED-43cb-92C2-25804820EDAC}}" xmlns:c15="http://schemas.microsoft.com/office/drawing/2012/chart"><c15:filteredBarSeries><c15:ser><c:idx val="9"/><c:order val="9"/>{}<c:invertIfNegative val="0"/>{}{}</c15:ser></c15:filteredBarSeries></c:ext></c:extLst>)",
          ref("tx", "str", f[0]), ref("cat", "str", f[1]), ref("val", "num", f[2]));
    }
    const std::filesystem::path original = runs / fmt::format("g{}.xlsx", i);
    place(l, read_file(original));
    if (::testing::Test::HasFatalFailure()) return;
    if (m.kind == "password") {
      // Saved with a password: a compound file's signature, then the streams the gate never reads.
      CopiedChart copied = standing();
      for (CopiedPart& part : copied.parts)
        if (part.rel_type == package_text::package_rel_type)
          part.bytes = std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(4088, '\0');
      stand(copied);
    }
    // The names' own formulas, which every road keeps as written.
    const std::vector<std::string> offset_formulas =
        m.offset ? part_formulas(standing().chart_xml) : std::vector<std::string>{};
    if (unreadable(m)) {
      const std::string package =
          unreadable_package(std::string(bytes_text(host.copied_packages[id])),
                             m.kind == "huge" ? "workbook_over_64_mib" : "utf16_part");
      host.copied_packages[id] = Bytes(package.begin(), package.end());
    }
    const std::string where =
        fmt::format("seed {} case g{} ({}{}{}{}{}{}{}{})", seed, i, m.rows ? "rows " : "", m.kind,
                    m.hidden_series ? " hidden series" : "",
                    m.hidden_category ? " hidden category" : "", m.named.empty() ? "" : " named",
                    m.shared           ? " shared"
                    : m.formula_series ? " formulas"
                                       : "",
                    m.user_lines.empty() ? "" : " between", m.outer_line ? " levels" : "") +
        extras_text(m);
    if (m.kind == "xls" || m.kind == "link") {
      CopiedChart copied = standing();
      constexpr std::string_view ole =
          "http://schemas.openxmlformats.org/officeDocument/2006/relationships/oleObject";
      std::string& rels = *copied.chart_rels;
      const std::size_t type = rels.find(package_text::package_rel_type);
      ASSERT_NE(type, std::string::npos);
      if (m.kind == "xls") {
        for (CopiedPart& part : copied.parts) {
          if (part.rel_type != package_text::package_rel_type) continue;
          part.rel_type = std::string(ole);
          part.target = "clipboard/embeddings/Microsoft_Excel_97-2003_Worksheet.xls";
          part.content_type = "application/vnd.ms-excel";
          part.bytes = read_file(runs / fmt::format("g{}.xls", i));
        }
        rels.replace(type, package_text::package_rel_type.size(), ole);
        rels = std::regex_replace(rels, std::regex("Microsoft_Excel_Worksheet\\.xlsx"),
                                  "Microsoft_Excel_97-2003_Worksheet.xls");
      } else {
        std::erase_if(copied.parts, [](const CopiedPart& part) {
          return part.rel_type == package_text::package_rel_type;
        });
        rels = std::regex_replace(rels, std::regex("Type=\"[^\"]*\" Target=\"[^\"]*\""),
                                  fmt::format("Type=\"{}\" Target=\"file:///C:/Sales.xlsx\" "
                                              "TargetMode=\"External\"",
                                              ole));
      }
      stand(copied);
    }
    // The series hidden with the filter, kept hidden in the filtered form of the chart's kind.
    std::vector<std::string> hidden =
        unreadable(m) ? std::vector<std::string>{} : filtered_formulas(standing().chart_xml);
    // The agent's code is given a package its reader refuses as its entries hold it.
    const CopiedChart held_package =
        unreadable(m) ? held_chart(std::string(bytes_text(host.copied_packages[id])))
                      : CopiedChart{};
    const CopiedChart* held = unreadable(m) ? &held_package : nullptr;
    const bool host_book = i >= count;
    const std::uint64_t host_draw = host_book ? host_books_random() : host_random();
    if (kinds && through_hostsim && m.kind != "xls" && m.kind != "link" && m.kind != "huge" &&
        m.kind != "oversized" &&
        (host_book || host_draw % (m.calc_saved ? 5 : 20) == 0 ||
         (m.calc_saved && host_roads.empty()))) {
      add_host_roads(m, i, host_draw / 20, where, runs, held, host_roads);
      if (::testing::Test::HasFatalFailure()) return;
      host_calc_books += m.calc_saved ? 1 : 0;
    }
    if (host_book) continue;
    std::vector<std::string> taken;
    std::map<std::string, std::string> changed;  // "Sheet!A1" -> JSON value
    std::string history;
    for (int j = 0; j < 3; ++j) {
      const char* const commands[] = {"gap", "edit", "kind", "swap", "grow", "order"};
      std::string command = commands[pick(std::size(commands))];
      if (command == "grow" && m.swapped) command = "gap";
      if (const std::string python = python_command(python_random, m.swapped); !python.empty()) {
        command = python;
        ++python_steps;
      }
      const std::size_t pasted = host.pasted.size();
      const Bytes standing_package = host.copied_packages[id];
      HostResult<ChartId> done = std::unexpected(std::string("not run"));
      std::vector<std::pair<std::string, std::string>> wrote;
      const std::vector<std::size_t> vs = m.visible_series();
      const std::vector<std::size_t> vc = m.visible_categories();
      if (command == "edit" || command == "python edit") {
        const bool python = command.starts_with("python");
        const std::size_t s = python ? python_random() % (m.swapped ? vc.size() : vs.size())
                                     : pick(m.swapped ? vc.size() : vs.size());
        const std::size_t c = python ? python_random() % (m.swapped ? vs.size() : vc.size())
                                     : pick(m.swapped ? vs.size() : vc.size());
        command = fmt::format("{}edit {} {}", python ? "python " : "", s, c);
        // A value other than the cell's, so that the edit changes it.
        double& value = m.swapped ? m.values[vs[c]][vc[s]] : m.values[vs[s]][vc[c]];
        const double typed = value == 30 ? 31 : 30;
        // The agent's code reads the categories by `idx`, the line not plotted among them.
        const std::vector<std::size_t> named = m.named_categories();
        const std::size_t at =
            m.swapped ? c
                      : static_cast<std::size_t>(std::ranges::find(named, vc[c]) - named.begin());
        done = python ? python_replace(*this, fmt::format("\"edit\": [{}, {}, {}]", s, at, typed),
                                       held)
                      : run("edit", s, c, number(typed));
        if (done) value = typed;
        wrote.emplace_back(m.swapped ? m.value_cell(vs[c], vc[s]) : m.value_cell(vs[s], vc[c]),
                           number(typed));
      } else if (command == "python grow") {
        done = python_replace(*this, "\"grow\": [\"2030\", 5]", held);
        wrote = grown_cells(m);
      } else if (command == "grow") {
        auto read = read_chart_from_shape(host, id);
        ASSERT_TRUE(read) << where << ": " << read.error();
        SheetRows rows = chart_data_to_sheet(*read);
        const std::size_t width = rows.empty() ? 0 : rows[0].size();
        add_grid_row(rows, width);
        set_grid_cell(rows, rows.size() - 1, 0, "2030");
        for (std::size_t c = 1; c < width; ++c)
          set_grid_cell(rows, rows.size() - 1, c, "5");
        auto grown = write_sheet_to_chart(host, id, read->kind, rows);
        if (grown) {
          const Bytes before = standing_package;
          EXPECT_EQ(kept_workbook_fault(bytes_text(before), bytes_text(host.pasted.back())), "")
              << where;
          host.copied_packages[grown->shape_id] = host.pasted.back();
          id = grown->shape_id;
          if (auto* shape = host.find(id)) {
            auto copied = read_copied_package(bytes_text(host.pasted.back()));
            if (copied) shape->chart = part_caches(copied->chart_xml, grown->data.kind);
          }
          done = grown->shape_id;
        } else {
          done = std::unexpected(grown.error());
        }
        wrote = grown_cells(m);
      } else {
        done = run(command);
      }
      const bool uneditable = m.kind == "xls" || m.kind == "link" || m.kind == "oversized" ||
                              m.kind == "password" || unreadable(m);
      history += (history.empty() ? "" : ", ") + command;
      const bool writes =
          command.starts_with("edit") || command.ends_with("grow") || command.starts_with("python");
      if (!done) {
        // Refused: with its reason, nothing pasted.
        EXPECT_EQ(host.pasted.size(), pasted) << where << " " << command;
        EXPECT_TRUE(!unreadable(m) || host.copied_packages[id] == standing_package)
            << where << " " << command << ": the package its reader refuses changed";
        const std::string& why = done.error();
        const bool expected_refusal =
            (uneditable && (writes || command == "order" || command == "swap")) || unreadable(m) ||
            (m.offset && why.find("whose definition computes its cells") != std::string::npos) ||
            // (The agent's package reads no literal series' values: its code stops, nothing
            // changed.)
            (m.literal && command.starts_with("python") &&
             why.find("Series.values isn't available") != std::string::npos) ||
            (m.unplotted && command == "swap" &&
             why.find("a category's cells the chart doesn't plot") != std::string::npos) ||
            (m.table && (command.ends_with("grow") || command == "order") &&
             why.find("beside the workbook's table \"Sales\"") != std::string::npos) ||
            (command == "order" && !m.program_layout()) ||
            (command.ends_with("grow") && (m.hidden_category || m.plotted_named())) ||
            (command == "swap" && m.plotted_named() && !m.swapped) ||
            (m.outer_line &&
             (command.ends_with("grow") || command == "swap" || command == "order" ||
              command.starts_with("python")) &&
             why.find("categories stand in levels") != std::string::npos) ||
            why.find("over cells of your own") != std::string::npos ||
            (((command.ends_with("grow") && m.merged_below) ||
              (command == "order" && !m.merges.empty())) &&
             why.find("into cells merged in its workbook") != std::string::npos) ||
            (m.array && command.find("edit") != std::string::npos &&
             why.find(fmt::format("array formula of the chart's workbook ({} on", m.array_range)) !=
                 std::string::npos);
        EXPECT_TRUE(expected_refusal) << where << " after " << history << ": " << why;
        ++refused;
        continue;
      }
      const bool pasted_now = host.pasted.size() != pasted;
      EXPECT_FALSE(pasted_now && uneditable && writes)
          << where << " after " << history << ": written";
      EXPECT_FALSE(pasted_now && command == "order" && !m.program_layout())
          << where << " after " << history << ": written beside a table of its own layout";
      EXPECT_FALSE(pasted_now && command == "swap" && (m.plotted_named() || m.outer_line))
          << where << " after " << history << ": swapped, its names or levels made ranges";
      EXPECT_FALSE(pasted_now && m.offset && (writes || command == "swap"))
          << where << " after " << history << ": written through a name computing its cells";
      EXPECT_FALSE(pasted_now && unreadable(m))
          << where << " after " << history << ": written past the package its reader refuses";
      EXPECT_FALSE(pasted_now && m.table && command.ends_with("grow"))
          << where << " after " << history << ": written beside a table that doesn't grow";
      // Swapped, the series' formulas name their cells as ranges: the names are the part's no
      // more.
      if (command == "swap") {
        m.swapped = !m.swapped;
        m.named.clear();
      }
      if (command.ends_with("grow")) {
        m.category_lines.push_back(m.category_lines.back() + 1);
        m.categories.push_back("2030");
        for (auto& v : m.values)
          v.push_back(5);
      }
      if (uneditable || host.pasted.size() == pasted) continue;
      if (command == "kind" && !hidden.empty()) hidden.front() = "filteredLineSeries";
      EXPECT_EQ(filtered_formulas(standing().chart_xml), hidden) << where << " after " << history;
      if (m.offset) {
        EXPECT_EQ(part_formulas(standing().chart_xml), offset_formulas)
            << where << " after " << history << ": the names made ranges";
      }
      // The program's helper block beside its own layout: WorkbookRuns judges what follows.
      if (command == "order") break;
      for (const auto& [cell, value] : wrote)
        changed[fmt::format("{}!{}", m.sheet, cell)] = value;
      std::string listed;
      for (const auto& [cell, value] : changed)
        listed += fmt::format("{}{}: {}", listed.empty() ? "" : ", ", json_text(cell), value);
      taken.push_back(step(history, listed));
      ++written;
    }
    if (!taken.empty())
      cases.push_back(fmt::format("{{\"name\": {}, \"original\": {}, \"steps\": [{}]}}",
                                  json_text(where), json_text(original.string()),
                                  fmt::join(taken, ", ")));
  }
  const std::size_t host_steps = run_host_roads(host_roads, runs, cases);
  if (::testing::Test::HasFatalFailure()) return;
  written += host_steps;
  const std::filesystem::path manifest = runs / "cases.json";
  std::ofstream(manifest) << "{\"cases\": [" << fmt::format("{}", fmt::join(cases, ", ")) << "]}";
  const auto [status, output] =
      run_program(fmt::format("/usr/bin/python3 -s -B {} judge {} 2>&1", shell_quoted(helper),
                              shell_quoted(manifest.string())));
  ASSERT_EQ(status, 0) << output;
  EXPECT_NE(output.find("\"failure_count\": 0"), std::string::npos) << "seed " << seed << ":\n"
                                                                    << output;
  EXPECT_NE(output.find(fmt::format("\"checked\": {}", written)), std::string::npos) << output;
  EXPECT_GT(written, static_cast<std::size_t>(count));
  EXPECT_GT(refused, 0u);
  EXPECT_GT(python_steps, 0u);
  EXPECT_GE(host_calc_books, static_cast<std::size_t>(host_books));
  std::printf(
      "LayoutBooks: seed %llu, %d books (%zu saved by LibreOffice Calc, %zu through OFFSET names, "
      "%zu with a UTF-16 part), %zu steps written, %zu refused, %zu of the agent's replace_data, "
      "%zu roads of %zu books through hostsim_app (%zu saved by LibreOffice Calc; %zu written); "
      "the judge: %s\n",
      static_cast<unsigned long long>(seed), count, calc_saved, offset_books, utf16_books, written,
      refused, python_steps, host_roads.size(), host_roads.size() / host_road_count,
      host_calc_books, host_steps, output.substr(0, output.find(", \"failures\"")).c_str());
}

void LayoutBooks::add_host_roads(const generated::Model& m, int index, std::uint64_t draw,
                                 const std::string& where, const std::filesystem::path& runs,
                                 const CopiedChart* held, std::vector<HostRoad>& roads) {
  const FakeHost initial = host;
  const ChartId initial_id = id;
  const ChartData initial_data = clone_chart_data(data);
  const std::filesystem::path package = runs / fmt::format("h{}.zip", index);
  std::ofstream(package, std::ios::binary) << bytes_text(host.copied_packages[id]);
  const chart::testing::FakeShape* shape = host.find(id);
  ASSERT_NE(shape, nullptr);
  const auto tag = shape->tags.find(std::string(chart::testing::chart_tag_name));
  ASSERT_NE(tag, shape->tags.end());
  const std::string record = tag->second;
  const std::vector<std::size_t> vs = m.visible_series();
  const std::vector<std::size_t> vc = m.visible_categories();
  const std::size_t s = draw % vs.size();
  const std::size_t c = (draw / 7) % vc.size();
  const double typed = m.values[vs[s]][vc[c]] == 30 ? 31 : 30;
  const std::string edit = fmt::format("{},{}={}", c + 1, s + 1, number(typed));
  const std::size_t next = m.category_lines.back() + 1;
  const std::string next_category =
      m.rows ? cell_name({next, m.corner_row}) : cell_name({m.corner_column, next});
  const auto at = [&](const std::string& cell) { return json_text(m.sheet + "!" + cell); };
  // "+ Series": a column pasted right of the data sheet's, "Africa" over 30 in each of its rows;
  // the book's line past its series, holding the name and a value at each category's line.
  std::string series_text = "Africa";
  std::size_t sheet_columns = 0;
  {
    auto read = read_chart_from_shape(host, id);
    if (read) {
      const SheetRows rows = chart_data_to_sheet(*read);
      sheet_columns = rows.empty() ? 0 : rows[0].size();
      for (std::size_t r = 1; r < rows.size(); ++r)
        series_text += "\n30";
    }
  }
  const std::size_t beyond = m.series_lines.back() + 1;
  std::string series_cells = fmt::format(
      "{}: \"Africa\"",
      at(m.rows ? cell_name({m.corner_column, beyond}) : cell_name({beyond, m.corner_row})));
  for (std::size_t i : vc)
    series_cells += fmt::format(", {}: 30", at(m.cell(m.category_lines[i], beyond)));
  struct Road {
    const char* name;
    const char* command;  // the in-process host's
    std::vector<std::string> steps;
    std::string changed;
    bool sheet = false;
    bool undo = false;
    bool python = false;
  };
  // The agent's code reads the categories by `idx`, a line not plotted among them.
  const std::vector<std::size_t> named = m.named_categories();
  const std::size_t at_idx =
      static_cast<std::size_t>(std::ranges::find(named, vc[c]) - named.begin());
  const std::string job = fmt::format("[{}, {}, {}]", s, at_idx, number(typed));
  const std::string python_args =
      fmt::format("{{\"slide\": 1, \"code\": {}}}",
                  json_text(fmt::format("job = {}\n{}", job, host_agent_code)));
  const Road all[] = {
      {"sheet edit",
       "edit",
       {"--sheet-edit", "Chart 2", edit},
       fmt::format("{}: {}", at(m.value_cell(vs[s], vc[c])), number(typed)),
       true},
      {"+ Category",
       "add_category",
       {"--sheet-paste", "Chart 2", fmt::format("{},0=Next\t30", vc.size() + 1)},
       fmt::format("{}: \"Next\", {}: 30", at(next_category),
                   at(m.cell(next, m.series_lines[vs[0]]))),
       true},
      {"+ Series",
       "add_series",
       {"--sheet-paste", "Chart 2", fmt::format("0,{}={}", sheet_columns, series_text)},
       series_cells,
       true},
      {"Gap", "gap", {"--chart-command", "Chart 2", "Gap(120)"}, ""},
      {"Kind", "kind", {"--chart-command", "Chart 2", "Kind(Line)"}, ""},
      {"Swap", "swap", {"--chart-command", "Chart 2", "Swap"}, ""},
      {"python replace_data",
       "python",
       {"--agent-tool", "python", python_args},
       fmt::format("{}: {}", at(m.value_cell(vs[s], vc[c])), number(typed)),
       false,
       false,
       true},
      {"undo", "edit", {"--sheet-edit", "Chart 2", edit, "--undo", "1"}, "", true, true}};
  static_assert(std::size(all) == host_road_count);
  for (const Road& road : all) {
    host = initial;
    id = initial_id;
    data = clone_chart_data(initial_data);
    const bool category = std::string_view(road.command) == "add_category" ||
                          std::string_view(road.command) == "add_series";
    const auto done = road.python ? python_replace(*this, fmt::format("\"edit\": {}", job), held)
                                  : run(road.command, category ? 0 : s, category ? 0 : c,
                                        category ? "30" : number(typed));
    HostRoad out;
    out.where = fmt::format("{} through hostsim_app, {}", where, road.name);
    out.original = runs / fmt::format("g{}.xlsx", index);
    out.package = package;
    out.record = record;
    out.deck = runs / fmt::format("h{}.pptx", index);
    out.saved = runs / fmt::format("h{}-{}.pptx", index, roads.size() % host_road_count);
    out.steps = road.steps;
    out.sheet = road.sheet;
    out.undo = road.undo;
    out.python = road.python;
    out.judged = m.kind != "password" && !generated::unreadable(m);
    if (!done) out.refusal = done.error();
    out.changed = road.changed;
    roads.push_back(std::move(out));
  }
  // The edit taken back; where the edit is refused, Gap taken back.
  HostRoad& undo = roads.back();
  const HostRoad& gap = roads[roads.size() - host_road_count + 3];
  if (undo.refusal && !gap.refusal) {
    undo.steps = gap.steps;
    undo.steps.insert(undo.steps.end(), {"--undo", "1"});
    undo.refusal.reset();
  }
  host = initial;
  id = initial_id;
  data = clone_chart_data(initial_data);
}

std::size_t LayoutBooks::run_host_roads(const std::vector<HostRoad>& roads,
                                        const std::filesystem::path& runs,
                                        std::vector<std::string>& cases) {
  if (roads.empty()) return 0;
  const std::string app = shell_quoted(std::string(hostsim_app));
  const std::string profile = shell_quoted((runs / "host-profile").string());
  const std::filesystem::path gallery = runs / "gallery.pptx";
  const auto [made_status, made_output] = run_program(fmt::format(
      "QT_QPA_PLATFORM=offscreen timeout 120 {} {} --profile {} --ribbon OnChart:cvChart_clustered "
      "--save {} 2>&1",
      app, shell_quoted(std::string(chart_road_deck)), profile, shell_quoted(gallery.string())));
  EXPECT_EQ(made_status, 0) << made_output;
  if (made_status != 0) return 0;
  // The decks, one python run; the roads, a few shell runs side by side; the decks' parts, one
  // python run.
  constexpr std::size_t shells = 4;
  std::string decks;
  std::array<std::string, shells> scripts;
  scripts.fill("set -u\n");
  std::string saved;
  for (std::size_t r = 0; r < roads.size(); ++r) {
    const HostRoad& road = roads[r];
    if (r % host_road_count == 0) {
      decks += fmt::format("{}{{\"package\": {}, \"record\": {}, \"out\": {}}}",
                           decks.empty() ? "" : ", ", json_text(road.package.string()),
                           json_text(road.record), json_text(road.deck.string()));
      saved += fmt::format("{}{}", saved.empty() ? "" : ", ", json_text(road.deck.string()));
    }
    std::string steps;
    for (const std::string& step : road.steps)
      steps += " " + shell_quoted(step);
    const std::size_t shell = r % shells;
    scripts[shell] += fmt::format(
        "QT_QPA_PLATFORM=offscreen timeout 120 {} {} --profile {}{} --save {} >{} 2>&1; echo $? "
        ">{}\n",
        app, shell_quoted(road.deck.string()),
        shell_quoted((runs / fmt::format("host-profile-{}", shell)).string()), steps,
        shell_quoted(road.saved.string()), shell_quoted(road.saved.string() + ".log"),
        shell_quoted(road.saved.string() + ".rc"));
    saved += fmt::format(", {}", json_text(road.saved.string()));
  }
  const std::filesystem::path decks_job = runs / "host-decks.json";
  std::ofstream(decks_job) << fmt::format("{{\"gallery\": {}, \"decks\": [{}]}}",
                                          json_text(gallery.string()), decks);
  const auto [decks_status, decks_output] =
      run_program(fmt::format("/usr/bin/python3 -s -B {} decks {} 2>&1", shell_quoted(helper),
                              shell_quoted(decks_job.string())));
  EXPECT_EQ(decks_status, 0) << decks_output;
  if (decks_status != 0) return 0;
  std::string side_by_side = "set -u\n";
  for (std::size_t k = 0; k < shells; ++k) {
    const std::filesystem::path roads_script = runs / fmt::format("host-roads-{}.sh", k);
    std::ofstream(roads_script) << scripts[k];
    side_by_side += fmt::format("/bin/sh {} &\n", shell_quoted(roads_script.string()));
  }
  side_by_side += "wait\n";
  const std::filesystem::path roads_script = runs / "host-roads.sh";
  std::ofstream(roads_script) << side_by_side;
  const auto [roads_status, roads_output] =
      run_program(fmt::format("/bin/sh {} 2>&1", shell_quoted(roads_script.string())));
  EXPECT_EQ(roads_status, 0) << roads_output;
  const std::filesystem::path parts_job = runs / "host-parts.json";
  std::ofstream(parts_job) << fmt::format("{{\"saved\": [{}]}}", saved);
  const auto [parts_status, parts_output] =
      run_program(fmt::format("/usr/bin/python3 -s -B {} parts {} 2>&1", shell_quoted(helper),
                              shell_quoted(parts_job.string())));
  EXPECT_EQ(parts_status, 0) << parts_output;
  const auto stem = [](const std::filesystem::path& deck) {
    const std::string text = deck.string();
    return text.substr(0, text.size() - std::string_view(".pptx").size());
  };
  std::size_t written = 0;
  for (const HostRoad& road : roads) {
    const std::string log = read_file(road.saved.string() + ".log");
    const int rc = std::atoi(read_file(road.saved.string() + ".rc").c_str());
    const std::string book = read_file(stem(road.deck) + "-book.xlsx");
    const std::string part = read_file(stem(road.deck) + "-part.xml");
    const bool saved_deck = std::filesystem::exists(road.saved);
    const std::string saved_book = saved_deck ? read_file(stem(road.saved) + "-book.xlsx") : "";
    const std::string saved_part = saved_deck ? read_file(stem(road.saved) + "-part.xml") : "";
    // A refused change ends the run (1) before the save, its reason printed; the agent's code
    // refused is told in the tool's answer, the deck saved as it was.
    const bool wrote =
        rc == 0 && saved_deck && (!road.python || saved_book != book || saved_part != part);
    EXPECT_TRUE(rc == 0 || rc == 1) << road.where << ": hostsim_app ended " << rc << ":\n" << log;
    EXPECT_EQ(wrote, !road.refusal)
        << road.where << ": hostsim_app " << (wrote ? "wrote" : "refused")
        << ", the in-process host " << road.refusal.value_or("wrote") << ":\n"
        << log;
    if (road.refusal && road.python) {
      EXPECT_NE(log.find("error: "), std::string::npos)
          << road.where << ": the refusal isn't told (" << *road.refusal << "):\n"
          << log;
    } else if (road.refusal) {
      // (The program names the workbook's part as it keeps it in the deck; a cell the data
      // sheet doesn't show, as its window tells it.)
      static const std::regex part_name(" \\([^()]*\\.xlsx\\)");
      const std::string told = *road.refusal == "the data sheet shows no such cell"
                                   ? std::string("is outside the sheet of chart")
                                   : std::regex_replace(*road.refusal, part_name, "");
      EXPECT_NE(std::regex_replace(log, part_name, "").find(told), std::string::npos)
          << road.where << ": the refusal isn't told (" << *road.refusal << "):\n"
          << log;
    }
    if (road.undo && wrote) {
      EXPECT_TRUE(saved_book == book && saved_part == part)
          << road.where << ": the workbook or part isn't byte-equal after the undo:\n"
          << log;
    }
    if (!wrote || !road.judged) continue;
    cases.push_back(
        fmt::format("{{\"name\": {}, \"original\": {}, \"steps\": [{{\"command\": \"hostsim\", "
                    "\"workbook\": {}, \"part\": {}, \"changed\": {{{}}}}}]}}",
                    json_text(road.where), json_text(road.original.string()),
                    json_text(stem(road.saved) + "-book.xlsx"),
                    json_text(stem(road.saved) + "-part.xml"), road.undo ? "" : road.changed));
    ++written;
  }
  return written;
}

TEST_F(LayoutBooks, generated_layouts_keep_every_cell_but_the_changes_own) {
  generated_run(test_support::run_seed("LayoutRuns"), test_support::generated_cases(500));
}

// Books of the kinds spreadsheet programs save (`add_book_kinds`: lines hidden from a chart of
// visible cells only and wholly blank ones, table objects, password-protected books, a package
// past the 64 MiB its reader takes, a third saved again by LibreOffice Calc) among the layouts,
// on every road; and 50 books more, each saved by LibreOffice Calc, through hostsim_app's roads
// alone. Seed printed; CORVELLA_SEED repeats it.
TEST_F(LayoutBooks, generated_books_of_every_kind_keep_every_cell_but_the_changes_own) {
  generated_run(test_support::run_seed("LayoutKinds"), test_support::generated_cases(60), true, 50);
}

// The seed whose first 42 books caught, when each was put back, a line the chart doesn't plot
// read as no line of the table (g20, a row hidden from a chart of visible cells only: after a
// category order refused and an edit, the years below it moved up a row; g25, a hidden row: after
// the agent's category more and an edit, the agent's next edit found fewer points than drawn)
// and a package past the 64 MiB its reader takes written anew (g41: its edit, a category order
// and Gap each written over it).
TEST_F(LayoutBooks, generated_books_of_a_seed_that_caught_the_unplotted_lines_and_package_faults) {
  generated_run(13925118984798501038ull, 42, true);
}

// The seed whose first 19 books caught a chart of literal series written with its literals kept
// beside the formulas its edit gave it (g18, on sheet "Café": after "+ Category", the agent's code
// read the old literals and its edit dropped the new category's row).
TEST_F(LayoutBooks, generated_books_of_a_seed_that_caught_the_literal_series_fault) {
  generated_run(12, 19, true);
}

// The seed whose first book, through hostsim_app, caught "+ Category" typed with the first
// series' value only written over a series named through a workbook name (g0, its table at A4 of
// "Sales 2026": the name made a range a row below the series' cells, the chart's Africa drawn from
// the wrong cells).
TEST_F(LayoutBooks, generated_books_of_a_seed_that_caught_a_name_made_a_range_through_hostsim_app) {
  generated_run(7, 8, true);
}

// The seed whose first 110 cases caught each of the faults this gate mends when it was put back:
// series read and written at the program's own cells (g1, a user column between series: a new
// category's value written into it), a workbook the gate can't edit written anew (g29, an .xls:
// its edit written; g52, a link replaced), a shared formula's master lost (g102: D3:D6 left
// naming it), Swap writing the table transposed (g4) and a change of kind dropping a series
// hidden with the chart filter (g22, after Gap and Swap).
TEST_F(LayoutBooks, generated_layouts_of_a_seed_that_caught_the_gates_faults) {
  generated_run(6570618586764723887ull, 110);
}

// The seed whose first case caught the agent's `replace_data` written at the table its new part
// named, not at the cells the part as it stood named, when that was put back: g0 (a series hidden
// with the chart's filter, the user's column between, a formula series), after Gap and the
// agent's code with a category more: the hidden series' cell written, Europe drawn from it.
TEST_F(LayoutBooks, generated_layouts_of_a_seed_that_caught_the_python_roads_fault) {
  generated_run(12345, 12);
}

// The seed whose first cases caught the faults of categories in levels and of names when each
// was put back: categories in levels read as no line of cells (g1, after an edit: the chart
// refused as read without values, "a header renamed?"), the part's level caches dropped on a
// change of kind (g50, after a new category refused: its categories cached as one level), and
// Swap making a series' workbook name a range (g18).
TEST_F(LayoutBooks, generated_layouts_of_a_seed_that_caught_the_levels_and_names_faults) {
  generated_run(6283705867653588233ull, 51);
}

}  // namespace
}  // namespace chart::layout_rows
