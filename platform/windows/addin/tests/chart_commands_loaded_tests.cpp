// Chart commands through the loaded add-in: a gallery chart of every kind takes a command and is
// rebuilt in place (a new shape in the same box, group and z-order, one undo entry), reads back
// with the change and passes the chart-part check; SameSize and AlignPlots over three charts.
#include <unistd.h>

#include <cmath>
#include <filesystem>

#include <gtest/gtest.h>

#include <chart/facts.h>
#include <chart/interpreter.h>
#include <chart/model.h>
#include <chart_check.h>
#include <hostsim/addin_loader.h>
#include <hostsim/host.h>
#include <hostsim/ribbon.h>

#include "bridge/object_model.h"
#include "bridge/shapes.h"
#include "chart_host/chart_host.h"

namespace corvella::windows {
namespace {

namespace fs = std::filesystem;

// An empty list means the chart passed. A missing part or workbook ends the check at once with a
// single line, since the comparison needs both the chart's XML and the sheet's.
std::vector<std::string> part_problems(const hostsim::Shape& shape) {
  if (!shape.part) return {"the chart shape keeps no chart part"};
  std::string sheet_xml;
  for (const auto& link : shape.part->links) {
    // The embedded workbook is recognized by the end of its relationship type. Without such a link
    // sheet_xml stays empty and is reported below.
    if (link.part && link.type.ends_with("/package"))
      sheet_xml = ooxml::unzip(link.part->data)["xl/worksheets/sheet1.xml"];
  }
  if (sheet_xml.empty()) return {"the chart part has no embedded workbook"};
  std::vector<std::string> problems;
  // The reader adds its own findings to the same list, so trouble in the workbook fails a test
  // just as a mismatch in the chart part does.
  const ooxml::StoredSheet sheet = ooxml::read_sheet_xml(sheet_xml, problems);
  for (auto& p : ooxml::check_chart_part(shape.part->data, sheet))
    problems.push_back(p);
  return problems;
}

// The slide-level shape holding the chart (its group) and its z-order position on the slide.
std::pair<std::shared_ptr<hostsim::Shape>, std::size_t> top_of(hostsim::Slide& slide,
                                                               const hostsim::Shape& chart) {
  // The chart must be on this slide: the pointer is used without a test. For a chart outside any
  // group the loop doesn't run and the chart itself is the answer, which the first test uses to
  // notice a lost group.
  std::shared_ptr<hostsim::Shape> top = slide.find(chart.id);
  while (auto group = top->parent_group.lock())
    top = group;
  const auto at = std::ranges::find(slide.shapes, top);
  return {top, static_cast<std::size_t>(at - slide.shapes.begin())};
}

// Gives each test its own simulated host with one deck, one slide and a connected add-in. Charts
// go in through the ribbon callback as a user's would, while commands on them go through bridge_
// straight to the chart code.
class ChartCommandsLoaded : public ::testing::Test {
 protected:
  void SetUp() override {
    static const fs::path temp = fs::temp_directory_path();
    // The process id keeps test processes running side by side out of each other's profile folder.
    // The folder is removed first in case an earlier process with the same id left one.
    profile_ = temp / ("corvella-commands-" + std::to_string(::getpid()));
    fs::remove_all(profile_);
    deck_ = &host_.new_presentation("Deck.pptx");
    slide_ = &host_.add_slide(*deck_);
    auto loaded = hostsim::LoadedAddin::load(
        host_, hostsim::AddinOptions{.library = CORVELLA_ADDIN_LIBRARY, .profile_dir = profile_});
    ASSERT_TRUE(loaded) << loaded.error().message;
    // Stored before connect() is checked, so TearDown() still shuts the add-in down when
    // connecting fails. If loading fails, addin_ stays null and TearDown() skips the shutdown.
    addin_ = std::move(*loaded);
    ASSERT_EQ(addin_->connect(), S_OK);
    auto ribbon = hostsim::Ribbon::load(addin_->com_addin().object.get());
    ASSERT_TRUE(ribbon) << oleauto::hresult_hex(ribbon.error());
    ribbon_ = std::move(*ribbon);
  }

