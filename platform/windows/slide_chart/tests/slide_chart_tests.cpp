// Charts on the slide against the simulated program: pasting a package in place of a chart,
// copying a chart back through the clipboard and reading its data, with the user's clipboard
// left as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <bridge/shapes.h>
#include <chart/family.h>
#include <chart/layout.h>
#include <chart/model.h>
#include <chart/package.h>
#include <desktop/clipboard.h>
#include <desktop/desktop.h>
#include <desktop/win32.h>
#include <hostsim/host.h>

#include "../../clipboard/tests/log_capture.h"
#include "clipboard/clipboard.h"
#include "slide_chart/chart_reads.h"
#include "slide_chart/package_data_object.h"
#include "slide_chart/paste.h"

namespace corvella::windows {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A fixed palette, so the packages built below don't depend on a presentation's theme.
const chart::ThemePalette theme{{{0, 0, 0},
                                 {255, 255, 255},
                                 {40, 52, 70},
                                 {236, 234, 228},
                                 {15, 107, 102},
                                 {79, 154, 148},
                                 {168, 208, 203},
                                 {214, 120, 40},
                                 {120, 90, 160},
                                 {200, 60, 60}}};

// Tests compare what they read back with this same sheet, so the expected values needn't be
// written out.
chart::ChartData sample(chart::ChartKind kind) {
  return chart::family_of(kind).sample_sheet();
}

// A package that can't be written fails the test and comes back empty, so the caller goes on
// without touching a missing value. The 480 by 300 here is the layout size; where the chart lands
// on the slide is set by the box given to paste_chart.
Bytes package_of(const chart::ChartData& data) {
  const chart::LayoutSizes sizes{480, 300, 14};
  auto bytes = chart::write_chart_package(
      data, chart::layout_with_default_style(data, theme, sizes), sizes.width, sizes.height);
  EXPECT_TRUE(bytes.has_value());
  return bytes ? Bytes(bytes->begin(), bytes->end()) : Bytes{};
}

std::string tag_of(chart::ChartKind kind) {
  chart::Tag tag;
  tag.kind = kind;
  return chart::write_tag(tag);
}

// A package whose drawing holds a picture: the program pastes it as a picture.
Bytes picture_package() {
  // The relationship leads to a drawing whose only object is an xdr:pic, with no graphic frame and
  // no chart part. Its extent of 1270000 EMU at 12700 to the point is 100 points a side.
  auto zipped = chart::zip_package({
      {"[Content_Types].xml",
       R"(<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/></Types>)"},
      {"_rels/.rels",
       R"(<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/drawing" Target="clipboard/drawings/drawing1.xml"/></Relationships>)"},
      {"clipboard/drawings/drawing1.xml",
       R"(<?xml version="1.0"?><xdr:wsDr xmlns:xdr="http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing" xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main"><xdr:absoluteAnchor><xdr:pos x="0" y="0"/><xdr:ext cx="1270000" cy="1270000"/><xdr:pic/></xdr:absoluteAnchor></xdr:wsDr>)"},
  });
  EXPECT_TRUE(zipped.has_value());
  return zipped ? Bytes(zipped->begin(), zipped->end()) : Bytes{};
}

// Each test gets a fresh simulated desktop and host, with one presentation, one slide and a filled
// clipboard. `app_` is declared after `host_`, so it is released before the host goes away.
class SlideChartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Comes first because the clipboard calls further down, the format registration among them,
    // are meant for the simulated desktop.
    desktop::install(&desk_);
    // TMPDIR is pointed at this folder, so a refused package that is kept lands where
    // six_refusals_keep_the_package_for_inspection looks for it.
    temp_ = log_.root() / "temp";
    std::filesystem::create_directories(temp_);
    ::setenv("TMPDIR", temp_.c_str(), 1);
    clear_dispid_cache();
    // The read caches belong to the thread and outlast a fixture. A new host may hand out the same
    // slide and shape ids again, and a leftover entry would then match the wrong chart.
    forget_chart_reads();
    p_ = &host_.new_presentation("Deck.pptx");
    slide_ = &host_.add_slide(*p_);
    app_ = host_.application();
    // Must be registered before put_user_clipboard, which stores bytes under it.
    user_text_ = RegisterClipboardFormatW(u"User Thing");
    put_user_clipboard();
  }
  void TearDown() override {
    ::unsetenv("TMPDIR");
    forget_chart_reads();
    chart_undo_guard();
    clear_dispid_cache();
    // Uninstalled last, after the other cleanup and while `desk_` still exists.
    desktop::install(nullptr);
  }

  // What the user had copied: text, a device-independent bitmap and a format of their own.
  void put_user_clipboard() {
    ASSERT_TRUE(OpenClipboard(nullptr));
    // Drops what an earlier step left, so the clipboard holds exactly the three formats below.
    EmptyClipboard();
    // "hi" in little-endian UTF-16 with its closing zero, six bytes in all.
    put_clipboard_bytes(CF_UNICODETEXT, Bytes{'h', 0, 'i', 0, 0, 0});
    put_clipboard_bytes(CF_DIB, Bytes{1, 2, 3, 4});
    put_clipboard_bytes(user_text_, Bytes{7, 7});
    CloseClipboard();
  }
  // Compares the whole clipboard, so a format left over from a chart copy fails the check just as
  // a lost one would.
  void expect_user_clipboard() {
    EXPECT_EQ(keep_clipboard(), (KeptClipboard{{CF_UNICODETEXT, {'h', 0, 'i', 0, 0, 0}},
                                               {CF_DIB, {1, 2, 3, 4}},
                                               {user_text_, {7, 7}}}));
  }

  // Pastes with no old chart to replace. On failure the test is marked failed and 0 comes back, so
  // the caller carries on. A paste that works also leaves its package in the cache, which is why
  // the first read afterwards can do without a Copy.
  std::int32_t paste_new(chart::ChartKind kind, chart::ShapeBox box = {40, 50, 480, 300}) {
    auto id =
        paste_chart(app_.get(), nullptr, package_of(sample(kind)), box, tag_of(kind), std::nullopt);
    EXPECT_TRUE(id.has_value()) << (id ? "" : id.error());
    return id.value_or(0);
  }

  desktop::SimDesktop desk_;
  testing::LogFolder log_;
  std::filesystem::path temp_;
  hostsim::Host host_;
  hostsim::Presentation* p_ = nullptr;
  hostsim::Slide* slide_ = nullptr;
  ComPtr<IDispatch> app_;
  UINT user_text_ = 0;
};

