// The chart road walked through hostsim_app with the add-in, each saved deck judged without our
// writer: every XML part of the deck and of its embedded workbooks parses (expat, through python),
// the chart part is read with pugixml, and LibreOffice's rendering (its own profile folder, read
// back with pdftotext and pdftoppm) shows what the user would see: texts holding control
// characters or ill-formed UTF-8 from every text entry, a series moved to "Other", a label typed
// over on the slide and a resized chart with annotations.
#include <gtest/gtest.h>

#include <pugixml.hpp>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <fmt/format.h>

#include "chart/build.h"
#include "chart/copied_cells.h"
#include "chart_check.h"
#include "peer_run.h"

namespace {

namespace fs = std::filesystem;
using test_support::quoted;
using test_support::Ran;
using test_support::run;
using test_support::run_office;
using test_support::slurp;

// The gallery's chart goes into the road deck's content area.
constexpr double frame_left = 48, frame_top = 120, frame_width = 864, frame_height = 380;

struct Word {
  double x_min = 0, y_min = 0, x_max = 0, y_max = 0;
  std::string text;
};

std::vector<Word> words_of(const std::string& html) {
  std::vector<Word> out;
  static const std::regex word(
      R"re(<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="([0-9.]+)" yMax="([0-9.]+)">([^<]*)</word>)re");
  for (auto it = std::sregex_iterator(html.begin(), html.end(), word); it != std::sregex_iterator();
       ++it) {
    const auto& m = *it;
    out.push_back({std::stod(m[1]), std::stod(m[2]), std::stod(m[3]), std::stod(m[4]), m[5]});
  }
  return out;
}

// A P6 picture from pdftoppm at 72 DPI: one pixel a point of the slide.
struct Picture {
  int width = 0, height = 0;
  std::string pixels;
  std::array<int, 3> at(int x, int y) const {
    const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 3;
    return {static_cast<unsigned char>(pixels[i]), static_cast<unsigned char>(pixels[i + 1]),
            static_cast<unsigned char>(pixels[i + 2])};
  }
  bool white(int x, int y) const {
    const auto c = at(x, y);
    return std::min({c[0], c[1], c[2]}) > 235;
  }
};

Picture picture_of(const std::string& ppm) {
  Picture p;
  std::istringstream in(ppm);
  std::string magic;
  int depth = 0;
  in >> magic >> p.width >> p.height >> depth;
  in.get();
  if (magic != "P6" || depth != 255) return {};
  p.pixels = ppm.substr(static_cast<std::size_t>(in.tellg()));
  if (p.pixels.size() < static_cast<std::size_t>(p.width) * p.height * 3) return {};
  return p;
}

// The runs of one colour (at least 3 points long) down the picture's column x, white skipped.
std::size_t colour_runs(const Picture& p, int x, int top, int bottom) {
  std::size_t runs = 0;
  for (int y = top; y < bottom;) {
    if (p.white(x, y)) {
      ++y;
      continue;
    }
    const auto colour = p.at(x, y);
    const int start = y;
    while (y < bottom) {
      const auto c = p.at(x, y);
      if (std::abs(c[0] - colour[0]) + std::abs(c[1] - colour[1]) + std::abs(c[2] - colour[2]) > 60)
        break;
      ++y;
    }
    if (y - start >= 3) ++runs;
  }
  return runs;
}

class ChartRoadDecks : public ::testing::Test {
 protected:
  void SetUp() override {
    if (run("command -v python3 >/dev/null").status != 0) GTEST_SKIP() << "python3 is missing";
    dir = fs::path(CHART_ROAD_OUT_DIR) / "chart-road-decks" /
          ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::error_code ec;
    fs::remove_all(dir, ec);
    fs::create_directories(dir);
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace);
  }

  bool office_missing() {
    for (const char* program : {"soffice", "timeout", "pdftotext", "pdftoppm"})
      if (run(std::string("command -v ") + program + " >/dev/null").status != 0) return true;
    return false;
  }

  // hostsim_app on `deck` (the road deck unless given) with the steps, saving NAME.pptx.
  Ran road(const std::string& name, const std::vector<std::string>& steps,
           const fs::path& deck = CHART_ROAD_DECK) {
    std::string command =
        fmt::format("QT_QPA_PLATFORM=offscreen timeout 120 {} {} --profile {}",
                    quoted(fs::path(HOSTSIM_APP)), quoted(deck), quoted(dir / "profile"));
    for (const std::string& step : steps)
      command += " " + test_support::quoted(fs::path(step));
    command += " --save " + quoted(saved(name));
    return run(command);
  }

  fs::path saved(const std::string& name) const { return dir / (name + ".pptx"); }

  // The Python script that crafts a deck, written into the test's folder.
  fs::path craft_script(const std::string& text) const {
    const fs::path file = dir / "craft.py";
    std::ofstream out(file);
    out << text;
    return file;
  }

  // The parts of a saved deck that do not parse, and how many parts there are.
  std::pair<std::string, int> unparsed_parts(const std::string& name) {
    const Ran checked = run(fmt::format("python3 {} check {}", quoted(fs::path(DECK_PARTS_SCRIPT)),
                                        quoted(saved(name))));
    const std::size_t at = checked.output.rfind("parts: ");
    if (checked.status != 0 || at == std::string::npos) return {checked.output, 0};
    return {checked.output.substr(0, at), std::stoi(checked.output.substr(at + 7))};
  }

  std::string part(const std::string& name, const std::string& pattern) {
    const Ran read = run(fmt::format("python3 {} part {} {}", quoted(fs::path(DECK_PARTS_SCRIPT)),
                                     quoted(saved(name)), quoted(fs::path(pattern))));
    EXPECT_EQ(read.status, 0) << read.output;
    return read.output;
  }

  // The chart part of the deck's last chart (the gallery chart rebuilt leaves one part a build).
  std::string chart_part(const std::string& name) {
    const Ran list = run(fmt::format(
        "python3 -c \"import sys, zipfile; print('\\n'.join(n for n in "
        "zipfile.ZipFile(sys.argv[1]).namelist() if n.startswith('ppt/charts/chart')))\" {}",
        quoted(saved(name))));
    std::string last;
    std::istringstream lines(list.output);
    for (std::string line; std::getline(lines, line);)
      if (line.ends_with(".xml") && line > last) last = line;
    return part(name, last);
  }

  // The saved deck rendered to PDF by LibreOffice; its path.
  fs::path render(const std::string& name) {
    fs::create_directories(dir / "office");
    const Ran converted =
        run_office("timeout 300 soffice -env:UserInstallation=file://" + (dir / "office").string() +
                   " --headless --norestore --convert-to pdf --outdir " + quoted(dir / "pdf") +
                   " " + quoted(saved(name)));
    EXPECT_EQ(converted.status, 0) << converted.output;
    return dir / "pdf" / (name + ".pdf");
  }

  std::vector<Word> words(const fs::path& pdf) {
    const Ran text = run("timeout 60 pdftotext -bbox -f 1 -l 1 " + quoted(pdf) + " -");
    EXPECT_EQ(text.status, 0) << text.output;
    return words_of(text.output);
  }

  Picture drawn(const fs::path& pdf) {
    const fs::path prefix = dir / "page";
    const Ran made = run("timeout 60 pdftoppm -r 72 -singlefile -f 1 -l 1 " + quoted(pdf) + " " +
                         quoted(prefix));
    EXPECT_EQ(made.status, 0) << made.output;
    return picture_of(slurp(prefix.string() + ".ppm"));
  }

  // The primary value axis's bounds in the deck's last chart part ("min..max", "auto" for a
  // bound left to the reader).
  std::string value_scale(const std::string& name) {
    pugi::xml_document chart;
    if (!chart.load_string(chart_part(name).c_str())) return "no chart part";
    const pugi::xml_node scaling =
        chart.select_node("//c:valAx[c:axId/@val='222222222']/c:scaling").node();
    if (!scaling) return "no value axis";
    auto bound = [&](const char* which) -> std::string {
      const pugi::xml_node node = scaling.child(which);
      return node ? node.attribute("val").value() : "auto";
    };
    return bound("c:min") + ".." + bound("c:max");
  }

  fs::path dir;
};

// The gallery's kinds that take a scale of their own, with a command each takes. The scatter
// kinds show their value axis; a saved one reopened is left out (the program's copy of a
// reopened scatter or bubble chart fails on its own), its command follows in the same run.
struct ScaledKind {
  const char* gallery;
  const char* command;
  bool reopened = true;
};
const std::vector<ScaledKind> scaled_kinds{
    {"clustered", "Gap(50)"},          {"stacked", "Gap(50)"},
    {"bar_clustered", "Gap(50)"},      {"bar_stacked", "Gap(50)"},
    {"line", "Decimals(1)"},           {"area", "Decimals(1)"},
    {"waterfall", "Gap(50)"},          {"waterfall_down", "Gap(50)"},
    {"scatter", "Decimals(1)", false}, {"bubble", "Decimals(1)", false}};

