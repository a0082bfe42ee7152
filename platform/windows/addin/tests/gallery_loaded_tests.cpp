// The loaded add-in inserts every gallery chart through the program's ribbon: each chart reads
// back to its sample data, carries a readable stored model, and its part passes the chart-part
// check against its embedded workbook.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include <chart/facts.h>
#include <chart/model.h>
#include <chart/reshape.h>
#include <chart_check.h>
#include <hostsim/addin_loader.h>
#include <hostsim/host.h>
#include <hostsim/ribbon.h>

#include "bridge/chart_host.h"

namespace corvella::windows {
namespace {

namespace fs = std::filesystem;

// Every shape of the slide, group members after their group.
void collect(const std::vector<std::shared_ptr<hostsim::Shape>>& shapes,
             std::vector<std::shared_ptr<hostsim::Shape>>& out) {
  for (const auto& shape : shapes) {
    out.push_back(shape);
    collect(shape->group_items, out);
  }
}

std::vector<std::string> check_pasted_part(const hostsim::Shape& shape) {
  if (!shape.part) return {"the chart shape keeps no chart part"};
  std::string sheet_xml;
  for (const auto& link : shape.part->links) {
    if (link.part && link.type.ends_with("/package")) {
      auto entries = ooxml::unzip(link.part->data);
      sheet_xml = entries["xl/worksheets/sheet1.xml"];
    }
  }
  if (sheet_xml.empty()) return {"the chart part has no embedded workbook"};
  std::vector<std::string> problems;
  const ooxml::StoredSheet sheet = ooxml::read_sheet_xml(sheet_xml, problems);
  for (auto& p : ooxml::check_chart_part(shape.part->data, sheet)) problems.push_back(p);
  return problems;
}

TEST(GalleryLoaded, every_gallery_item_is_inserted_read_back_and_checked) {
  fs::path profile = fs::temp_directory_path() / ("corvella-gallery-" + std::to_string(::getpid()));
  fs::remove_all(profile);
  hostsim::Host host;
  hostsim::Presentation& deck = host.new_presentation("Deck.pptx");
  hostsim::Slide& slide = host.add_slide(deck);

  auto loaded = hostsim::LoadedAddin::load(
      host, hostsim::AddinOptions{.library = CORVELLA_ADDIN_LIBRARY, .profile_dir = profile});
  ASSERT_TRUE(loaded) << loaded.error().message;
  hostsim::LoadedAddin& addin = **loaded;
  ASSERT_EQ(addin.connect(), S_OK);
  auto ribbon = hostsim::Ribbon::load(addin.com_addin().object.get());
  ASSERT_TRUE(ribbon) << oleauto::hresult_hex(ribbon.error());

  BridgeChartHost bridge(host.application());
  for (std::string_view name : {"stacked", "clustered", "stacked100", "bar_stacked", "bar_clustered",
                                "bar_stacked100", "line", "area", "area100", "pie", "doughnut",
                                "scatter", "bubble", "waterfall", "waterfall_down"}) {
    SCOPED_TRACE(name);
    std::vector<std::shared_ptr<hostsim::Shape>> before;
    collect(slide.shapes, before);
    ASSERT_EQ((*ribbon)->call("OnChart", "cvChart_" + std::string(name)), S_OK);
    std::vector<std::shared_ptr<hostsim::Shape>> after;
    collect(slide.shapes, after);
    std::shared_ptr<hostsim::Shape> chart_shape;
    for (const auto& shape : after) {
      if (shape->has_chart && std::ranges::find(before, shape) == before.end()) chart_shape = shape;
    }
    ASSERT_TRUE(chart_shape) << "no new chart";

    const std::string tag_text = chart_shape->tags.get("CORVELLA.CHART");
    auto tag = chart::parse_tag(tag_text);
    ASSERT_TRUE(tag.has_value()) << tag_text;

    const chart::ChartData sample = *chart::gallery_sample(name);
    EXPECT_EQ(tag->kind, sample.kind);
    auto data = chart::read_chart_from_shape(bridge, chart_shape->id);
    ASSERT_TRUE(data.has_value()) << data.error();
    EXPECT_EQ(data->categories, sample.categories);
    ASSERT_EQ(data->series.size(), sample.series.size());
    for (std::size_t s = 0; s < sample.series.size(); ++s) {
      EXPECT_EQ(data->series[s].name, sample.series[s].name);
      EXPECT_EQ(data->series[s].values, sample.series[s].values) << "series " << s;
    }
    EXPECT_EQ(check_pasted_part(*chart_shape), std::vector<std::string>{});
  }

  ASSERT_EQ(addin.shutdown(), S_OK);
  std::ifstream in(profile / "AppData" / "Local" / "Corvella" / "addin.log");
  std::stringstream text;
  text << in.rdbuf();
  const std::string log = text.str();
  std::size_t inserted = 0;
  for (std::size_t at = log.find("] chart: inserted "); at != std::string::npos;
       at = log.find("] chart: inserted ", at + 1)) {
    ++inserted;
  }
  EXPECT_EQ(inserted, 15u) << log;
  EXPECT_EQ(log.find("couldn't be inserted"), std::string::npos) << log;
  fs::remove_all(profile);
}

}  // namespace
}  // namespace corvella::windows