// The box differs from the 480 by 300 the package was laid out for, so the position and size
// checked here can only come from the box.
TEST_F(SlideChartTest, a_first_chart_is_pasted_tagged_placed_and_selected) {
  const std::int32_t id = paste_new(chart::ChartKind::clustered, {40, 50, 400, 250});
  auto shape = slide_->find(id);
  ASSERT_TRUE(shape);
  EXPECT_TRUE(shape->has_chart);
  EXPECT_EQ(shape->tags.get("CORVELLA.CHART"), tag_of(chart::ChartKind::clustered));
  EXPECT_EQ((std::array{shape->left, shape->top, shape->width, shape->height}),
            (std::array{40.f, 50.f, 400.f, 250.f}));
  // A first chart opens one undo entry and is selected once; the replacement tests below check how
  // this differs.
  EXPECT_EQ(host_.journal().calls_of("StartNewUndoEntry").size(), 1u);
  EXPECT_EQ(host_.journal().calls_of("Select").size(), 1u);
  expect_user_clipboard();
  // "paste" directly after "in" shows that it is the first step timed.
  EXPECT_NE(log_.lines().back().find("chart: pasted in paste "), std::string::npos)
      << log_.lines().back();
}

TEST_F(SlideChartTest, replacing_a_grouped_chart_keeps_its_place_texts_group_and_animations) {
  const std::int32_t old_id = paste_new(chart::ChartKind::clustered);
  hostsim::ShapeSpec spec;
  spec.type = hostsim::mso::TextBox;
  // Stays outside the group, so its effect shows whether replacing the chart disturbs effects that
  // have nothing to do with it.
  hostsim::Shape& before = host_.add_shape(*slide_, spec);  // stands behind the group
  hostsim::Shape& note = host_.add_shape(*slide_, spec);
  hostsim::Shape& label = host_.add_shape(*slide_, spec);
  auto old = slide_->find(old_id);
  // The chart goes behind `before` so that the group's z-order is not the top.
  std::erase(slide_->shapes, old);
  // `old` keeps the shape alive between the erase and this insert.
  slide_->shapes.insert(slide_->shapes.begin(), old);
  old->name = "Revenue chart";
  old->title = "Revenue";
  old->alternative_text = "Revenue by quarter";
  hostsim::Shape& group = host_.group(*slide_, {old.get(), &note, &label}, "Revenue group");
  // The fields are shape, effect type, exit, trigger, duration, delay and direction. One effect is
  // on a shape outside the group, one on the chart itself and one on the group, with numbers that
  // differ so that a swapped or lost effect shows.
  slide_->main_sequence = {
      {slide_->find(before.id), 10, false, 1, 0.5f, 0, std::nullopt},
      {old, 22, false, 2, 1.5f, 0.25f, 4},
      {slide_->find(group.id), 10, true, 3, 0.75f, 1.0f, std::nullopt},
  };
  // The group's index is noted now, because afterwards it is looked up through the new chart's
  // parent and only the position can be compared.
  const auto group_z =
      std::ranges::find(slide_->shapes, slide_->find(group.id)) - slide_->shapes.begin();
  put_user_clipboard();
  // The first paste selected the chart. With the selection cleared, the replacement must not
  // select anything, and the Select count stays at one.
  host_.clear_selection();

  auto data = sample(chart::ChartKind::clustered);
  data.series[0].values[0] = 99;
  auto id = paste_chart(app_.get(), nullptr, package_of(data), {10, 20, 300, 200},
                        tag_of(chart::ChartKind::clustered), old_id);
  ASSERT_TRUE(id) << id.error();
  auto fresh = slide_->find(*id);
  ASSERT_TRUE(fresh);
  // The test still holds the old shape, so its deleted mark can be read after the replacement.
  EXPECT_TRUE(old->deleted);
  EXPECT_EQ(fresh->name, "Revenue chart");
  EXPECT_EQ(fresh->title, "Revenue");
  EXPECT_EQ(fresh->alternative_text, "Revenue by quarter");
  auto parent = fresh->parent_group.lock();
  ASSERT_TRUE(parent);
  EXPECT_EQ(parent->name, "Revenue group");
  EXPECT_EQ(parent->group_items.size(), 3u);
  EXPECT_EQ(parent->group_items.front(), fresh);  // back in the old chart's place in the group
  EXPECT_EQ(std::ranges::find(slide_->shapes, parent) - slide_->shapes.begin(), group_z);
  // The chart's effect (by the chart) and the group's (by the group) come back at their places.
  std::vector<std::tuple<std::int32_t, std::int32_t, bool, std::int32_t, float, float,
                         std::optional<std::int32_t>>>
      effects;
  // The sequence may still hold entries whose shape is gone or marked deleted. They are skipped so
  // that only effects on live shapes are compared.
  for (const auto& e : slide_->main_sequence) {
    auto shape = e.shape.lock();
    if (!shape || shape->deleted) continue;
    effects.emplace_back(shape->id, e.effect_type, e.exit, e.trigger, e.duration, e.delay,
                         e.direction);
  }
  ASSERT_EQ(effects.size(), 3u);
  EXPECT_EQ(effects[0],
            std::make_tuple(before.id, 10, false, 1, 0.5f, 0.f, std::optional<std::int32_t>()));
  // Type 22 with direction 4 was set on the chart itself above, and it is expected on the group
  // here, between the other two as before.
  EXPECT_EQ(effects[1],
            std::make_tuple(parent->id, 22, false, 2, 1.5f, 0.25f, std::optional<std::int32_t>(4)));
  EXPECT_EQ(effects[2],
            std::make_tuple(parent->id, 10, true, 3, 0.75f, 1.f, std::optional<std::int32_t>()));
  EXPECT_TRUE(host_.journal().calls_of("StartNewUndoEntry").size() == 1u);  // the first paste's
  EXPECT_TRUE(host_.journal().calls_of("Select").size() == 1u);  // not selected: not reselected
  expect_user_clipboard();
}

