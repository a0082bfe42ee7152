// A deck saved by the simulated program, opened and saved again, is the same bytes: every gallery
// kind inserted with the shapes drawn beside it, and a stacked chart with totals and a growth
// rate. What the first save wrote (theme font references among it) comes back through the opener
// as it was.
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include <bridge/dispatch.h>
#include <bridge/shapes.h>
#include <chart/annotation_layout.h>
#include <chart/build.h>
#include <chart/facts.h>
#include <chart/family.h>
#include <chart/layout.h>
#include <chart/model.h>
#include <chart/package.h>
#include <chart_host/chart_host.h>
#include <desktop/desktop.h>
#include <hostsim/host.h>
#include <hostsim/pptx.h>
#include <slide_chart/chart_reads.h>
#include <slide_chart/paste.h>

#include "chart_check.h"
#include "peer_run.h"

namespace corvella::ooxml {
namespace {

namespace fs = std::filesystem;
using test_support::slurp;

// Where two texts first differ, with a little of each from there; empty when they are equal.
std::string first_difference(const std::string& a, const std::string& b) {
  // Equality is settled first, so past this point the texts differ or one is a prefix of the
  // other. In the prefix case the loop stops at the shorter length, which is reported as the
  // difference.
  if (a == b) return {};
  std::size_t at = 0;
  while (at < a.size() && at < b.size() && a[at] == b[at])
    ++at;
  // Both excerpts start up to 40 bytes early to show context: a difference at byte 100 prints
  // bytes 60 to 159 of each text, one at byte 10 starts from 0. The start never passes the end of
  // the shorter text, so substr cannot throw.
  const std::size_t from = at > 40 ? at - 40 : 0;
  return "at byte " + std::to_string(at) + ": first \"" + a.substr(from, 100) + "\", then \"" +
         b.substr(from, 100) + "\"";
}

// Each test gets a temporary folder of its own and a simulated desktop installed for the process.
// TearDown takes both back, and googletest calls it even when SetUp stopped at a failed assertion.
class DeckResave : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/deck-resave-XXXXXX";
    // mkdtemp writes the chosen name over the X's, so the pattern must be a writable array. On
    // failure dir stays empty, which TearDown checks before it removes anything.
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir = pattern;
    desktop::install(&desk);
    ::setenv("TMPDIR", dir.c_str(), 1);
  }
  void TearDown() override {
    windows::forget_chart_reads();
    windows::chart_undo_guard();
    windows::clear_dispid_cache();
    // The installed pointer refers to the fixture's own member, so it is withdrawn here, before
    // the fixture is destroyed.
    desktop::install(nullptr);
    ::unsetenv("TMPDIR");
    std::error_code ec;
    if (!dir.empty()) fs::remove_all(dir, ec);
  }

  // A one-chart deck of the named sample, with the shapes of `annotations` beside the chart.
  hostsim::Presentation& chart_deck(const std::string& kind,
                                    const std::vector<chart::Annotation>& annotations) {
    hostsim::Presentation& deck = host.new_presentation(kind + ".pptx");
    host.add_slide(deck);
    host.go_to_slide(deck, 1);
    auto app = host.application();
    auto data = chart::gallery_sample(kind);
    EXPECT_TRUE(data) << kind;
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
    const chart::LayoutSizes sizes{768, 356.4f, 14};
    const chart::ChartPlot plot = chart::layout_with_default_style(*data, theme, sizes);
    auto package = chart::write_chart_package(*data, plot, sizes.width, sizes.height);
    EXPECT_TRUE(package) << kind;
    // The tag with the default style is used twice: written beside the pasted chart, and handed
    // over as the earlier state when annotations are added.
    chart::Tag tag = chart::chart_facts(*data, chart::Style{});
    const std::vector<std::uint8_t> bytes(package->begin(), package->end());
    // The last two numbers of the rectangle repeat the layout's width and height, so the chart is
    // pasted at the size it was laid out for. Change them together.
    auto id = windows::paste_chart(app.get(), nullptr, bytes, {96, 118.8f, 768, 356.4f},
                                   chart::write_tag(tag), std::nullopt);
    EXPECT_TRUE(id) << kind << ": " << id.error();
    windows::BridgeChartHost bridge(app);
    EXPECT_TRUE(bridge.ensure_chart_frame(*id));
    // A plain chart only has its annotation parts built from the default style. One with
    // annotations goes through a full rebuild, as a command that changes an existing chart would.
    if (annotations.empty()) {
      auto drawn = chart::build_annotation_parts(bridge, *id, *data, tag.style);
      EXPECT_TRUE(drawn) << kind << ": " << drawn.error();
    } else {
      // The annotations go into a copy, because the previous chart below must still carry the tag
      // without them.
      chart::Tag annotated = tag;
      annotated.style.annotations = annotations;
      const chart::PreviousChart previous{chart::clone_chart_data(*data), tag,
                                          chart::ChangeOrigin::command};
      auto rebuilt =
          chart::build_chart_package(bridge, *id, *data, annotated, std::nullopt, &previous);
      EXPECT_TRUE(rebuilt) << kind << ": " << rebuilt.error();
    }
    return deck;
  }

