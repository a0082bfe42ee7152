// Gallery charts pasted into the simulated program, some with annotations drawn beside them,
// saved as a deck and rendered to PDF by LibreOffice (its own profile folder): a bubble chart
// draws its bubbles (more ink than the scatter chart of the same points), and on bar charts each
// total stands in the row of its own bar, as pdftotext's word boxes and LibreOffice's category
// labels place them. Every reader runs under `timeout`.
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <regex>

#include <gtest/gtest.h>

#include <bridge/dispatch.h>
#include <bridge/shapes.h>
#include <chart/build.h>
#include <chart/facts.h>
#include <chart/family.h>
#include <chart/layout.h>
#include <chart/model.h>
#include <chart/package.h>
#include <chart_host/chart_host.h>
#include <desktop/desktop.h>
#include <fmt/format.h>
#include <hostsim/host.h>
#include <hostsim/pptx.h>
#include <slide_chart/chart_reads.h>
#include <slide_chart/paste.h>

#include "peer_run.h"

namespace corvella::ooxml {
namespace {

namespace fs = std::filesystem;
using test_support::quoted;
using test_support::Ran;
using test_support::run;
using test_support::run_office;
using test_support::slurp;

// One slide to render. Its place in the list decides its page in the PDF: the first is page 1.
struct Slide {
  std::string kind;
  std::vector<chart::Annotation> annotations;
};

// A word with its box on the page. The tests use only the vertical centre, and only to measure
// distances between words of one page.
struct Word {
  double x_min = 0, y_min = 0, x_max = 0, y_max = 0;
  std::string text;
  double y_centre() const { return (y_min + y_max) / 2; }
};

// The words of one page as `pdftotext -bbox` gives them.
std::vector<Word> words_of(const std::string& html) {
  std::vector<Word> out;
  // The pattern is compiled once and kept. Its raw string needs a delimiter because a closing
  // bracket followed by a quote occurs inside the pattern. The text group is taken as written, so
  // a character that HTML escapes stays escaped in Word::text.
  static const std::regex word(
      R"re(<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="([0-9.]+)" yMax="([0-9.]+)">([^<]*)</word>)re");
  for (auto it = std::sregex_iterator(html.begin(), html.end(), word); it != std::sregex_iterator();
       ++it) {
    const auto& m = *it;
    out.push_back({std::stod(m[1]), std::stod(m[2]), std::stod(m[3]), std::stod(m[4]), m[5]});
  }
  return out;
}

// The count of dark pixels of a binary greyscale image (`pdftoppm -gray`, P5 with 8-bit depth).
std::size_t ink_of(const std::string& pgm) {
  std::istringstream in(pgm);
  std::string magic;
  int w = 0, h = 0, depth = 0;
  in >> magic >> w >> h >> depth;
  // Exactly one whitespace byte separates the depth from the pixels, and skipping more could
  // swallow pixel data. For the header "P5", "3 2", "255" on three lines, the pixels start at byte
  // 11.
  in.get();
  // An empty or unexpected image counts as no ink, so a caller has to check for 0 before it
  // compares counts.
  if (magic != "P5" || depth != 255 || w <= 0 || h <= 0) return 0;
  const std::size_t start = static_cast<std::size_t>(in.tellg());
  std::size_t ink = 0;
  // A pixel is dark below 200 of 255: 199 counts, 200 does not. Without the cast a white 255 could
  // read as -1 where char is signed and count as ink.
  for (std::size_t i = start; i < pgm.size(); ++i)
    ink += static_cast<unsigned char>(pgm[i]) < 200;
  return ink;
}

class RenderPeers : public ::testing::Test {
 protected:
  void SetUp() override {
    // A missing program skips the test before the folder is made or the desktop installed;
    // TearDown still runs then and finds dir empty.
    for (const char* program : {"soffice", "timeout", "pdftotext", "pdftoppm"}) {
      if (run(std::string("command -v ") + program + " >/dev/null").status != 0)
        GTEST_SKIP() << program << " is not installed (scripts/setup)";
    }
    char pattern[] = "/tmp/render-peers-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir = pattern;
    desktop::install(&desk);
    ::setenv("LOCALAPPDATA", (dir / "local").c_str(), 1);
    ::setenv("TMPDIR", dir.c_str(), 1);
  }
  void TearDown() override {
    windows::forget_chart_reads();
    windows::chart_undo_guard();
    windows::clear_dispid_cache();
    desktop::install(nullptr);
    ::unsetenv("LOCALAPPDATA");
    ::unsetenv("TMPDIR");
    std::error_code ec;
    // The overload with an error code is used so that a failed removal does not throw out of
    // TearDown.
    if (!dir.empty()) fs::remove_all(dir, ec);
  }