TEST_F(ChartRoadDecks, a_fixed_scale_stays_through_a_command_and_a_sheet_edit_of_the_saved_deck) {
  // Each gallery chart (its value axis hidden, but for the scatter kinds) given 0..100 and
  // saved; the deck reopened, a command, a cell edit or both keep the stored scale in the part.
  for (const ScaledKind& kind : scaled_kinds) {
    SCOPED_TRACE(kind.gallery);
    const std::string scaled = fmt::format("scaled-{}", kind.gallery);
    std::vector<std::string> steps{"--ribbon", fmt::format("OnChart:cvChart_{}", kind.gallery),
                                   "--chart-command", "Chart 2", "Scale(Some((0.0, 100.0)))"};
    if (!kind.reopened) steps.insert(steps.end(), {"--chart-command", "Chart 2", kind.command});
    const Ran made = road(scaled, steps);
    ASSERT_EQ(made.status, 0) << made.output;
    ASSERT_EQ(value_scale(scaled), "0..100") << made.output;
    if (!kind.reopened) continue;
    const std::vector<std::pair<std::string, std::vector<std::string>>> later{
        {"command", {"--chart-command", "Chart 2", kind.command}},
        {"sheet", {"--sheet-edit", "Chart 2", "1,1=30"}},
        {"both",
         {"--chart-command", "Chart 2", kind.command, "--sheet-edit", "Chart 2", "2,1=31"}}};
    for (const auto& [what, step] : later) {
      SCOPED_TRACE(what);
      const std::string name = fmt::format("{}-{}", what, kind.gallery);
      const Ran ran = road(name, step, saved(scaled));
      ASSERT_EQ(ran.status, 0) << ran.output;
      EXPECT_NE(ran.output.find("1 undo entry added"), std::string::npos) << ran.output;
      EXPECT_EQ(value_scale(name), "0..100") << ran.output;
    }
  }
}

TEST_F(ChartRoadDecks, a_scale_given_to_one_of_two_charts_sharing_it_reaches_both) {
  // Two charts of a kind at 0..50 in the same frame share their scale: 0..100 on the first,
  // after the deck was saved and reopened, is the second's too.
  for (const ScaledKind& kind : scaled_kinds) {
    if (!kind.reopened) continue;
    SCOPED_TRACE(kind.gallery);
    const std::string gallery = fmt::format("OnChart:cvChart_{}", kind.gallery);
    const std::string inserted = fmt::format("inserted-{}", kind.gallery);
    const Ran two = road(inserted, {"--ribbon", gallery, "--ribbon", gallery});
    ASSERT_EQ(two.status, 0) << two.output;
    // "hostsim: chart 6 (Chart 5), tag stacked" names each inserted chart.
    std::vector<std::string> names;
    static const std::regex named(R"(hostsim: chart [0-9]+ \((Chart [0-9]+)\), tag)");
    for (auto it = std::sregex_iterator(two.output.begin(), two.output.end(), named);
         it != std::sregex_iterator(); ++it)
      names.push_back((*it)[1]);
    ASSERT_EQ(names.size(), 2u) << two.output;
    const std::string pair = fmt::format("pair-{}", kind.gallery);
    const Ran made = road(pair,
                          {"--chart-command", names[0], "Scale(Some((0.0, 50.0)))",
                           "--chart-command", names[1], "Scale(Some((0.0, 50.0)))"},
                          saved(inserted));
    ASSERT_EQ(made.status, 0) << made.output;
    const std::string grouped = fmt::format("group-{}", kind.gallery);
    const Ran ran =
        road(grouped, {"--chart-command", names[0], "Scale(Some((0.0, 100.0)))"}, saved(pair));
    ASSERT_EQ(ran.status, 0) << ran.output;
    // Both charts' parts: the saved deck holds the parts its charts use.
    const Ran list = run(fmt::format(
        "python3 -c \"import sys, zipfile; print('\\n'.join(n for n in "
        "zipfile.ZipFile(sys.argv[1]).namelist() if n.startswith('ppt/charts/chart') and "
        "n.endswith('.xml')))\" {}",
        quoted(saved(grouped))));
    std::istringstream lines(list.output);
    std::size_t seen = 0;
    for (std::string line; std::getline(lines, line);) {
      SCOPED_TRACE(line);
      pugi::xml_document chart;
      ASSERT_TRUE(chart.load_string(part(grouped, line).c_str()));
      const pugi::xml_node scaling =
          chart.select_node("//c:valAx[c:axId/@val='222222222']/c:scaling").node();
      EXPECT_STREQ(scaling.child("c:min").attribute("val").value(), "0") << ran.output;
      EXPECT_STREQ(scaling.child("c:max").attribute("val").value(), "100") << ran.output;
      ++seen;
    }
    EXPECT_EQ(seen, 2u) << list.output;
  }
}

TEST_F(ChartRoadDecks, every_saved_part_parses_whatever_a_text_entry_held) {
  // The program's soft line break, other C0 controls, a byte that is never UTF-8, a lone lead
  // byte and a truncated sequence.
  const std::vector<std::pair<const char*, std::string>> texts{{"vertical tab", "North\x0bregion"},
                                                               {"U+0001",
                                                                "A\x01"
                                                                "B"},
                                                               {"U+001F",
                                                                "A\x1f"
                                                                "B"},
                                                               {"0xFF",
                                                                "A\xff"
                                                                "B"},
                                                               {"lone 0xC3", "caf\xc3"},
                                                               {"cut sequence",
                                                                "A\xe2\x82"
                                                                "B"}};
  struct Entry {
    const char* name;
    const char* gallery;
    std::vector<std::string> (*steps)(const std::string& text);
  };
  const std::vector<Entry> entries{
      {"sheet category", "cvChart_clustered",
       [](const std::string& t) {
         return std::vector<std::string>{"--sheet-edit", "Chart 2", "1,0=" + t};
       }},
      {"sheet series name", "cvChart_stacked",
       [](const std::string& t) {
         return std::vector<std::string>{"--sheet-edit", "Chart 2", "0,1=" + t};
       }},
      {"sheet paste", "cvChart_clustered",
       [](const std::string& t) {
         return std::vector<std::string>{"--sheet-paste", "Chart 2", "2,0=" + t + "\t" + t + "\n7"};
       }},
      {"axis title", "cvChart_clustered",
       [](const std::string& t) {
         return std::vector<std::string>{"--chart-command", "Chart 2",
                                         "Each([ValueAxis(true), AxisTitle(\"" + t + "\")])"};
       }},
      {"typed label", "cvChart_clustered",
       [](const std::string& t) {
         return std::vector<std::string>{
             "--chart-command", "Chart 2",
             "TypeText { at: Label { series: 1, category: 0 }, text: \"" + t + "\" }"};
       }},
      {"centre title", "cvChart_doughnut",
       [](const std::string& t) {
         return std::vector<std::string>{"--chart-command", "Chart 2",
                                         "CentreTitle(\"" + t + "\")"};
       }},
  };
  int n = 0;
  for (const Entry& entry : entries) {
    for (const auto& [what, text] : texts) {
      SCOPED_TRACE(std::string(entry.name) + ", " + what);
      const std::string name = fmt::format("entry-{}", n++);
      std::vector<std::string> steps{"--ribbon", std::string("OnChart:") + entry.gallery};
      for (std::string& step : entry.steps(text))
        steps.push_back(std::move(step));
      const Ran ran = road(name, steps);
      ASSERT_EQ(ran.status, 0) << ran.output;
      ASSERT_NE(ran.output.find("1 undo entry added"), std::string::npos) << ran.output;
      const auto [unparsed, parts] = unparsed_parts(name);
      EXPECT_GT(parts, 10);
      EXPECT_EQ(unparsed, "");
    }
  }
}

TEST_F(ChartRoadDecks, a_series_moved_to_other_adds_one_segment_to_each_column) {
  const Ran ran =
      road("other", {"--ribbon", "OnChart:cvChart_stacked", "--chart-command", "Chart 2",
                     "MoveToOther([1])", "--chart-command", "Chart 2", "Labels(false)"});
  ASSERT_EQ(ran.status, 0) << ran.output;
  pugi::xml_document chart;
  ASSERT_TRUE(chart.load_string(chart_part("other").c_str()));
  const pugi::xpath_node_set groups = chart.select_nodes("//c:barChart");
  ASSERT_EQ(groups.size(), 2u);
  // The drawn group: the series kept and "Other"; the hidden group: the folded series, unfilled.
  const std::size_t drawn_series = groups[0].node().select_nodes("c:ser").size();
  EXPECT_EQ(drawn_series, 3u);
  for (const pugi::xpath_node& ser : groups[1].node().select_nodes("c:ser"))
    EXPECT_TRUE(ser.node().select_node("c:spPr/a:noFill")) << "a folded series is filled";

  if (office_missing()) GTEST_SKIP() << "LibreOffice or poppler is not installed (scripts/setup)";
  const fs::path pdf = render("other");
  ASSERT_TRUE(fs::exists(pdf));
  const Picture page = drawn(pdf);
  ASSERT_GT(page.width, 0);
  // The columns stand on the category labels: a row just above them crosses every column.
  double labels_top = 0;
  for (const Word& w : words(pdf))
    if (w.text == "2022") labels_top = w.y_min;
  ASSERT_GT(labels_top, frame_top);
  const int row = static_cast<int>(labels_top) - 10;
  std::vector<std::pair<int, int>> columns;
  for (int x = static_cast<int>(frame_left); x < frame_left + frame_width;) {
    if (page.white(x, row)) {
      ++x;
      continue;
    }
    const int start = x;
    while (x < frame_left + frame_width && !page.white(x, row))
      ++x;
    if (x - start > 10) columns.emplace_back(start, x);
  }
  ASSERT_EQ(columns.size(), 5u);
  for (const auto& [left, right] : columns) {
    SCOPED_TRACE(left);
    EXPECT_EQ(colour_runs(page, left + 3, static_cast<int>(frame_top), row + 1), drawn_series);
    EXPECT_EQ(colour_runs(page, (left + right) / 2, static_cast<int>(frame_top), row + 1),
              drawn_series);
  }
}