TEST_F(SlideChartTest, replacing_a_selected_chart_selects_the_new_one_without_a_new_undo_entry) {
  const std::int32_t old_id = paste_new(chart::ChartKind::line);
  host_.select_shapes({slide_->find(old_id).get()});
  // Clears the calls of the first paste, so the counts below belong to the replacement alone.
  host_.journal().clear();
  auto id = paste_chart(app_.get(), nullptr, package_of(sample(chart::ChartKind::line)),
                        {0, 0, 200, 100}, tag_of(chart::ChartKind::line), old_id);
  ASSERT_TRUE(id) << id.error();
  EXPECT_TRUE(host_.journal().calls_of("StartNewUndoEntry").empty());
  EXPECT_EQ(host_.journal().calls_of("Select").size(), 1u);
  // Nothing on the slide has the id 9999, so there is no old chart to take a place or a name from.
  auto gone = paste_chart(app_.get(), nullptr, package_of(sample(chart::ChartKind::line)),
                          {5, 6, 200, 100}, tag_of(chart::ChartKind::line), 9999);
  ASSERT_TRUE(gone) << gone.error();  // an old id no longer there: placed by the box alone
  EXPECT_EQ(slide_->find(*gone)->left, 5.f);
}

TEST_F(SlideChartTest, a_paste_refused_twice_succeeds_on_the_third_attempt) {
  // Two rules that each refuse one paste.
  for (int rule = 0; rule < 2; ++rule)
    host_.add_fault(
        {.member = "Paste", .occurrence = hostsim::Occurrence::once, .description = "Busy."});
  const std::int32_t id = paste_new(chart::ChartKind::area);
  EXPECT_NE(id, 0);
  const auto lines = log_.lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "chart: pasted after 2 retries"), lines.end());
  // Two refused calls and the one that worked, which agrees with the "2 retries" in the log.
  EXPECT_EQ(host_.journal().calls_of("Paste").size(), 3u);
  expect_user_clipboard();
}

