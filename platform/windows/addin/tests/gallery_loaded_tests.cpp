// The loaded add-in inserts every gallery chart through the program's ribbon: each chart reads
// back to its sample data, carries a readable stored model, and its part passes the chart-part
// check against its embedded workbook.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include <chart/annotation_layout.h>
#include <chart/build.h>
#include <chart/facts.h>
#include <chart/model.h>
#include <chart/reshape.h>
#include <chart_check.h>
#include <hostsim/addin_loader.h>
#include <hostsim/host.h>
#include <hostsim/ribbon.h>

#include "bridge/dispatch.h"
#include "bridge/shapes.h"
#include "chart_host/chart_host.h"

namespace corvella::windows {
namespace {

namespace fs = std::filesystem;

// Every shape of the slide, group members after their group.
void collect(const std::vector<std::shared_ptr<hostsim::Shape>>& shapes,
             std::vector<std::shared_ptr<hostsim::Shape>>& out) {
  // Goes depth first: a group is noted, then its members, then the next shape. A shape without
  // group items ends the descent.
  for (const auto& shape : shapes) {
    out.push_back(shape);
    collect(shape->group_items, out);
  }
}

// Returns the problems found, so an empty list means the part passed. Without a part or a workbook
// there is nothing to compare, and that alone is the answer.
std::vector<std::string> check_pasted_part(const hostsim::Shape& shape) {
  if (!shape.part) return {"the chart shape keeps no chart part"};
  std::string sheet_xml;
  for (const auto& link : shape.part->links) {
    // The embedded workbook is recognised by the ending of its relationship type; links that carry
    // no part are passed over.
    if (link.part && link.type.ends_with("/package")) {
      auto entries = ooxml::unzip(link.part->data);
      // A package without this entry gives an empty text, which ends in the same answer as a
      // missing workbook.
      sheet_xml = entries["xl/worksheets/sheet1.xml"];
    }
  }
  if (sheet_xml.empty()) return {"the chart part has no embedded workbook"};
  std::vector<std::string> problems;
  // Faults met while reading the sheet go into the same list, ahead of those from the part check.
  const ooxml::StoredSheet sheet = ooxml::read_sheet_xml(sheet_xml, problems);
  for (auto& p : ooxml::check_chart_part(shape.part->data, sheet))
    problems.push_back(p);
  return problems;
}

// The temporary folder as the test started (loading the add-in points TEMP into its profile).
const fs::path& temp_folder() {
  // Set once, at the first call. Each test calls this before it loads the add-in, and later tests
  // in the process get the same folder even though TEMP has moved since.
  static const fs::path folder = fs::temp_directory_path();
  return folder;
}

TEST(GalleryLoaded, every_gallery_item_is_inserted_read_back_and_checked) {
  fs::path profile = temp_folder() / ("corvella-gallery-" + std::to_string(::getpid()));
  fs::remove_all(profile);
  hostsim::Host host;
  hostsim::Presentation& deck = host.new_presentation("Deck.pptx");
  hostsim::Slide& slide = host.add_slide(deck);

  auto loaded = hostsim::LoadedAddin::load(
      host, hostsim::AddinOptions{.library = CORVELLA_ADDIN_LIBRARY, .profile_dir = profile});
  ASSERT_TRUE(loaded) << loaded.error().message;
  hostsim::LoadedAddin& addin = **loaded;
  ASSERT_EQ(addin.connect(), S_OK);
  // The ribbon is read from the object the add-in published while connecting, so this can't come
  // before connect().
  auto ribbon = hostsim::Ribbon::load(addin.com_addin().object.get());
  ASSERT_TRUE(ribbon) << oleauto::hresult_hex(ribbon.error());

  // The test reads the charts back through the program's automation interface, with a bridge of
  // its own beside the loaded add-in.
  BridgeChartHost bridge(host.application());
  for (std::string_view name : {"stacked", "clustered", "stacked100", "bar_stacked",
                                "bar_clustered", "bar_stacked100", "line", "area", "area100", "pie",
                                "doughnut", "scatter", "bubble", "waterfall", "waterfall_down"}) {
    SCOPED_TRACE(name);
    // Charts from earlier rounds stay on the slide, so the new one is found by comparing the
    // shapes before and after the click.
    std::vector<std::shared_ptr<hostsim::Shape>> before;
    collect(slide.shapes, before);
    ASSERT_EQ((*ribbon)->call("OnChart", "cvChart_" + std::string(name)), S_OK);
    std::vector<std::shared_ptr<hostsim::Shape>> after;
    collect(slide.shapes, after);
    std::shared_ptr<hostsim::Shape> chart_shape;
    for (const auto& shape : after) {
      // Groups are flattened in both lists, so a chart that was inserted inside a group is found
      // as well.
      if (shape->has_chart && std::ranges::find(before, shape) == before.end()) chart_shape = shape;
    }
    ASSERT_TRUE(chart_shape) << "no new chart";

    // The tag holds the add-in's stored model of the chart. It is checked apart from the data,
    // which is read from the chart itself.
    const std::string tag_text = chart_shape->tags.get("CORVELLA.CHART");
    auto tag = chart::parse_tag(tag_text);
    ASSERT_TRUE(tag.has_value()) << tag_text;

    const chart::ChartData sample = *chart::gallery_sample(name);
    EXPECT_EQ(tag->kind, sample.kind);
    auto data = chart::read_chart_from_shape(bridge, chart_shape->id);
    ASSERT_TRUE(data.has_value()) << data.error();
    EXPECT_EQ(data->categories, sample.categories);
    // Asserted, because the loop below indexes both lists with the same number.
    ASSERT_EQ(data->series.size(), sample.series.size());
    for (std::size_t s = 0; s < sample.series.size(); ++s) {
      EXPECT_EQ(data->series[s].name, sample.series[s].name);
      EXPECT_EQ(data->series[s].values, sample.series[s].values) << "series " << s;
    }
    EXPECT_EQ(check_pasted_part(*chart_shape), std::vector<std::string>{});
  }

  // The add-in is shut down before its log is read and its profile folder is deleted.
  ASSERT_EQ(addin.shutdown(), S_OK);
  std::ifstream in(profile / "AppData" / "Local" / "Corvella" / "addin.log");
  std::stringstream text;
  text << in.rdbuf();
  const std::string log = text.str();
  std::size_t inserted = 0;
  // The leading "] " ties a match to the start of a message, right after the time stamp. Searching
  // on from at + 1 counts each line once.
  for (std::size_t at = log.find("] chart: inserted "); at != std::string::npos;
       at = log.find("] chart: inserted ", at + 1)) {
    ++inserted;
  }
  // One line for each of the 15 names in the loop above.
  EXPECT_EQ(inserted, 15u) << log;
  EXPECT_EQ(log.find("couldn't be inserted"), std::string::npos) << log;
  fs::remove_all(profile);
}

// Qt is told to draw offscreen before the library is loaded, since it reads the variable when it
// starts and the pane has to be made without a display.
TEST(GalleryLoaded, the_pane_is_made_through_the_factory_and_built_in_commands_ask_on_command) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  fs::path profile = temp_folder() / ("corvella-ribbon-pane-" + std::to_string(::getpid()));
  fs::remove_all(profile);
  hostsim::Host host;
  hostsim::Presentation& deck = host.new_presentation("Deck.pptx");
  hostsim::Slide& slide = host.add_slide(deck);
  hostsim::Shape& box = host.add_shape(slide);
  // A plain box is selected, so there is a selection but none of the add-in's charts in it.
  host.select_shapes({&box});