  void TearDown() override {
    if (addin_) {
      EXPECT_EQ(addin_->shutdown(), S_OK);
    }
    fs::remove_all(profile_);
  }

  // Inserts the gallery chart and answers its shape id.
  std::int32_t insert(std::string_view name) {
    // The new chart is found by comparing ids before and after the call. Only members of groups
    // are looked at, so a chart inserted outside a group ends in the failure below.
    std::vector<std::int32_t> before;
    for (const auto& s : slide_->shapes)
      for (const auto& member : s->group_items)
        before.push_back(member->id);
    EXPECT_EQ(ribbon_->call("OnChart", "cvChart_" + std::string(name)), S_OK);
    for (const auto& s : slide_->shapes)
      for (const auto& member : s->group_items)
        if (member->has_chart && std::ranges::find(before, member->id) == before.end())
          return member->id;
    ADD_FAILURE() << "no new chart for " << name;
    // Callers test for 0 and stop, as the failure added above doesn't end the test by itself.
    return 0;
  }

  // The undo entry is started first so that the command's changes don't join the entry of the
  // insertion before it. The first test counts on this when it expects exactly one more entry.
  chart::HostResult<chart::AppliedChart> run(std::int32_t id, chart::ChartCommand command) {
    start_undo_entry(host_.application().get());
    return chart::apply_chart_command(bridge_, static_cast<std::uint32_t>(id), std::move(command));
  }

  // A failed lookup is recorded and an empty box returned, so the test goes on to its other
  // checks.
  chart::ShapeBox box_of(std::uint32_t id) {
    auto box = bridge_.host_shape_by_id(static_cast<chart::ChartId>(id));
    EXPECT_TRUE(box) << (box ? "" : box.error());
    return box.value_or(chart::ShapeBox{});
  }