// The picture does get pasted, so the code has to notice that no chart came and take the shape
// away again.
TEST_F(SlideChartTest, a_paste_that_brings_no_chart_is_removed_and_reported) {
  const std::size_t shapes = slide_->shapes.size();
  auto id =
      paste_chart(app_.get(), nullptr, picture_package(), {0, 0, 100, 100}, "{}", std::nullopt);
  ASSERT_FALSE(id);
  EXPECT_EQ(id.error(), "PowerPoint: the paste brought no chart");
  // A deleted shape is only marked and may stay in the list, so the live ones are counted rather
  // than the list's size.
  std::size_t live = 0;
  for (auto& s : slide_->shapes)
    live += s->deleted ? 0 : 1;
  EXPECT_EQ(live, shapes);
  expect_user_clipboard();
}

TEST_F(SlideChartTest, six_refusals_keep_the_package_for_inspection) {
  // Held with no time limit, so no attempt can open the clipboard. That is why the error speaks of
  // opening it and no Paste reaches the program.
  desk_.hold_clipboard(true);
  const Bytes package = package_of(sample(chart::ChartKind::line));
  auto id = paste_chart(app_.get(), nullptr, package, {0, 0, 100, 100}, "{}", std::nullopt);
  // Let go before the checks, since expect_user_clipboard has to read the clipboard.
  desk_.hold_clipboard(false);
  ASSERT_FALSE(id);
  EXPECT_EQ(id.error(), "PowerPoint: the clipboard couldn't be opened");
  const auto kept = temp_ / "Corvella" / "refused-clip.zip";
  std::ifstream file(kept, std::ios::binary);
  // The kept file must match the package byte for byte to be of use when inspected.
  EXPECT_EQ(Bytes(std::istreambuf_iterator<char>(file), {}), package);
  const auto lines = log_.lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "chart: PowerPoint refused the clip, kept at " + kept.string()),
            lines.end());
  EXPECT_TRUE(host_.journal().calls_of("Paste").empty());
  expect_user_clipboard();
}