TEST_F(ChartRoadDecks, a_label_typed_over_on_the_slide_shows_in_the_saved_chart) {
  // The first category's second column (18) has its label above it; a double click there opens
  // the editor, "Peak" is typed and Return commits it in one undo entry.
  const Ran ran =
      road("typed", {"--ribbon", "OnChart:cvChart_clustered", "--slide-click", "300,200",
                     "--slide-double-click", "140,318", "--type", "Peak", "--key", "Return"});
  ASSERT_EQ(ran.status, 0) << ran.output;
  EXPECT_NE(ran.output.find("key Return (1 undo entry added)"), std::string::npos) << ran.output;
  pugi::xml_document chart;
  ASSERT_TRUE(chart.load_string(chart_part("typed").c_str()));
  const pugi::xpath_node label =
      chart.select_node("//c:ser[c:idx/@val='1']/c:dLbls/c:dLbl[c:idx/@val='0']//a:t");
  ASSERT_TRUE(label) << "no label of its own for the typed point";
  EXPECT_STREQ(label.node().text().get(), "Peak");

  if (office_missing()) GTEST_SKIP() << "LibreOffice or poppler is not installed (scripts/setup)";
  const fs::path pdf = render("typed");
  ASSERT_TRUE(fs::exists(pdf));
  bool peak = false;
  for (const Word& w : words(pdf))
    peak = peak || w.text == "Peak";
  EXPECT_TRUE(peak) << "\"Peak\" is not in the rendered slide";
}

TEST_F(ChartRoadDecks, waterfall_labels_typed_for_a_step_and_steps_across_zero_show_once) {
  // A first value that makes a step cross zero (waterfall_down 77, -45, -25, -10: the last step
  // runs from 7 to -3; waterfall -5, 12: from -5 to 7), then a label typed for the step series
  // at the second category. A step across zero is drawn as two segments and labelled once,
  // with the whole step; the typed label stands on the segment that carries its step.
  struct Case {
    const char* gallery;
    const char* first;
    std::size_t crossing;  // the category of the step across zero
    const char* whole;     // its label
    std::vector<std::string> halves;
    const char* typed_over;  // the second category's label before "Peak"
  };
  // (The waterfall_down's total shows -3.)
  const std::vector<Case> cases{{"waterfall_down", "77", 3, "-10", {"-7"}, "-45"},
                                {"waterfall", "-5", 1, "12", {"5", "7"}, "12"}};
  for (const Case& c : cases) {
    for (const bool typed : {false, true}) {
      SCOPED_TRACE(std::string(c.gallery) + (typed ? ", typed" : ""));
      const std::string name = fmt::format("labels-{}{}", c.gallery, typed ? "-typed" : "");
      std::vector<std::string> steps{"--ribbon", fmt::format("OnChart:cvChart_{}", c.gallery),
                                     "--sheet-edit", "Chart 2", fmt::format("1,1={}", c.first)};
      if (typed)
        steps.insert(steps.end(),
                     {"--chart-command", "Chart 2",
                      "TypeText { at: Label { series: 0, category: 1 }, text: \"Peak\" }"});
      const Ran ran = road(name, steps);
      ASSERT_EQ(ran.status, 0) << ran.output;
      pugi::xml_document chart;
      ASSERT_TRUE(chart.load_string(chart_part(name).c_str()));
      // The crossing step's two segments: one labelled, the other's label deleted.
      const std::string at = std::to_string(c.crossing);
      std::size_t labelled = 0, deleted = 0;
      for (const pugi::xpath_node& ser : chart.select_nodes("//c:barChart/c:ser")) {
        const std::string series = ser.node().select_node("c:tx//c:v").node().text().get();
        const pugi::xml_node value =
            ser.node().select_node(("c:val//c:pt[@idx='" + at + "']/c:v").c_str()).node();
        if (series.starts_with("Base") || !value || value.text().as_double() == 0) continue;
        const pugi::xml_node label =
            ser.node().select_node(("c:dLbls/c:dLbl[c:idx/@val='" + at + "']").c_str()).node();
        ++(label && label.child("c:delete") ? deleted : labelled);
      }
      EXPECT_EQ(labelled, 1u);
      EXPECT_EQ(deleted, 1u);
      const std::string whole = typed && c.crossing == 1 ? "Peak" : c.whole;
      EXPECT_TRUE(chart.select_node(
          ("//c:ser/c:dLbls/c:dLbl[c:idx/@val='" + at + "'][.//a:t='" + whole + "']").c_str()))
          << "no label \"" << whole << "\" at the step across zero";
      EXPECT_EQ(chart.select_nodes("//c:ser/c:dLbls/c:dLbl[c:idx/@val='1'][.//a:t='Peak']").size(),
                typed ? 1u : 0u);

      if (office_missing()) continue;
      const fs::path pdf = render(name);
      ASSERT_TRUE(fs::exists(pdf));
      std::vector<std::string> shown;
      for (const Word& w : words(pdf))
        shown.push_back(w.text);
      const std::string all = ::testing::PrintToString(shown);
      auto count = [&](const std::string& text) { return std::ranges::count(shown, text); };
      EXPECT_EQ(count("Peak"), typed ? 1 : 0) << all;
      EXPECT_EQ(count(c.typed_over), typed ? 0 : 1) << all;
      if (whole != "Peak") {
        EXPECT_EQ(count(whole), 1) << all;
      }
      for (const std::string& half : c.halves)
        EXPECT_EQ(count(half), 0) << half << " " << all;
    }
  }
  if (office_missing()) GTEST_SKIP() << "LibreOffice or poppler is not installed (scripts/setup)";
}

// A saved deck's chart part and the cells of its embedded workbook, or why they could not be
// read.
struct ChartAndSheet {
  std::string chart_xml;
  corvella::ooxml::StoredSheet sheet;
  std::vector<std::string> problems;
};

