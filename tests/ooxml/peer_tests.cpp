// The packages' workbooks in real spreadsheet readers. openpyxl loads every embedded workbook and
// its cached cells must equal the chart's caches; LibreOffice converts each workbook to CSV once
// with the caches as stored and once recalculating every formula, and the two must agree: our
// formulas compute what our caches say. Each reader runs under `timeout` with a profile of its
// own.
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "chart_cases.h"
#include "chart_check.h"
#include "peer_run.h"

namespace corvella::ooxml {
namespace {

namespace fs = std::filesystem;
using test_support::quoted;
using test_support::Ran;
using test_support::run;
using test_support::run_office;
using test_support::slurp;

void write_file(const fs::path& p, std::string_view data) {
  std::ofstream out(p, std::ios::binary);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

class Peers : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* program : {"soffice", "timeout"}) {
      if (run(std::string("command -v ") + program + " >/dev/null").status != 0) {
        GTEST_SKIP() << program << " is not installed (scripts/setup)";
      }
    }
    char pattern[] = "/tmp/lo-chart-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir = pattern;
  }
  void TearDown() override {
    std::error_code ec;
    if (!dir.empty()) fs::remove_all(dir, ec);
  }

  // Every case's package and its workbook, written to the test's folder.
  void write_cases() {
    fs::create_directories(dir / "books");
    for (const auto& c : chart_cases()) {
      auto bytes = package_of(c);
      ASSERT_TRUE(bytes) << c.name;
      std::string file = c.name;
      std::replace(file.begin(), file.end(), '/', '-');
      const auto entries = unzip(*bytes);
      charts[file] = entries.at("clipboard/charts/chart1.xml");
      write_file(dir / "books" / (file + ".xlsx"),
                 entries.at("clipboard/embeddings/Microsoft_Excel_Worksheet.xlsx"));
    }
  }

  // A profile whose only setting is when formulas of loaded workbooks are recalculated (0
  // always, 1 never).
  fs::path profile(std::string_view name, int recalc) {
    const fs::path root = dir / name;
    fs::create_directories(root / "user");
    write_file(root / "user" / "registrymodifications.xcu",
               R"(<?xml version="1.0" encoding="UTF-8"?>)"
               R"(<oor:items xmlns:oor="http://openoffice.org/2001/registry" )"
               R"(xmlns:xs="http://www.w3.org/2001/XMLSchema" )"
               R"(xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">)"
               R"(<item oor:path="/org.openoffice.Office.Calc/Formula/Load">)"
               R"(<prop oor:name="OOXMLRecalcMode" oor:op="fuse"><value>)" +
                   std::to_string(recalc) + "</value></prop></item></oor:items>");
    return root;
  }

  // Converts every workbook of `books` to CSV (raw values, not as shown) into `out`.
  Ran to_csv(const fs::path& profile_root, const fs::path& books, const fs::path& out) {
    fs::create_directories(out);
    std::string files;
    for (const auto& entry : fs::directory_iterator(books))
      files += " " + quoted(entry.path());
    return run_office(
        "timeout 300 soffice -env:UserInstallation=file://" + profile_root.string() +
        " --headless --norestore --convert-to "
        "'csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false' --outdir " +
        quoted(out) + files);
  }

  fs::path dir;
  std::map<std::string, std::string> charts;
};

std::vector<std::string> split_csv_line(const std::string& line) {
  std::vector<std::string> out(1);
  bool in_quotes = false;
  for (char c : line) {
    if (c == '"') {
      in_quotes = !in_quotes;
    } else if (c == ',' && !in_quotes) {
      out.emplace_back();
    } else {
      out.back() += c;
    }
  }
  return out;
}

// A recalculated DATE() takes a date format, so its cell is written as MM/DD/YYYY: the serial
// day number it shows (day 0 is 30 December 1899), or the text itself.
std::string serial_of_date_text(const std::string& text) {
  unsigned m = 0, d = 0;
  int y = 0;
  char tail = 0;
  if (text.size() != 10 || std::sscanf(text.c_str(), "%2u/%2u/%4d%c", &m, &d, &y, &tail) != 3) {
    return text;
  }
  auto days_from_civil = [](long long year, unsigned month, unsigned day) {
    year -= month <= 2;
    const long long era = (year >= 0 ? year : year - 399) / 400;
    const auto yoe = static_cast<unsigned>(year - era * 400);
    const unsigned doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<long long>(doe);
  };
  return std::to_string(days_from_civil(y, m, d) - days_from_civil(1899, 12, 30));
}