// The clustered chart is read through its series objects. The scatter chart is read from its
// package, and the Copy counts show which source answered: the pasted package, a new copy or the
// cached data.
TEST_F(SlideChartTest, a_chart_reads_back_through_its_series_or_its_copied_package) {
  const auto column = sample(chart::ChartKind::clustered);
  const std::int32_t column_id = paste_new(chart::ChartKind::clustered);
  auto data = read_chart_data(app_.get(), nullptr, column_id);
  ASSERT_TRUE(data) << data.error();
  EXPECT_EQ(data->categories, column.categories);
  ASSERT_EQ(data->series.size(), column.series.size());
  for (std::size_t s = 0; s < column.series.size(); ++s) {
    EXPECT_EQ(data->series[s].name, column.series[s].name);
    EXPECT_EQ(data->series[s].values, column.series[s].values);
  }

  const auto scatter = sample(chart::ChartKind::scatter);
  const std::int32_t scatter_id = paste_new(chart::ChartKind::scatter);
  // Cleared after the paste, so the Copy counts below cover only the reads.
  host_.journal().clear();
  auto first = read_chart_data(app_.get(), nullptr, scatter_id);  // the pasted package
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first->kind, chart::ChartKind::scatter);
  // An assert rather than an expect, because the next line reads through the optional.
  ASSERT_TRUE(first->scatter.has_value());
  EXPECT_EQ(first->scatter->x_values, scatter.scatter->x_values);
  ASSERT_EQ(first->series.size(), scatter.series.size());
  EXPECT_EQ(first->series[0].values, scatter.series[0].values);
  EXPECT_TRUE(host_.journal().calls_of("Copy").empty());

  // Drops the package and also the data the first read stored. Either one would answer the next
  // read without a Copy.
  forget_chart_reads();
  auto copied = read_chart_data(app_.get(), nullptr, scatter_id);  // copied once
  ASSERT_TRUE(copied) << copied.error();
  EXPECT_EQ(copied->scatter, first->scatter);
  auto again = read_chart_data(app_.get(), nullptr, scatter_id);  // from the data cache
  ASSERT_TRUE(again);
  // Two reads and one Copy: the second read was answered from the cache.
  EXPECT_EQ(host_.journal().calls_of("Copy").size(), 1u);
  expect_user_clipboard();

  host_.journal().clear();
  // With both caches empty, host_copied_chart has nothing to hand out and must copy.
  forget_chart_reads();
  ASSERT_TRUE(host_copied_chart(app_.get(), nullptr, scatter_id));
  EXPECT_EQ(host_.journal().calls_of("Copy").size(), 1u);
}