ChartAndSheet chart_and_sheet(const std::string& deck) {
  const std::map<std::string, std::string> entries = corvella::ooxml::unzip(deck);
  std::string chart_name;
  for (const auto& [name, data] : entries)
    if (name.starts_with("ppt/charts/chart") && name.ends_with(".xml")) chart_name = name;
  if (chart_name.empty()) return {{}, {}, {"no chart part"}};
  const std::string file = chart_name.substr(chart_name.rfind('/') + 1);
  const auto rels = entries.find("ppt/charts/_rels/" + file + ".rels");
  if (rels == entries.end()) return {{}, {}, {"no relationships of " + chart_name}};
  static const std::regex target(R"re(Target="\.\./(embeddings/[^"]+\.xls[xm])")re");
  std::smatch found;
  if (!std::regex_search(rels->second, found, target))
    return {{}, {}, {"no workbook of " + chart_name}};
  const auto book = entries.find("ppt/" + found[1].str());
  if (book == entries.end()) return {{}, {}, {"no " + found[1].str()}};
  const std::map<std::string, std::string> sheets = corvella::ooxml::unzip(book->second);
  // The sheet the part's formulas name, wherever the workbook lists it.
  std::string sheet_file = "xl/worksheets/sheet1.xml";
  const std::string named = chart::part_sheet_name(entries.at(chart_name));
  const auto book_xml = sheets.find("xl/workbook.xml");
  const auto book_rels = sheets.find("xl/_rels/workbook.xml.rels");
  if (!named.empty() && book_xml != sheets.end() && book_rels != sheets.end()) {
    static const std::regex sheet_tag(R"re(<sheet [^>]*name="([^"]*)"[^>]*r:id="([^"]*)")re");
    for (auto at =
             std::sregex_iterator(book_xml->second.begin(), book_xml->second.end(), sheet_tag);
         at != std::sregex_iterator(); ++at) {
      if ((*at)[1].str() != named) continue;
      static const std::regex relationship("<Relationship [^>]*>");
      static const std::regex target(R"re(Target="/?(?:xl/)?([^"]+)")re");
      const std::string id = "Id=\"" + (*at)[2].str() + "\"";
      for (auto r = std::sregex_iterator(book_rels->second.begin(), book_rels->second.end(),
                                         relationship);
           r != std::sregex_iterator(); ++r) {
        const std::string element = (*r).str();
        std::smatch target_of;
        if (element.find(id) != std::string::npos && std::regex_search(element, target_of, target))
          sheet_file = "xl/" + target_of[1].str();
      }
    }
  }
  const auto sheet_xml = sheets.find(sheet_file);
  if (sheet_xml == sheets.end()) return {{}, {}, {"no " + sheet_file}};
  ChartAndSheet out;
  out.chart_xml = entries.at(chart_name);
  std::vector<std::string> shared;
  if (const auto strings = sheets.find("xl/sharedStrings.xml"); strings != sheets.end())
    shared = corvella::ooxml::read_shared_strings(strings->second, out.problems);
  out.sheet = corvella::ooxml::read_sheet_xml(sheet_xml->second, out.problems, shared);
  return out;
}

// The strict check of a saved deck's chart part against the cells of its embedded workbook:
// the problems, or why the part could not be checked.
std::vector<std::string> strict_check(const std::string& deck) {
  ChartAndSheet read = chart_and_sheet(deck);
  if (read.chart_xml.empty()) return read.problems;
  for (std::string& p : corvella::ooxml::check_chart_part(read.chart_xml, read.sheet))
    read.problems.push_back(std::move(p));
  return read.problems;
}

// The sheet's cells as "B2=24" texts, formulas left out.
std::vector<std::string> cell_texts(const corvella::ooxml::StoredSheet& sheet) {
  std::vector<std::string> out;
  for (const auto& [at, cell] : sheet)
    if (!cell.has_formula && !cell.value.empty()) out.push_back(at + "=" + cell.value);
  return out;
}

TEST_F(ChartRoadDecks, crafted_caches_are_read_as_data_and_written_anew) {
  // The gallery's chart saved, then its part crafted: category caches claiming 100,000 points
  // (and the last series' values), a NaN, an infinity and a negative infinity among the values.
  const Ran made = road("crafted-source", {"--ribbon", "OnChart:cvChart_clustered"});
  ASSERT_EQ(made.status, 0) << made.output;
  const fs::path crafted = dir / "crafted.pptx";
  const std::string script = R"py(
import re, sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as s, zipfile.ZipFile(sys.argv[2], "w", zipfile.ZIP_DEFLATED) as o:
    for item in s.infolist():
        data = s.read(item.filename)
        if re.match(r"ppt/charts/chart[0-9]+[.]xml$", item.filename):
            t = data.decode()
            for old, new in (('<c:pt idx="1"><c:v>27</c:v>', '<c:pt idx="1"><c:v>NaN</c:v>'),
                             ('<c:pt idx="2"><c:v>22</c:v>', '<c:pt idx="2"><c:v>INF</c:v>'),
                             ('<c:pt idx="3"><c:v>19</c:v>', '<c:pt idx="3"><c:v>-inf</c:v>')):
                if old not in t: sys.exit("the gallery chart's part changed: no " + old)
                t = t.replace(old, new, 1)
            t = re.sub(r'(<c:strCache><c:ptCount val=")5(")', r'\g<1>100000\2', t)
            last = t.rfind('<c:numCache><c:formatCode>General</c:formatCode><c:ptCount val="5"/>')
            t = t[:last] + t[last:].replace('<c:ptCount val="5"/>', '<c:ptCount val="100000"/>', 1)
            data = t.encode()
        o.writestr(item, data)
)py";
  const fs::path script_file = craft_script(script);
  const Ran craft = run(fmt::format("python3 {} {} {}", quoted(script_file),
                                    quoted(saved("crafted-source")), quoted(crafted)));
  ASSERT_EQ(craft.status, 0) << craft.output;
  const std::vector<std::pair<std::string, std::vector<std::string>>> edits{
      {"crafted-gap", {"--chart-command", "Chart 2", "Gap(50)"}},
      {"crafted-sheet", {"--sheet-edit", "Chart 2", "1,1=30"}},
      {"crafted-both",
       {"--chart-command", "Chart 2", "Gap(50)", "--sheet-edit", "Chart 2", "2,2=20"}}};
  for (const auto& [name, steps] : edits) {
    SCOPED_TRACE(name);
    const Ran ran = road(name, steps, crafted);
    ASSERT_EQ(ran.status, 0) << ran.output;
    EXPECT_NE(ran.output.find("1 undo entry added"), std::string::npos) << ran.output;
    const std::vector<std::string> problems = strict_check(slurp(saved(name)));
    EXPECT_TRUE(problems.empty()) << ::testing::PrintToString(problems);
    pugi::xml_document chart;
    ASSERT_TRUE(chart.load_string(chart_part(name).c_str()));
    for (const pugi::xpath_node& count : chart.select_nodes("//c:ptCount"))
      EXPECT_LE(count.node().attribute("val").as_ullong(), 5u);
    for (const pugi::xpath_node& v : chart.select_nodes("//c:numCache/c:pt/c:v")) {
      const std::string text = v.node().text().get();
      EXPECT_TRUE(std::isfinite(std::strtod(text.c_str(), nullptr))) << text;
      EXPECT_EQ(text.find_first_not_of("0123456789.-"), std::string::npos) << text;
    }
    // The non-finite values could not be read: the workbook's numbers there stay and are
    // drawn, so each series holds its five points.
    for (const pugi::xpath_node& ser : chart.select_nodes("//c:ser"))
      EXPECT_EQ(ser.node().select_nodes("c:val/c:numRef/c:numCache/c:pt").size(), 5u);
  }
}

// The gallery's chart saved, then its part crafted while its workbook still holds the data: every
// cache claims 100,000 points and holds none, or every cached number is not finite. A command
// (Gap) writes the chart with the workbook's cells, which stay as they were, and its part passes
// the strict check (references that name cells, caches that agree with them).
TEST_F(ChartRoadDecks, caches_that_could_not_be_read_leave_the_workbook_as_it_was) {
  const Ran made = road("source", {"--ribbon", "OnChart:cvChart_clustered"});
  ASSERT_EQ(made.status, 0) << made.output;
  const std::string script = R"py(
import re, sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as s, zipfile.ZipFile(sys.argv[2], "w", zipfile.ZIP_DEFLATED) as o:
    for item in s.infolist():
        data = s.read(item.filename)
        if re.match(r"ppt/charts/chart[0-9]+[.]xml$", item.filename):
            t = data.decode()
            if sys.argv[3] == "empty":
                t = re.sub(r"<c:pt idx=\"[0-9]+\"><c:v>[^<]*</c:v></c:pt>", "", t)
                t = re.sub(r'<c:ptCount val="[0-9]+"/>', '<c:ptCount val="100000"/>', t)
            else:
                bad = ["NaN", "INF", "-inf"]
                t = re.sub(r"<c:numCache>.*?</c:numCache>", lambda m: re.sub(
                    r"(<c:pt idx=\"([0-9]+)\"><c:v>)[^<]*",
                    lambda p: p.group(1) + bad[int(p.group(2)) % 3], m.group(0)), t)
            data = t.encode()
        o.writestr(item, data)
)py";
  const fs::path script_file = craft_script(script);
  const ChartAndSheet source = chart_and_sheet(slurp(saved("source")));
  ASSERT_TRUE(source.problems.empty()) << ::testing::PrintToString(source.problems);
  const std::vector<std::string> cells = cell_texts(source.sheet);
  ASSERT_GE(cells.size(), 20u) << ::testing::PrintToString(cells);
  for (const char* mode : {"empty", "not-finite"}) {
    SCOPED_TRACE(mode);
    const fs::path crafted = dir / (std::string(mode) + ".pptx");
    const Ran craft = run(fmt::format("python3 {} {} {} {}", quoted(script_file),
                                      quoted(saved("source")), quoted(crafted), mode));
    ASSERT_EQ(craft.status, 0) << craft.output;
    const std::string name = std::string(mode) + "-gap";
    const Ran ran = road(name, {"--chart-command", "Chart 2", "Gap(120)"}, crafted);
    ASSERT_EQ(ran.status, 0) << ran.output;
    EXPECT_NE(ran.output.find("1 undo entry added"), std::string::npos) << ran.output;
    const std::vector<std::string> problems = strict_check(slurp(saved(name)));
    EXPECT_TRUE(problems.empty()) << ::testing::PrintToString(problems);
    EXPECT_EQ(cell_texts(chart_and_sheet(slurp(saved(name))).sheet), cells);
  }
}

// Each kind's saved chart with its part crafted while the workbook holds the data: no caches at
// all (both are optional), a cached point given twice (the first holds), a point past its cache's
// count (not one of its points), and a waterfall whose caches claim 100,000 points and hold none.
// Gap and Decimals leave the workbook's cells as they were; a value pasted into the sheet changes
// its one cell and keeps the others; every part written passes the strict check.
TEST_F(ChartRoadDecks, crafted_parts_keep_their_workbook_through_commands_and_a_sheet_paste) {
  const std::string script = R"py(
import re, sys, zipfile
mode = sys.argv[3]
with zipfile.ZipFile(sys.argv[1]) as s, zipfile.ZipFile(sys.argv[2], "w", zipfile.ZIP_DEFLATED) as o:
    for item in s.infolist():
        data = s.read(item.filename)
        if re.match(r"ppt/charts/chart[0-9]+[.]xml$", item.filename):
            t = data.decode()
            before = t
            if mode == "no-caches":
                t = re.sub(r"<c:(numCache|strCache)>.*?</c:\1>", "", t)
            elif mode == "twice":
                t = re.sub(r'(<c:numCache>.*?<c:pt idx="0"><c:v>[^<]*</c:v></c:pt>)',
                           r'\1<c:pt idx="0"><c:v>77</c:v></c:pt>', t, count=1)
            elif mode == "past-count":
                t = re.sub(r'(<c:cat><c:strRef>.*?<c:strCache><c:ptCount val="[0-9]+"/>)',
                           r'\1<c:pt idx="50"><c:v>50</c:v></c:pt>', t, count=1)
            else:
                t = re.sub(r"<c:pt idx=\"[0-9]+\"><c:v>[^<]*</c:v></c:pt>", "", t)
                t = re.sub(r'<c:ptCount val="[0-9]+"/>', '<c:ptCount val="100000"/>', t)
            if t == before: sys.exit("nothing crafted: " + mode)
            data = t.encode()
        o.writestr(item, data)
)py";
  const fs::path script_file = craft_script(script);
  struct Crafted {
    const char* gallery;
    const char* mode;
    const char* pasted;  // the workbook's cell of the sheet's first value (none: no paste)
  };
  for (const Crafted& kind :
       {Crafted{"clustered", "no-caches", "B2"}, Crafted{"bar_stacked", "no-caches", "B2"},
        Crafted{"line", "no-caches", "B2"}, Crafted{"pie", "no-caches", "B2"},
        Crafted{"area100", "no-caches", "B2"}, Crafted{"waterfall", "no-caches", "K2"},
        Crafted{"scatter", "no-caches", nullptr}, Crafted{"clustered", "twice", "B2"},
        Crafted{"clustered", "past-count", "B2"}, Crafted{"waterfall", "claimed", "K2"}}) {
    const std::string label = std::string(kind.gallery) + "-" + kind.mode;
    SCOPED_TRACE(label);
    const std::string source = std::string(kind.gallery) + "-source";
    if (!fs::exists(saved(source))) {
      const Ran made = road(source, {"--ribbon", std::string("OnChart:cvChart_") + kind.gallery});
      ASSERT_EQ(made.status, 0) << made.output;
    }
    const std::vector<std::string> cells = cell_texts(chart_and_sheet(slurp(saved(source))).sheet);
    ASSERT_GE(cells.size(), 10u) << ::testing::PrintToString(cells);
    const fs::path crafted = dir / (label + ".pptx");
    const Ran craft = run(fmt::format("python3 {} {} {} {}", quoted(script_file),
                                      quoted(saved(source)), quoted(crafted), kind.mode));
    ASSERT_EQ(craft.status, 0) << craft.output;
    ASSERT_EQ(cell_texts(chart_and_sheet(slurp(crafted.string())).sheet), cells);
    std::vector<std::pair<std::string, std::vector<std::string>>> edits{
        {"gap", {"--chart-command", "Chart 2", "Gap(120)"}},
        {"decimals", {"--chart-command", "Chart 2", "Decimals(1)"}}};
    if (kind.pasted != nullptr) edits.push_back({"paste", {"--sheet-paste", "Chart 2", "1,1=5"}});
    for (const auto& [what, steps] : edits) {
      SCOPED_TRACE(what);
      const std::string name = label + "-" + what;
      const Ran ran = road(name, steps, crafted);
      ASSERT_EQ(ran.status, 0) << ran.output;
      if (what != "gap") {
        EXPECT_NE(ran.output.find("1 undo entry added"), std::string::npos) << ran.output;
      }
      const std::string deck = slurp(saved(name));
      const std::vector<std::string> problems = strict_check(deck);
      EXPECT_TRUE(problems.empty()) << ::testing::PrintToString(problems);
      std::vector<std::string> expected = cells;
      if (what == "paste") {
        for (std::string& cell : expected)
          if (cell.starts_with(std::string(kind.pasted) + "="))
            cell = std::string(kind.pasted) + "=5";
      }
      EXPECT_EQ(cell_texts(chart_and_sheet(deck).sheet), expected);
    }
  }
}

TEST_F(ChartRoadDecks,
       crafted_caches_of_every_kind_are_written_anew_after_a_command_or_a_sheet_edit) {
  // Each kind's saved chart with every cache claiming 100,000 points and its first three cached
  // numbers made a NaN, an infinity and a negative infinity. A sheet edit of a waterfall
  // or a pie merged with the chart it read as claimed (2 s and 490 MB for the waterfall).
  const std::string script = R"py(
import re, sys, zipfile
bad = ["NaN", "INF", "-inf"]
with zipfile.ZipFile(sys.argv[1]) as s, zipfile.ZipFile(sys.argv[2], "w", zipfile.ZIP_DEFLATED) as o:
    for item in s.infolist():
        data = s.read(item.filename)
        if re.match(r"ppt/charts/chart[0-9]+[.]xml$", item.filename):
            t = data.decode()
            used = [0]
            def point(p):
                if used[0] == len(bad): return p.group(0)
                used[0] += 1
                return p.group(1) + bad[used[0] - 1]
            t = re.sub(r"<c:numCache>.*?</c:numCache>",
                       lambda m: re.sub(r"(<c:pt idx=\"[0-9]+\"><c:v>)[^<]*", point, m.group(0)), t)
            if used[0] < len(bad): sys.exit("fewer than three cached numbers")
            t = re.sub(r'<c:ptCount val="[0-9]+"/>', '<c:ptCount val="100000"/>', t)
            data = t.encode()
        o.writestr(item, data)
)py";
  const fs::path script_file = craft_script(script);
  struct Crafted {
    const char* gallery;
    const char* command;
    std::size_t categories;
  };
  for (const Crafted& kind :
       {Crafted{"waterfall", "Gap(50)", 6}, Crafted{"waterfall_down", "Gap(50)", 6},
        Crafted{"pie", "Decimals(1)", 5}, Crafted{"area", "Decimals(1)", 7},
        Crafted{"scatter", "Decimals(1)", 6}}) {
    SCOPED_TRACE(kind.gallery);
    const std::string source = std::string(kind.gallery) + "-source";
    const Ran made = road(source, {"--ribbon", std::string("OnChart:cvChart_") + kind.gallery});
    ASSERT_EQ(made.status, 0) << made.output;
    const fs::path crafted = dir / (std::string(kind.gallery) + "-crafted.pptx");
    const Ran craft = run(fmt::format("python3 {} {} {}", quoted(script_file),
                                      quoted(saved(source)), quoted(crafted)));
    ASSERT_EQ(craft.status, 0) << craft.output;
    const std::vector<std::pair<std::string, std::vector<std::string>>> edits{
        {"command", {"--chart-command", "Chart 2", kind.command}},
        {"sheet", {"--sheet-edit", "Chart 2", "1,1=30"}}};
    for (const auto& [edit, steps] : edits) {
      SCOPED_TRACE(edit);
      const std::string name = std::string(kind.gallery) + "-" + edit;
      const Ran ran = road(name, steps, crafted);
      ASSERT_EQ(ran.status, 0) << ran.output;
      EXPECT_NE(ran.output.find("1 undo entry added"), std::string::npos) << ran.output;
      const std::vector<std::string> problems = strict_check(slurp(saved(name)));
      EXPECT_TRUE(problems.empty()) << ::testing::PrintToString(problems);
      pugi::xml_document chart;
      ASSERT_TRUE(chart.load_string(chart_part(name).c_str()));
      for (const pugi::xpath_node& count : chart.select_nodes("//c:ptCount"))
        EXPECT_LE(count.node().attribute("val").as_ullong(), kind.categories);
      for (const pugi::xpath_node& v : chart.select_nodes("//c:numCache/c:pt/c:v")) {
        const std::string text = v.node().text().get();
        EXPECT_TRUE(std::isfinite(std::strtod(text.c_str(), nullptr))) << text;
      }
    }
  }
}

