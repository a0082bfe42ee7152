// A chart changed by a run of chart commands through the simulated program (its gap, its kind,
// its legend, its series order, a growth rate) and saved as a deck: LibreOffice opens and renders
// it to PDF (its own profile folder) and pdftotext finds the chart's texts.
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include <bridge/dispatch.h>
#include <bridge/shapes.h>
#include <chart/build.h>
#include <chart/facts.h>
#include <chart/family.h>
#include <chart/interpreter.h>
#include <chart/layout.h>
#include <chart/model.h>
#include <chart/package.h>
#include <chart_host/chart_host.h>
#include <desktop/desktop.h>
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

// Works in three stages: paste one stacked chart, change it through five commands, then check the
// result twice, first by reading the chart back and then by looking for its texts in a PDF of the
// saved deck.
TEST(CommandsDeckPeers, a_deck_saved_after_a_run_of_commands_opens_and_renders) {
  // A missing program skips the test rather than failing it. GTEST_SKIP returns at once, so this
  // runs before any folder or desktop is set up.
  for (const char* program : {"soffice", "timeout", "pdftotext"}) {
    if (run(std::string("command -v ") + program + " >/dev/null").status != 0)
      GTEST_SKIP() << program << " is not installed (scripts/setup)";
  }
  // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
  // pointer to a literal.
  char pattern[] = "/tmp/commands-peers-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const fs::path dir = pattern;
  desktop::SimDesktop desk;
  desktop::install(&desk);
  ::setenv("TMPDIR", dir.c_str(), 1);

  hostsim::Host host;
  hostsim::Presentation& deck = host.new_presentation("Commands.pptx");
  host.add_slide(deck);
  host.go_to_slide(deck, 1);
  auto app = host.application();
  auto data = chart::gallery_sample("stacked");
  ASSERT_TRUE(data);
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
  // Width and height are repeated in the paste rectangle below. Keep the two in step, or the chart
  // is laid out for one size and placed at another.
  const chart::LayoutSizes sizes{768, 356.4f, 14};
  const chart::ChartPlot plot = chart::layout_with_default_style(*data, theme, sizes);
  auto package = chart::write_chart_package(*data, plot, sizes.width, sizes.height);
  ASSERT_TRUE(package);
  // The tag is built from a default Style to match layout_with_default_style above, so it
  // describes the chart that was really drawn.
  const chart::Tag tag = chart::chart_facts(*data, chart::Style{});
  const std::vector<std::uint8_t> bytes(package->begin(), package->end());
  auto id = windows::paste_chart(app.get(), nullptr, bytes, {96, 118.8f, 768, 356.4f},
                                 chart::write_tag(tag), std::nullopt);
  ASSERT_TRUE(id) << id.error();

  // The run of commands, each on the chart the one before left.
  windows::BridgeChartHost bridge(app);
  // Holds the id to use for the next command; the loop replaces it after each one.
  std::uint32_t shape = static_cast<std::uint32_t>(*id);
  // Order matters to the checks below: Order{0, true} has to leave the second series first. The
  // growth rate runs from category 0 to the last one, so four categories would give 0 to 3; an
  // empty list would wrap the unsigned subtraction.
  for (const chart::ChartCommand& command :
       {chart::ChartCommand{chart::ChartCommand::Gap{150}},
        chart::ChartCommand{chart::ChartCommand::Kind{chart::ChartKind::clustered}},
        chart::ChartCommand{chart::ChartCommand::Legend{chart::LegendPlace::beside}},
        chart::ChartCommand{chart::ChartCommand::Order{0, true}},
        chart::ChartCommand{chart::ChartCommand::Annotate{
            chart::Annotation{chart::Annotation::Cagr{0, data->categories.size() - 1, 0}}}}}) {
    auto applied = chart::apply_chart_command(bridge, shape, command);
    ASSERT_TRUE(applied) << applied.error();
    // The result says which shape now holds the chart. Later commands and the final read go to
    // that id, not to the pasted one.
    shape = applied->shape;
  }
  // Read back through the bridge because the commands never touch the local data, which still has
  // the original series order. That is why series 0 here is compared with series 1 there.
  auto read = chart::load_toolbar_chart(bridge, shape);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->kind, chart::ChartKind::clustered);
  EXPECT_EQ(read->series[0].name, data->series[1].name);

  const fs::path saved = dir / "Commands.pptx";
  auto written = hostsim::pptx::save_file(deck, saved);
  ASSERT_TRUE(written) << written.error().message;
  fs::create_directories(dir / "profile");
  // The profile path goes into the URL unquoted, which works because the folder name made above
  // has no spaces or shell characters. The PDF takes its name from the deck, so Commands.pptx
  // becomes Commands.pdf.
  const Ran converted =
      run_office("timeout 300 soffice -env:UserInstallation=file://" + (dir / "profile").string() +
                 " --headless --norestore --convert-to pdf --outdir " + quoted(dir / "pdf") + " " +
                 quoted(saved));
  ASSERT_EQ(converted.status, 0) << converted.output;
  // The final dash sends the text to standard output, where it lands in text.output.
  const Ran text =
      run("timeout 60 pdftotext -layout " + quoted(dir / "pdf" / "Commands.pdf") + " -");
  ASSERT_EQ(text.status, 0) << text.output;
  // The series names in the legend and the category texts.
  for (const std::string& shown : {data->series[0].name, data->series[1].name, data->categories[0]})
    EXPECT_NE(text.output.find(shown), std::string::npos) << shown << "\n" << text.output;

  windows::forget_chart_reads();
  windows::chart_undo_guard();
  windows::clear_dispid_cache();
  desktop::install(nullptr);
  ::unsetenv("TMPDIR");
  std::error_code ec;
  // The error_code overload keeps a failed delete from throwing at the end of the test.
  fs::remove_all(dir, ec);
}

}  // namespace
}  // namespace corvella::ooxml