// Handing out the cached package empties the slot, so the same question asked twice gives the
// pasted bytes first and the program's own copy second.
TEST_F(SlideChartTest, the_pasted_package_answers_one_copy_and_later_ones_copy) {
  const Bytes package = package_of(sample(chart::ChartKind::pie));
  auto id = paste_chart(app_.get(), nullptr, package, {0, 0, 300, 300},
                        tag_of(chart::ChartKind::pie), std::nullopt);
  ASSERT_TRUE(id);
  host_.journal().clear();
  auto first = host_copied_chart(app_.get(), nullptr, *id);
  ASSERT_TRUE(first);
  // Equal byte for byte, because this is the very package that was pasted and not one the program
  // wrote.
  EXPECT_EQ(*first, package);
  EXPECT_TRUE(host_.journal().calls_of("Copy").empty());
  auto second = host_copied_chart(app_.get(), nullptr, *id);
  ASSERT_TRUE(second) << second.error();
  // The second answer was written by the program and needn't equal the pasted bytes, so it is
  // parsed and checked by its chart path.
  auto reread = chart::read_copied_package(
      std::string_view(reinterpret_cast<const char*>(second->data()), second->size()));
  ASSERT_TRUE(reread) << reread.error();
  EXPECT_EQ(reread->chart_path, "clipboard/charts/chart2.xml");  // re-homed by the program
  EXPECT_EQ(host_.journal().calls_of("Copy").size(), 1u);
  expect_user_clipboard();
  // "save" as the first step shows that the copy went over the clipboard, since the way through
  // the hook times no such step.
  EXPECT_NE(log_.lines().back().find("chart: read shape " + std::to_string(*id) + " back in save "),
            std::string::npos)
      << log_.lines().back();
}

