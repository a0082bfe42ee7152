// A deck of the fifteen gallery charts, pasted into the simulated program and saved by it, in
// real readers: LibreOffice renders it to PDF (its own profile folder) and pdftotext finds each
// chart's category names; openpyxl reads every embedded workbook; the program reopens it with the
// same tags and chart bytes; and a copy LibreOffice saved again opens, its charts reading back or
// failing with the program's own texts. Every reader runs under `timeout`.
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include <bridge/dispatch.h>
#include <bridge/shapes.h>
#include <chart/facts.h>
#include <chart/family.h>
#include <chart/layout.h>
#include <chart/model.h>
#include <chart/package.h>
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
using test_support::quoted;
using test_support::Ran;
using test_support::run;
using test_support::run_office;
using test_support::slurp;

// The gallery's fifteen items: every kind, and the waterfall going down.
std::vector<std::string> gallery_names() {
  std::vector<std::string> names;
  // Walks the enum by number, so a kind added to it joins the deck with no change here. The
  // downward waterfall is not reached by this loop and is added by name after it.
  for (std::size_t k = 0; k < chart::chart_kind_count; ++k)
    names.emplace_back(chart::family_of(static_cast<chart::ChartKind>(k)).id());
  names.emplace_back(chart::waterfall_down_name);
  return names;
}

// What went into the deck for one chart, kept for comparison with what comes out. Entries are in
// slide order, so entry i belongs to slide i + 1.
struct Pasted {
  std::string name;
  chart::ChartData data;
  std::string tag;
  std::string chart_xml;  // the chart part as pasted
  std::string workbook;   // its embedded workbook as pasted
  // An id for find_slide, not a position in the deck.
  std::int32_t slide_id = 0;
  std::int32_t shape_id = 0;
};

// Texts a chart's read-back may fail with instead of reading.
bool known_failure(const std::string& text) {
  // Fixed openings are tried first, then three words anywhere in the text. "there is no shape 7"
  // passes by its opening, "bad workbook" by a word, and "bad number" not at all.
  for (std::string_view start :
       {"PowerPoint: ", "Corvella can't edit this kind of chart yet",
        "the copied chart couldn't be read", "there is no shape ", "looking for shape ",
        "the current slide: ", "the slide's shapes: ", "the chart has no workbook of its own"}) {
    if (text.starts_with(start)) return true;
  }
  return text.find("workbook") != std::string::npos || text.find("package") != std::string::npos ||
         text.find("part") != std::string::npos;
}

// GoogleTest makes a new fixture for each test, so each one pastes and saves its own deck and
// can't see changes made by another. The tests work from saved, the file on disk, and pasted, the
// record of what went into it.
class DeckPeers : public ::testing::Test {
 protected:
  // A skip or a fatal failure in here keeps the test body from running, but TearDown still runs,
  // so it has to cope with a half-finished setup.
  void SetUp() override {
    for (const char* program : {"soffice", "timeout", "pdftotext"}) {
      if (run(std::string("command -v ") + program + " >/dev/null").status != 0)
        GTEST_SKIP() << program << " is not installed (scripts/setup)";
    }
    char pattern[] = "/tmp/deck-peers-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    // Set only once the folder exists; an empty dir tells TearDown there is nothing to delete.
    dir = pattern;
    desktop::install(&desk);
    ::setenv("LOCALAPPDATA", (dir / "local").c_str(), 1);
    ::setenv("TMPDIR", dir.c_str(), 1);
    // Kept last because an ASSERT inside build_deck returns only from build_deck. Statements added
    // after this call would still run on an unfinished deck.
    build_deck();
  }
  void TearDown() override {
    ::unsetenv("LOCALAPPDATA");
    ::unsetenv("TMPDIR");
    windows::forget_chart_reads();
    windows::chart_undo_guard();
    windows::clear_dispid_cache();
    // Withdraws the pointer to desk before the fixture, and desk with it, is destroyed.
    desktop::install(nullptr);
    std::error_code ec;
    if (!dir.empty()) fs::remove_all(dir, ec);
  }