  auto loaded = hostsim::LoadedAddin::load(
      host, hostsim::AddinOptions{.library = CORVELLA_ADDIN_LIBRARY, .profile_dir = profile});
  ASSERT_TRUE(loaded) << loaded.error().message;
  hostsim::LoadedAddin& addin = **loaded;
  ASSERT_EQ(addin.connect(), S_OK);
  auto ribbon = hostsim::Ribbon::load(addin.com_addin().object.get());
  ASSERT_TRUE(ribbon);
  EXPECT_TRUE((*ribbon)->repurposes("Bold"));
  EXPECT_FALSE((*ribbon)->repurposes("Font"));

  // The program's own Bold asks the add-in first; with none of its charts selected it runs.
  hostsim::executed_mso_commands().clear();
  auto bars_read = dispatch_get_object(host.application().get(), "CommandBars");
  ASSERT_TRUE(bars_read);
  ComPtr<IDispatch> bars = *bars_read;
  oleauto::Variant id = oleauto::Variant::text("Bold");
  // One positional argument and no named ones. The structure only points at the variant, which
  // therefore has to live until Invoke returns.
  DISPPARAMS params{id.get(), nullptr, 1, 0};
  DISPID execute = 0;
  LPOLESTR name[1] = {const_cast<LPOLESTR>(u"ExecuteMso")};
  ASSERT_EQ(bars->GetIDsOfNames(IID_NULL, name, 1, 0, &execute), S_OK);
  ASSERT_EQ(bars->Invoke(execute, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr),
            S_OK);
  // Listed exactly once: the add-in was asked and let the program's command go ahead.
  EXPECT_EQ(hostsim::executed_mso_commands(), std::vector<std::string>{"Bold"});
  EXPECT_EQ((*ribbon)->on_command("Copy"), false);