  // One slide per chart, saved and rendered; the PDF's path.
  fs::path render(const std::vector<Slide>& slides) {
    // Failures are recorded with EXPECT and an empty path is returned, because the fatal
    // assertions work only in functions returning void. The callers' check that the PDF exists
    // then stops the test.
    hostsim::Presentation& deck = host.new_presentation("Render.pptx");
    auto app = host.application();
    const chart::ThemePalette theme{{{0, 0, 0},
                                     {255, 255, 255},
                                     {68, 84, 106},
                                     {231, 230, 230},
                                     {68, 114, 196},
                                     {237, 125, 49},
                                     {165, 165, 165},
                                     {255, 192, 0},
                                     {91, 155, 213},
                                     {112, 173, 71}}};
    for (const Slide& s : slides) {
      host.add_slide(deck);
      // Slides are numbered from 1, so the count just after adding one is the new slide's number.
      // The paste that follows is meant for that slide.
      host.go_to_slide(deck, static_cast<int>(deck.slides.size()));
      auto data = chart::gallery_sample(s.kind);
      EXPECT_TRUE(data) << s.kind;
      if (!data) return {};
      const chart::LayoutSizes sizes{768, 356.4f, 14};
      const chart::ChartPlot plot = chart::layout_with_default_style(*data, theme, sizes);
      auto package = chart::write_chart_package(*data, plot, sizes.width, sizes.height);
      EXPECT_TRUE(package) << s.kind;
      if (!package) return {};
      const chart::Tag tag = chart::chart_facts(*data, chart::Style{});
      const std::vector<std::uint8_t> bytes(package->begin(), package->end());
      auto id = windows::paste_chart(app.get(), nullptr, bytes, {96, 118.8f, 768, 356.4f},
                                     chart::write_tag(tag), std::nullopt);
      // The streamed message is evaluated only when the check fails, so error() is not called on a
      // result that holds a value.
      EXPECT_TRUE(id) << s.kind << ": " << id.error();
      if (!id) return {};
      // A slide without annotations is finished once pasted; the rebuild below is only for the
      // others.
      if (s.annotations.empty()) continue;
      chart::Tag annotated = tag;
      annotated.style.annotations = s.annotations;
      // The rebuild is given the chart as it stood before: its own clone of the data and the tag
      // without annotations.
      const chart::PreviousChart previous{chart::clone_chart_data(*data), tag,
                                          chart::ChangeOrigin::command};
      windows::BridgeChartHost bridge(app);
      auto rebuilt =
          chart::build_chart_package(bridge, *id, *data, annotated, std::nullopt, &previous);
      EXPECT_TRUE(rebuilt) << s.kind << ": " << rebuilt.error();
      if (!rebuilt) return {};
    }
    const fs::path saved = dir / "Render.pptx";
    auto written = hostsim::pptx::save_file(deck, saved);
    EXPECT_TRUE(written) << written.error().message;
    fs::create_directories(dir / "profile");
    // A profile inside the test's folder keeps the run apart from the user's settings and from an
    // office already open. The folder's path is absolute, so the URL comes out with three slashes.
    // A run past 300 seconds is ended by `timeout`, whose status is then not 0.
    const Ran converted = run_office("timeout 300 soffice -env:UserInstallation=file://" +
                                     (dir / "profile").string() +
                                     " --headless --norestore --convert-to pdf --outdir " +
                                     quoted(dir / "pdf") + " " + quoted(saved));
    EXPECT_EQ(converted.status, 0) << converted.output;
    // The converter keeps the file's stem and changes its extension, so this name follows from
    // Render.pptx above.
    return dir / "pdf" / "Render.pdf";
  }

  std::vector<Word> page_words(const fs::path& pdf, int page) {
    const std::string p = std::to_string(page);
    // The same page as first and last limits the output to that page, and the final dash sends it
    // to standard output. Error text is joined to it, but words_of picks out only word elements.
    const Ran text =
        run("timeout 60 pdftotext -bbox -f " + p + " -l " + p + " " + quoted(pdf) + " -");
    EXPECT_EQ(text.status, 0) << text.output;
    return words_of(text.output);
  }