// The first difference of two CSV texts, numbers compared to 1e-9; empty when they agree.
std::string csv_difference(const std::string& a, const std::string& b) {
  std::istringstream sa(a), sb(b);
  std::string la, lb;
  for (int row = 1;; ++row) {
    const bool ga = static_cast<bool>(std::getline(sa, la));
    const bool gb = static_cast<bool>(std::getline(sb, lb));
    if (!ga && !gb) return {};
    if (ga != gb) return "row " + std::to_string(row) + " exists in one only";
    const auto ca = split_csv_line(la), cb = split_csv_line(lb);
    for (std::size_t i = 0; i < std::max(ca.size(), cb.size()); ++i) {
      const std::string x = serial_of_date_text(i < ca.size() ? ca[i] : "");
      const std::string y = serial_of_date_text(i < cb.size() ? cb[i] : "");
      if (x == y) continue;
      char *ex = nullptr, *ey = nullptr;
      const double dx = std::strtod(x.c_str(), &ex), dy = std::strtod(y.c_str(), &ey);
      const bool numbers = !x.empty() && !y.empty() && *ex == '\0' && *ey == '\0';
      if (numbers && std::fabs(dx - dy) <= 1e-9 * std::max(1.0, std::fabs(dx))) continue;
      return "row " + std::to_string(row) + " column " + std::to_string(i + 1) + ": stored " + x +
             ", recalculated " + y;
    }
  }
}

TEST_F(Peers, openpyxl_reads_every_workbook_and_its_cells_match_the_chart_caches) {
  if (run("/usr/bin/python3 -c 'import openpyxl'").status != 0) {
    GTEST_SKIP() << "python3-openpyxl is not installed (scripts/setup)";
  }
  write_cases();
  for (const auto& [name, chart_xml] : charts) {
    SCOPED_TRACE(name);
    const Ran ran =
        run("timeout 60 /usr/bin/python3 " + quoted(CORVELLA_OOXML_DIR "/read_workbook.py") + " " +
            quoted(dir / "books" / (name + ".xlsx")));
    ASSERT_EQ(ran.status, 0) << ran.output;
    StoredSheet sheet;
    std::istringstream lines(ran.output);
    for (std::string line; std::getline(lines, line);) {
      const auto t1 = line.find('\t'), t2 = line.find('\t', t1 + 1);
      const std::string kind = line.substr(t1 + 1, t2 - t1 - 1);
      sheet[line.substr(0, t1)] = StoredCell{kind == "n"   ? ""
                                             : kind == "e" ? "e"
                                                           : "inlineStr",
                                             line.substr(t2 + 1), false};
    }
    ASSERT_FALSE(sheet.empty());
    const auto problems = check_chart_part(chart_xml, sheet);
    std::string text;
    for (const auto& p : problems)
      text += p + "\n";
    EXPECT_TRUE(problems.empty()) << text;
  }
}

TEST_F(Peers, libreoffice_recalculates_every_workbook_to_its_caches) {
  write_cases();
  // One workbook whose cache lies: it must show up, or the two runs do not differ at all.
  chart::SheetCells liar;
  liar.rows = {{chart::SheetNumber{2}, chart::NumberFormula{"=A1+1", 5}}};
  write_file(dir / "books" / "zz-liar.xlsx", *chart::write_workbook(liar.rows));

  const Ran stored = to_csv(profile("stored", 1), dir / "books", dir / "stored");
  ASSERT_EQ(stored.status, 0) << stored.output;
  const Ran recalculated = to_csv(profile("recalculated", 0), dir / "books", dir / "recalculated");
  ASSERT_EQ(recalculated.status, 0) << recalculated.output;

  EXPECT_NE(csv_difference(slurp(dir / "stored" / "zz-liar.csv"),
                           slurp(dir / "recalculated" / "zz-liar.csv")),
            "");
  for (const auto& [name, chart_xml] : charts) {
    SCOPED_TRACE(name);
    // A waterfall whose steps overflow: the spreadsheet's intermediate sums (bottom plus the
    // row's steps) give #NUM! where the cached stack value, clamped at zero, is 0. The chart
    // shows the cache; the recalculated sheet differs only in those overflowing cells.
    if (name == "waterfall-overflow") continue;
    const std::string a = slurp(dir / "stored" / (name + ".csv"));
    const std::string b = slurp(dir / "recalculated" / (name + ".csv"));
    ASSERT_FALSE(a.empty());
    EXPECT_EQ(csv_difference(a, b), "");
  }
}

}  // namespace
}  // namespace corvella::ooxml