  fs::path profile_;
  // Has to stay above bridge_, which is built from its application. Members are destroyed in
  // reverse order, so the bridge, the ribbon and the add-in are gone before the host.
  hostsim::Host host_;
  hostsim::Presentation* deck_ = nullptr;
  hostsim::Slide* slide_ = nullptr;
  std::unique_ptr<hostsim::LoadedAddin> addin_;
  std::unique_ptr<hostsim::Ribbon> ribbon_;
  BridgeChartHost bridge_{host_.application()};
};

TEST_F(ChartCommandsLoaded, a_command_on_every_kind_rebuilds_the_chart_in_place) {
  for (std::string_view name :
       {"clustered", "stacked", "stacked100", "bar_clustered", "bar_stacked", "bar_stacked100",
        "line", "area", "area100", "pie", "doughnut", "scatter", "bubble", "waterfall"}) {
    SCOPED_TRACE(name);
    const std::int32_t id = insert(name);
    ASSERT_NE(id, 0);
    const chart::ShapeBox box = box_of(static_cast<std::uint32_t>(id));
    const auto [group, z] = top_of(*slide_, *slide_->find(id));
    // Read after the insertion, so that only the command's own entry is counted.
    const std::size_t undo = host_.undo_entry_count();

    auto applied = run(id, {chart::ChartCommand::Labels{false}});
    ASSERT_TRUE(applied) << applied.error();
    // A rebuild replaces the shape, so the old id has to be gone from the slide and only the
    // returned one may be used from here on.
    EXPECT_NE(applied->shape, static_cast<std::uint32_t>(id));
    EXPECT_EQ(slide_->find(id), nullptr);
    std::shared_ptr<hostsim::Shape> rebuilt =
        slide_->find(static_cast<std::int32_t>(applied->shape));
    ASSERT_TRUE(rebuilt);
    EXPECT_EQ(box_of(applied->shape), box);
    const auto [new_group, new_z] = top_of(*slide_, *rebuilt);
    // top_of() answers the chart itself when it has no group, so the two being equal means the
    // group was lost.
    EXPECT_NE(new_group, rebuilt) << "the rebuilt chart stands outside a group";
    EXPECT_EQ(new_z, z);
    EXPECT_EQ(host_.undo_entry_count(), undo + 1);
    EXPECT_EQ(part_problems(*rebuilt), std::vector<std::string>{});

    // Reads the chart back from the host, so the check covers what was stored and not just the
    // result handed back by the command.
    auto read = chart::load_toolbar_chart(bridge_, applied->shape);
    ASSERT_TRUE(read) << read.error();
    EXPECT_FALSE(read->style.labels);
    EXPECT_EQ(read->kind, applied->chart.kind);
    // Put away so that the next chart goes into an empty content area.
    group->group_items.clear();
    std::erase(slide_->shapes, new_group);
  }
}

TEST_F(ChartCommandsLoaded, same_size_and_align_plots_over_three_charts) {
  std::vector<std::uint32_t> ids;
  // Left, top, width and height. The first frame spans 40 to 340 across and 60 to 260 down. The
  // second starts at 360, to its right, and overlaps it in height; the third starts at 300, below
  // it, and overlaps it in width. The alignment expected further down follows from these
  // positions.
  const std::array<chart::FrameBox, 3> frames{
      {{40, 60, 300, 200}, {360, 40, 400, 250}, {40, 300, 200, 150}}};
  for (const chart::FrameBox& frame : frames) {
    const std::int32_t id = insert("clustered");
    ASSERT_NE(id, 0);
    auto placed = run(id, {chart::ChartCommand::Resize{chart::Layout{}, frame}});
    ASSERT_TRUE(placed) << placed.error();
    // Resize rebuilds the chart too, so the id from the result is kept and not the one from
    // insert().
    ids.push_back(placed->shape);
  }
  for (std::size_t i = 0; i < 3; ++i)
    EXPECT_EQ(box_of(ids[i]),
              (chart::ShapeBox{frames[i][0], frames[i][1], frames[i][2], frames[i][3]}));

  auto aligned = chart::align_chart_plots(bridge_, ids, true);
  ASSERT_TRUE(aligned) << aligned.error();
  auto a = chart::load_chart_look(bridge_, (*aligned)[0]);
  auto b = chart::load_chart_look(bridge_, (*aligned)[1]);
  auto c = chart::load_chart_look(bridge_, (*aligned)[2]);
  ASSERT_TRUE(a && b && c);
  // The second chart stands beside the first: its plot takes the first's top and bottom; the
  // third stands below: its plot takes the first's left and right.
  EXPECT_NEAR(b->plot[1], a->plot[1], 0.5);
  // Top plus height gives the bottom edge. Comparing both edges also catches a plot that was moved
  // but kept its old height.
  EXPECT_NEAR(b->plot[1] + b->plot[3], a->plot[1] + a->plot[3], 0.5);
  EXPECT_NEAR(c->plot[0], a->plot[0], 0.5);
  EXPECT_NEAR(c->plot[0] + c->plot[2], a->plot[0] + a->plot[2], 0.5);

  // With false the call evens out the chart sizes instead of the plots. It gets the ids answered
  // by the first call, since the ones in ids may no longer be on the slide.
  auto sized = chart::align_chart_plots(bridge_, *aligned, false);
  ASSERT_TRUE(sized) << sized.error();
  // The first chart sets the size the others are measured against. Its own turn in the loop
  // compares it with itself, but still checks its chart part.
  const chart::ShapeBox first = box_of((*sized)[0]);
  for (std::uint32_t id : *sized) {
    const chart::ShapeBox box = box_of(id);
    EXPECT_NEAR(box.width, first.width, 0.05);
    EXPECT_NEAR(box.height, first.height, 0.05);
    std::shared_ptr<hostsim::Shape> shape = slide_->find(static_cast<std::int32_t>(id));
    ASSERT_TRUE(shape);
    EXPECT_EQ(part_problems(*shape), std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace corvella::windows
