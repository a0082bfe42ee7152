// The program's clipboard side: pasting a chart package (a chart, a picture, or refused), the
// native chart a pasted part answers with, `Copy` of a chart re-homed, and what a saved deck
// keeps of pasted charts, titles and line ends; copies of a chart pasted beside it, each a chart
// of its own; and a chart whose style and colours came back from a saved deck copied again.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>

#include "../src/paste.h"
#include "../src/pptx_package.h"
#include "call.h"
#include "desktop/clipboard.h"
#include "desktop/desktop.h"
#include "desktop/shell.h"
#include "hostsim/host.h"
#include "hostsim/pptx.h"

namespace hostsim {
namespace {

namespace fs = std::filesystem;
using oleauto::Variant;
using pptx_detail::ZipEntry;
using testing::call;
using testing::get;
using testing::put;

constexpr std::string_view chart_part =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    R"(<c:chartSpace xmlns:c="http://schemas.openxmlformats.org/drawingml/2006/chart" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><c:chart><c:plotArea>)"
    R"(<c:barChart><c:barDir val="col"/><c:grouping val="stacked"/>)"
    R"(<c:ser><c:idx val="1"/><c:order val="1"/><c:tx><c:strRef><c:f>Sheet1!$C$1</c:f><c:strCache><c:ptCount val="1"/><c:pt idx="0"><c:v>Up</c:v></c:pt></c:strCache></c:strRef></c:tx>)"
    R"(<c:cat><c:strRef><c:f>Sheet1!$A$2:$A$3</c:f><c:strCache><c:ptCount val="2"/><c:pt idx="0"><c:v>2025</c:v></c:pt><c:pt idx="1"><c:v>Price</c:v></c:pt></c:strCache></c:strRef></c:cat>)"
    R"(<c:val><c:numRef><c:f>Sheet1!$C$2:$C$3</c:f><c:numCache><c:ptCount val="2"/><c:pt idx="1"><c:v>30</c:v></c:pt></c:numCache></c:numRef></c:val></c:ser>)"
    R"(<c:gapWidth val="60"/><c:axId val="1"/><c:axId val="2"/></c:barChart>)"
    R"(<c:lineChart><c:grouping val="standard"/><c:ser><c:idx val="0"/><c:order val="0"/><c:tx><c:v>Base</c:v></c:tx>)"
    R"(<c:cat><c:strRef><c:f>Sheet1!$A$2:$A$3</c:f><c:strCache><c:ptCount val="2"/><c:pt idx="0"><c:v>2025</c:v></c:pt><c:pt idx="1"><c:v>Price</c:v></c:pt></c:strCache></c:strRef></c:cat>)"
    R"(<c:val><c:numRef><c:f>Sheet1!$B$2:$B$3</c:f><c:numCache><c:ptCount val="2"/><c:pt idx="0"><c:v>120</c:v></c:pt><c:pt idx="1"><c:v>120</c:v></c:pt></c:numCache></c:numRef></c:val></c:ser>)"
    R"(<c:axId val="1"/><c:axId val="2"/></c:lineChart><c:catAx><c:axId val="1"/></c:catAx><c:valAx><c:axId val="2"/></c:valAx></c:plotArea><c:legend/></c:chart>)"
    R"(<c:externalData r:id="rId1"/></c:chartSpace>)";

std::string package(bool with_chart) {
  std::vector<ZipEntry> entries = {
      {"[Content_Types].xml",
       R"(<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Default Extension="xlsx" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"/></Types>)"},
      {"_rels/.rels",
       R"(<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/drawing" Target="clipboard/drawings/drawing1.xml"/></Relationships>)"},
      {"clipboard/drawings/drawing1.xml",
       std::string(
           R"(<?xml version="1.0"?><xdr:wsDr xmlns:xdr="http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing" xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" xmlns:c="http://schemas.openxmlformats.org/drawingml/2006/chart" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><xdr:absoluteAnchor><xdr:pos x="0" y="0"/><xdr:ext cx="6096000" cy="3810000"/>)") +
           (with_chart
                ? R"(<xdr:graphicFrame><a:graphic><a:graphicData><c:chart r:id="rId1"/></a:graphicData></a:graphic></xdr:graphicFrame>)"
                : "<xdr:pic/>") +
           "</xdr:absoluteAnchor></xdr:wsDr>"},
  };
  if (with_chart) {
    entries.push_back(
        {"clipboard/drawings/_rels/drawing1.xml.rels",
         R"(<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/chart" Target="../charts/chart1.xml"/></Relationships>)"});
    entries.push_back({"clipboard/charts/chart1.xml", std::string(chart_part)});
    entries.push_back(
        {"clipboard/charts/_rels/chart1.xml.rels",
         R"(<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/package" Target="../embeddings/Microsoft_Excel_Worksheet.xlsx"/></Relationships>)"});
    entries.push_back({"clipboard/embeddings/Microsoft_Excel_Worksheet.xlsx", "workbook bytes"});
  }
  return pptx_detail::zip_entries(entries).value_or("");
}

class PasteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    desktop::install(&desk_);
    p_ = &host_.new_presentation("Deck.pptx");
    slide_ = &host_.add_slide(*p_);
    shapes_ = get(host_.dispatch_for(*slide_).get(), u"Shapes").object();
  }
  void TearDown() override { desktop::install(nullptr); }

  void put_clip(std::string_view bytes) {
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
    std::memcpy(GlobalLock(block), bytes.data(), bytes.size());
    GlobalUnlock(block);
    SetClipboardData(RegisterClipboardFormatW(u"Art::GVML ClipFormat"), block);
    CloseClipboard();
  }
  std::string clip() {
    if (!OpenClipboard(nullptr)) return {};
    HANDLE block = GetClipboardData(RegisterClipboardFormatW(u"Art::GVML ClipFormat"));
    std::string out;
    if (block != nullptr) {
      out.assign(static_cast<const char*>(GlobalLock(block)), GlobalSize(block));
      GlobalUnlock(block);
    }
    CloseClipboard();
    return out;
  }

  desktop::SimDesktop desk_;
  Host host_;
  Presentation* p_ = nullptr;
  Slide* slide_ = nullptr;
  oleauto::ComPtr<IDispatch> shapes_;
};

TEST_F(PasteTest, a_chart_package_pastes_as_a_native_chart_answering_from_its_part) {
  put_clip(package(true));
  auto pasted = call(shapes_.get(), u"Paste");
  ASSERT_EQ(pasted.hr, S_OK) << pasted.description;
  auto shape = get(pasted.object().get(), u"Item", {Variant::i4(1)}).object();
  EXPECT_EQ(get(shape.get(), u"Type").result->lVal, mso::Chart);
  EXPECT_EQ(get(shape.get(), u"HasChart").result->lVal, -1);
  EXPECT_FLOAT_EQ(get(shape.get(), u"Width").result->fltVal, 480);
  EXPECT_FLOAT_EQ(get(shape.get(), u"Height").result->fltVal, 300);
  const Shape& model = *slide_->shapes.back();
  ASSERT_TRUE(model.part);
  EXPECT_EQ(model.part->data, chart_part);
  ASSERT_EQ(model.part->links.size(), 1u);
  EXPECT_EQ(model.part->links[0].part->data, "workbook bytes");
  // Series in c:order across both chart groups, the categories of the first.
  ASSERT_EQ(model.chart.series.size(), 2u);
  EXPECT_EQ(model.chart.series[0].name, "Base");
  EXPECT_EQ(model.chart.series[1].name, "Up");
  EXPECT_EQ(model.chart.series[1].values, (std::vector<std::optional<double>>{std::nullopt, 30.0}));
  EXPECT_EQ(model.chart.categories, (std::vector<std::string>{"2025", "Price"}));
  EXPECT_EQ(model.chart.chart_type, 52);
  EXPECT_EQ(model.chart.gap_width, 60);
  EXPECT_TRUE(model.chart.has_legend);
}

TEST_F(PasteTest, a_package_without_a_chart_is_a_picture_and_unreadable_bytes_fail) {
  put_clip(package(false));
  auto pasted = call(shapes_.get(), u"Paste");
  ASSERT_EQ(pasted.hr, S_OK) << pasted.description;
  EXPECT_EQ(slide_->shapes.back()->type, mso::Picture);
  put_clip("not a package");
  const std::size_t before = slide_->shapes.size();
  auto refused = call(shapes_.get(), u"Paste");
  EXPECT_NE(refused.hr, S_OK);
  EXPECT_EQ(slide_->shapes.size(), before);
}

TEST_F(PasteTest, copy_puts_the_chart_rehomed_and_a_deck_keeps_its_bytes_titles_and_line_ends) {
  put_clip(package(true));
  auto pasted = call(shapes_.get(), u"Paste");
  auto shape = get(pasted.object().get(), u"Item", {Variant::i4(1)}).object();
  ASSERT_EQ(put(shape.get(), u"Title", Variant::text("Revenue")).hr, S_OK);
  put_clip("");
  ASSERT_EQ(call(shape.get(), u"Copy").hr, S_OK);
  auto entries = pptx_detail::unzip_entries(clip());
  ASSERT_TRUE(entries) << entries.error();
  std::map<std::string, std::string> parts;
  for (auto& e : *entries)
    parts[e.name] = e.data;
  EXPECT_EQ(parts["clipboard/charts/chart2.xml"], chart_part);
  EXPECT_TRUE(parts.count("clipboard/charts/style2.xml"));
  EXPECT_TRUE(parts.count("clipboard/charts/colors2.xml"));
  EXPECT_EQ(parts["clipboard/embeddings/Microsoft_Excel_Worksheet1.xlsx"], "workbook bytes");
  auto again = detail::read_clip_package(clip());
  ASSERT_TRUE(again) << again.error();
  ASSERT_TRUE(again->chart);
  EXPECT_EQ(again->chart->data, chart_part);

  auto builder =
      call(shapes_.get(), u"BuildFreeform", {Variant::i4(0), Variant::r4(1), Variant::r4(2)})
          .object();
  call(builder.get(), u"AddNodes",
       {Variant::i4(0), Variant::i4(0), Variant::r4(30), Variant::r4(40)});
  auto line = call(builder.get(), u"ConvertToShape").object();
  auto format = get(line.get(), u"Line").object();
  put(format.get(), u"EndArrowheadStyle", Variant::i4(2));
  put(format.get(), u"DashStyle", Variant::i4(4));

  auto bytes = pptx::write(*p_);
  ASSERT_TRUE(bytes) << bytes.error().message;
  auto reopened = pptx::read(*bytes);
  ASSERT_TRUE(reopened) << reopened.error().message;
  const auto& shapes = (*reopened)->slides[0]->shapes;
  ASSERT_EQ(shapes.size(), 2u);
  EXPECT_EQ(shapes[0]->title, "Revenue");
  ASSERT_TRUE(shapes[0]->part);
  EXPECT_EQ(shapes[0]->part->data, chart_part);
  EXPECT_EQ(shapes[1]->line.end_arrowhead, 2);
  EXPECT_EQ(shapes[1]->line.dash_style, 4);
  EXPECT_EQ(shapes[1]->nodes.size(), 2u);
}

TEST_F(PasteTest, the_plot_inside_and_dragged_labels_come_from_the_parts_manual_layouts) {
  // Without a manual layout the plot's inside is the chart area inset by a fixed margin.
  put_clip(package(true));
  auto pasted = call(shapes_.get(), u"Paste");
  ASSERT_EQ(pasted.hr, S_OK) << pasted.description;
  auto shape = get(pasted.object().get(), u"Item", {Variant::i4(1)}).object();
  auto chart = get(shape.get(), u"Chart").object();
  auto plot = get(chart.get(), u"PlotArea").object();
  EXPECT_FLOAT_EQ(get(plot.get(), u"InsideLeft").result->fltVal, 12);
  EXPECT_FLOAT_EQ(get(plot.get(), u"InsideWidth").result->fltVal, 480 - 24);

  std::string part(chart_part);
  part.replace(
      part.find("<c:plotArea>"), 12,
      R"(<c:plotArea><c:layout><c:manualLayout><c:layoutTarget val="inner"/><c:x val="0.1"/><c:y val="0.2"/><c:w val="0.5"/><c:h val="0.25"/></c:manualLayout></c:layout>)");
  part.replace(
      part.find("<c:cat>"), 7,
      R"(<c:dLbls><c:dLbl><c:idx val="1"/><c:layout><c:manualLayout><c:x val="0.01"/><c:y val="0.02"/></c:manualLayout></c:layout></c:dLbl><c:dLbl><c:idx val="0"/></c:dLbl><c:showVal val="1"/></c:dLbls><c:cat>)");
  Shape& model = *slide_->shapes.back();
  detail::read_chart_part(part, model.chart);
  ASSERT_TRUE(model.chart.plot_layout);
  EXPECT_FLOAT_EQ(get(plot.get(), u"InsideLeft").result->fltVal, 48);
  EXPECT_FLOAT_EQ(get(plot.get(), u"InsideTop").result->fltVal, 60);
  EXPECT_FLOAT_EQ(get(plot.get(), u"InsideHeight").result->fltVal, 75);
  const ChartSeries& up = model.chart.series[1];
  EXPECT_EQ(up.points[1].label_position, xl::LabelPositionCustom);
  EXPECT_NE(up.points[0].label_position, xl::LabelPositionCustom);
  // The dragged label stands over its point in the plot's inside (48, 60, 240 x 75), moved by
  // its offset (0.01 and 0.02 of the 480 x 300 chart area), not at the chart area's corner.
  auto series = call(chart.get(), u"SeriesCollection", {Variant::i4(2)}).object();
  auto point = call(series.get(), u"Points", {Variant::i4(2)}).object();
  auto label = get(point.get(), u"DataLabel").object();
  const float left = get(label.get(), u"Left").result->fltVal;
  const float top = get(label.get(), u"Top").result->fltVal;
  const float width = get(label.get(), u"Width").result->fltVal;
  const float height = get(label.get(), u"Height").result->fltVal;
  const float centre = 48 + 240 * 1.5F / static_cast<float>(up.values.size()) + 0.01F * 480;
  EXPECT_NEAR(left + width / 2, centre, 0.01);
  EXPECT_GE(top + height, 60 + 0.02F * 300 - 0.01);
  EXPECT_LE(top + height, 60 + 75 + 0.02F * 300 + 0.01);
}

TEST_F(PasteTest, a_second_value_axis_gives_the_secondary_group_its_scale) {
  std::string part(chart_part);
  // The line on axes 3 and 4: a second chart group with a value axis of its own.
  part.replace(part.find(R"(<c:axId val="1"/><c:axId val="2"/></c:lineChart>)"), 48,
               R"(<c:axId val="3"/><c:axId val="4"/></c:lineChart>)");
  part.replace(
      part.find(R"(<c:valAx><c:axId val="2"/></c:valAx>)"), 36,
      R"(<c:valAx><c:axId val="2"/><c:scaling><c:max val="40"/><c:min val="0"/></c:scaling></c:valAx>)"
      R"(<c:catAx><c:axId val="3"/></c:catAx><c:valAx><c:axId val="4"/><c:scaling><c:max val="150"/><c:min val="100"/></c:scaling></c:valAx>)");
  NativeChart chart;
  detail::read_chart_part(part, chart);
  ASSERT_EQ(chart.series.size(), 2u);
  EXPECT_EQ(chart.series[0].name, "Base");  // series in their order
  EXPECT_EQ(chart.series[0].axis_group, 2);
  EXPECT_EQ(chart.value_scale, (ChartAxisScale{false, false, true, 0, 40, 20}));
  EXPECT_EQ(chart.second_scale, (ChartAxisScale{false, false, true, 100, 150, 20}));
}

TEST_F(PasteTest, a_cache_holds_its_first_point_of_an_index_and_none_past_its_count) {
  std::string part(chart_part);
  // Series "Up": a second point at index 1 and one at index 50 of a cache counting 2.
  const std::string points = R"(<c:pt idx="1"><c:v>30</c:v></c:pt>)";
  part.replace(part.find(points), points.size(),
               points + R"(<c:pt idx="1"><c:v>99</c:v></c:pt><c:pt idx="50"><c:v>7</c:v></c:pt>)");
  const std::string categories = R"(<c:pt idx="1"><c:v>Price</c:v></c:pt>)";
  part.replace(
      part.rfind(categories), categories.size(),
      categories + R"(<c:pt idx="0"><c:v>Again</c:v></c:pt><c:pt idx="2"><c:v>50</c:v></c:pt>)");
  NativeChart chart;
  detail::read_chart_part(part, chart);
  EXPECT_EQ(chart.categories, (std::vector<std::string>{"2025", "Price"}));
  ASSERT_EQ(chart.series.size(), 2u);
  EXPECT_EQ(chart.series[1].name, "Up");
  EXPECT_EQ(chart.series[1].values, (std::vector<std::optional<double>>{std::nullopt, 30}));
}

TEST_F(PasteTest, a_pasted_part_shows_only_the_axes_it_keeps_and_their_labels_where_it_puts_them) {
  // The part's own words on its axes: a deleted axis is hidden (the add-in's charts delete the
  // value axis they do not show), and tick labels stand where `c:tickLblPos` puts them.
  struct Case {
    std::string_view value_axis;
    bool shown;
    std::int32_t labels;
  };
  const Case cases[] = {
      {R"(<c:valAx><c:axId val="2"/></c:valAx>)", true, xl::TickLabelPositionNextToAxis},
      {R"(<c:valAx><c:axId val="2"/><c:delete val="1"/></c:valAx>)", false,
       xl::TickLabelPositionNextToAxis},
      {R"(<c:valAx><c:axId val="2"/><c:delete val="0"/><c:tickLblPos val="none"/></c:valAx>)", true,
       xl::TickLabelPositionNone},
      {R"(<c:valAx><c:axId val="2"/><c:tickLblPos val="low"/></c:valAx>)", true,
       xl::TickLabelPositionLow},
  };
  constexpr std::string_view plain = R"(<c:valAx><c:axId val="2"/></c:valAx>)";
  for (const Case& c : cases) {
    std::string part(chart_part);
    part.replace(part.find(plain), plain.size(), c.value_axis);
    part.replace(part.find(R"(<c:catAx><c:axId val="1"/></c:catAx>)"), 36,
                 R"(<c:catAx><c:axId val="1"/><c:delete val="true"/></c:catAx>)");
    NativeChart chart;
    detail::read_chart_part(part, chart);
    EXPECT_EQ(chart.has_value_axis, c.shown) << c.value_axis;
    EXPECT_EQ(chart.value_tick_labels, c.labels) << c.value_axis;
    EXPECT_FALSE(chart.has_category_axis) << c.value_axis;
  }
}

// A chart's group (the chart and a caption) copied and cut by the program: the clipboard holds
// the chart's package for other programs and the program's own shapes, which its Paste brings
// back, on another slide where they stood, and beside originals still there; the
// program's own Copy, Cut and Paste commands (CommandBars.ExecuteMso) do the same with the
// window's selection.
TEST_F(PasteTest, a_chart_group_goes_to_the_clipboard_and_comes_back_by_copy_cut_and_paste) {
  put_clip(package(true));
  auto chart =
      get(call(shapes_.get(), u"Paste").object().get(), u"Item", {Variant::i4(1)}).object();
  ASSERT_TRUE(chart);
  ShapeSpec caption;
  caption.name = "Caption";
  caption.left = 10;
  caption.top = 20;
  Shape& text = host_.add_shape(*slide_, caption);
  Shape& group = host_.group(*slide_, {slide_->shapes[0].get(), &text}, "Chart group");
  const float left = group.left, top = group.top;
  Slide& second = host_.add_slide(*p_);
  auto second_shapes = get(host_.dispatch_for(second).get(), u"Shapes").object();

  put_clip("");
  ASSERT_EQ(call(host_.dispatch_for(group).get(), u"Copy").hr, S_OK);
  auto copied = detail::read_clip_package(clip());
  ASSERT_TRUE(copied) << copied.error();
  ASSERT_TRUE(copied->chart);
  EXPECT_EQ(copied->chart->data, chart_part);
  auto pasted = call(second_shapes.get(), u"Paste");
  ASSERT_EQ(pasted.hr, S_OK) << pasted.description;
  ASSERT_EQ(second.shapes.size(), 1u);
  const Shape& back = *second.shapes[0];
  EXPECT_EQ(back.name, "Chart group");
  EXPECT_TRUE(back.is_group());
  EXPECT_FLOAT_EQ(back.left, left);
  EXPECT_FLOAT_EQ(back.top, top);
  ASSERT_EQ(back.group_items.size(), 2u);
  ASSERT_TRUE(back.group_items[0]->part);
  EXPECT_EQ(back.group_items[0]->part->data, chart_part);
  EXPECT_EQ(back.group_items[1]->parent_group.lock().get(), &back);
  EXPECT_EQ(back.group_items[1]->slide.lock().get(), &second);
  // On the slide that still holds the original, the copy comes beside it.
  ASSERT_EQ(call(shapes_.get(), u"Paste").hr, S_OK);
  ASSERT_EQ(slide_->shapes.size(), 2u);
  EXPECT_NE(slide_->shapes[1]->id, slide_->shapes[0]->id);

  // Cut: the group leaves the slide in one undo entry and pastes back where it was.
  ASSERT_EQ(call(host_.application().get(), u"StartNewUndoEntry").hr, S_OK);
  const std::size_t undo_before = host_.undo_entry_count();
  host_.go_to_slide(*p_, 1);
  host_.select_shapes({slide_->shapes[0].get()});
  auto ribbon_less = get(host_.application().get(), u"CommandBars").object();
  ASSERT_EQ(call(ribbon_less.get(), u"ExecuteMso", {Variant::text("Cut")}).hr, S_OK);
  EXPECT_EQ(slide_->shapes.size(), 1u);
  EXPECT_EQ(host_.undo_entry_count(), undo_before + 1);
  EXPECT_TRUE(host_.selected_shapes().empty());
  ASSERT_EQ(call(ribbon_less.get(), u"ExecuteMso", {Variant::text("Paste")}).hr, S_OK);
  ASSERT_EQ(slide_->shapes.size(), 2u);
  EXPECT_EQ(slide_->shapes[1]->name, "Chart group");
  EXPECT_FLOAT_EQ(slide_->shapes[1]->left, left);
  ASSERT_EQ(host_.selected_shapes().size(), 1u);
  EXPECT_EQ(host_.selected_shapes()[0], slide_->shapes[1].get());
  // Copy from the selection; a clipboard another program filled since pastes what it holds.
  ASSERT_EQ(call(ribbon_less.get(), u"ExecuteMso", {Variant::text("Copy")}).hr, S_OK);
  EXPECT_TRUE(detail::read_clip_package(clip()));
  put_clip(package(false));
  ASSERT_EQ(call(second_shapes.get(), u"Paste").hr, S_OK);
  EXPECT_EQ(second.shapes.back()->type, mso::Picture);
}

// The parts of a saved deck by name.
std::map<std::string, std::string> saved_parts(const Presentation& deck) {
  std::map<std::string, std::string> parts;
  auto bytes = pptx::write(deck);
  if (!bytes) return parts;
  auto entries = pptx_detail::unzip_entries(*bytes);
  if (!entries) return parts;
  for (auto& e : *entries)
    parts[e.name] = std::move(e.data);
  return parts;
}

// The targets of one type of relationship in a relationships part, in order.
std::vector<std::string> targets_of(std::string_view rels, std::string_view type) {
  std::vector<std::string> out;
  const std::string needle = fmt::format(R"(Type="{}" Target=")", type);
  for (std::size_t at = rels.find(needle); at != std::string_view::npos;
       at = rels.find(needle, at + 1)) {
    const std::size_t from = at + needle.size();
    out.emplace_back(rels.substr(from, rels.find('"', from) - from));
  }
  return out;
}

constexpr std::string_view rel_chart =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/chart";
constexpr std::string_view rel_package =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/package";

// Pasted again and again, the copies cascade one offset further each while their corner stays on
// the slide; the one that would stand off it starts a new lane one offset right of the original at
// its height, and the next ones cascade down that lane: every copy at a place of its own.
TEST_F(PasteTest, pastes_cascade_down_the_slide_and_start_again_at_its_edge) {
  put_clip(package(true));
  auto chart =
      get(call(shapes_.get(), u"Paste").object().get(), u"Item", {Variant::i4(1)}).object();
  ASSERT_TRUE(chart);
  ASSERT_EQ(call(chart.get(), u"Copy").hr, S_OK);
  const Shape& original = *slide_->shapes[0];
  const float offset = host_.options().paste_offset;
  ASSERT_GT(offset, 0);
  const float height = p_->slide_height;
  const int on_slide = static_cast<int>(std::ceil((height - original.top) / offset)) - 1;
  ASSERT_GT(on_slide, 2);
  // Past the edge the cascade goes on in the next lane, one offset right of where the first
  // began and at the original's height, so that no copy lands on an earlier one.
  std::set<std::pair<float, float>> places{{original.left, original.top}};
  for (int i = 1; i <= on_slide + 3; ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(call(shapes_.get(), u"Paste").hr, S_OK);
    const Shape& copy = *slide_->shapes.back();
    const float down = i <= on_slide ? static_cast<float>(i) : static_cast<float>(i - on_slide - 1);
    const float right = i <= on_slide ? static_cast<float>(i) : static_cast<float>(i - on_slide);
    EXPECT_FLOAT_EQ(copy.top, original.top + offset * down);
    EXPECT_FLOAT_EQ(copy.left, original.left + offset * right);
    EXPECT_LT(copy.top, height);
    EXPECT_TRUE(places.insert({copy.left, copy.top}).second) << copy.left << "," << copy.top;
  }
}

// Copied and pasted twice on its own slide, a chart comes back as two charts of their own: each
// stands one offset further down and right, and the saved deck holds three chart parts, each
// with its own embedded workbook.
TEST_F(PasteTest, copies_of_a_chart_pasted_beside_it_are_charts_of_their_own) {
  put_clip(package(true));
  auto chart =
      get(call(shapes_.get(), u"Paste").object().get(), u"Item", {Variant::i4(1)}).object();
  ASSERT_TRUE(chart);
  const Shape& original = *slide_->shapes[0];
  ASSERT_EQ(call(chart.get(), u"Copy").hr, S_OK);
  ASSERT_EQ(call(shapes_.get(), u"Paste").hr, S_OK);
  ASSERT_EQ(call(shapes_.get(), u"Paste").hr, S_OK);
  ASSERT_EQ(slide_->shapes.size(), 3u);
  const float offset = host_.options().paste_offset;
  ASSERT_GT(offset, 0);
  for (std::size_t i = 1; i < 3; ++i) {
    SCOPED_TRACE(i);
    const Shape& copy = *slide_->shapes[i];
    EXPECT_FLOAT_EQ(copy.left, original.left + offset * static_cast<float>(i));
    EXPECT_FLOAT_EQ(copy.top, original.top + offset * static_cast<float>(i));
    ASSERT_TRUE(copy.part);
    EXPECT_NE(copy.part, original.part);
    EXPECT_EQ(copy.part->data, original.part->data);
  }

  const auto parts = saved_parts(*p_);
  const std::vector<std::string> charts =
      targets_of(parts.at("ppt/slides/_rels/slide1.xml.rels"), rel_chart);
  ASSERT_EQ(charts.size(), 3u);
  EXPECT_EQ(std::set<std::string>(charts.begin(), charts.end()).size(), 3u);
  std::set<std::string> workbooks;
  for (const std::string& target : charts) {
    SCOPED_TRACE(target);
    const std::string file = target.substr(target.rfind('/') + 1);
    EXPECT_EQ(parts.at("ppt/charts/" + file), chart_part);
    const auto linked = targets_of(parts.at("ppt/charts/_rels/" + file + ".rels"), rel_package);
    ASSERT_EQ(linked.size(), 1u);
    const std::string workbook = "ppt/embeddings/" + linked[0].substr(linked[0].rfind('/') + 1);
    EXPECT_EQ(parts.at(workbook), "workbook bytes");
    workbooks.insert(workbook);
  }
  EXPECT_EQ(workbooks.size(), 3u);
}

// A chart that came with style and colour parts of its own (as the program's copy gives them)
// is edited, saved and opened again; its copy carries those parts once, under the names the
// program gives them, and pastes.
TEST_F(PasteTest, a_chart_with_its_own_style_and_colours_copies_them_once_after_a_save) {
  put_clip(package(true));
  auto first =
      get(call(shapes_.get(), u"Paste").object().get(), u"Item", {Variant::i4(1)}).object();
  ASSERT_EQ(call(first.get(), u"Copy").hr, S_OK);
  call(first.get(), u"Delete");
  put_clip(clip());  // the package alone, as another program's paste finds it
  auto styled =
      get(call(shapes_.get(), u"Paste").object().get(), u"Item", {Variant::i4(1)}).object();
  ASSERT_TRUE(styled);
  ASSERT_EQ(put(styled.get(), u"Title", Variant::text("Revenue")).hr, S_OK);
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / fmt::format("paste-styled-{}.pptx", ::getpid());
  ASSERT_TRUE(pptx::save_file(*p_, file));
  auto reopened = pptx::open_file(host_, file);
  std::filesystem::remove(file);
  ASSERT_TRUE(reopened) << reopened.error().message;
  Slide& slide = *(*reopened)->slides[0];
  ASSERT_EQ(slide.shapes.size(), 1u);
  ASSERT_TRUE(slide.shapes[0]->part);
  ASSERT_EQ(slide.shapes[0]->part->links.size(), 3u);  // the workbook, the style, the colours

  put_clip("");
  auto copied = call(host_.dispatch_for(*slide.shapes[0]).get(), u"Copy");
  ASSERT_EQ(copied.hr, S_OK) << copied.description;
  auto entries = pptx_detail::unzip_entries(clip());
  ASSERT_TRUE(entries) << entries.error();
  std::map<std::string, int> names;
  for (const auto& e : *entries)
    ++names[e.name];
  for (const auto& [name, count] : names)
    EXPECT_EQ(count, 1) << name;
  EXPECT_EQ(names.count("clipboard/charts/style2.xml"), 1u);
  EXPECT_EQ(names.count("clipboard/charts/colors2.xml"), 1u);
  auto shapes = get(host_.dispatch_for(slide).get(), u"Shapes").object();
  auto pasted = call(shapes.get(), u"Paste");
  ASSERT_EQ(pasted.hr, S_OK) << pasted.description;
  EXPECT_EQ(slide.shapes.size(), 2u);

  // Saved, the copy has a chart part, a style and colours of its own, equal bytes as they are.
  const auto parts = saved_parts(**reopened);
  const std::vector<std::string> charts =
      targets_of(parts.at("ppt/slides/_rels/slide1.xml.rels"), rel_chart);
  ASSERT_EQ(charts.size(), 2u);
  EXPECT_NE(charts[0], charts[1]);
  std::set<std::string> linked;
  for (const std::string& target : charts) {
    const std::string rels =
        parts.at("ppt/charts/_rels/" + target.substr(target.rfind('/') + 1) + ".rels");
    for (std::size_t at = rels.find("Target=\""); at != std::string::npos;
         at = rels.find("Target=\"", at + 1))
      linked.insert(rels.substr(at + 8, rels.find('"', at + 8) - at - 8));
  }
  EXPECT_EQ(linked.size(), 6u);  // two workbooks, two styles, two colours
}

// A group whose connectors join its members, one of them also a shape outside the group, copied
// by Duplicate, by Copy and Paste on its slide and by Paste onto the next slide: in the saved
// copy each connector joins the copies of the members it joined; the end on the shape outside
// keeps that shape on its slide and is let go on another slide, where that shape is not.
TEST_F(PasteTest, a_copied_groups_connectors_join_the_copies_of_its_members) {
  const std::string a = "http://schemas.openxmlformats.org/drawingml/2006/main";
  const std::string p = "http://schemas.openxmlformats.org/presentationml/2006/main";
  const std::string r = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
  auto shape = [](int id, std::string_view name, int x) {
    return fmt::format(
        "<p:sp><p:nvSpPr><p:cNvPr id=\"{}\" name=\"{}\"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr>"
        "<p:spPr><a:xfrm><a:off x=\"{}\" y=\"635000\"/><a:ext cx=\"635000\" cy=\"635000\"/>"
        "</a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></p:spPr></p:sp>",
        id, name, x);
  };
  auto connector = [](int id, std::string_view name, int from, int to) {
    return fmt::format(
        "<p:cxnSp><p:nvCxnSpPr><p:cNvPr id=\"{}\" name=\"{}\"/><p:cNvCxnSpPr><a:stCxn id=\"{}\" "
        "idx=\"3\"/><a:endCxn id=\"{}\" idx=\"1\"/></p:cNvCxnSpPr><p:nvPr/></p:nvCxnSpPr>"
        "<p:spPr><a:xfrm><a:off x=\"1270000\" y=\"952500\"/><a:ext cx=\"635000\" cy=\"1\"/>"
        "</a:xfrm><a:prstGeom prst=\"bentConnector3\"><a:avLst/></a:prstGeom></p:spPr>"
        "</p:cxnSp>",
        id, name, from, to);
  };
  const std::string slide = fmt::format(
      "<?xml version=\"1.0\"?>\n<p:sld xmlns:a=\"{}\" xmlns:r=\"{}\" xmlns:p=\"{}\"><p:cSld>"
      "<p:spTree><p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/><p:cNvGrpSpPr/><p:nvPr/>"
      "</p:nvGrpSpPr><p:grpSpPr/>{}<p:grpSp><p:nvGrpSpPr><p:cNvPr id=\"50\" name=\"Team\"/>"
      "<p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr><a:xfrm><a:off x=\"635000\" "
      "y=\"635000\"/><a:ext cx=\"3810000\" cy=\"635000\"/><a:chOff x=\"635000\" y=\"635000\"/>"
      "<a:chExt cx=\"3810000\" cy=\"635000\"/></a:xfrm></p:grpSpPr>{}{}{}{}</p:grpSp>"
      "</p:spTree></p:cSld></p:sld>",
      a, r, p, shape(40, "Hub", 5080000), shape(51, "Lead", 635000), shape(52, "Photo", 3810000),
      connector(53, "Elbow", 51, 52), connector(54, "Link", 52, 40));
  auto sample = std::ifstream(HOSTSIM_SAMPLE_PPTX, std::ios::binary);
  const std::string sample_bytes((std::istreambuf_iterator<char>(sample)), {});
  auto entries = pptx_detail::unzip_entries(sample_bytes);
  ASSERT_TRUE(entries.has_value()) << entries.error();
  for (ZipEntry& entry : *entries)
    if (entry.name == "ppt/slides/slide1.xml") entry.data = slide;
  const fs::path deck = fs::temp_directory_path() / fmt::format("connectors-{}.pptx", getpid());
  std::ofstream(deck, std::ios::binary) << *pptx_detail::zip_entries(*entries);

  struct Case {
    const char* how;
    bool other_slide;
  };
  for (const Case& c : {Case{"Duplicate", false}, Case{"Copy, Paste", false},
                        Case{"Copy, Paste on the next slide", true}}) {
    SCOPED_TRACE(c.how);
    auto opened = pptx::open_file(host_, deck);
    ASSERT_TRUE(opened.has_value()) << opened.error().detail;
    Presentation& presentation = **opened;
    ASSERT_GE(presentation.slides.size(), 2u);
    auto shapes = get(host_.dispatch_for(*presentation.slides[0]).get(), u"Shapes").object();
    auto team = get(shapes.get(), u"Item", {Variant::text("Team")}).object();
    ASSERT_TRUE(team);
    if (c.how == std::string_view("Duplicate")) {
      ASSERT_EQ(call(team.get(), u"Duplicate").hr, S_OK);
    } else {
      ASSERT_EQ(call(team.get(), u"Copy").hr, S_OK);
      auto onto = c.other_slide
                      ? get(host_.dispatch_for(*presentation.slides[1]).get(), u"Shapes").object()
                      : shapes;
      ASSERT_EQ(call(onto.get(), u"Paste").hr, S_OK);
    }
    Slide& target = *presentation.slides[c.other_slide ? 1 : 0];
    const Shape& copy = *target.shapes.back();
    ASSERT_EQ(copy.group_items.size(), 4u);
    const std::int32_t lead = copy.group_items[0]->id, photo = copy.group_items[1]->id;
    EXPECT_NE(lead, 51);
    auto bytes = pptx::write(presentation);
    ASSERT_TRUE(bytes.has_value());
    auto saved = pptx_detail::unzip_entries(*bytes);
    ASSERT_TRUE(saved.has_value());
    std::string xml;
    for (const ZipEntry& entry : *saved)
      if (entry.name == fmt::format("ppt/slides/slide{}.xml", c.other_slide ? 2 : 1))
        xml = entry.data;
    const std::size_t copy_at =
        xml.find(fmt::format("<p:cNvPr id=\"{}\" name=\"Team\"/>", copy.id));
    ASSERT_NE(copy_at, std::string::npos) << xml;
    const std::string copied = xml.substr(copy_at);
    EXPECT_NE(copied.find(fmt::format(
                  "<a:stCxn id=\"{}\" idx=\"3\"/><a:endCxn id=\"{}\" idx=\"1\"/>", lead, photo)),
              std::string::npos)
        << copied;
    const std::string link_end =
        c.other_slide ? fmt::format("<a:stCxn id=\"{}\" idx=\"3\"/></p:cNvCxnSpPr>", photo)
                      : fmt::format(
                            "<a:stCxn id=\"{}\" idx=\"3\"/><a:endCxn id=\"40\" "
                            "idx=\"1\"/>",
                            photo);
    EXPECT_NE(copied.find(link_end), std::string::npos) << copied;
    // The original's connectors are as they were.
    if (!c.other_slide) {
      EXPECT_NE(xml.find("<a:stCxn id=\"51\" idx=\"3\"/><a:endCxn id=\"52\" idx=\"1\"/>"),
                std::string::npos);
    }
    // Saved and read again, the deck is the same.
    auto again = pptx::read(*bytes);
    ASSERT_TRUE(again.has_value()) << again.error().message;
    EXPECT_TRUE(*pptx::write(**again) == *bytes);
  }
  fs::remove(deck);
}

}  // namespace
}  // namespace hostsim