  void build_deck() {
    hostsim::Presentation& deck = host.new_presentation("Gallery.pptx");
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
    for (const std::string& name : gallery_names()) {
      hostsim::Slide& slide = host.add_slide(deck);
      // Slide numbers start at 1, so the size after adding is the number of the new slide.
      // paste_chart is given no slide, so the new one has to be shown first.
      host.go_to_slide(deck, static_cast<int>(deck.slides.size()));
      auto data = chart::gallery_sample(name);
      ASSERT_TRUE(data) << name;
      const chart::LayoutSizes sizes{768, 356.4f, 14};
      const chart::ChartPlot plot = chart::layout_with_default_style(*data, theme, sizes);
      auto package = chart::write_chart_package(*data, plot, sizes.width, sizes.height);
      ASSERT_TRUE(package) << name;
      const std::string tag = chart::write_tag(chart::chart_facts(*data, chart::Style{}));
      const std::vector<std::uint8_t> bytes(package->begin(), package->end());
      auto id = windows::paste_chart(app.get(), nullptr, bytes, {96, 118.8f, 768, 356.4f}, tag,
                                     std::nullopt);
      ASSERT_TRUE(id) << name << ": " << id.error();
      // The expected XML and workbook come from the package handed to paste_chart, not from the
      // deck, so the later comparison covers the paste, the save and the reopening together.
      auto copied = chart::read_copied_package(*package);
      ASSERT_TRUE(copied);
      std::string workbook;
      for (const auto& part : copied->parts) {
        // The workbook is recognised by the end of its relationship type. If no part matches,
        // workbook stays empty, which the reopening test reports.
        if (part.rel_type.ends_with("/package")) workbook = part.bytes;
      }
      pasted.push_back({name, chart::clone_chart_data(*data), tag, copied->chart_xml, workbook,
                        slide.slide_id, *id});
    }
    saved = dir / "Gallery.pptx";
    auto written = hostsim::pptx::save_file(deck, saved);
    ASSERT_TRUE(written) << written.error().message;
  }

  fs::path profile(std::string_view name) {
    const fs::path root = dir / name;
    fs::create_directories(root);
    return root;
  }

  // Each target format gets its own profile folder, named after it, such as dir/pptx. The output
  // keeps the deck's base name, so callers look for Gallery.pdf or Gallery.pptx in out. timeout
  // stops a hung conversion after 300 seconds, which callers see as a nonzero status.
  Ran convert(std::string_view to, const fs::path& file, const fs::path& out) {
    fs::create_directories(out);
    return run_office("timeout 300 soffice -env:UserInstallation=file://" + profile(to).string() +
                      " --headless --norestore --convert-to " + std::string(to) + " --outdir " +
                      quoted(out) + " " + quoted(file));
  }

  // Declared before host, so it is destroyed after it.
  desktop::SimDesktop desk;
  hostsim::Host host;
  fs::path dir;
  fs::path saved;
  std::vector<Pasted> pasted;
};

TEST_F(DeckPeers, the_saved_deck_renders_with_every_charts_category_names) {
  const Ran converted = convert("pdf", saved, dir / "pdf");
  ASSERT_EQ(converted.status, 0) << converted.output;
  const fs::path pdf = dir / "pdf" / "Gallery.pdf";
  ASSERT_TRUE(fs::exists(pdf)) << converted.output;
  for (std::size_t i = 0; i < pasted.size(); ++i) {
    const Pasted& p = pasted[i];
    if (p.data.scatter) continue;  // scatter and bubble charts name no categories
    SCOPED_TRACE(p.name);
    // Each slide becomes one PDF page and pages count from 1, so entry 0 is on page 1. Giving the
    // same number to -f and -l limits the text to that page; otherwise a name shared with another
    // chart could hide a missing one.
    const std::string page = std::to_string(i + 1);
    const Ran text =
        run("timeout 60 pdftotext -layout -f " + page + " -l " + page + " " + quoted(pdf) + " -");
    ASSERT_EQ(text.status, 0) << text.output;
    for (const std::string& category : p.data.categories)
      EXPECT_NE(text.output.find(category), std::string::npos) << category << "\n" << text.output;
  }
}

TEST_F(DeckPeers, openpyxl_reads_every_embedded_workbook) {
  // Probes the same interpreter by full path that runs the script below, so another python3 on the
  // PATH can't make the two disagree.
  if (run("/usr/bin/python3 -c 'import openpyxl'").status != 0)
    GTEST_SKIP() << "python3-openpyxl is not installed (scripts/setup)";
  const auto entries = unzip(slurp(saved));
  std::set<std::string> read_books;
  std::size_t charts = 0;
  // Works on the raw zip entries of the saved deck, independent of the program's own reader. Each
  // chart has one relationships entry, which is what gets counted.
  for (const auto& [name, rels] : entries) {
    if (!name.starts_with("ppt/charts/_rels/")) continue;
    ++charts;
    // Every chart's embedded package (charts with equal workbooks may share one).
    const auto at = rels.find("../embeddings/");
    ASSERT_NE(at, std::string::npos) << name;
    // The searched text is 14 characters long, so the name starts at at + 14 and runs to the
    // closing quote. A target of "../embeddings/book1.xlsx" gives ppt/embeddings/book1.xlsx.
    const std::string book_name =
        "ppt/embeddings/" + rels.substr(at + 14, rels.find('"', at) - at - 14);
    ASSERT_TRUE(entries.count(book_name)) << book_name;
    // A workbook already read is not read again, but its chart has been counted above, so sharing
    // doesn't upset the total.
    if (!read_books.insert(book_name).second) continue;
    const std::string& data = entries.at(book_name);
    const fs::path book = dir / fs::path(book_name).filename();
    // The stream is a temporary, closed and flushed at the end of this statement, so the file is
    // complete before Python opens it.
    std::ofstream(book, std::ios::binary)
        .write(data.data(), static_cast<std::streamsize>(data.size()));
    const Ran read = run("timeout 60 /usr/bin/python3 " +
                         quoted(CORVELLA_OOXML_DIR "/read_workbook.py") + " " + quoted(book));
    EXPECT_EQ(read.status, 0) << book_name << "\n" << read.output;
    EXPECT_FALSE(read.output.empty()) << book_name;
  }
  // Also catches a loop that matched no entries, which would otherwise pass without checking
  // anything.
  EXPECT_EQ(charts, pasted.size());
}