  std::size_t page_ink(const fs::path& pdf, int page) {
    const std::string p = std::to_string(page);
    const fs::path prefix = dir / fmt::format("page{}", page);
    // With -singlefile the image is named exactly prefix plus ".pgm", without a page number, which
    // the read below relies on. Both pages are drawn at 50 dots per inch, so their ink counts can
    // be compared.
    const Ran drawn = run("timeout 60 pdftoppm -gray -r 50 -singlefile -f " + p + " -l " + p + " " +
                          quoted(pdf) + " " + quoted(prefix));
    EXPECT_EQ(drawn.status, 0) << drawn.output;
    return ink_of(slurp(prefix.string() + ".pgm"));
  }

  desktop::SimDesktop desk;
  hostsim::Host host;
  fs::path dir;
};

TEST_F(RenderPeers, a_bubble_chart_draws_its_bubbles_where_a_scatter_chart_draws_markers) {
  const fs::path pdf = render({{"scatter", {}}, {"bubble", {}}});
  ASSERT_TRUE(fs::exists(pdf));
  const std::size_t scatter = page_ink(pdf, 1);
  const std::size_t bubble = page_ink(pdf, 2);
  // Zero is also what an unreadable image gives, and against it nearly any bubble page would pass.
  // The bound below asks for over half as much ink again: 1000 dark pixels need more than 1500.
  ASSERT_GT(scatter, 0u);
  // Six bubbles of up to a quarter of the plot's height against six small markers.
  EXPECT_GT(bubble, scatter + scatter / 2) << "scatter " << scatter << ", bubble " << bubble;
}

TEST_F(RenderPeers, each_total_of_a_bar_chart_stands_in_the_row_of_its_bar) {
  // The order here fixes the pages: kind k is read back from page k + 1.
  const std::vector<std::string> kinds = {"bar_stacked", "bar_stacked100"};
  std::vector<Slide> slides;
  for (const auto& kind : kinds)
    slides.push_back({kind, {chart::Annotation{chart::Annotation::Totals{}}}});
  const fs::path pdf = render(slides);
  ASSERT_TRUE(fs::exists(pdf));
  for (std::size_t k = 0; k < kinds.size(); ++k) {
    SCOPED_TRACE(kinds[k]);
    auto data = chart::gallery_sample(kinds[k]);
    ASSERT_TRUE(data);
    const std::vector<Word> words = page_words(pdf, static_cast<int>(k + 1));
    // LibreOffice's category labels give each bar's row.
    std::vector<double> rows;
    for (const std::string& category : data->categories) {
      // The label has to equal one whole word, and pdftotext splits at spaces, so this finds only
      // categories of a single word.
      auto at = std::find_if(words.begin(), words.end(),
                             [&](const Word& w) { return w.text == category; });
      ASSERT_NE(at, words.end()) << category;
      rows.push_back(at->y_centre());
    }
    ASSERT_GE(rows.size(), 2u);
    // The distance between the first two labels stands for the spacing of all rows. It is taken as
    // absolute because a bar chart may run up or down the page.
    const double pitch = std::abs(rows[1] - rows[0]);
    ASSERT_GT(pitch, 1.0);
    for (std::size_t c = 0; c < data->categories.size(); ++c) {
      double sum = 0;
      // A missing value adds nothing to the total.
      for (const auto& series : data->series)
        sum += series.values[c].value_or(0);
      // The expected text is the sum rounded to a whole number, halves away from zero: 12.5 is
      // looked for as "13". The 100% chart is held to the same sum of values.
      const std::string total = fmt::format("{}", std::lround(sum));
      // When no word matches, the distance stays infinite and the check below fails.
      double nearest = std::numeric_limits<double>::infinity();
      for (const Word& w : words) {
        // The same number may stand elsewhere on the page, as a segment's label for instance, so
        // only the match closest to the row counts.
        if (w.text == total) nearest = std::min(nearest, std::abs(w.y_centre() - rows[c]));
      }
      // With rows at 100 and 140 the pitch is 40 and a total must lie within 20 of its own row;
      // one drawn in the neighbouring row is 40 away and fails.
      EXPECT_LT(nearest, pitch / 2) << data->categories[c] << " total " << total;
    }
  }
}

}  // namespace
}  // namespace corvella::ooxml