  // Members are destroyed in reverse order, so the host goes before the desktop.
  desktop::SimDesktop desk;
  hostsim::Host host;
  fs::path dir;
};

// Every case runs through one host: build a deck, save it, open that file, save what was opened,
// then compare the two files.
TEST_F(DeckResave, save_open_save_gives_the_same_bytes) {
  struct Case {
    std::string kind;
    std::vector<chart::Annotation> annotations;
  };
  std::vector<Case> cases;
  // The cast relies on the chart kinds being numbered from 0 without gaps up to chart_kind_count.
  for (std::size_t k = 0; k < chart::chart_kind_count; ++k)
    cases.push_back({std::string(chart::family_of(static_cast<chart::ChartKind>(k)).id()), {}});
  cases.push_back({std::string(chart::waterfall_down_name), {}});
  // The sample is read here only for its category count: the growth rate ends at the last index,
  // so five categories give 0 to 4. An empty list would wrap the subtraction.
  auto stacked = chart::gallery_sample("stacked");
  ASSERT_TRUE(stacked);
  cases.push_back(
      {"stacked",
       {chart::Annotation{chart::Annotation::Totals{}},
        chart::Annotation{chart::Annotation::Cagr{0, stacked->categories.size() - 1, 0}}}});
  cases.push_back({"bar_stacked", {chart::Annotation{chart::Annotation::Totals{}}}});

  std::size_t with_theme_fonts = 0;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.kind + (c.annotations.empty() ? "" : " annotated"));
    hostsim::Presentation& deck = chart_deck(c.kind, c.annotations);
    // The case's index keeps the files apart when a kind appears both plain and annotated.
    const fs::path first = dir / (std::to_string(i) + "-first.pptx");
    const fs::path second = dir / (std::to_string(i) + "-second.pptx");
    auto saved = hostsim::pptx::save_file(deck, first);
    ASSERT_TRUE(saved) << saved.error().message;
    auto opened = hostsim::pptx::open_file(host, first);
    ASSERT_TRUE(opened) << opened.error().detail;
    auto again = hostsim::pptx::save_file(**opened, second);
    ASSERT_TRUE(again) << again.error().message;
    // The parts are compared one by one first, so that a failure names the part and the place in
    // it.
    const auto a = unzip(slurp(first));
    const auto b = unzip(slurp(second));
    ASSERT_FALSE(a.empty());
    for (const auto& [name, bytes] : a) {
      // This has to be fatal, since at() below would throw for a part the second file lacks.
      ASSERT_TRUE(b.count(name)) << name;
      EXPECT_EQ(first_difference(bytes, b.at(name)), "") << name;
    }
    // The loop walks only the first file's parts; the count catches one that only the second has.
    // The comparison of whole files then covers what unzipping hides, such as the order of the
    // entries and their headers.
    EXPECT_EQ(a.size(), b.size());
    EXPECT_TRUE(slurp(first) == slurp(second));
    // The search result counts as 0 or 1, so this is the number of decks whose slide refers to the
    // theme's minor Latin font.
    with_theme_fonts +=
        a.at("ppt/slides/slide1.xml").find("typeface=\"+mn-lt\"") != std::string::npos;
  }
  EXPECT_GT(with_theme_fonts, 0u);  // the decks do carry theme font references
}

}  // namespace
}  // namespace corvella::ooxml