// The user's own cells in a chart's workbook, saved by the spreadsheet program (openpyxl) around
// the chart's table: a total row, a note row, 100,000 rows below it, cells beside it, a second
// sheet. Every kind, with its part's caches and without them, takes every command: a change of
// looks draws the same categories and values from the same ranges and keeps the workbook byte for
// byte; a change of data (a sheet edit, the kind, a swap, the category order, a pasted series)
// keeps every cell outside the table it edits; so does a kind change, a swap or a pasted series
// on a chart without caches whose categories stand in an order of their own. Each part written
// passes the strict check, and LibreOffice draws the total row's decks without a "Total" category.
TEST_F(ChartRoadDecks, the_users_cells_outside_a_charts_ranges_stay_through_every_command) {
  if (run("/usr/bin/python3 -c 'import openpyxl'").status != 0) {
    if (std::getenv("CI") != nullptr) FAIL() << "python3-openpyxl is missing (scripts/setup)";
    GTEST_SKIP() << "python3-openpyxl is missing (scripts/setup)";
  }
  const fs::path script = fs::path(CHART_WORKBOOKS_SCRIPT);
  struct Kind {
    const char* gallery;
    const char* other_kind;  // the kind command
    bool swaps;              // pies, doughnuts and waterfalls refuse Swap
    bool sheet_ordered;      // scatter charts take no category order nor a pasted series
  };
  const std::vector<Kind> kinds{
      {"clustered", "Kind(Line)", true, true},       {"bar_stacked", "Kind(Clustered)", true, true},
      {"line", "Kind(Clustered)", true, true},       {"pie", "Kind(Doughnut)", false, true},
      {"doughnut", "Kind(Pie)", false, true},        {"area100", "Kind(Line)", true, true},
      {"waterfall", "Kind(Clustered)", false, true}, {"scatter", "Kind(Bubble)", false, false}};
  const std::vector<std::string> workbooks{"total", "note", "many", "beside", "second"};
  // The cases whose change would write the chart's cells over the user's, and those cells.
  const std::map<std::string, std::string> refused{{"area100-beside-caches-swap", "R1:R3"},
                                                   {"area100-beside-none-swap", "R1:R3"},
                                                   {"area100-ordered-beside-none-swap", "R1:R3"}};
  std::ofstream manifest(dir / "manifest.tsv");
  std::vector<std::string> cases;
  std::vector<std::string> rendered;
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.gallery);
    const std::string source = std::string(kind.gallery) + "-gallery";
    const Ran made = road(source, {"--ribbon", std::string("OnChart:cvChart_") + kind.gallery});
    ASSERT_EQ(made.status, 0) << made.output;
    pugi::xml_document part_doc;
    ASSERT_TRUE(part_doc.load_string(chart_part(source).c_str()));
    const std::size_t categories =
        part_doc.select_node("//c:ser/c:cat//c:ptCount").node().attribute("val").as_ullong();
    // The data sheet's series: a waterfall's one series of steps draws as many stacks.
    const std::size_t series =
        std::string_view(kind.gallery) == "waterfall" ? 1 : part_doc.select_nodes("//c:ser").size();
    // A series pasted right of the table, one value a category.
    std::string pasted = "Extra";
    for (std::size_t k = 0; k < categories; ++k)
      pasted += "\n" + std::to_string(10 + k);
    std::vector<std::tuple<std::string, std::string, std::vector<std::string>>> commands{
        {"gap", "format", {"--chart-command", "Chart 2", "Gap(120)"}},
        {"decimals", "format", {"--chart-command", "Chart 2", "Decimals(1)"}},
        {"colour",
         "format",
         {"--chart-command", "Chart 2", "Color(0, Paint { theme: 5, row: 2 })"}},
        {"edit", "edit", {"--sheet-edit", "Chart 2", "1,1=30"}},
        {"kind", "kind", {"--chart-command", "Chart 2", kind.other_kind}}};
    if (kind.swaps) commands.push_back({"swap", "swap", {"--chart-command", "Chart 2", "Swap"}});
    if (kind.sheet_ordered) {
      commands.push_back(
          {"order", "order", {"--chart-command", "Chart 2", "CategoryOrder(Largest)"}});
      commands.push_back(
          {"paste",
           "paste",
           {"--sheet-paste", "Chart 2", fmt::format("0,{}={}", series + 1, pasted)}});
    }
    // The crafted workbooks of `from` (the gallery's deck or its ordered one), each case's road
    // on them with the caches kept and taken out, or only taken out when `uncached_only`.
    const auto each_case = [&](const std::string& from, const std::string& label,
                               const std::vector<std::string>& books, bool uncached_only,
                               const std::vector<std::string>& whats) {
      for (const std::string& workbook : books) {
        const fs::path crafted = dir / fmt::format("{}-{}", label, workbook);
        const Ran craft = run(fmt::format("/usr/bin/python3 {} craft {} {} {}", quoted(script),
                                          quoted(saved(from)), quoted(crafted), workbook));
        ASSERT_EQ(craft.status, 0) << craft.output;
        for (const char* caches : {"caches", "none"}) {
          if (uncached_only && std::string_view(caches) == "caches") continue;
          const fs::path deck = crafted.string() + "-" + caches + ".pptx";
          // The spreadsheet program's save drops what it would compute again (openpyxl keeps the
          // formulas of a helper block, not their values): what the check finds in the crafted
          // deck is the workbook's, the written part may add nothing to it.
          const std::vector<std::string> crafted_problems = strict_check(slurp(deck.string()));
          for (const auto& [what, judged, steps] : commands) {
            if (!whats.empty() && !std::ranges::count(whats, what)) continue;
            const std::string name = fmt::format("{}-{}-{}-{}", label, workbook, caches, what);
            SCOPED_TRACE(name);
            const Ran ran = road(name, steps, deck);
            // A 100 % area chart's swapped table (seven series) and its label columns reach the
            // cells beside the table: the swap is refused, naming them, and nothing is saved.
            if (const auto in_the_way = refused.find(name); in_the_way != refused.end()) {
              EXPECT_NE(ran.status, 0) << ran.output;
              EXPECT_NE(ran.output.find(chart::cells_in_the_way_text(in_the_way->second, "Sheet1")),
                        std::string::npos)
                  << ran.output;
              EXPECT_FALSE(fs::exists(saved(name)));
              continue;
            }
            ASSERT_EQ(ran.status, 0) << ran.output;
            std::vector<std::string> problems = strict_check(slurp(saved(name)));
            std::erase_if(problems, [&](const std::string& p) {
              return std::ranges::count(crafted_problems, p);
            });
            EXPECT_TRUE(problems.empty()) << ::testing::PrintToString(problems);
            manifest << name << '\t' << judged << '\t' << deck.string() << '\t'
                     << saved(name).string() << '\t' << saved(from).string() << '\n';
            cases.push_back(name);
            if (workbook == "total" && (what == "gap" || what == "edit")) rendered.push_back(name);
          }
        }
      }
    };
    each_case(source, kind.gallery, workbooks, false, {});
    // The chart with its categories ordered largest first, then saved by a program that drops
    // the part's caches: its part names the helper block that draws that order, the workbook's
    // table stands in the sheet's order. A kind change, a swap and a pasted series start from the
    // table all the same (a waterfall takes no order).
    if (kind.sheet_ordered && std::string_view(kind.gallery) != "waterfall") {
      const std::string ordered = std::string(kind.gallery) + "-ordered";
      const Ran sorted =
          road(ordered, {"--chart-command", "Chart 2", "CategoryOrder(Largest)"}, saved(source));
      ASSERT_EQ(sorted.status, 0) << sorted.output;
      ASSERT_EQ(chart_part(ordered).find("!$A$2:"), std::string::npos)
          << "the ordered chart's categories are the table's, not its helper block's";
      each_case(ordered, ordered, {"total", "beside"}, true, {"kind", "swap", "paste"});
    }
  }
  manifest.close();
  const Ran judged = run(
      fmt::format("/usr/bin/python3 {} judge {}", quoted(script), quoted(dir / "manifest.tsv")));
  ASSERT_EQ(judged.status, 0) << judged.output;
  ASSERT_NE(judged.output.find(fmt::format("judged {}", cases.size())), std::string::npos)
      << judged.output;
  std::map<std::string, std::vector<std::string>> problems;
  std::istringstream lines(judged.output);
  for (std::string line; std::getline(lines, line);)
    if (const std::size_t tab = line.find('\t'); tab != std::string::npos)
      problems[line.substr(0, tab)].push_back(line.substr(tab + 1));
  for (const std::string& name : cases)
    EXPECT_TRUE(problems[name].empty()) << name << ": " << ::testing::PrintToString(problems[name]);

  if (office_missing()) {
    if (std::getenv("CI") != nullptr) FAIL() << "LibreOffice or poppler is missing (scripts/setup)";
    GTEST_SKIP() << "LibreOffice or poppler is not installed (scripts/setup)";
  }
  for (const std::string& name : rendered) {
    SCOPED_TRACE(name);
    const fs::path pdf = render(name);
    ASSERT_TRUE(fs::exists(pdf));
    std::vector<std::string> shown;
    for (const Word& w : words(pdf))
      shown.push_back(w.text);
    EXPECT_EQ(std::ranges::count(shown, std::string("Total")), 0)
        << ::testing::PrintToString(shown);
  }
}