  // cvPane before the factory: refused; after it, the pane is created, then hidden.
  EXPECT_EQ((*ribbon)->call("OnAction", "cvPane"), E_POINTER);
  auto factory = addin.class_factory(oleauto::guid("{AE35C47F-777C-42D0-AE68-951DC85D3ED4}"));
  ASSERT_TRUE(factory);
  oleauto::ComPtr<ICustomTaskPaneConsumer> consumer;
  // The factory is delivered through the consumer interface of the connected object itself, as the
  // program would do it.
  ASSERT_EQ(addin.extensibility()->QueryInterface(IID_ICustomTaskPaneConsumer, consumer.put_void()),
            S_OK);
  oleauto::ComPtr<IDispatch> ctp = hostsim::make_ctp_factory(*factory);
  ASSERT_EQ(consumer->CTPFactoryAvailable(reinterpret_cast<ICTPFactory*>(ctp.get())), S_OK);
  EXPECT_EQ((*ribbon)->call("OnAction", "cvPane"), S_OK);
  EXPECT_EQ((*ribbon)->call("OnAction", "cvPane"), S_OK);

  ASSERT_EQ(addin.shutdown(), S_OK);
  std::ifstream in(profile / "AppData" / "Local" / "Corvella" / "addin.log");
  std::stringstream text;
  text << in.rdbuf();
  const std::string log = text.str();
  // Comes from the refused press before the factory was there. The stamp's "] " and the line end
  // pin down the whole message.
  EXPECT_NE(log.find("] no CTP factory yet\n"), std::string::npos) << log;
  EXPECT_NE(log.find("] pane shown\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("task pane events not connected"), std::string::npos) << log;
  // A fault caught inside the add-in is logged with this word, so the search covers the whole
  // session.
  EXPECT_EQ(log.find("panic"), std::string::npos) << log;
  fs::remove_all(profile);
}

// The index of the top-level shape that is or holds `shape` in the slide's z-order.
std::ptrdiff_t z_position(const hostsim::Slide& slide, const hostsim::Shape& shape) {
  // Climbs through the enclosing groups until a shape has no parent, as only top-level shapes have
  // a place in the slide's list.
  const hostsim::Shape* top = &shape;
  while (auto group = top->parent_group.lock())
    top = group.get();
  for (std::size_t i = 0; i < slide.shapes.size(); ++i)
    if (slide.shapes[i].get() == top) return static_cast<std::ptrdiff_t>(i);
  // The shape is not on this slide. The test's assertion that the position is 1 rules this out for
  // the old chart.
  return -1;
}

TEST(GalleryLoaded,
     a_stacked_chart_with_totals_and_a_cagr_is_rebuilt_in_its_group_and_then_left_alone) {
  fs::path profile = temp_folder() / ("corvella-annotated-" + std::to_string(::getpid()));
  fs::remove_all(profile);
  hostsim::Host host;
  hostsim::Presentation& deck = host.new_presentation("Deck.pptx");
  hostsim::Slide& slide = host.add_slide(deck);
  auto loaded = hostsim::LoadedAddin::load(
      host, hostsim::AddinOptions{.library = CORVELLA_ADDIN_LIBRARY, .profile_dir = profile});
  ASSERT_TRUE(loaded) << loaded.error().message;
  ASSERT_EQ((*loaded)->connect(), S_OK);
  auto ribbon = hostsim::Ribbon::load((*loaded)->com_addin().object.get());
  ASSERT_TRUE(ribbon);
  ASSERT_EQ((*ribbon)->call("OnChart", "cvChart_stacked"), S_OK);
  std::vector<std::shared_ptr<hostsim::Shape>> shapes;
  collect(slide.shapes, shapes);
  auto inserted = std::ranges::find_if(shapes, [](const auto& s) { return s->has_chart; });
  ASSERT_NE(inserted, shapes.end());
  // Shapes the user put below and above the chart: the rebuilt group keeps its place between.
  host.add_shape(slide);
  // Moves the box just added from the end to the front: [chart, box] becomes [box, chart], and the
  // next box makes it [box, chart, box]. `inserted` stays valid because it points into the
  // separate list `shapes`.
  std::rotate(slide.shapes.begin(), slide.shapes.end() - 1, slide.shapes.end());
  host.add_shape(slide);
  const std::ptrdiff_t old_z = z_position(slide, **inserted);
  ASSERT_EQ(old_z, 1);

  BridgeChartHost bridge(host.application());
  const chart::ChartId old_id = (*inserted)->id;
  auto data = chart::read_chart_from_shape(bridge, old_id);
  ASSERT_TRUE(data) << data.error();
  auto tag = chart::parse_tag((*inserted)->tags.get("CORVELLA.CHART"));
  ASSERT_TRUE(tag);
  // A copy is changed, since the tag as it was is needed below to describe the previous chart.
  chart::Tag annotated = *tag;
  annotated.style.annotations = {chart::Annotation{chart::Annotation::Totals{}},
                                 chart::Annotation{chart::Annotation::Cagr{0, 4, 0}}};
  // Gives the build the chart as it stood before the change: a copy of its data with the old tag.
  // The data stays the same, and only the annotations differ.
  const chart::PreviousChart previous{chart::clone_chart_data(*data), *tag,
                                      chart::ChangeOrigin::command};
  auto rebuilt =
      chart::build_chart_package(bridge, old_id, *data, annotated, std::nullopt, &previous);
  ASSERT_TRUE(rebuilt) << rebuilt.error();

  // The chart is looked up by the id the build returned, which need not be the old one.
  auto chart_shape = slide.find(*rebuilt);
  ASSERT_TRUE(chart_shape && chart_shape->has_chart);
  auto group = chart_shape->parent_group.lock();
  ASSERT_TRUE(group) << "the chart stands alone";
  EXPECT_EQ(z_position(slide, *chart_shape), old_z);
  std::vector<std::string> texts;
  std::size_t frames = 0, parts = 0;
  for (const auto& item : group->group_items) {
    if (item == chart_shape) continue;
    // Apart from the chart, each member of the group must name the part it stands for; one without
    // a tag fails the test.
    const std::string part = item->tags.get(std::string(part_tag_name));
    ASSERT_FALSE(part.empty()) << "untagged shape \"" << item->name << "\" in the chart's group";
    // The frame has a fixed tag of its own and is counted apart from the annotation parts.
    if (part == chart::frame_part_tag) {
      ++frames;
      continue;
    }
    ASSERT_TRUE(chart::parse_part_tag(part)) << part;
    ++parts;
    // Parts without text, such as the arrow, count as parts but add nothing here.
    if (item->has_text_frame && !item->text_frame.text.empty())
      texts.push_back(item->text_frame.text);
  }
  EXPECT_EQ(frames, 1u);
  // Three series names, five totals, the CAGR's arrow and its label.
  EXPECT_EQ(parts, 10u);
  // The first five are the stack totals. The growth rate covers the four steps from 51 to 89: the
  // fourth root of 89/51 is about 1.149, hence +14.9%.
  for (std::string_view text : {"51", "60", "67", "77", "89", "+14.9%"})
    EXPECT_EQ(std::ranges::count(texts, std::string(text)), 1) << text;

  // A second rebuild of the unchanged chart writes nothing to any part.
  auto reread = chart::read_chart_from_shape(bridge, *rebuilt);
  ASSERT_TRUE(reread) << reread.error();
  auto stored = chart::parse_tag(chart_shape->tags.get("CORVELLA.CHART"));
  ASSERT_TRUE(stored);
  // Cleared after the chart has been read again, so the journal holds only the calls of the
  // rebuild.
  host.journal().clear();
  ASSERT_TRUE(chart::build_annotation_parts(bridge, *rebuilt, *reread, stored->style));
  // Shows that the rebuild did look at the group; otherwise a rebuild that did nothing would pass
  // the loop below.
  EXPECT_FALSE(host.journal().calls_of("GroupItems", hostsim::Access::get).empty());
  for (const hostsim::CallRecord& record : host.journal().records()) {
    // A call counts as a change if it sets a property, or if it is a method call without the
    // property-get flag. Item is excepted because it only fetches a member of a collection.
    const bool changes = record.access == hostsim::Access::put ||
                         (record.access == hostsim::Access::call &&
                          (record.flags & DISPATCH_PROPERTYGET) == 0 && record.member != "Item");
    EXPECT_FALSE(changes) << record.text();
  }
  EXPECT_EQ(slide.find(*rebuilt)->parent_group.lock(), group);
  // The two beyond the parts are the chart and its frame, 12 in all, so nothing was added or
  // removed.
  EXPECT_EQ(group->group_items.size(), parts + 2);

  ASSERT_EQ((*loaded)->shutdown(), S_OK);
  fs::remove_all(profile);
}

}  // namespace
}  // namespace corvella::windows