TEST_F(SlideChartTest, a_clipboard_held_after_the_copy_delays_the_read_or_fails_it) {
  const std::int32_t id = paste_new(chart::ChartKind::scatter);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = DefWindowProcW;
  wc.lpszClassName = u"OtherProgram";
  RegisterClassExW(&wc);
  // The hold is given a window of another class as its holder, as when another program has the
  // clipboard open.
  HWND other =
      CreateWindowExW(0, u"OtherProgram", u"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  // The read gives up after 2000 ms, so a hold of 1000 ms ends in time and one of 3000 ms doesn't.
  for (auto [held, reads] : {std::pair{1000u, true}, std::pair{3000u, false}}) {
    forget_chart_reads();
    // The hook runs after Copy, so the copy itself succeeds and only the read meets the held
    // clipboard. It fires once and is therefore added again for each round.
    host_.add_reentry_hook({.member = "Copy",
                            .when = hostsim::ReentryHook::When::after,
                            .once = true,
                            .run = [&, held = held] { desk_.hold_clipboard_for(other, held); }});
    auto copied = copy_chart_package(app_.get(), nullptr, id);
    EXPECT_EQ(copied.has_value(), reads) << held;
    // Ends the hold in either round, so that the clipboard can be read below and the next round
    // starts with it free.
    desk_.hold_clipboard(false);
    if (!reads) {
      EXPECT_EQ(copied.error(), "the copied chart couldn't be read");
      const auto lines = log_.lines();
      EXPECT_NE(
          std::find_if(lines.begin(), lines.end(),
                       [](const std::string& l) {
                         return l.starts_with("clipboard: Art::GVML ClipFormat couldn't be read: ");
                       }),
          lines.end());
    }
    expect_user_clipboard();
  }
}

// Copy is refused after the user's clipboard was saved, so the restore has to run on the failing
// path too.
TEST_F(SlideChartTest, a_failed_copy_puts_the_users_clipboard_back_and_logs_save_and_restore) {
  const std::int32_t id = paste_new(chart::ChartKind::scatter);
  host_.add_fault({.member = "Copy", .description = "Copying is off."});
  auto copied = copy_chart_package(app_.get(), nullptr, id);
  ASSERT_FALSE(copied);
  EXPECT_EQ(copied.error(), "PowerPoint: Copying is off.");
  const std::string line = log_.lines().back();
  // Position 0 means the line begins with this text, with "save" as its first step.
  EXPECT_EQ(line.find("chart: read shape " + std::to_string(id) + " back in save "), 0u) << line;
  EXPECT_NE(line.find(" / restore "), std::string::npos) << line;
  // The copy step is marked only after Copy succeeds, so a refused one leaves no such word in the
  // line.
  EXPECT_EQ(line.find("copy"), std::string::npos) << line;
  expect_user_clipboard();
}

// These shapes carry no tag, so the kind can come only from ChartType.
TEST_F(SlideChartTest, native_charts_without_a_tag_read_by_their_type) {
  hostsim::ShapeSpec spec;
  spec.type = hostsim::mso::Chart;
  spec.has_chart = true;
  hostsim::Shape& line = host_.add_shape(*slide_, spec);
  line.chart.chart_type = 65;  // line with markers
  // With numeric categories the host answers numbers rather than text, so "2022.0" reads back as
  // "2022".
  line.chart.categories = {"2020", "2021", "2022.0"};
  line.chart.numeric_categories = true;
  // The missing middle value must come back as a gap, neither as zero nor left out, or 3.0 would
  // move to 2021.
  line.chart.series = {hostsim::ChartSeries{"Sales", {1.0, std::nullopt, 3.0}}};
  auto data = read_chart_data(app_.get(), nullptr, line.id);
  ASSERT_TRUE(data) << data.error();
  EXPECT_EQ(data->kind, chart::ChartKind::line);
  EXPECT_EQ(data->categories, (std::vector<std::string>{"2020", "2021", "2022"}));
  EXPECT_EQ(data->series[0].values, (std::vector<std::optional<double>>{1.0, std::nullopt, 3.0}));

  hostsim::Shape& radar = host_.add_shape(*slide_, spec);
  // A type that maps to no kind, so the read is refused before any series is asked for.
  radar.chart.chart_type = -4151;
  auto refused = read_chart_data(app_.get(), nullptr, radar.id);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Corvella can't edit this kind of chart yet");
}

TEST(NativeChartTypes, map_to_kinds_and_arrays_to_values) {
  struct Case {
    std::int32_t native;
    std::uint8_t kind;
  };
  // Each case pairs a native type with the number of its kind. 65 and 4 both give 6, the line
  // kind, and 255 stands for a type without a kind.
  for (const Case& c : {Case{51, 0}, Case{59, 5}, Case{65, 6}, Case{4, 6}, Case{1, 255},
                        Case{-4120, 11}, Case{15, 13}, Case{-4101, 255}})
    EXPECT_EQ(chart_kind_of_native_type(c.native), c.kind) << c.native;
  EXPECT_TRUE(kind_has_horizontal_bars(chart::ChartKind::bar_stacked));
  EXPECT_FALSE(kind_has_horizontal_bars(chart::ChartKind::stacked));

  // Holds 0, 1.5, 3, 4.5 and 6, so the element at index 4 is 4 * 1.5 = 6.
  SAFEARRAY* numbers = SafeArrayCreateVector(VT_R8, 0, 5);
  for (LONG i = 0; i < 5; ++i) {
    double v = i * 1.5;
    SafeArrayPutElement(numbers, &i, &v);
  }
  auto read = read_safearray_values(VT_ARRAY | VT_R8, numbers);
  ASSERT_TRUE(read);
  ASSERT_EQ(read->size(), 5u);
  EXPECT_EQ((*read)[4].get()->dblVal, 6.0);
  // Reading leaves the array with its owner. array_member counts on that too, since there the
  // array belongs to the variant.
  SafeArrayDestroy(numbers);

  // The lower bound is 1, so the valid indices are 1 and 2. Only index 1 is filled: it must come
  // out as the first value, and the untouched second one as an empty variant.
  SAFEARRAY* mixed = SafeArrayCreateVector(VT_VARIANT, 1, 2);
  LONG at = 1;
  Variant text = Variant::text("Q1");
  SafeArrayPutElement(mixed, &at, text.get());
  auto values = read_safearray_values(VT_ARRAY | VT_VARIANT, mixed);
  ASSERT_TRUE(values);
  ASSERT_EQ(values->size(), 2u);
  EXPECT_EQ((*values)[0].get()->vt, VT_BSTR);
  EXPECT_EQ((*values)[1].get()->vt, VT_EMPTY);
  SafeArrayDestroy(mixed);
  // This is what array_member passes on for a member that doesn't answer an array: an empty list,
  // not an error.
  EXPECT_TRUE(read_safearray_values(VT_R8, nullptr)->empty());

  // A timer with no steps marked gives an empty list of steps and a total of 0 ms.
  EXPECT_EQ(show_step_timer(StepTimer{}), " ms (0 ms)");
}

TEST(ChartPackageSize, a_package_of_4_gib_or_more_is_refused_not_cut_to_32_bits) {
  EXPECT_TRUE(chart_package_fits_stream(0));
  // 0xFFFFFFFF is the largest count 32 bits can hold, one byte short of 4 GiB, and it is still
  // accepted.
  EXPECT_TRUE(chart_package_fits_stream(0xFFFFFFFFull));
  EXPECT_FALSE(chart_package_fits_stream(0x100000000ull));
  EXPECT_FALSE(chart_package_fits_stream(0x100000010ull));  // would have read as 16 bytes
}

TEST(ChartPackageDataObject, offers_one_stream_format_and_fresh_streams_of_the_same_bytes) {
  const std::vector<std::uint8_t> package{1, 2, 3, 4, 5};
  // Lies in the range of registered formats and fits the 16 bits of CLIPFORMAT.
  constexpr UINT format = 0xC123;
  auto made = make_chart_package_data_object(package, format);
  ASSERT_TRUE(made);
  IDataObject* clip = made->get();
  struct Case {
    DWORD tymed;
    HRESULT answer;
  };
  // The tymed is a set of bits: a request is accepted when the stream is among the media it
  // allows, and a memory block alone is refused. The request for both is the one the chart reads
  // make.
  for (const Case& c : {Case{TYMED_HGLOBAL, DV_E_FORMATETC},
                        Case{TYMED_HGLOBAL | TYMED_ISTREAM, S_OK}, Case{TYMED_ISTREAM, S_OK}}) {
    FORMATETC request{static_cast<CLIPFORMAT>(format), nullptr, DVASPECT_CONTENT, -1, c.tymed};
    EXPECT_EQ(clip->QueryGetData(&request), c.answer) << c.tymed;
  }
  FORMATETC request{static_cast<CLIPFORMAT>(format), nullptr, DVASPECT_CONTENT, -1, TYMED_ISTREAM};
  STGMEDIUM first{};
  STGMEDIUM second{};
  ASSERT_EQ(clip->GetData(&request, &first), S_OK);
  ASSERT_EQ(clip->GetData(&request, &second), S_OK);
  // Each call must give a stream of its own. With a shared one, the first read would leave the
  // position at the end and the second would find nothing.
  EXPECT_NE(first.pstm, second.pstm);
  EXPECT_EQ(read_medium_bytes(first), package);
  EXPECT_EQ(read_medium_bytes(second), package);

  // Both directions are answered with the same list of one stream entry, and a second Next finds
  // nothing more.
  for (DWORD direction : {DWORD{DATADIR_GET}, DWORD{DATADIR_SET}}) {
    ComPtr<IEnumFORMATETC> list;
    ASSERT_EQ(clip->EnumFormatEtc(direction, list.put()), S_OK);
    FORMATETC entry{};
    ULONG fetched = 0;
    ASSERT_EQ(list->Next(1, &entry, &fetched), S_OK);
    EXPECT_EQ(entry.cfFormat, format);
    EXPECT_EQ(entry.tymed, static_cast<DWORD>(TYMED_ISTREAM));
    EXPECT_NE(list->Next(1, &entry, &fetched), S_OK);
  }
  DWORD connection = 0;
  EXPECT_EQ(clip->DAdvise(&request, 0, nullptr, &connection), OLE_E_ADVISENOTSUPPORTED);
  // The object must answer each of these interfaces when asked. The pointer belongs to the loop
  // body, so each answer is released before the next is requested.
  for (const IID& iid :
       {IID_IInspectable, IID_IAgileObject, IID_IWeakReferenceSource, IID_IMarshal}) {
    ComPtr<IUnknown> answered;
    EXPECT_EQ(clip->QueryInterface(iid, answered.put_void()), S_OK);
  }
}

}  // namespace
}  // namespace corvella::windows