// The write-back ways beside the patched one, on the gallery's clustered chart: a value-axis break
// given (the part written anew), a break on the chart before the change and on both, a chart
// without the add-in's record. The workbooks as the spreadsheet program leaves them: the user's
// sheet inserted before the chart's, cells one blank column right of the table. Each way edits
// the sheet the part names, in place; a block of the program's that would cover the user's cells
// is refused with their range. The edited decks are reopened in LibreOffice and saved again: the
// values it draws are the ones written.
TEST_F(ChartRoadDecks, every_write_back_way_keeps_the_workbook_its_part_names) {
  if (run("/usr/bin/python3 -c 'import openpyxl'").status != 0) {
    if (std::getenv("CI") != nullptr) FAIL() << "python3-openpyxl is missing (scripts/setup)";
    GTEST_SKIP() << "python3-openpyxl is missing (scripts/setup)";
  }
  const fs::path script = fs::path(CHART_WORKBOOKS_SCRIPT);
  const std::string source = "clustered-gallery";
  const Ran made = road(source, {"--ribbon", "OnChart:cvChart_clustered"});
  ASSERT_EQ(made.status, 0) << made.output;
  const std::string broken = "Break(Some(Break { from: 10, to: 20, share: 0.06 }))";
  const std::vector<std::string> gap{"--chart-command", "Chart 2", "Gap(120)"};
  const std::vector<std::string> edit{"--sheet-edit", "Chart 2", "1,1=30"};
  struct Case {
    std::string name;
    std::string workbook;  // as the script crafts it
    std::string caches;    // "caches" or "none"
    std::string first;     // a command run and saved before the case's, or none
    std::vector<std::string> steps;
    std::string judged;        // the script's class
    std::string refused = "";  // the cells in the way, when the command is refused
    bool reopened = false;     // reopened in LibreOffice: its first value 30, five categories
  };
  const std::vector<Case> cases{
      {"first-break", "first", "caches", "", {"--chart-command", "Chart 2", broken}, "break"},
      {"first-broken-gap", "first", "caches", broken, gap, "format"},
      {"first-broken-unbreak",
       "first",
       "caches",
       broken,
       {"--chart-command", "Chart 2", "Break(None)"},
       "break"},
      {"first-broken-edit", "first", "caches", broken, edit, "edit_b2"},
      {"first-edit", "first", "caches", "", edit, "edit_b2", "", true},
      {"first-swap", "first", "caches", "", {"--chart-command", "Chart 2", "Swap"}, "swap"},
      {"first-uncached-kind",
       "first",
       "none",
       "",
       {"--chart-command", "Chart 2", "Kind(Line)"},
       "kind"},
      {"first-norecord-gap", "first+norecord", "caches", "", gap, "format"},
      {"first-norecord-edit", "first+norecord", "caches", "", edit, "edit_b2", "", true},
      {"first-norecord-uncached-kind",
       "first+norecord",
       "none",
       "",
       {"--chart-command", "Chart 2", "Kind(Line)"},
       "kind"},
      {"near-gap", "near", "caches", "", gap, "format"},
      {"near-edit", "near", "caches", "", edit, "edit_b2"},
      {"near-order",
       "near",
       "caches",
       "",
       {"--chart-command", "Chart 2", "CategoryOrder(Largest)"},
       "",
       "F1:F3"},
      // Swap points the series' formulas at the table's rows: no cell is written, none is in
      // the way.
      {"near-swap", "near", "caches", "", {"--chart-command", "Chart 2", "Swap"}, "swap"},
      {"near-break", "near", "caches", "", {"--chart-command", "Chart 2", broken}, "", "F1:F3"},
      {"near-norecord-break",
       "near+norecord",
       "caches",
       "",
       {"--chart-command", "Chart 2", broken},
       "",
       "F1:F3"},
      // The chart's sheet renamed "Sales & Co", the user's "Notes" listed first; the table at B3.
      {"renamed-gap", "renamed", "caches", "", gap, "format"},
      {"renamed-edit", "renamed", "caches", "", edit, "edit_b2", "", true},
      {"renamed-norecord-edit", "renamed+norecord", "caches", "", edit, "edit_b2", "", true},
      {"renamed-uncached-kind",
       "renamed",
       "none",
       "",
       {"--chart-command", "Chart 2", "Kind(Line)"},
       "kind"},
      // A macro-enabled workbook keeps its name and content type on the patched way and the
      // one written from scratch.
      {"macro-gap", "macro", "caches", "", gap, "format_macro"},
      {"macro-edit", "macro", "caches", "", edit, "edit_b2_macro"},
      {"macro-break", "macro", "caches", "", {"--chart-command", "Chart 2", broken}, "break_macro"},
      {"offset-gap", "offset", "caches", "", gap, "format"},
      {"offset-edit", "offset", "caches", "", edit, "edit_c4", "", true},
      {"offset-norecord-edit", "offset+norecord", "caches", "", edit, "edit_c4", "", true},
      {"offset-uncached-kind",
       "offset",
       "none",
       "",
       {"--chart-command", "Chart 2", "Kind(Line)"},
       "kind"},
  };
  // A line chart whose categories the user made real dates in the format "yyyy-mm" (its part's
  // cache and date axis as the spreadsheet program writes them), with and without the add-in's
  // record, with and without caches: every road keeps them dates, in the cells' own format.
  const Ran line = road("line-gallery", {"--ribbon", "OnChart:cvChart_line"});
  ASSERT_EQ(line.status, 0) << line.output;
  std::ofstream manifest(dir / "manifest.tsv");
  std::vector<std::string> judged;
  std::vector<std::string> reopened;
  std::vector<std::string> dated;
  for (const std::string book : {"dates", "dates+norecord"}) {
    const Ran made = run(fmt::format("/usr/bin/python3 {} craft {} {} {}", quoted(script),
                                     quoted(saved("line-gallery")), quoted(dir / book), book));
    ASSERT_EQ(made.status, 0) << made.output;
  }
  const std::vector<std::string> clustered{"--chart-command", "Chart 2", "Kind(Clustered)"};
  const std::vector<std::tuple<std::string, std::string, std::vector<std::string>, std::string>>
      dated_cases{
          {"dates-uncached-kind", "dates-none", clustered, "kind_dated"},
          {"dates-kind", "dates-caches", clustered, "kind_dated"},
          {"dates-edit", "dates-caches", edit, "edit_b2_dated"},
          {"dates-norecord-kind", "dates+norecord-caches", clustered, "kind_dated"},
          {"dates-norecord-gap", "dates+norecord-caches", gap, "format_dated"},
          {"dates-norecord-uncached-gap", "dates+norecord-none", gap, "format_dated"},
          {"dates-norecord-uncached-edit", "dates+norecord-none", edit, "edit_b2_dated"},
      };
  for (const auto& [name, crafted, steps, judge] : dated_cases) {
    SCOPED_TRACE(name);
    const fs::path deck = dir / (crafted + ".pptx");
    const Ran ran = road(name, steps, deck);
    ASSERT_EQ(ran.status, 0) << ran.output;
    manifest << name << '\t' << judge << '\t' << deck.string() << '\t' << saved(name).string()
             << '\t' << saved("line-gallery").string() << '\n';
    judged.push_back(name);
    dated.push_back(name);
  }
  std::set<std::string> crafted_books;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path crafted = dir / c.workbook;
    if (crafted_books.insert(c.workbook).second) {
      const Ran craft = run(fmt::format("/usr/bin/python3 {} craft {} {} {}", quoted(script),
                                        quoted(saved(source)), quoted(crafted), c.workbook));
      ASSERT_EQ(craft.status, 0) << craft.output;
    }
    fs::path deck = crafted.string() + "-" + c.caches + ".pptx";
    if (!c.first.empty()) {
      const std::string before = c.name + "-before";
      const Ran first = road(before, {"--chart-command", "Chart 2", c.first}, deck);
      ASSERT_EQ(first.status, 0) << first.output;
      deck = saved(before);
    }
    const Ran ran = road(c.name, c.steps, deck);
    if (!c.refused.empty()) {
      EXPECT_NE(ran.status, 0) << ran.output;
      EXPECT_NE(ran.output.find(chart::cells_in_the_way_text(c.refused, "Sheet1")),
                std::string::npos)
          << ran.output;
      EXPECT_FALSE(fs::exists(saved(c.name))) << "a refused command saved the deck";
      continue;
    }
    ASSERT_EQ(ran.status, 0) << ran.output;
    // What the check finds in the deck the command started from is the workbook's own (a part
    // naming a sheet other than "Sheet1" among them, wherever a change of kind puts its series).
    const auto message = [](const std::string& p) {
      const std::size_t colon = p.find(": ");
      return colon == std::string::npos ? p : p.substr(colon + 2);
    };
    std::vector<std::string> started = strict_check(slurp(deck.string()));
    for (std::string& p : started)
      p = message(p);
    std::vector<std::string> problems = strict_check(slurp(saved(c.name).string()));
    std::erase_if(problems,
                  [&](const std::string& p) { return std::ranges::count(started, message(p)); });
    EXPECT_TRUE(problems.empty()) << ::testing::PrintToString(problems);
    manifest << c.name << '\t' << c.judged << '\t' << deck.string() << '\t'
             << saved(c.name).string() << '\t' << saved(source).string() << '\n';
    judged.push_back(c.name);
    if (c.reopened) reopened.push_back(c.name);
  }
  manifest.close();
  const Ran verdict = run(
      fmt::format("/usr/bin/python3 {} judge {}", quoted(script), quoted(dir / "manifest.tsv")));
  ASSERT_EQ(verdict.status, 0) << verdict.output;
  ASSERT_NE(verdict.output.find(fmt::format("judged {}", judged.size())), std::string::npos)
      << verdict.output;
  for (const std::string& name : judged)
    EXPECT_EQ(verdict.output.find(name + "\t"), std::string::npos) << verdict.output;

  if (office_missing()) {
    if (std::getenv("CI") != nullptr) FAIL() << "LibreOffice or poppler is missing (scripts/setup)";
    GTEST_SKIP() << "LibreOffice or poppler is not installed (scripts/setup)";
  }
  // One LibreOffice run opens and saves again every deck checked (its own reading of each).
  const fs::path again = dir / "reopened";
  fs::create_directories(dir / "office");
  std::string decks;
  for (const std::vector<std::string>* names : {&reopened, &dated})
    for (const std::string& name : *names)
      decks += " " + quoted(saved(name));
  const Ran converted =
      run_office("timeout 300 soffice -env:UserInstallation=file://" + (dir / "office").string() +
                 " --headless --norestore --convert-to pptx --outdir " + quoted(again) + decks);
  ASSERT_EQ(converted.status, 0) << converted.output;
  for (const std::string& name : reopened) {
    SCOPED_TRACE(name);
    const Ran shown = run(fmt::format("/usr/bin/python3 {} shown {}", quoted(script),
                                      quoted(again / (name + ".pptx"))));
    ASSERT_EQ(shown.status, 0) << shown.output;
    EXPECT_NE(shown.output.find("values 30 "), std::string::npos) << shown.output;
    EXPECT_NE(shown.output.find("categories 5\n"), std::string::npos) << shown.output;
  }
  // LibreOffice takes the categories as dates on a date axis, in the cells' "yyyy-mm" (never as
  // serials, 44927, nor in a format of the program's).
  for (const std::string& name : dated) {
    SCOPED_TRACE(name);
    const Ran shown = run(fmt::format("/usr/bin/python3 {} shown {}", quoted(script),
                                      quoted(again / (name + ".pptx"))));
    ASSERT_EQ(shown.status, 0) << shown.output;
    EXPECT_NE(shown.output.find("dates yyyy-mm on dateAx\n"), std::string::npos) << shown.output;
  }
}