// Checks the file two ways: through the running program, as chart data, and through read_file, as
// stored tags and bytes.
TEST_F(DeckPeers, the_reopened_deck_carries_the_same_tags_and_chart_bytes) {
  auto opened = hostsim::pptx::open_file(host, saved);
  ASSERT_TRUE(opened) << opened.error().detail;
  auto app = host.application();
  for (std::size_t i = 0; i < pasted.size(); ++i) {
    const Pasted& p = pasted[i];
    // Left out of the category comparison only; the byte comparison below includes these charts.
    if (p.data.scatter) continue;
    SCOPED_TRACE(p.name);
    host.go_to_slide(**opened, static_cast<int>(i + 1));
    // The first deck is still open in the same host and used the same shape id, so earlier reads
    // are dropped to make this one come from the reopened deck.
    windows::forget_chart_reads();
    auto data = windows::read_chart_data(app.get(), nullptr, p.shape_id);
    ASSERT_TRUE(data) << data.error();
    EXPECT_EQ(data->categories, p.data.categories);
    EXPECT_FALSE(data->series.empty());
  }
  auto reopened = hostsim::pptx::read_file(saved);
  ASSERT_TRUE(reopened) << reopened.error().detail;
  for (const Pasted& p : pasted) {
    SCOPED_TRACE(p.name);
    auto slide = (*reopened)->find_slide(p.slide_id);
    ASSERT_TRUE(slide);
    auto shape = slide->find(p.shape_id);
    // Both are tested here because the lines below dereference the shape and its part.
    ASSERT_TRUE(shape && shape->part);
    EXPECT_EQ(shape->tags.get("CORVELLA.CHART"), p.tag);
    EXPECT_EQ(shape->part->data, p.chart_xml);
    std::string workbook;
    // A link may have no part, so that is tested before its data is used.
    for (const auto& link : shape->part->links) {
      if (link.part && link.type.ends_with("/package")) workbook = link.part->data;
    }
    EXPECT_EQ(workbook, p.workbook);
    // Without this, a workbook missing on both sides would compare equal and pass.
    EXPECT_FALSE(workbook.empty());
  }
}

// LibreOffice writes its own version of the deck, so neither tags nor bytes are compared. The test
// asks that the deck opens, that no chart is lost and that a failed read gives a known text.
TEST_F(DeckPeers, a_deck_saved_again_by_libreoffice_opens_and_its_charts_read_back_or_say_why) {
  const Ran converted = convert("pptx", saved, dir / "resaved");
  ASSERT_EQ(converted.status, 0) << converted.output;
  const fs::path again = dir / "resaved" / "Gallery.pptx";
  ASSERT_TRUE(fs::exists(again)) << converted.output;
  auto opened = hostsim::pptx::open_file(host, again);
  ASSERT_TRUE(opened) << opened.error().message << ": " << opened.error().detail;
  auto app = host.application();
  std::size_t charts = 0;
  for (std::size_t i = 0; i < (*opened)->slides.size(); ++i) {
    auto& slide = (*opened)->slides[i];
    host.go_to_slide(**opened, static_cast<int>(i + 1));
    for (auto& shape : slide->shapes) {
      if (!shape->has_chart) continue;
      ++charts;
      windows::forget_chart_reads();
      auto data = windows::read_chart_data(app.get(), nullptr, shape->id);
      // A chart that reads back is accepted as it is; its values are not compared with the
      // originals.
      if (!data) {
        EXPECT_TRUE(known_failure(data.error())) << data.error();
      }
    }
  }
  // Fails if a chart came back as something else, such as a picture, since has_chart would then
  // leave it uncounted.
  EXPECT_EQ(charts, pasted.size());
}

}  // namespace
}  // namespace corvella::ooxml