TEST_F(ChartRoadDecks, a_resized_chart_keeps_its_annotations_inside_its_new_frame) {
  const Ran annotated = road(
      "annotated", {"--ribbon", "OnChart:cvChart_stacked", "--annotate-chart", "3:totals,cagr"});
  ASSERT_EQ(annotated.status, 0) << annotated.output;
  const double width = 600, height = 300;
  const Ran resized = road("resized",
                           {"--slide-click", "300,300", "--resize-shape", "Chart 2",
                            fmt::format("{},{}", width, height), "--advance", "300"},
                           saved("annotated"));
  ASSERT_EQ(resized.status, 0) << resized.output;
  EXPECT_EQ(resized.output.find("not put in line"), std::string::npos) << resized.output;

  pugi::xml_document slide;
  ASSERT_TRUE(slide.load_string(part("resized", "ppt/slides/slide1.xml").c_str()));
  constexpr double emu = 12700;
  const double right = frame_left + width, bottom = frame_top + height;
  std::size_t parts = 0;
  for (const pugi::xpath_node& node : slide.select_nodes("//p:grpSp/p:sp")) {
    const pugi::xml_node sp = node.node();
    const std::string name = sp.select_node("p:nvSpPr/p:cNvPr").node().attribute("name").value();
    const pugi::xml_node xfrm = sp.select_node("p:spPr/a:xfrm").node();
    const double x = xfrm.child("a:off").attribute("x").as_llong() / emu;
    const double y = xfrm.child("a:off").attribute("y").as_llong() / emu;
    const double w = xfrm.child("a:ext").attribute("cx").as_llong() / emu;
    const double h = xfrm.child("a:ext").attribute("cy").as_llong() / emu;
    EXPECT_GE(x, frame_left - 0.5) << name;
    EXPECT_LE(x + w, right + 0.5) << name;
    EXPECT_GE(y, frame_top - 0.5) << name;
    EXPECT_LE(y + h, bottom + 0.5) << name;
    ++parts;
  }
  EXPECT_GT(parts, 5u);

  if (office_missing()) GTEST_SKIP() << "LibreOffice or poppler is not installed (scripts/setup)";
  const fs::path pdf = render("resized");
  ASSERT_TRUE(fs::exists(pdf));
  // The growth rate's label and the totals as drawn.
  std::size_t seen = 0;
  for (const Word& w : words(pdf)) {
    if (w.text != "+14.9%" && w.text != "89" && w.text != "51") continue;
    ++seen;
    EXPECT_LE(w.x_max, right) << w.text;
    EXPECT_LE(w.y_max, bottom) << w.text;
  }
  EXPECT_GE(seen, 3u);
}

}  // namespace

// The gallery's clustered chart with its table laid out as spreadsheet programs lay it out (its
// series in rows; a series hidden with the chart's filter beside them; its last series computed
// from its first, filled down and saved as one shared formula), through Gap and a data-sheet
// edit of one value: openpyxl reads every cell of the saved workbook as it was but the edited
// one, in the series' own cell (the shared range's other cells keep their formulas), and
// LibreOffice draws the values expected.
TEST_F(ChartRoadDecks, tables_laid_out_as_spreadsheet_programs_lay_them_out_keep_their_cells) {
  if (run("/usr/bin/python3 -c 'import openpyxl, lxml'").status != 0 || office_missing()) {
    if (std::getenv("CI") != nullptr) FAIL() << "openpyxl, LibreOffice or poppler is missing";
    GTEST_SKIP() << "openpyxl, LibreOffice or poppler is missing (scripts/setup)";
  }
  const fs::path script = fs::path(LAYOUT_BOOKS_SCRIPT);
  const Ran made = road("layout-gallery", {"--ribbon", "OnChart:cvChart_clustered"});
  ASSERT_EQ(made.status, 0) << made.output;
  struct Row {
    const char* layout;
    std::size_t series;  // the edited value: the sheet's series and category
    std::size_t category;
    const char* cell;  // its cell on the sheet
  };
  // The gallery's series Europe, Americas, Asia over 2022..2026.
  const Row rows[] = {
      {"rows", 1, 0, "B3"}, {"hidden", 1, 0, "D2"}, {"shared", 2, 0, "D2"}, {"levels", 1, 0, "D2"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.layout);
    const fs::path crafted = dir / fmt::format("layout-{}.pptx", row.layout);
    const Ran craft =
        run(fmt::format("/usr/bin/python3 {} deck {} {} {}", quoted(script),
                        quoted(saved("layout-gallery")), quoted(crafted), row.layout));
    ASSERT_EQ(craft.status, 0) << craft.output;
    const std::string name = fmt::format("layout-{}-edited", row.layout);
    const Ran ran = road(name,
                         {"--chart-command", "Chart 2", "Gap(120)", "--sheet-edit", "Chart 2",
                          fmt::format("{},{}=30", row.category + 1, row.series + 1)},
                         crafted);
    ASSERT_EQ(ran.status, 0) << ran.output;
    const Ran before =
        run(fmt::format("/usr/bin/python3 {} cells {}", quoted(script), quoted(crafted)));
    const Ran after =
        run(fmt::format("/usr/bin/python3 {} cells {}", quoted(script), quoted(saved(name))));
    ASSERT_EQ(before.status, 0) << before.output;
    ASSERT_EQ(after.status, 0) << after.output;
    // Each cell `"A1": [formula or text, value]`, in order.
    static const std::regex cell_entry(R"re("([A-Z]+[0-9]+)": \[([^\]]*)\])re");
    std::map<std::string, std::string> was;
    std::map<std::string, std::string> now;
    for (const auto& [text, into] :
         {std::pair{&before.output, &was}, std::pair{&after.output, &now}})
      for (auto it = std::sregex_iterator(text->begin(), text->end(), cell_entry);
           it != std::sregex_iterator(); ++it)
        (*into)[(*it)[1]] = (*it)[2];
    ASSERT_FALSE(was.empty()) << before.output;
    ASSERT_EQ(now[row.cell], "null, 30") << after.output;
    now.erase(row.cell);
    was.erase(row.cell);
    EXPECT_EQ(now, was);

    const fs::path pdf = render(name);
    ASSERT_TRUE(fs::exists(pdf));
    std::vector<std::string> shown;
    for (const Word& w : words(pdf))
      shown.push_back(w.text);
    // The edited value is drawn; the hidden series and its cells are not.
    EXPECT_EQ(std::ranges::count(shown, std::string("30")), 1) << ::testing::PrintToString(shown);
    for (const char* absent : {"Hidden", "999"})
      EXPECT_EQ(std::ranges::count(shown, std::string(absent)), 0)
          << ::testing::PrintToString(shown);
    for (const char* drawn : {"Europe", "Americas", "Asia", "2022", "2026"})
      EXPECT_EQ(std::ranges::count(shown, std::string(drawn)), 1)
          << drawn << " " << ::testing::PrintToString(shown);
    // Two-level categories: the outer level's labels drawn beside the years.
    if (std::string_view(row.layout) == "levels") {
      for (const char* drawn : {"Actual", "Forecast"})
        EXPECT_EQ(std::ranges::count(shown, std::string(drawn)), 1)
            << drawn << " " << ::testing::PrintToString(shown);
    }
    // The shared formula's values: the first series' less 15 (27 - 15 for 2023).
    if (std::string_view(row.layout) == "shared") {
      EXPECT_EQ(std::ranges::count(shown, std::string("12")), 1) << ::testing::PrintToString(shown);
      EXPECT_EQ(now["D3"], "\"=B3-15\", 12") << after.output;
    }
  }
}
