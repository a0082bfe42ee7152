// Saved decks: the model through a .pptx and back, unmodelled parts carried byte for byte,
// reproducible bytes, the object model's file members, and crafted packages refused.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <sstream>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "../src/pptx_package.h"
#include "../src/pptx_source.h"
#include "call.h"
#include "desktop/desktop.h"
#include "hostsim/deck.h"
#include "hostsim/frame_windows.h"
#include "hostsim/host.h"
#include "hostsim/pptx.h"
#include "hostsim/slide_picture.h"
#include "text_edits.h"
#include "two_masters.h"

namespace hostsim {
namespace {

namespace fs = std::filesystem;
using oleauto::Variant;
using pptx_detail::ZipEntry;
using test_decks::two_master_parts;
using testing::call;
using testing::get;
using testing::put;
using testing::walk;

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

std::map<std::string, std::string> parts_of(std::string_view bytes) {
  auto entries = pptx_detail::unzip_entries(bytes);
  EXPECT_TRUE(entries.has_value()) << (entries ? "" : entries.error());
  std::map<std::string, std::string> out;
  if (entries) {
    for (auto& e : *entries)
      out[e.name] = e.data;
  }
  return out;
}

std::string zip(const std::map<std::string, std::string>& parts) {
  std::vector<ZipEntry> entries;
  for (const auto& [name, data] : parts)
    entries.push_back({name, data});
  auto bytes = pptx_detail::zip_entries(entries);
  EXPECT_TRUE(bytes.has_value());
  return bytes ? *bytes : std::string();
}

struct TempDir {
  fs::path path = fs::temp_directory_path() /
                  fmt::format("hostsim-pptx-{}-{}", ::getpid(),
                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
  TempDir() { fs::create_directories(path); }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  fs::path file(std::string_view name, std::string_view bytes) const {
    fs::path p = path / name;
    std::ofstream(p, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return p;
  }
};

// A theme colour is its slot and brightness in the file; the RGB it shows is worked out again
// from the theme when the deck is read (the model's own default line colour is a rounded
// figure of the program's, not what the theme gives), so only RGB colours compare their RGB.
ColorFormat kept(ColorFormat c) {
  if (c.type == mso::ColorTypeScheme) c.rgb = 0;
  return c;
}
FillFormat kept(FillFormat f) {
  f.fore = kept(f.fore);
  f.back = kept(f.back);
  return f;
}
LineFormat kept(LineFormat l) {
  l.fore = kept(l.fore);
  return l;
}
std::array<LineFormat, 4> kept(std::array<LineFormat, 4> borders) {
  for (auto& b : borders)
    b = kept(b);
  return borders;
}

// Every field a saved deck keeps, compared shape by shape; the message names the first
// difference.
void expect_same_shape(const Shape& a, const Shape& b, const std::string& at) {
  SCOPED_TRACE(at + " \"" + a.name + "\"");
  EXPECT_EQ(a.id, b.id);
  EXPECT_EQ(a.name, b.name);
  EXPECT_EQ(a.type, b.type);
  EXPECT_EQ(a.auto_shape_type, b.auto_shape_type);
  EXPECT_FLOAT_EQ(a.left, b.left);
  EXPECT_FLOAT_EQ(a.top, b.top);
  EXPECT_FLOAT_EQ(a.width, b.width);
  EXPECT_FLOAT_EQ(a.height, b.height);
  EXPECT_FLOAT_EQ(a.rotation, b.rotation);
  EXPECT_EQ(a.lock_aspect_ratio, b.lock_aspect_ratio);
  EXPECT_EQ(a.adjustments, b.adjustments);
  EXPECT_EQ(a.has_text_frame, b.has_text_frame);
  if (a.has_text_frame) {
    EXPECT_EQ(a.text_frame, b.text_frame);
  }
  EXPECT_EQ(a.tags, b.tags);
  EXPECT_EQ(a.has_chart, b.has_chart);
  // A chart the model made keeps its axes; its series, legend and data sheet are not written.
  EXPECT_EQ(a.chart.has_value_axis, b.chart.has_value_axis);
  EXPECT_EQ(a.chart.has_category_axis, b.chart.has_category_axis);
  EXPECT_EQ(a.chart.value_tick_labels, b.chart.value_tick_labels);
  EXPECT_EQ(a.chart.category_tick_labels, b.chart.category_tick_labels);
  EXPECT_EQ(a.placeholder_type, b.placeholder_type);
  if (a.is_placeholder()) {
    EXPECT_EQ(a.contained_type, b.contained_type);
  }
  EXPECT_EQ(a.alternative_text, b.alternative_text);
  EXPECT_EQ(a.visible, b.visible);
  EXPECT_EQ(a.flip_horizontal, b.flip_horizontal);
  EXPECT_EQ(a.flip_vertical, b.flip_vertical);
  if (!a.is_group() && !a.table && !a.has_chart) {
    EXPECT_EQ(kept(a.fill), kept(b.fill));
    EXPECT_EQ(kept(a.line), kept(b.line));
  }
  ASSERT_EQ(static_cast<bool>(a.table), static_cast<bool>(b.table));
  if (a.table) {
    ASSERT_EQ(a.table->rows, b.table->rows);
    ASSERT_EQ(a.table->columns, b.table->columns);
    for (std::size_t i = 0; i < a.table->cells.size(); ++i) {
      const Shape& ca = *a.table->cells[i];
      const Shape& cb = *b.table->cells[i];
      EXPECT_EQ(ca.text_frame, cb.text_frame) << "cell " << i;
      EXPECT_EQ(kept(ca.fill), kept(cb.fill)) << "cell " << i;
      EXPECT_EQ(kept(ca.borders), kept(cb.borders)) << "cell " << i;
      EXPECT_FLOAT_EQ(ca.width, cb.width);
      EXPECT_FLOAT_EQ(ca.height, cb.height);
    }
  }
  ASSERT_EQ(a.group_items.size(), b.group_items.size());
  for (std::size_t i = 0; i < a.group_items.size(); ++i)
    expect_same_shape(*a.group_items[i], *b.group_items[i], at + ".group");
}

void expect_same_deck(const Presentation& a, const Presentation& b) {
  EXPECT_FLOAT_EQ(a.slide_width, b.slide_width);
  EXPECT_FLOAT_EQ(a.slide_height, b.slide_height);
  EXPECT_EQ(a.theme_colors, b.theme_colors);
  EXPECT_EQ(a.major_font, b.major_font);
  EXPECT_EQ(a.minor_font, b.minor_font);
  EXPECT_EQ(a.tags, b.tags);
  ASSERT_EQ(a.slides.size(), b.slides.size());
  for (std::size_t i = 0; i < a.slides.size(); ++i) {
    const Slide& sa = *a.slides[i];
    const Slide& sb = *b.slides[i];
    EXPECT_EQ(sa.slide_id, sb.slide_id);
    EXPECT_EQ(sa.tags, sb.tags);
    ASSERT_EQ(sa.shapes.size(), sb.shapes.size()) << "slide " << i + 1;
    for (std::size_t k = 0; k < sa.shapes.size(); ++k)
      expect_same_shape(*sa.shapes[k], *sb.shapes[k],
                        fmt::format("slide {} shape {}", i + 1, k + 1));
  }
}

// The deck as text without its name.
std::string contents(const Presentation& p) {
  std::string text = describe_deck(p);
  return text.substr(text.find(" ("));
}

// The sample deck and a slide of everything else the format keeps.
Presentation& rich_deck(Host& host) {
  auto loaded = load_deck_file(host, HOSTSIM_SAMPLE_DECK);
  EXPECT_TRUE(loaded.has_value());
  Presentation& p = **loaded;
  p.theme_colors[11] = rgb(0x12, 0x34, 0x56);  // a slot no shape shows
  p.major_font = "Caladea";
  p.minor_font = "Carlito";
  Slide& slide = host.add_slide(p);
  slide.tags.set("KIND", "everything <&> \"quoted\"");
  ShapeSpec table;
  table.type = mso::Table;
  table.rows = 2;
  table.columns = 3;
  table.left = 40;
  table.top = 300;
  table.width = 600;
  table.height = 80;
  Shape& t = host.add_shape(slide, table);
  t.cell(1, 2)->text_frame.text = "cell\rtwo lines";
  normalise_text(t.cell(1, 2)->text_frame);
  t.cell(2, 3)->borders[pp::BorderTop - 1].visible = true;
  t.cell(2, 3)->fill.fore = ColorFormat{rgb(200, 10, 10), 0, 0, mso::ColorTypeRGB};

  ShapeSpec box;
  box.left = 20.5f;
  box.top = 10.25f;
  box.width = 300;
  box.height = 120;
  box.rotation = 30;
  box.name = "Busy";
  Shape& busy = host.add_shape(slide, box);
  busy.alternative_text = "A busy box";
  busy.flip_horizontal = true;
  busy.visible = false;
  busy.lock_aspect_ratio = true;
  busy.fill.fore =
      ColorFormat{resolve_theme_color(p.theme_colors, 6, 0.4f), 6, 0.4f, mso::ColorTypeScheme};
  busy.fill.transparency = 0.25f;
  busy.line.weight = 2.5f;
  busy.text_frame.vertical_anchor = mso::AnchorMiddle;
  busy.text_frame.word_wrap = mso::False;
  busy.text_frame.margin_left = 10;
  Font bold;
  bold.bold = true;
  bold.size = 24;
  bold.name = "Caladea";
  bold.color = ColorFormat{rgb(1, 2, 3), 0, 0, mso::ColorTypeRGB};
  Font plain;
  plain.italic = true;
  set_runs(busy.text_frame, {{"Bold ", bold}, {"then plain\rsecond & <last>", plain}});
  busy.text_frame.paragraphs[1].indent_level = 2;
  busy.text_frame.paragraphs[1].bullet =
      Bullet{true, mso::BulletNumbered, mso::BulletArabicParenRight, 0x2022, 3};
  busy.text_frame.paragraphs[0].alignment = mso::AlignCenter;
  busy.text_frame.paragraphs[0].bullet = Bullet{true, mso::BulletUnnumbered, 3, 0x25A0, 1};
  busy.tags.set("X", "1");

  ShapeSpec title;
  title.placeholder_type = pp::PlaceholderTitle;
  title.text = "A title";
  title.width = 500;
  host.add_shape(slide, title);
  ShapeSpec picture;
  picture.type = mso::Picture;
  picture.left = 700;
  host.add_shape(slide, picture);
  ShapeSpec line;
  line.type = mso::Line;
  line.top = 500;
  line.height = 0;
  Shape& l = host.add_shape(slide, line);
  l.fill.visible = false;
  ShapeSpec star;
  star.auto_shape_type = mso::ShapeOval;
  star.text = "";
  host.add_shape(slide, star);
  return p;
}

// Two entries of one name (and two differing only in letter case) are refused as duplicates.
TEST(Pptx, a_duplicate_entry_is_refused_as_such) {
  for (std::string_view second : {"ppt/a.xml", "PPT/A.xml"}) {
    SCOPED_TRACE(second);
    std::string bytes = zip({{"ppt/a.xml", "<a/>"}, {"ppt/b.xml", "<b/>"}});
    // Rename the second entry in its local header and in the central directory.
    for (auto at = bytes.find("ppt/b.xml"); at != std::string::npos;
         at = bytes.find("ppt/b.xml", at))
      bytes.replace(at, second.size(), second);
    auto entries = pptx_detail::unzip_entries(bytes);
    ASSERT_FALSE(entries.has_value());
    EXPECT_EQ(entries.error(), "duplicate entry");
  }
}

TEST(Pptx, a_deck_comes_back_as_the_same_model_and_saves_to_the_same_bytes) {
  Host host;
  Presentation& deck = rich_deck(host);
  auto bytes = pptx::write(deck);
  ASSERT_TRUE(bytes.has_value()) << bytes.error().message;
  EXPECT_EQ(*pptx::write(deck), *bytes);  // reproducible

  auto back = pptx::read(*bytes);
  ASSERT_TRUE(back.has_value()) << back.error().message;
  expect_same_deck(deck, **back);
  EXPECT_EQ(contents(**back), contents(deck));
  // The reopened deck writes the same file again.
  auto again = pptx::write(**back);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(*again, *bytes);
}

TEST(Pptx, the_shipped_sample_deck_is_the_json_sample_converted) {
  Host host;
  auto deck = load_deck_file(host, HOSTSIM_SAMPLE_DECK);
  ASSERT_TRUE(deck.has_value());
  auto bytes = pptx::write(**deck);
  ASSERT_TRUE(bytes.has_value());
  EXPECT_TRUE(read_all(HOSTSIM_SAMPLE_PPTX) == *bytes)
      << "hostsim/app/decks/sample.pptx is out of step with sample.json: run "
         "hostsim_app --convert hostsim/app/decks/sample.json hostsim/app/decks/sample.pptx";
}

TEST(Pptx, parts_the_model_does_not_hold_travel_byte_for_byte) {
  Host host;
  auto deck = load_deck_file(host, HOSTSIM_SAMPLE_DECK);
  ASSERT_TRUE(deck.has_value());
  auto parts = parts_of(*pptx::write(**deck));
  // Another program's additions: document properties, a notes slide, custom XML, and a layout
  // edited by hand (odd spacing and all).
  parts["docProps/app.xml"] =
      "<?xml version=\"1.0\"?>\n<Properties  xmlns=\"x\"><App>Other</App></Properties>";
  parts["customXml/item1.xml"] = "<data   a='1'/>";
  parts["ppt/notesSlides/notesSlide1.xml"] = "<notes/>";
  parts["ppt/slideLayouts/slideLayout3.xml"] += "\n<!-- edited -->\n";
  parts["_rels/.rels"].insert(parts["_rels/.rels"].find("</Relationships>"),
                              "<Relationship Id=\"rId9\" Type=\"http://example.com/app\" "
                              "Target=\"docProps/app.xml\"/><Relationship Id=\"rId8\" "
                              "Type=\"http://example.com/custom\" Target=\"customXml/item1.xml\"/>"
                              "<Relationship Id=\"rId7\" Type=\"http://example.com/web\" "
                              "Target=\"https://example.com/\" TargetMode=\"External\"/>");
  std::string& slide_rels = parts["ppt/slides/_rels/slide1.xml.rels"];
  slide_rels.insert(slide_rels.find("</Relationships>"),
                    "<Relationship Id=\"rId5\" Type=\"http://schemas.openxmlformats.org/"
                    "officeDocument/2006/relationships/notesSlide\" "
                    "Target=\"../notesSlides/notesSlide1.xml\"/>");
  // A chart as the real program writes it: its part, an embedded workbook and a style part.
  parts["ppt/charts/chart1.xml"] += "<!-- series, caches, the lot -->";
  parts["ppt/charts/_rels/chart1.xml.rels"] =
      "<?xml version=\"1.0\"?>\n<Relationships "
      "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
      "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
      "relationships/package\" Target=\"../embeddings/Microsoft_Excel_Worksheet.xlsx\"/>"
      "<Relationship Id=\"rId1\" Type=\"http://schemas.microsoft.com/office/2011/relationships/"
      "chartStyle\" Target=\"style1.xml\"/></Relationships>";
  parts["ppt/embeddings/Microsoft_Excel_Worksheet.xlsx"] =
      std::string("PK\x03\x04 workbook\0bytes", 19);
  parts["ppt/charts/style1.xml"] = "<cs:chartStyle xmlns:cs=\"x\" id=\"201\"/>";
  std::string& types = parts["[Content_Types].xml"];
  types.insert(types.find("</Types>"),
               "<Default Extension=\"xlsx\" ContentType=\"application/"
               "vnd.openxmlformats-officedocument.spreadsheetml.sheet\"/><Override "
               "PartName=\"/ppt/charts/style1.xml\" "
               "ContentType=\"application/vnd.ms-office.chartstyle+xml\"/>");
  types.insert(types.find("</Types>"),
               "<Override PartName=\"/ppt/notesSlides/notesSlide1.xml\" "
               "ContentType=\"application/vnd.openxmlformats-officedocument.presentationml."
               "notesSlide+xml\"/>");
  std::string original = zip(parts);

  auto opened = pptx::read(original);
  ASSERT_TRUE(opened.has_value()) << opened.error().message;
  auto saved = parts_of(*pptx::write(**opened));
  for (const auto& [name, data] : parts) {
    // The parts the model writes itself.
    if (name == "[Content_Types].xml" || name.starts_with("ppt/slides/") ||
        name.starts_with("ppt/tags/") || name.starts_with("ppt/presentation.xml") ||
        name == "ppt/_rels/presentation.xml.rels") {
      continue;
    }
    ASSERT_TRUE(saved.count(name)) << name << " was lost";
    EXPECT_TRUE(saved[name] == data) << name << " changed";
  }
  // The chart's parts are the shape's: they go with it, unchanged, and so do their types.
  EXPECT_TRUE((*opened)->slides[1]->find("Chart 7")->part);
  EXPECT_NE(saved["[Content_Types].xml"].find("/ppt/charts/style1.xml"), std::string::npos);
  // An unchanged deck keeps its presentation part too, and the notes link on its slide.
  EXPECT_EQ(saved["ppt/presentation.xml"], parts["ppt/presentation.xml"]);
  EXPECT_NE(saved["ppt/slides/_rels/slide1.xml.rels"].find("../notesSlides/notesSlide1.xml"),
            std::string::npos);
  EXPECT_NE(saved["[Content_Types].xml"].find("/ppt/notesSlides/notesSlide1.xml"),
            std::string::npos);

  // Taken into another deck (as Slides.InsertFromFile does), the chart keeps its bytes beside
  // the other deck's own chart of the same name.
  {
    Host other;
    auto into = load_deck_file(other, HOSTSIM_SAMPLE_DECK);
    ASSERT_TRUE(into.has_value());
    auto slide = (*opened)->slides[1];
    slide->links.clear();
    slide->layout.clear();
    (*into)->slides.push_back(slide);
    auto written = pptx::write(**into);
    ASSERT_TRUE(written.has_value()) << written.error().message;
    auto merged = parts_of(*written);
    int charts = 0;
    for (const auto& [name, data] : merged) {
      if (data == parts["ppt/charts/chart1.xml"]) {
        ++charts;
        EXPECT_NE(name, "ppt/charts/chart1.xml");
      }
    }
    EXPECT_EQ(charts, 1);
    EXPECT_EQ(merged["ppt/embeddings/Microsoft_Excel_Worksheet.xlsx"],
              parts["ppt/embeddings/Microsoft_Excel_Worksheet.xlsx"]);
    auto back = pptx::read(zip(merged));
    ASSERT_TRUE(back.has_value()) << back.error().message;
    EXPECT_EQ((*back)->slides[2]->find("Chart 7")->part->data, parts["ppt/charts/chart1.xml"]);
    (*into)->slides.pop_back();
  }

  // Two charts whose workbooks hold equal bytes still get one workbook each: the program edits
  // an embedded workbook in place, so a shared one would change both charts.
  {
    auto slide = (*opened)->slides[1];
    auto chart = slide->find("Chart 7");
    auto part = std::make_shared<PackagePart>(*chart->part);
    for (auto& link : part->links) {
      if (link.part) link.part = std::make_shared<PackagePart>(*link.part);
    }
    auto twin = std::make_shared<Shape>(*chart);
    twin->part = part;
    twin->id = 99;
    twin->name = "Chart 99";
    slide->shapes.push_back(twin);
    auto two = parts_of(*pptx::write(**opened));
    int books = 0;
    for (const auto& [name, data] : two) {
      if (!name.starts_with("ppt/embeddings/")) continue;
      ++books;
      EXPECT_TRUE(data == parts["ppt/embeddings/Microsoft_Excel_Worksheet.xlsx"]) << name;
    }
    EXPECT_EQ(books, 2);
    auto back = pptx::read(zip(two));
    ASSERT_TRUE(back.has_value()) << back.error().message;
    auto first = (*back)->slides[1]->find("Chart 7");
    auto second = (*back)->slides[1]->find("Chart 99");
    ASSERT_TRUE(first && second && first->part && second->part);
    ASSERT_FALSE(first->part->links.empty() || second->part->links.empty());
    EXPECT_NE(first->part->links[0].part->name, second->part->links[0].part->name);
    slide->shapes.pop_back();
  }

  // A changed theme and slide size touch only their own elements.
  (*opened)->theme_colors[0] = rgb(9, 9, 9);
  (*opened)->slide_width = 720;
  auto changed = parts_of(*pptx::write(**opened));
  EXPECT_NE(changed["ppt/theme/theme1.xml"].find("<a:dk1><a:srgbClr val=\"090909\"/></a:dk1>"),
            std::string::npos);
  EXPECT_NE(changed["ppt/presentation.xml"].find("<p:sldSz cx=\"9144000\" cy=\"6858000\"/>"),
            std::string::npos);
  auto reread = pptx::read(zip(changed));
  ASSERT_TRUE(reread.has_value());
  EXPECT_EQ((*reread)->theme_colors[0], rgb(9, 9, 9));
  EXPECT_FLOAT_EQ((*reread)->slide_width, 720);
}

// Another program's slide: two text boxes whose bold red text comes from their list style,
// with `before`, `in_tree` (between the boxes) and `after` standing where the format puts them.
std::string foreign_slide(std::string_view attributes, std::string_view before,
                          std::string_view in_tree, std::string_view after,
                          std::string_view tree_attributes = {}) {
  auto box = [](int id, std::string_view name) {
    return fmt::format(
        "<p:sp><p:nvSpPr><p:cNvPr id=\"{}\" name=\"{}\"/><p:cNvSpPr txBox=\"1\"/><p:nvPr/>"
        "</p:nvSpPr><p:spPr><a:xfrm><a:off x=\"0\" y=\"{}\"/><a:ext cx=\"2540000\" "
        "cy=\"635000\"/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></p:spPr>"
        "<p:txBody><a:bodyPr/><a:lstStyle><a:lvl1pPr><a:defRPr b=\"1\"><a:solidFill>"
        "<a:srgbClr val=\"C00000\"/></a:solidFill></a:defRPr></a:lvl1pPr></a:lstStyle><a:p>"
        "<a:r><a:rPr lang=\"en-US\" sz=\"2000\"/><a:t>{}</a:t></a:r></a:p></p:txBody></p:sp>",
        id, name, id * 700000, name);
  };
  return fmt::format(
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
      "<p:sld xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
      "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
      "xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\" "
      "xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\" "
      "xmlns:p14=\"http://schemas.microsoft.com/office/powerpoint/2010/main\" "
      "mc:Ignorable=\"p14\"{}><p:cSld name=\"Foreign\">{}<p:spTree{}><p:nvGrpSpPr><p:cNvPr "
      "id=\"1\" name=\"\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr/>{}{}{}</p:spTree>"
      "</p:cSld><p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr>{}</p:sld>",
      attributes, before, tree_attributes, box(2, "First"), in_tree, box(3, "Second"), after);
}

constexpr std::string_view rel_image =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/image";

TEST(Pptx, a_foreign_slide_keeps_what_the_model_does_not_read) {
  struct Case {
    std::string name;
    std::string attributes, before, in_tree, after, tree_attributes;
    // The slide's relationships besides its layout (which the file names rId4): id, type,
    // target part under ppt/media.
    std::vector<std::array<std::string, 3>> rels;
    std::string expected;  // the kept element as saved ("": `before`, `in_tree` or `after`)
  };
  const std::string sound_rel =
      "http://schemas.openxmlformats.org/officeDocument/2006/relationships/audio";
  const std::vector<Case> cases = {
      {"background colour", "",
       "<p:bg><p:bgPr><a:solidFill><a:srgbClr val=\"FFEEDD\"/></a:solidFill><a:effectLst/>"
       "</p:bgPr></p:bg>"},
      // rId1 is the layout's once written: the picture's link takes another id.
      {"background picture",
       "",
       "<p:bg><p:bgPr><a:blipFill dpi=\"0\" rotWithShape=\"1\"><a:blip r:embed=\"rId1\"/>"
       "<a:stretch><a:fillRect/></a:stretch></a:blipFill><a:effectLst/></p:bgPr></p:bg>",
       "",
       "",
       "",
       {{"rId1", std::string(rel_image), "bg.png"}}},
      {"transition with a sound",
       "",
       "",
       "",
       "<mc:AlternateContent><mc:Choice Requires=\"p14\"><p:transition spd=\"slow\" "
       "p14:dur=\"1250\"><p14:prism/><p:sndAc><p:stSnd><p:snd r:embed=\"rId3\" "
       "name=\"chime.wav\"/></p:stSnd></p:sndAc></p:transition></mc:Choice><mc:Fallback>"
       "<p:transition spd=\"slow\"><p:fade/><p:sndAc><p:stSnd><p:snd r:embed=\"rId3\" "
       "name=\"chime.wav\"/></p:stSnd></p:sndAc></p:transition></mc:Fallback>"
       "</mc:AlternateContent>",
       "",
       {{"rId3", sound_rel, "chime.wav"}}},
      {"timing", "", "", "",
       "<p:timing><p:tnLst><p:par><p:cTn id=\"1\" dur=\"indefinite\" restart=\"never\" "
       "nodeType=\"tmRoot\"/></p:par></p:tnLst></p:timing>"},
      {"hidden slide", " show=\"0\" showMasterSp=\"0\""},
      {"alternate content shape",
       "",
       "",
       "<mc:AlternateContent xmlns:a14=\"http://schemas.microsoft.com/office/drawing/2010/main\">"
       "<mc:Choice Requires=\"a14\"><p:sp><p:nvSpPr><p:cNvPr id=\"4\" name=\"Ink 3\"/>"
       "<p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr/></p:sp></mc:Choice><mc:Fallback><p:pic>"
       "<p:nvPicPr><p:cNvPr id=\"4\" name=\"Ink 3\"/><p:cNvPicPr/><p:nvPr/></p:nvPicPr>"
       "<p:blipFill><a:blip xmlns:q=\"urn:q\" q:x=\"1\" "
       "r:embed=\"rId2\"/></p:blipFill><p:spPr/></p:pic></mc:Fallback>"
       "</mc:AlternateContent>",
       "",
       "",
       {{"rId2", std::string(rel_image), "ink.png"}}},
      {"extension list", "", "", "",
       "<p:extLst><p:ext uri=\"{BB962C8B-B14F-4D97-AF65-F5344CB8AC3E}\"><p14:creationId "
       "val=\"1234567\"/></p:ext></p:extLst>"},
      // A prefix the shape tree declares goes with the element that uses it.
      {"namespace from the shape tree",
       "",
       "",
       "<x:thing x:v='1&amp;2'/>",
       "",
       " xmlns:x=\"urn:example\"",
       {},
       "<x:thing xmlns:x=\"urn:example\" x:v='1&amp;2'/>"},
  };
  Host host;
  auto deck = load_deck_file(host, HOSTSIM_SAMPLE_DECK);
  ASSERT_TRUE(deck.has_value());
  const auto base = parts_of(*pptx::write(**deck));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto parts = base;
    parts["ppt/slides/slide1.xml"] =
        foreign_slide(c.attributes, c.before, c.in_tree, c.after, c.tree_attributes);
    std::string rels =
        "<?xml version=\"1.0\"?>\n<Relationships "
        "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
        "<Relationship Id=\"rId4\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
        "relationships/slideLayout\" Target=\"../slideLayouts/slideLayout3.xml\"/>";
    for (const auto& [id, type, file] : c.rels) {
      rels += fmt::format("<Relationship Id=\"{}\" Type=\"{}\" Target=\"../media/{}\"/>", id, type,
                          file);
      parts["ppt/media/" + file] = "bytes of " + file;
    }
    parts["ppt/slides/_rels/slide1.xml.rels"] = rels + "</Relationships>";
    parts["[Content_Types].xml"].insert(parts["[Content_Types].xml"].find("</Types>"),
                                        "<Default Extension=\"wav\" ContentType=\"audio/wav\"/>");

    auto opened = pptx::read(zip(parts));
    ASSERT_TRUE(opened.has_value()) << opened.error().message;
    // The boxes' text is bold and red as their list style makes it.
    auto first = (*opened)->slides[0]->find("First");
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->text_frame.runs.front().font.bold);
    EXPECT_EQ(first->text_frame.runs.front().font.color.rgb, rgb(0xC0, 0, 0));

    auto bytes = pptx::write(**opened);
    ASSERT_TRUE(bytes.has_value()) << bytes.error().message;
    auto saved = parts_of(*bytes);
    const std::string& slide = saved["ppt/slides/slide1.xml"];
    const std::string& saved_rels = saved["ppt/slides/_rels/slide1.xml.rels"];
    std::string start = slide.substr(0, slide.find("<p:cSld"));
    EXPECT_NE(start.find(" mc:Ignorable=\"p14\""), std::string::npos) << start;
    if (!c.attributes.empty()) {
      EXPECT_NE(start.find(c.attributes), std::string::npos) << start;
    }
    EXPECT_NE(slide.find("<p:cSld name=\"Foreign\">"), std::string::npos);
    std::string expected = !c.expected.empty() ? c.expected : c.before + c.in_tree + c.after;
    // Each relationship the element names leads to its part, with its bytes, whatever its id
    // is now.
    for (const auto& [id, type, file] : c.rels) {
      std::string target = fmt::format("Target=\"../media/{}\"", file);
      std::size_t at = saved_rels.find(target);
      ASSERT_NE(at, std::string::npos) << saved_rels;
      std::size_t open = saved_rels.rfind("Id=\"", at) + 4;
      std::string now = saved_rels.substr(open, saved_rels.find('"', open) - open);
      EXPECT_NE(saved_rels.find(fmt::format("Id=\"{}\" Type=\"{}\"", now, type)),
                std::string::npos);
      EXPECT_EQ(saved["ppt/media/" + file], "bytes of " + file);
      for (std::size_t k = expected.find("\"" + id + "\""); k != std::string::npos;
           k = expected.find("\"" + id + "\"", k + now.size() + 2)) {
        expected.replace(k + 1, id.size(), now);
      }
      if (id == "rId1") {
        EXPECT_NE(now, "rId1");
      }
    }
    if (!expected.empty()) {
      std::size_t at = slide.find(expected);
      EXPECT_NE(at, std::string::npos) << slide;
      if (!c.in_tree.empty()) {
        EXPECT_LT(slide.find("name=\"First\""), at);
        EXPECT_GT(slide.find("name=\"Second\""), at);
      }
    }
    // Opened again, the deck holds them still and saves to the same bytes.
    auto again = pptx::read(*bytes);
    ASSERT_TRUE(again.has_value()) << again.error().message;
    auto twice = pptx::write(**again);
    ASSERT_TRUE(twice.has_value());
    EXPECT_TRUE(*twice == *bytes);
    const Slide& reread = *(*again)->slides[0];
    EXPECT_EQ(
        reread.before_tree.size() + reread.in_tree.size() + reread.after_tree.size() +
            reread.after_common.size(),
        1u + (c.before.empty() ? 0 : 1) + (c.in_tree.empty() ? 0 : 1) + (c.after.empty() ? 0 : 1));
  }
}

// An RGB colour with lumMod and lumOff (as the slide library writes a status colour toned to
// read on a dark picture) shows and saves as the colour it modulates to, not its base.
TEST(Pptx, a_modulated_rgb_colour_is_the_colour_it_modulates_to) {
  Host host;
  auto deck = load_deck_file(host, HOSTSIM_SAMPLE_DECK);
  ASSERT_TRUE(deck.has_value());
  auto parts = parts_of(*pptx::write(**deck));
  const struct {
    const char* modifiers;
    std::int32_t shown;
  } cases[] = {
      {"", rgb(0x2E, 0x9E, 0x5B)},
      {R"(<a:lumMod val="20000"/><a:lumOff val="80000"/>)", rgb(0xD0, 0xF1, 0xDD)},
      {R"(<a:lumMod val="50000"/>)", rgb(0x17, 0x4F, 0x2E)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.modifiers);
    const std::string box = fmt::format(
        "<p:sp><p:nvSpPr><p:cNvPr id=\"9\" name=\"Change\"/><p:cNvSpPr txBox=\"1\"/><p:nvPr/>"
        "</p:nvSpPr><p:spPr><a:xfrm><a:off x=\"0\" y=\"3000000\"/><a:ext cx=\"2540000\" "
        "cy=\"635000\"/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></p:spPr>"
        "<p:txBody><a:bodyPr/><a:lstStyle/><a:p><a:r><a:rPr lang=\"en-US\" sz=\"1600\">"
        "<a:solidFill><a:srgbClr val=\"2E9E5B\">{}</a:srgbClr></a:solidFill></a:rPr>"
        "<a:t>up</a:t></a:r></a:p></p:txBody></p:sp>",
        c.modifiers);
    parts["ppt/slides/slide1.xml"] = foreign_slide("", "", box, "");
    auto opened = pptx::read(zip(parts));
    ASSERT_TRUE(opened.has_value()) << opened.error().message;
    auto change = (*opened)->slides[0]->find("Change");
    ASSERT_TRUE(change);
    const std::int32_t read = change->text_frame.runs.at(0).font.color.rgb;
    // Within one step of each channel: the modulation rounds.
    for (int shift : {0, 8, 16})
      EXPECT_NEAR((read >> shift) & 0xFF, (c.shown >> shift) & 0xFF, 1) << std::hex << read;
  }
}

// A theme colour's modifiers that one brightness can't say (a tint of a toned accent: lumMod with
// a lumOff that doesn't lighten it to white, satMod) show the colour they make and are saved as
// read, saved again the same; "lighter 40%" stays a brightness.
TEST(Pptx, a_theme_colours_modifiers_are_kept_as_the_file_gives_them) {
  Host host;
  auto deck = load_deck_file(host, HOSTSIM_SAMPLE_DECK);
  ASSERT_TRUE(deck.has_value());
  auto parts = parts_of(*pptx::write(**deck));
  const std::int32_t accent = (*deck)->theme_colors[4];
  const struct {
    const char* modifiers;
    std::int32_t shown;
    float brightness;
  } cases[] = {
      {R"(<a:lumMod val="38000"/><a:lumOff val="19000"/><a:satMod val="55000"/>)",
       modulated_rgb(accent, 0.38, 0.19, 0.55), 0.19f},
      {R"(<a:lumMod val="81000"/><a:lumOff val="10000"/>)", modulated_rgb(accent, 0.81, 0.1), 0.1f},
      {R"(<a:satMod val="40000"/>)", modulated_rgb(accent, 1, 0, 0.4), 0},
      {R"(<a:lumMod val="120000"/>)", modulated_rgb(accent, 1.2, 0), 0.2f},
      {R"(<a:lumMod val="60000"/><a:lumOff val="40000"/>)",
       resolve_theme_color((*deck)->theme_colors, 5, 0.4f), 0.4f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.modifiers);
    const std::string fill = fmt::format(
        "<a:solidFill><a:schemeClr val=\"accent1\">{}</a:schemeClr></a:solidFill>", c.modifiers);
    const std::string box = fmt::format(
        "<p:sp><p:nvSpPr><p:cNvPr id=\"9\" name=\"Panel\"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr>"
        "<p:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"2540000\" cy=\"635000\"/></a:xfrm>"
        "<a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom>{}</p:spPr></p:sp>",
        fill);
    parts["ppt/slides/slide1.xml"] = foreign_slide("", "", box, "");
    auto opened = pptx::read(zip(parts));
    ASSERT_TRUE(opened.has_value()) << opened.error().message;
    auto panel = (*opened)->slides[0]->find("Panel");
    ASSERT_TRUE(panel);
    const ColorFormat& read = panel->fill.fore;
    for (int shift : {0, 8, 16})
      EXPECT_NEAR((read.rgb >> shift) & 0xFF, (c.shown >> shift) & 0xFF, 1) << std::hex << read.rgb;
    EXPECT_NEAR(read.brightness, c.brightness, 1e-4);
    auto saved = pptx::write(**opened);
    ASSERT_TRUE(saved.has_value());
    const std::string slide = parts_of(*saved).at("ppt/slides/slide1.xml");
    EXPECT_NE(slide.find(fill), std::string::npos) << slide;
    auto again = pptx::read(*saved);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(parts_of(*pptx::write(**again)).at("ppt/slides/slide1.xml"), slide);
  }
}

// Other spellings of the same format: a default namespace, the format's prefixes bound to other
// namespaces, single quotes, declarations on the shape tree and on groups. Each kept element
// carries the declarations it needs, and the saved deck reads and saves to the same bytes.
TEST(Pptx, kept_elements_take_the_namespaces_they_use_along) {
  const std::string a = "http://schemas.openxmlformats.org/drawingml/2006/main";
  const std::string r = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
  const std::string p = "http://schemas.openxmlformats.org/presentationml/2006/main";
  struct Case {
    std::string name, slide;
    std::vector<std::string> expected;  // texts the saved slide holds
    bool rename_first = false;          // the first shape renamed before the save
  };
  const std::vector<Case> cases = {
      {"default namespace",
       fmt::format("<sld xmlns=\"{}\" xmlns:a=\"{}\" xmlns:r=\"{}\" show=\"0\"><cSld><bg><bgRef "
                   "idx=\"1001\"><a:schemeClr val=\"bg1\"/></bgRef></bg><spTree><nvGrpSpPr/>"
                   "<grpSpPr/><foo/></spTree></cSld><transition/><timing/></sld>",
                   p, a, r),
       {fmt::format(" xmlns=\"{}\" show=\"0\"><p:cSld><bg><bgRef", p),
        "</p:spTree></p:cSld><p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr><transition/>"
        "<timing/></p:sld>",
        "<foo/></p:spTree>"}},
      {"format prefixes bound elsewhere",
       fmt::format("<q:sld xmlns:q=\"{}\" xmlns:p=\"urn:other\" xmlns:a=\"urn:other2\" "
                   "xmlns:r=\"{}\" p:zz=\"1\" q:zz=\"2\"><q:cSld><q:spTree><p:thing a:v=\"1\"/>"
                   "</q:spTree></q:cSld><p:extLst/></q:sld>",
                   p, r),
       {fmt::format(" xmlns:q=\"{}\" q:zz=\"2\"><p:cSld>", p),
        "<p:thing xmlns:a=\"urn:other2\" xmlns:p=\"urn:other\" a:v=\"1\"/>",
        "<p:extLst xmlns:a=\"urn:other2\" xmlns:p=\"urn:other\"/></p:sld>"}},
      {"single quotes",
       fmt::format("<p:sld xmlns:a=\"{}\" xmlns:r=\"{}\" xmlns:p=\"{}\" xmlns:x='urn:\"x' "
                   "x:y='a\"b'><p:cSld name='n\"m'><p:spTree xmlns:z=\"urn:z\"><z:k z:v='1\"2'/>"
                   "</p:spTree></p:cSld><x:ext/></p:sld>",
                   a, r, p),
       {" xmlns:x='urn:\"x' x:y='a\"b'><p:cSld name='n\"m'>", "<z:k xmlns:z=\"urn:z\" z:v='1\"2'/>",
        "<x:ext/></p:sld>"}},
      {"declarations on groups",
       fmt::format("<p:sld xmlns:a=\"{}\" xmlns:r=\"{}\" xmlns:p=\"{}\"><p:cSld><p:spTree>"
                   "<p:grpSp xmlns:g=\"urn:g1\"><p:nvGrpSpPr><p:cNvPr id=\"5\" name=\"G\"/>"
                   "<p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr/><p:grpSp "
                   "xmlns:g=\"urn:g2\"><p:nvGrpSpPr><p:cNvPr id=\"6\" name=\"H\"/><p:cNvGrpSpPr/>"
                   "<p:nvPr/></p:nvGrpSpPr><p:grpSpPr/><g:k/></p:grpSp><g:k/></p:grpSp>"
                   "</p:spTree></p:cSld></p:sld>",
                   a, r, p),
       {"<p:grpSp xmlns:g=\"urn:g1\"><p:nvGrpSpPr><p:cNvPr id=\"5\" name=\"G\"/>",
        "<p:grpSp xmlns:g=\"urn:g2\">", "<g:k/></p:grpSp><g:k/></p:grpSp>"}},
      {"declarations on groups, the group changed",
       fmt::format("<p:sld xmlns:a=\"{}\" xmlns:r=\"{}\" xmlns:p=\"{}\"><p:cSld><p:spTree>"
                   "<p:grpSp xmlns:g=\"urn:g1\"><p:nvGrpSpPr><p:cNvPr id=\"5\" name=\"G\"/>"
                   "<p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr/><p:grpSp "
                   "xmlns:g=\"urn:g2\"><p:nvGrpSpPr><p:cNvPr id=\"6\" name=\"H\"/><p:cNvGrpSpPr/>"
                   "<p:nvPr/></p:nvGrpSpPr><p:grpSpPr/><g:k/></p:grpSp><g:k/></p:grpSp>"
                   "</p:spTree></p:cSld></p:sld>",
                   a, r, p),
       {"<p:grpSp xmlns:g=\"urn:g1\"><p:nvGrpSpPr><p:cNvPr id=\"5\" name=\"G renamed\"/>",
        "<p:grpSp xmlns:g=\"urn:g2\">", "<g:k/></p:grpSp><g:k xmlns:g=\"urn:g1\"/></p:grpSp>"},
       true},
      {"the default namespace undone",
       fmt::format("<p:sld xmlns=\"urn:d\" xmlns:a=\"{}\" xmlns:r=\"{}\" xmlns:p=\"{}\"><p:cSld>"
                   "<p:spTree xmlns=\"\"><k/></p:spTree><j/></p:cSld><m/></p:sld>",
                   a, r, p),
       {"<k xmlns=\"\"/></p:spTree><j/></p:cSld>", "<m/></p:sld>"}},
  };
  Host host;
  auto deck = load_deck_file(host, HOSTSIM_SAMPLE_DECK);
  ASSERT_TRUE(deck.has_value());
  const auto base = parts_of(*pptx::write(**deck));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto parts = base;
    parts["ppt/slides/slide1.xml"] = "<?xml version=\"1.0\"?>\n" + c.slide;
    auto opened = pptx::read(zip(parts));
    ASSERT_TRUE(opened.has_value()) << opened.error().message;
    if (c.rename_first) (*opened)->slides[0]->shapes[0]->name += " renamed";
    auto bytes = pptx::write(**opened);
    ASSERT_TRUE(bytes.has_value());
    auto saved = parts_of(*bytes);
    for (const auto& text : c.expected) {
      EXPECT_NE(saved["ppt/slides/slide1.xml"].find(text), std::string::npos)
          << text << "\n"
          << saved["ppt/slides/slide1.xml"];
    }
    auto again = pptx::read(*bytes);
    ASSERT_TRUE(again.has_value()) << again.error().message;
    EXPECT_TRUE(*pptx::write(**again) == *bytes);
  }
}

TEST(Pptx, a_notes_slide_follows_its_slide_when_slides_move) {
  Host host;
  auto deck = load_deck_file(host, HOSTSIM_SAMPLE_DECK);
  ASSERT_TRUE(deck.has_value());
  auto parts = parts_of(*pptx::write(**deck));
  ASSERT_GE((*deck)->slides.size(), 2u);
  const std::string notes_rel =
      "http://schemas.openxmlformats.org/officeDocument/2006/relationships/notesSlide";
  parts["ppt/notesSlides/notesSlide1.xml"] = "<notes/>";
  parts["ppt/notesSlides/_rels/notesSlide1.xml.rels"] =
      "<?xml version=\"1.0\"?>\n<Relationships "
      "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship "
      "Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
      "slide\" Target=\"../slides/slide2.xml\"/></Relationships>";
  std::string& slide_rels = parts["ppt/slides/_rels/slide2.xml.rels"];
  slide_rels.insert(slide_rels.find("</Relationships>"),
                    fmt::format("<Relationship Id=\"rId9\" Type=\"{}\" "
                                "Target=\"../notesSlides/notesSlide1.xml\"/>",
                                notes_rel));
  // The first slide's kept extensions link to the second slide.
  std::string& first = parts["ppt/slides/slide1.xml"];
  first.insert(first.find("</p:sld>"),
               "<p:extLst><p:ext uri=\"urn:x\"><a:hlinkClick r:id=\"rId7\"/></p:ext></p:extLst>");
  std::string& first_rels = parts["ppt/slides/_rels/slide1.xml.rels"];
  first_rels.insert(first_rels.find("</Relationships>"),
                    "<Relationship Id=\"rId7\" Type=\"http://schemas.openxmlformats.org/"
                    "officeDocument/2006/relationships/slide\" Target=\"slide2.xml\"/>");
  auto opened = pptx::read(zip(parts));
  ASSERT_TRUE(opened.has_value()) << opened.error().message;
  // In place, the notes keep their bytes.
  auto same = parts_of(*pptx::write(**opened));
  EXPECT_EQ(same["ppt/notesSlides/_rels/notesSlide1.xml.rels"],
            parts["ppt/notesSlides/_rels/notesSlide1.xml.rels"]);
  // Moved first, the slide takes its notes' link along.
  auto& slides = (*opened)->slides;
  std::swap(slides[0], slides[1]);
  auto moved = parts_of(*pptx::write(**opened));
  EXPECT_NE(
      moved["ppt/notesSlides/_rels/notesSlide1.xml.rels"].find("Target=\"../slides/slide1.xml\""),
      std::string::npos);
  EXPECT_NE(moved["ppt/slides/_rels/slide1.xml.rels"].find("notesSlide1.xml"), std::string::npos);
  EXPECT_NE(moved["ppt/slides/_rels/slide2.xml.rels"].find(
                "Id=\"rId7\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                "relationships/slide\" Target=\"slide1.xml\""),
            std::string::npos)
      << moved["ppt/slides/_rels/slide2.xml.rels"];
  // Gone, it leaves its notes naming no other slide.
  slides.erase(slides.begin());
  auto gone = parts_of(*pptx::write(**opened));
  EXPECT_EQ(gone["ppt/notesSlides/_rels/notesSlide1.xml.rels"].find("../slides/"),
            std::string::npos);
  EXPECT_NE(gone["ppt/slides/slide1.xml"].find("<a:hlinkClick r:id=\"\"/>"), std::string::npos);
  EXPECT_EQ(gone["ppt/slides/_rels/slide1.xml.rels"].find("rId7"), std::string::npos);
}

std::string nested_groups(int depth) {
  std::string groups;
  for (int i = 0; i < depth; ++i) {
    groups += fmt::format(
        "<p:grpSp><p:nvGrpSpPr><p:cNvPr id=\"{}\" name=\"g\"/><p:cNvGrpSpPr/><p:nvPr/>"
        "</p:nvGrpSpPr><p:grpSpPr/>",
        i + 100);
  }
  for (int i = 0; i < depth; ++i)
    groups += "</p:grpSp>";
  return groups;
}

TEST(Pptx, crafted_packages_are_refused_with_the_programs_text) {
  Host host;
  auto deck = load_deck_file(host, HOSTSIM_SAMPLE_DECK);
  ASSERT_TRUE(deck.has_value());
  const std::string good = *pptx::write(**deck);
  const auto parts = parts_of(good);
  auto with = [&](std::function<void(std::map<std::string, std::string>&)> change) {
    auto copy = parts;
    change(copy);
    return zip(copy);
  };
  auto flip_crc = [&](std::string bytes) {
    // The first entry's CRC, in its local header and in the central directory.
    bytes[14] = static_cast<char>(bytes[14] ^ 0x55);
    std::size_t central = bytes.find("PK\x01\x02");
    bytes[central + 16] = static_cast<char>(bytes[central + 16] ^ 0x55);
    return bytes;
  };
  std::string bomb;
  {
    // 300 entries of 1 MiB of zeros: 300 MiB inflated from a few hundred kilobytes.
    std::string zeros(1 << 20, '\0');
    std::vector<ZipEntry> entries;
    for (const auto& [name, data] : parts)
      entries.push_back({name, data});
    for (int i = 0; i < 300; ++i)
      entries.push_back({fmt::format("ppt/media/zero{}.bin", i), zeros});
    bomb = *pptx_detail::zip_entries(entries);
    EXPECT_LT(bomb.size(), 2u << 20);
  }
  struct Case {
    std::string name;
    std::string bytes;
  } cases[] = {
      {"not a zip", "PK\x03\x04 nothing else"},
      {"empty", ""},
      {"missing content types", with([](auto& p) { p.erase("[Content_Types].xml"); })},
      {"relationship out of the package", with([](auto& p) {
         auto& r = p["_rels/.rels"];
         r.insert(r.find("</Relationships>"),
                  "<Relationship Id=\"rId9\" Type=\"x\" Target=\"../../etc/passwd\"/>");
       })},
      {"slide linked outside", with([](auto& p) {
         auto& r = p["ppt/_rels/presentation.xml.rels"];
         auto at = r.find("slides/slide1.xml");
         r.replace(at, std::string("slides/slide1.xml").size(), "/../../../etc/passwd");
       })},
      {"no presentation part", with([](auto& p) { p.erase("ppt/presentation.xml"); })},
      {"missing slide", with([](auto& p) { p.erase("ppt/slides/slide2.xml"); })},
      {"zip bomb", bomb},
      {"10,000 nested groups", with([](auto& p) {
         auto& s = p["ppt/slides/slide1.xml"];
         s.insert(s.find("</p:spTree>"), nested_groups(10000));
       })},
      {"entity expansion", with([](auto& p) {
         p["ppt/slides/slide1.xml"] =
             "<?xml version=\"1.0\"?><!DOCTYPE x [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b "
             "\"&a;&a;&a;&a;&a;&a;&a;&a;\">]><p:sld>&b;</p:sld>";
       })},
      {"truncated archive", good.substr(0, good.size() - 200)},
      {"truncated entry", good.substr(0, good.size() / 2)},
      {"bad CRC", flip_crc(good)},
      {"malformed slide", with([](auto& p) { p["ppt/slides/slide1.xml"] = "<p:sld"; })},
      {"a table of four million cells", with([](auto& p) {
         std::string table =
             "<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id=\"90\" name=\"t\"/>"
             "<p:cNvGraphicFramePr/><p:nvPr/></p:nvGraphicFramePr><a:graphic><a:graphicData "
             "uri=\"http://schemas.openxmlformats.org/drawingml/2006/table\"><a:tbl><a:tblGrid>";
         for (int i = 0; i < 2000; ++i)
           table += "<a:gridCol w=\"1\"/>";
         table += "</a:tblGrid>";
         for (int i = 0; i < 2000; ++i)
           table += "<a:tr h=\"1\"/>";
         table += "</a:tbl></a:graphicData></a:graphic></p:graphicFrame>";
         auto& s = p["ppt/slides/slide1.xml"];
         s.insert(s.find("</p:spTree>"), table);
       })},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path file = dir.file("crafted.pptx", c.bytes);
    auto opened = pptx::open_file(host, file);
    ASSERT_FALSE(opened.has_value());
    EXPECT_EQ(opened.error().message, fmt::format("PowerPoint can't read {}.", file.string()));
    EXPECT_FALSE(opened.error().detail.empty());
  }
  // Nothing was added by the refusals.
  EXPECT_EQ(host.presentations().size(), 1u);
  // A nesting the format allows still opens.
  auto shallow = with([](auto& p) {
    auto& s = p["ppt/slides/slide1.xml"];
    s.insert(s.find("</p:spTree>"), nested_groups(50));
  });
  EXPECT_TRUE(pptx::read(shallow).has_value());
  // And its innermost group, renamed, saves with every group around it and opens again.
  auto deep = pptx::read(shallow);
  ASSERT_TRUE(deep.has_value());
  std::shared_ptr<Shape> innermost = (*deep)->slides[0]->find(149);
  ASSERT_TRUE(innermost);
  innermost->name = "innermost";
  auto saved = pptx::write(**deep);
  ASSERT_TRUE(saved.has_value());
  auto again = pptx::read(*saved);
  ASSERT_TRUE(again.has_value()) << again.error().message;
  ASSERT_TRUE((*again)->slides[0]->find(149));
  EXPECT_EQ((*again)->slides[0]->find(149)->name, "innermost");
  EXPECT_TRUE((*again)->slides[0]->find(100));
}

TEST(Pptx, a_placeholder_takes_its_box_and_text_style_from_its_layout_or_master) {
  Host host;
  auto deck = load_deck_file(host, HOSTSIM_SAMPLE_DECK);
  ASSERT_TRUE(deck.has_value());
  auto parts = parts_of(*pptx::write(**deck));
  auto& slide = parts["ppt/slides/slide1.xml"];
  slide.insert(slide.find("</p:spTree>"),
               "<p:sp><p:nvSpPr><p:cNvPr id=\"40\" name=\"Title 39\"/><p:cNvSpPr/><p:nvPr>"
               "<p:ph type=\"title\"/></p:nvPr></p:nvSpPr><p:spPr/><p:txBody><a:bodyPr/>"
               "<a:p><a:r><a:t>Inherited</a:t></a:r></a:p></p:txBody></p:sp>");
  auto opened = pptx::read(zip(parts));
  ASSERT_TRUE(opened.has_value()) << opened.error().message;
  auto title = (*opened)->slides[0]->find("Title 39");
  ASSERT_TRUE(title);
  EXPECT_EQ(title->placeholder_type, pp::PlaceholderTitle);
  EXPECT_EQ(title->text_frame.text, "Inherited");
  // The master's title box: 7 % in, 5 % down, 86 % wide, 18 % high of 960 x 540.
  EXPECT_NEAR(title->left, 67.2, 0.01);
  EXPECT_NEAR(title->top, 27, 0.01);
  EXPECT_NEAR(title->width, 825.6, 0.01);
  EXPECT_NEAR(title->height, 97.2, 0.01);
  // Its text takes the master's title style (44 pt in the heading font) and keeps it when saved.
  EXPECT_FLOAT_EQ(title->text_frame.runs[0].font.size, 44);
  EXPECT_EQ(title->text_frame.runs[0].font.name, "Calibri Light");
  auto again = pptx::read(*pptx::write(**opened));
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ((*again)->slides[0]->find("Title 39")->text_frame, title->text_frame);
  EXPECT_NEAR((*again)->slides[0]->find("Title 39")->left, 67.2, 0.01);
}

TEST(Pptx, every_master_keeps_its_slides_layouts_and_theme_through_a_save) {
  auto parts = two_master_parts();
  ASSERT_NE(parts["ppt/slides/_rels/slide2.xml.rels"].find("slideLayout4.xml"), std::string::npos);
  auto deck = pptx::read(zip(parts));
  ASSERT_TRUE(deck.has_value()) << deck.error().message;
  Presentation& p = **deck;
  ASSERT_EQ(p.slides.size(), 3u);
  // The second master's slides answer its theme's colours; the first master's its own.
  EXPECT_FALSE(p.slides[0]->theme_colors.has_value());
  ASSERT_TRUE(p.slides[1]->theme_colors.has_value());
  EXPECT_EQ((*p.slides[1]->theme_colors)[4], rgb(0x00, 0xB0, 0x50));
  EXPECT_EQ(p.theme_colors[4], rgb(0x44, 0x72, 0xC4));
  // An open and save, then again: every slide on its layout, both masters listed.
  std::shared_ptr<Presentation> current = *deck;
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(fmt::format("save {}", round + 1));
    auto saved = parts_of(*pptx::write(*current));
    for (int slide = 1; slide <= 3; ++slide) {
      EXPECT_NE(saved[fmt::format("ppt/slides/_rels/slide{}.xml.rels", slide)].find(
                    fmt::format("slideLayouts/slideLayout{}.xml\"", slide == 1 ? 3 : 4)),
                std::string::npos)
          << saved[fmt::format("ppt/slides/_rels/slide{}.xml.rels", slide)];
    }
    EXPECT_EQ(saved["ppt/slideMasters/slideMaster2.xml"],
              parts["ppt/slideMasters/slideMaster2.xml"]);
    EXPECT_EQ(saved["ppt/theme/theme2.xml"], parts["ppt/theme/theme2.xml"]);
    EXPECT_EQ(saved["ppt/presentation.xml"], parts["ppt/presentation.xml"]);
    auto again = pptx::read(zip(saved));
    ASSERT_TRUE(again.has_value()) << again.error().message;
    current = *again;
  }
  // A slide the model made takes a layout of the first master.
  auto made = std::make_shared<Slide>();
  made->slide_id = current->next_slide_id++;
  made->presentation = current;
  current->slides.push_back(made);
  auto saved = parts_of(*pptx::write(*current));
  EXPECT_NE(saved["ppt/slides/_rels/slide4.xml.rels"].find("slideLayouts/slideLayout3.xml\""),
            std::string::npos)
      << saved["ppt/slides/_rels/slide4.xml.rels"];
}

// What the model does not hold of a shape (paragraph and letter spacing, its style, a shadow)
// goes through an open and save as written; a shape changed since is the model's to write.
TEST(Pptx, a_shape_nothing_changed_keeps_what_the_model_does_not_hold) {
  Host host;
  auto deck = load_deck_file(host, HOSTSIM_SAMPLE_DECK);
  ASSERT_TRUE(deck.has_value());
  auto parts = parts_of(*pptx::write(**deck));
  const std::string styled =
      "<p:sp><p:nvSpPr><p:cNvPr id=\"40\" name=\"Styled\"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr>"
      "<p:spPr><a:xfrm><a:off x=\"635000\" y=\"635000\"/><a:ext cx=\"2540000\" cy=\"1270000\"/>"
      "</a:xfrm><a:prstGeom prst=\"star5\"><a:avLst/></a:prstGeom><a:effectLst><a:outerShdw "
      "blurRad=\"40000\" dist=\"23000\" dir=\"5400000\"><a:srgbClr val=\"000000\"><a:alpha "
      "val=\"35000\"/></a:srgbClr></a:outerShdw></a:effectLst></p:spPr><p:style><a:lnRef "
      "idx=\"1\"><a:schemeClr val=\"accent1\"/></a:lnRef><a:fillRef idx=\"3\"><a:schemeClr "
      "val=\"accent1\"/></a:fillRef><a:effectRef idx=\"2\"><a:schemeClr val=\"accent1\"/>"
      "</a:effectRef><a:fontRef idx=\"minor\"><a:schemeClr val=\"lt1\"/></a:fontRef></p:style>"
      "<p:txBody><a:bodyPr rtlCol=\"0\" anchor=\"ctr\"/><a:lstStyle/><a:p><a:pPr><a:lnSpc>"
      "<a:spcPct val=\"90000\"/></a:lnSpc><a:spcBef><a:spcPts val=\"1200\"/></a:spcBef></a:pPr>"
      "<a:r><a:rPr lang=\"en-GB\" spc=\"-150\" dirty=\"0\"/><a:t>Spaced</a:t></a:r></a:p>"
      "</p:txBody></p:sp>";
  std::string& slide = parts["ppt/slides/slide1.xml"];
  slide.insert(slide.find("</p:spTree>"), styled);
  auto opened = pptx::read(zip(parts));
  ASSERT_TRUE(opened.has_value()) << opened.error().message;
  auto saved = parts_of(*pptx::write(**opened));
  EXPECT_NE(saved["ppt/slides/slide1.xml"].find(styled), std::string::npos)
      << saved["ppt/slides/slide1.xml"];
  // And again after a save, a move and a move back.
  auto again = pptx::read(zip(saved));
  ASSERT_TRUE(again.has_value());
  auto shape = (*again)->slides[0]->find("Styled");
  ASSERT_TRUE(shape);
  // Moved, it is written as it was with its new box; changed otherwise, as it was with the
  // change made in it.
  shape->left += 10;
  std::string moved_styled = styled;
  moved_styled.replace(moved_styled.find("x=\"635000\""), 10, "x=\"762000\"");
  const std::string moved = parts_of(*pptx::write(**again))["ppt/slides/slide1.xml"];
  EXPECT_NE(moved.find(moved_styled), std::string::npos) << moved;
  shape->fill.fore = ColorFormat{rgb(1, 2, 3), 0, 0, mso::ColorTypeRGB};
  const std::string recoloured = parts_of(*pptx::write(**again))["ppt/slides/slide1.xml"];
  std::string recoloured_styled = moved_styled;
  recoloured_styled.replace(recoloured_styled.find("<a:effectLst>"), 0,
                            "<a:solidFill><a:srgbClr val=\"010203\"/></a:solidFill>");
  EXPECT_NE(recoloured.find(recoloured_styled), std::string::npos) << recoloured;
  shape->fill = (*opened)->slides[0]->find("Styled")->fill;
  shape->left -= 10;
  EXPECT_NE(parts_of(*pptx::write(**again))["ppt/slides/slide1.xml"].find(styled),
            std::string::npos);
  // The other slides come back byte for byte.
  EXPECT_EQ(saved["ppt/slides/slide2.xml"], parts["ppt/slides/slide2.xml"]);
}

// Text turned up or down (a band's label running along its side) stays so through a save, and a
// paragraph's space before it keeps, in a shape written as it was, one edited and merged, and the
// members of an edited group, which are written from the model (a component's shapes are such).
TEST(Pptx, turned_text_and_paragraph_spacing_keep_through_an_edit_and_a_save) {
  Host host;
  auto deck = load_deck_file(host, HOSTSIM_SAMPLE_DECK);
  ASSERT_TRUE(deck.has_value());
  auto parts = parts_of(*pptx::write(**deck));
  auto text_shape = [](int id, std::string_view name, std::string_view vert) {
    return fmt::format(
        "<p:sp><p:nvSpPr><p:cNvPr id=\"{}\" name=\"{}\"/><p:cNvSpPr txBox=\"1\"/><p:nvPr/>"
        "</p:nvSpPr><p:spPr><a:xfrm><a:off x=\"635000\" y=\"635000\"/><a:ext cx=\"304800\" "
        "cy=\"2076450\"/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></p:spPr>"
        "<p:txBody><a:bodyPr wrap=\"square\" anchor=\"ctr\" vert=\"{}\"/><a:lstStyle/><a:p><a:r>"
        "<a:rPr lang=\"en-GB\" "
        "sz=\"1200\"/><a:t>Internal</a:t></a:r></a:p><a:p><a:pPr><a:spcBef><a:spcPts val=\"600\"/>"
        "</a:spcBef></a:pPr><a:r><a:rPr lang=\"en-GB\" sz=\"1000\"/><a:t>Label</a:t></a:r></a:p>"
        "</p:txBody></p:sp>",
        id, name, vert);
  };
  const std::string group =
      "<p:grpSp><p:nvGrpSpPr><p:cNvPr id=\"41\" name=\"SWOT\"/><p:cNvGrpSpPr/><p:nvPr/>"
      "</p:nvGrpSpPr><p:grpSpPr><a:xfrm><a:off x=\"635000\" y=\"635000\"/><a:ext "
      "cx=\"304800\" cy=\"2076450\"/><a:chOff x=\"635000\" y=\"635000\"/><a:chExt "
      "cx=\"304800\" cy=\"2076450\"/></a:xfrm></p:grpSpPr>" +
      text_shape(42, "Up in a group", "vert270") + text_shape(43, "Down in a group", "vert") +
      "</p:grpSp>";
  std::string& slide = parts["ppt/slides/slide1.xml"];
  slide.insert(slide.find("</p:spTree>"), text_shape(40, "Up", "vert270") + group);
  auto opened = pptx::read(zip(parts));
  ASSERT_TRUE(opened.has_value()) << opened.error().message;
  Slide& first = *(*opened)->slides[0];
  auto up = first.find("Up");
  auto bands = first.find("SWOT");
  ASSERT_TRUE(up && bands && bands->group_items.size() == 2);
  EXPECT_EQ(up->text_frame.orientation, mso::TextOrientationUpward);
  EXPECT_EQ(bands->group_items[0]->text_frame.orientation, mso::TextOrientationUpward);
  EXPECT_EQ(bands->group_items[1]->text_frame.orientation, mso::TextOrientationDownward);
  ASSERT_EQ(up->text_frame.paragraphs.size(), 2u);
  EXPECT_EQ(up->text_frame.paragraphs[1].space_before, 6.0f);
  // Edited: the loose shape's text, and a member's (the group is written from its members).
  for (Shape* edited : {up.get(), bands->group_items[0].get()}) {
    edited->text_frame.text = "External\rLabel";
    normalise_text(edited->text_frame);
  }
  for (int save = 0; save < 2; ++save) {
    SCOPED_TRACE(save == 0 ? "first save" : "saved again");
    const auto written = pptx::write(**opened);
    ASSERT_TRUE(written.has_value());
    const std::string xml = parts_of(*written)["ppt/slides/slide1.xml"];
    for (std::string_view name : {"Up", "Up in a group", "Down in a group"}) {
      const std::size_t at = xml.find(fmt::format("name=\"{}\"", name));
      ASSERT_NE(at, std::string::npos) << name;
      const std::string element = xml.substr(at, xml.find("</p:sp>", at) - at);
      EXPECT_NE(element.find(name.starts_with("Down") ? "vert=\"vert\"" : "vert=\"vert270\""),
                std::string::npos)
          << name << ": " << element;
      EXPECT_NE(element.find("<a:spcBef><a:spcPts val=\"600\"/></a:spcBef>"), std::string::npos)
          << name << ": " << element;
      EXPECT_EQ(element.find("<a:spcBef>"), element.rfind("<a:spcBef>")) << name << ": " << element;
    }
    auto back = pptx::read(*written);
    ASSERT_TRUE(back.has_value());
    auto again = (*back)->slides[0]->find("SWOT");
    ASSERT_TRUE(again && again->group_items.size() == 2);
    EXPECT_EQ(again->group_items[0]->text_frame.text, "External\rLabel");
    for (const auto& member : again->group_items) {
      ASSERT_EQ(member->text_frame.paragraphs.size(), 2u);
      EXPECT_EQ(member->text_frame.paragraphs[0].space_before, 0.0f);
      EXPECT_EQ(member->text_frame.paragraphs[1].space_before, 6.0f);
    }
    EXPECT_EQ(again->group_items[0]->text_frame.orientation, mso::TextOrientationUpward);
    EXPECT_EQ(again->group_items[1]->text_frame.orientation, mso::TextOrientationDownward);
    EXPECT_EQ((*back)->slides[0]->find("Up")->text_frame.orientation, mso::TextOrientationUpward);
    opened = std::move(back);
  }
}

// The sample deck's parts with a shape of a deck's own making at the end of slide 1's tree.
std::map<std::string, std::string> sample_with_shape(std::string_view shape) {
  Host host;
  auto deck = load_deck_file(host, HOSTSIM_SAMPLE_DECK);
  if (!deck) return {};
  auto parts = parts_of(*pptx::write(**deck));
  std::string& slide = parts["ppt/slides/slide1.xml"];
  slide.insert(slide.find("</p:spTree>"), shape);
  return parts;
}

// An edit that brings in an element the deck's shape lacks puts it in the schema's place among
// the elements the shape keeps: a bullet or numbering before a paragraph's tab stops and default
// run, a run's colour before its fonts, a shape's fill before its outline, an autofit before the
// text body's 3-D scene. A strict reader calls a slide damaged otherwise.
TEST(Pptx, an_edit_puts_what_it_brings_in_where_the_schema_orders_it) {
  const std::string tabbed =
      "<p:sp><p:nvSpPr><p:cNvPr id=\"40\" name=\"Tabbed\"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr>"
      "<p:spPr><a:xfrm><a:off x=\"635000\" y=\"635000\"/><a:ext cx=\"2540000\" "
      "cy=\"1270000\"/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom><a:ln "
      "w=\"12700\"><a:solidFill><a:srgbClr val=\"112233\"/></a:solidFill></a:ln></p:spPr>"
      "<p:txBody><a:bodyPr rtlCol=\"0\"><a:scene3d><a:camera prst=\"orthographicFront\"/>"
      "<a:lightRig rig=\"threePt\" dir=\"t\"/></a:scene3d></a:bodyPr><a:lstStyle/><a:p><a:pPr>"
      "<a:lnSpc><a:spcPct val=\"90000\"/></a:lnSpc><a:tabLst><a:tab pos=\"914400\" "
      "algn=\"l\"/></a:tabLst><a:defRPr sz=\"1800\"/></a:pPr><a:r><a:rPr lang=\"en-GB\" "
      "spc=\"-150\" dirty=\"0\"><a:latin typeface=\"Caladea\"/></a:rPr><a:t>Tabbed</a:t></a:r>"
      "</a:p></p:txBody></p:sp>";
  const std::string deck_bytes = zip(sample_with_shape(tabbed));
  struct Case {
    std::string name;
    std::function<void(Shape&)> edit;
    std::string expected;  // in the saved shape
  };
  const std::vector<Case> cases = {
      {"bullets",
       [](Shape& s) {
         s.text_frame.paragraphs[0].bullet = Bullet{true, mso::BulletUnnumbered};
       },
       "</a:lnSpc><a:buFont"},
      {"numbering",
       [](Shape& s) {
         s.text_frame.paragraphs[0].bullet = Bullet{true, mso::BulletNumbered};
       },
       "<a:buAutoNum type=\"arabicPeriod\" startAt=\"1\"/><a:tabLst>"},
      {"run colour",
       [](Shape& s) {
         s.text_frame.runs[0].font.color = ColorFormat{rgb(1, 2, 3), 0, 0, mso::ColorTypeRGB};
       },
       "<a:solidFill><a:srgbClr val=\"010203\"/></a:solidFill><a:latin"},
      {"shape fill",
       [](Shape& s) {
         s.fill.visible = true;
         s.fill.fore = ColorFormat{rgb(4, 5, 6), 0, 0, mso::ColorTypeRGB};
       },
       "<a:solidFill><a:srgbClr val=\"040506\"/></a:solidFill><a:ln"},
      {"autofit", [](Shape& s) { s.text_frame.auto_size = mso::AutoSizeShapeToFitText; },
       "<a:spAutoFit/><a:scene3d>"},
  };
  for (const Case& test : cases) {
    auto opened = pptx::read(deck_bytes);
    ASSERT_TRUE(opened.has_value()) << opened.error().message;
    auto shape = (*opened)->slides[0]->find("Tabbed");
    ASSERT_TRUE(shape) << test.name;
    test.edit(*shape);
    auto saved = pptx::write(**opened);
    ASSERT_TRUE(saved.has_value()) << test.name << ": " << saved.error().message;
    const std::string xml = parts_of(*saved)["ppt/slides/slide1.xml"];
    const std::size_t at = xml.find("name=\"Tabbed\"");
    ASSERT_NE(at, std::string::npos) << test.name;
    const std::string element = xml.substr(at, xml.find("</p:sp>", at) - at);
    EXPECT_NE(element.find(test.expected), std::string::npos) << test.name << ": " << element;
    EXPECT_EQ(fmt::format("{}", fmt::join(pptx::schema_order_faults(xml, "slide1"), "; ")), "")
        << test.name << ": " << element;
    EXPECT_NE(element.find("<a:tab pos=\"914400\" algn=\"l\"/>"), std::string::npos)
        << test.name << ": the tab stop is kept";
  }
}

// Every text of the shipped sample deck changed through the object model (to one paragraph, to
// two) saves a deck that opens again with the new text: the edit's text is written inside its
// own run, never after the run's end.
TEST(Pptx, every_text_edit_of_the_sample_deck_saves_a_deck_that_opens_again) {
  EXPECT_EQ(fmt::format("{}", fmt::join(testing::text_edit_faults(HOSTSIM_SAMPLE_PPTX), "\n")), "");
}

// A shape using a prefix its slide's start tag declares (a hidden line's extension) takes an
// edit as any other: made in the element as read, its shadow, style, underline, letter spacing
// and the extension kept.
TEST(Pptx, an_edit_keeps_a_shape_that_uses_a_prefix_its_slide_declares) {
  const std::string hidden =
      "<p:sp><p:nvSpPr><p:cNvPr id=\"40\" name=\"Hidden\"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr>"
      "<p:spPr><a:xfrm><a:off x=\"635000\" y=\"635000\"/><a:ext cx=\"2540000\" "
      "cy=\"1270000\"/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom><a:ln><a:extLst>"
      "<a:ext uri=\"{91240B29-F687-4F45-9708-019B960494DF}\"><a14:hiddenLine w=\"9525\">"
      "<a:solidFill><a:srgbClr val=\"000000\"/></a:solidFill></a14:hiddenLine></a:ext></a:extLst>"
      "</a:ln><a:effectLst><a:outerShdw blurRad=\"40000\" dist=\"23000\" dir=\"5400000\">"
      "<a:srgbClr val=\"000000\"/></a:outerShdw></a:effectLst></p:spPr><p:style><a:lnRef "
      "idx=\"1\"><a:schemeClr val=\"accent1\"/></a:lnRef><a:fillRef idx=\"3\"><a:schemeClr "
      "val=\"accent1\"/></a:fillRef><a:effectRef idx=\"2\"><a:schemeClr val=\"accent1\"/>"
      "</a:effectRef><a:fontRef idx=\"minor\"><a:schemeClr val=\"lt1\"/></a:fontRef></p:style>"
      "<p:txBody><a:bodyPr rtlCol=\"0\" anchor=\"ctr\"/><a:lstStyle/><a:p><a:r><a:rPr "
      "lang=\"en-GB\" u=\"sng\" spc=\"-150\" dirty=\"0\"/><a:t>Hidden</a:t></a:r></a:p>"
      "</p:txBody></p:sp>";
  auto parts = sample_with_shape(hidden);
  std::string& slide = parts["ppt/slides/slide1.xml"];
  slide.insert(slide.find("<p:sld ") + 7,
               "xmlns:a14=\"http://schemas.microsoft.com/office/drawing/2010/main\" ");
  auto opened = pptx::read(zip(parts));
  ASSERT_TRUE(opened.has_value()) << opened.error().message;
  auto shape = (*opened)->slides[0]->find("Hidden");
  ASSERT_TRUE(shape);
  shape->text_frame.word_wrap = mso::False;
  const std::string saved = parts_of(*pptx::write(**opened))["ppt/slides/slide1.xml"];
  std::string expected = hidden;
  expected.replace(expected.find("anchor=\"ctr\"/>"), 14, "anchor=\"ctr\" wrap=\"none\"/>");
  EXPECT_NE(saved.find(expected), std::string::npos) << saved;
}

// A layout holding a frame of a kind the model lacks still opens: its slides' picture goes
// without the layout's shapes.
TEST(Pptx, a_layout_of_unknown_frames_still_opens) {
  Host host;
  auto deck = load_deck_file(host, HOSTSIM_SAMPLE_DECK);
  ASSERT_TRUE(deck.has_value());
  auto parts = parts_of(*pptx::write(**deck));
  std::string& layout = parts["ppt/slideLayouts/slideLayout3.xml"];
  layout.insert(layout.find("</p:spTree>"),
                "<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id=\"9\" name=\"Diagram\"/>"
                "<p:cNvGraphicFramePr/><p:nvPr/></p:nvGraphicFramePr><p:xfrm><a:off x=\"0\" "
                "y=\"0\"/><a:ext cx=\"100\" cy=\"100\"/></p:xfrm><a:graphic><a:graphicData "
                "uri=\"urn:example:diagram\"/></a:graphic></p:graphicFrame>");
  auto opened = pptx::read(zip(parts));
  ASSERT_TRUE(opened.has_value()) << opened.error().message;
  ASSERT_TRUE((*opened)->slides[1]->backdrop);
  EXPECT_TRUE((*opened)->slides[1]->backdrop->shapes.empty());
}

// A picture or background that names one of the deck's own parts (its layout) as its image
// carries nothing of it: the layout, its master and theme stay where they are through a save.
TEST(Pptx, a_picture_naming_the_decks_layout_leaves_the_layout_in_place) {
  Host host;
  auto deck = load_deck_file(host, HOSTSIM_SAMPLE_DECK);
  ASSERT_TRUE(deck.has_value());
  auto parts = parts_of(*pptx::write(**deck));
  std::string& slide = parts["ppt/slides/slide1.xml"];
  slide.insert(slide.find("<p:spTree>"),
               "<p:bg><p:bgPr><a:blipFill><a:blip r:embed=\"rId1\"/></a:blipFill><a:effectLst/>"
               "</p:bgPr></p:bg>");
  slide.insert(slide.find("</p:spTree>"),
               "<p:pic><p:nvPicPr><p:cNvPr id=\"30\" name=\"Odd\"/><p:cNvPicPr/><p:nvPr/>"
               "</p:nvPicPr><p:blipFill><a:blip r:embed=\"rId1\"/></p:blipFill><p:spPr/></p:pic>");
  auto opened = pptx::read(zip(parts));
  ASSERT_TRUE(opened.has_value()) << opened.error().message;
  auto saved = parts_of(*pptx::write(**opened));
  for (const char* kept : {"ppt/slideLayouts/slideLayout1.xml", "ppt/slideMasters/slideMaster1.xml",
                           "ppt/theme/theme1.xml"})
    EXPECT_EQ(saved[kept], parts[kept]) << kept;
  EXPECT_TRUE(pptx::read(zip(saved)).has_value());
}

// A desktop of the test's own, installed for the Host's whole life.
struct OwnDesktop {
  OwnDesktop() { desktop::install(&desk); }
  ~OwnDesktop() { desktop::install(nullptr); }
  desktop::SimDesktop desk;
};

TEST(Pptx, the_object_model_opens_saves_and_inserts_decks) {
  OwnDesktop own;
  Host host;
  auto deck = load_deck_file(host, HOSTSIM_SAMPLE_DECK);
  ASSERT_TRUE(deck.has_value());
  TempDir dir;
  auto app = host.application();
  auto pres = testing::walk(app.get(), {u"ActivePresentation"});
  ASSERT_TRUE(pres);
  EXPECT_EQ(oleauto::to_utf8(get(pres.get(), u"Path").result->bstrVal),
            "C:\\Users\\Corvella\\Documents");
  // A deck whose file is not here cannot be saved in place.
  auto in_place = call(pres.get(), u"Save");
  EXPECT_EQ(in_place.code(), E_FAIL);
  EXPECT_EQ(in_place.description,
            "Presentation.Save : An error occurred while PowerPoint was saving the file.");

  fs::path copy = dir.path / "copy.pptx";
  EXPECT_EQ(call(pres.get(), u"SaveCopyAs", {Variant::text(copy.string()), Variant::i4(24)}).hr,
            S_OK);
  EXPECT_TRUE(fs::exists(copy));
  EXPECT_EQ(oleauto::to_utf8(get(pres.get(), u"Name").result->bstrVal), "Sample.pptx");
  EXPECT_EQ(call(pres.get(), u"SaveAs", {Variant::text("x.pptx"), Variant::i4(2)}).code(),
            E_INVALIDARG);

  fs::path target = dir.path / "Saved Deck.pptx";
  (*deck)->saved = false;
  EXPECT_EQ(call(pres.get(), u"SaveAs", {Variant::text(target.string()), Variant::i4(24)}).hr,
            S_OK);
  EXPECT_EQ(oleauto::to_utf8(get(pres.get(), u"FullName").result->bstrVal), target.string());
  EXPECT_EQ(oleauto::to_utf8(get(pres.get(), u"Name").result->bstrVal), "Saved Deck.pptx");
  EXPECT_EQ(oleauto::to_utf8(get(pres.get(), u"Path").result->bstrVal), dir.path.string());
  EXPECT_EQ(get(pres.get(), u"Saved").result->lVal, mso::True);
  EXPECT_EQ(read_all(copy), read_all(target));
  auto window = testing::walk(app.get(), {u"ActiveWindow"});
  EXPECT_EQ(oleauto::to_utf8(get(window.get(), u"Caption").result->bstrVal), "Saved Deck.pptx");
  char16_t title[64] = {};
  int length = GetWindowTextW(frame_windows(host, **deck).frame, title, 64);
  EXPECT_EQ(oleauto::to_utf8(std::u16string_view(title, static_cast<std::size_t>(length))),
            "Saved Deck.pptx - PowerPoint");

  // A change clears Saved, Save sets it and writes the change.
  auto setup = get(pres.get(), u"PageSetup").object();
  testing::put(setup.get(), u"SlideWidth", Variant::r4(720));
  EXPECT_EQ(get(pres.get(), u"Saved").result->lVal, mso::False);
  EXPECT_EQ(call(pres.get(), u"Save").hr, S_OK);
  EXPECT_EQ(get(pres.get(), u"Saved").result->lVal, mso::True);

  auto presentations = get(app.get(), u"Presentations").object();
  auto opened = call(presentations.get(), u"Open", {Variant::text(target.string())});
  ASSERT_EQ(opened.hr, S_OK);
  auto second = opened.object();
  EXPECT_EQ(oleauto::to_utf8(get(second.get(), u"Name").result->bstrVal), "Saved Deck.pptx");
  EXPECT_EQ(get(second.get(), u"Saved").result->lVal, mso::True);
  ASSERT_EQ(host.presentations().size(), 2u);
  EXPECT_FLOAT_EQ(host.active_presentation()->slide_width, 720);
  EXPECT_EQ(contents(*host.active_presentation()), contents(**deck));

  fs::path broken = dir.file("broken.pptx", "not a deck");
  auto refused = call(presentations.get(), u"Open", {Variant::text(broken.string())});
  EXPECT_EQ(refused.hr, DISP_E_EXCEPTION);
  EXPECT_EQ(refused.scode, E_FAIL);
  EXPECT_EQ(refused.description,
            fmt::format("Presentations.Open : PowerPoint can't read {}.", broken.string()));

  // The copy's second slide goes after the first, with a new id; undo takes it away again.
  auto slides = get(second.get(), u"Slides").object();
  auto inserted =
      call(slides.get(), u"InsertFromFile",
           {Variant::text(copy.string()), Variant::i4(1), Variant::i4(2), Variant::i4(2)});
  ASSERT_EQ(inserted.hr, S_OK);
  EXPECT_EQ(inserted.result->lVal, 1);
  Presentation& p = *host.active_presentation();
  ASSERT_EQ(p.slides.size(), 3u);
  EXPECT_EQ(p.slides[1]->slide_id, 258);
  EXPECT_TRUE(p.slides[1]->find("Process"));
  EXPECT_EQ(p.slides[1]->find("Process")->slide.lock(), p.slides[1]);
  EXPECT_FALSE(p.saved);
  EXPECT_EQ(
      call(slides.get(), u"InsertFromFile", {Variant::text(copy.string()), Variant::i4(9)}).code(),
      E_INVALID_REQUEST);
  // The inserted slide's chart keeps its part when the deck is saved.
  auto bytes = pptx::write(p);
  ASSERT_TRUE(bytes.has_value());
  auto back = pptx::read(*bytes);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ((*back)->slides.size(), 3u);
  EXPECT_TRUE(host.undo_last_entry());
  EXPECT_EQ(p.slides.size(), 2u);
}

// A section list of sections Intro, Body and End (empty) holding the slide ids given, as
// `p14:sldId` elements; the sample deck with that list; the list a saved deck holds.
std::string section_list(std::string_view intro, std::string_view body) {
  auto ids = [](std::string_view listed) {
    std::string out;
    std::istringstream words{std::string(listed)};
    for (std::string id; words >> id;)
      out += fmt::format("<p14:sldId id=\"{}\"/>", id);
    return out;
  };
  return fmt::format(
      "<p14:sectionLst xmlns:p14=\"http://schemas.microsoft.com/office/powerpoint/2010/main\">"
      "<p14:section name=\"Intro\" id=\"{{1}}\"><p14:sldIdLst>{}</p14:sldIdLst></p14:section>"
      "<p14:section name=\"Body\" id=\"{{2}}\"><p14:sldIdLst>{}</p14:sldIdLst></p14:section>"
      "<p14:section name=\"End\" id=\"{{3}}\"><p14:sldIdLst/></p14:section></p14:sectionLst>",
      ids(intro), ids(body));
}

std::string sectioned_sample(std::string_view intro, std::string_view body) {
  auto parts = parts_of(read_all(HOSTSIM_SAMPLE_PPTX));
  std::string& pres_xml = parts["ppt/presentation.xml"];
  pres_xml.insert(pres_xml.rfind("</p:presentation>"),
                  "<p:extLst><p:ext uri=\"{521415D9-36F7-43E2-AB2F-B90AF26B5E84}\">" +
                      section_list(intro, body) + "</p:ext></p:extLst>");
  return zip(parts);
}

std::string saved_sections(const std::string& bytes) {
  const std::string xml = parts_of(bytes)["ppt/presentation.xml"];
  const std::size_t at = xml.find("<p14:sectionLst");
  const std::size_t end = xml.find("</p14:sectionLst>");
  if (at == std::string::npos || end == std::string::npos) return std::string();
  return xml.substr(at, end + 17 - at);
}

// A deck is the user's document: a save over it keeps its mode, and a new one takes the mode the
// user's umask gives (the save's temporary file is private while it is written).
TEST(Pptx, a_save_over_a_deck_keeps_its_mode_and_a_new_deck_takes_the_umasks) {
  Host host;
  TempDir dir;
  auto deck = load_deck_file(host, HOSTSIM_SAMPLE_DECK);
  ASSERT_TRUE(deck.has_value());
  struct Case {
    std::string_view name;
    std::optional<mode_t> existing;  // none: a new file
    mode_t umask, saved;
  };
  const Case cases[] = {
      {"over a shared deck", 0664, 022, 0664},
      {"over a group's deck", 0640, 077, 0640},
      {"over a private deck", 0600, 002, 0600},
      {"a new deck", std::nullopt, 022, 0644},
      {"a new deck, a narrow umask", std::nullopt, 027, 0640},
  };
  const mode_t was = ::umask(022);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = dir.path / "deck.pptx";
    std::error_code ec;
    fs::remove(file, ec);
    if (c.existing) {
      dir.file("deck.pptx", "an older deck");
      ASSERT_EQ(::chmod(file.c_str(), *c.existing), 0);
    }
    ::umask(c.umask);
    ASSERT_TRUE(pptx::save_file(**deck, file).has_value());
    struct stat saved {};
    ASSERT_EQ(::stat(file.c_str(), &saved), 0);
    EXPECT_EQ(fmt::format("{:o}", saved.st_mode & 07777), fmt::format("{:o}", c.saved));
  }
  ::umask(was);
}

// The sample deck with a custom show "Short show" that presents its second slide, then its first;
// the slides' relationship ids as another writer may leave them (`first`, `second`).
std::string custom_show_sample(std::string_view first, std::string_view second) {
  auto parts = parts_of(read_all(HOSTSIM_SAMPLE_PPTX));
  auto swap_id = [](std::string& xml, std::string_view from, std::string_view to) {
    const std::string was = fmt::format("\"{}\"", from);
    xml.replace(xml.find(was), was.size(), fmt::format("\"{}\"", to));
  };
  std::string& pres_xml = parts["ppt/presentation.xml"];
  std::string& rels = parts["ppt/_rels/presentation.xml.rels"];
  for (std::string* xml : {&pres_xml, &rels}) {
    swap_id(*xml, "rId3", first);
    swap_id(*xml, "rId4", second);
  }
  pres_xml.insert(pres_xml.find("<p:custDataLst>"),
                  fmt::format("<p:custShowLst><p:custShow name=\"Short show\" id=\"0\"><p:sldLst>"
                              "<p:sld r:id=\"{}\"/><p:sld r:id=\"{}\"/></p:sldLst></p:custShow>"
                              "</p:custShowLst>",
                              second, first));
  return zip(parts);
}

// What a saved deck's custom show presents, read through the saved part's own relationships and
// slide list: each entry's slide id, "?" for an id that names no slide the deck lists.
std::string shown_slides(const std::string& bytes) {
  auto parts = parts_of(bytes);
  const std::string& pres_xml = parts["ppt/presentation.xml"];
  std::map<std::string, std::string> slide_rels, listed;
  const std::regex rel(R"re(<Relationship Id="([^"]+)" Type="[^"]+/slide" Target="([^"]+)")re");
  const std::string& rels = parts["ppt/_rels/presentation.xml.rels"];
  for (std::sregex_iterator m(rels.begin(), rels.end(), rel), end; m != end; ++m) {
    if (parts.count("ppt/" + (*m)[2].str()) != 0) slide_rels[(*m)[1]] = (*m)[2];
  }
  const std::regex listed_id(R"re(<p:sldId id="(\d+)" r:id="([^"]+)"/>)re");
  for (std::sregex_iterator m(pres_xml.begin(), pres_xml.end(), listed_id), end; m != end; ++m)
    listed[(*m)[2]] = (*m)[1];
  const std::size_t at = pres_xml.find("<p:custShowLst>");
  if (at == std::string::npos) return "no show";
  const std::string shows = pres_xml.substr(at, pres_xml.find("</p:custShowLst>") - at);
  std::vector<std::string> out;
  const std::regex entry(R"re(<p:sld r:id="([^"]+)"/>)re");
  for (std::sregex_iterator m(shows.begin(), shows.end(), entry), end; m != end; ++m) {
    const bool known = slide_rels.count((*m)[1]) != 0 && listed.count((*m)[1]) != 0;
    out.push_back(known ? listed[(*m)[1]] : "?");
  }
  return fmt::format("{}", fmt::join(out, " "));
}

// A custom show names its slides by the presentation part's relationship ids, which a save gives
// afresh: through a plain save of a deck whose ids have gaps, slides put in before, between and
// after the show's, and a show's slide deleted, it presents the slides it presented, and no
// other.
TEST(Pptx, a_custom_show_presents_its_own_slides_through_inserts_deletes_and_saves) {
  OwnDesktop own;
  TempDir dir;
  struct Case {
    std::string_view name, first_id, second_id;
    std::function<void(IDispatch* slides, const fs::path& given)> edit;
    std::string shown;
  };
  auto insert_at = [](LONG index) {
    return [index](IDispatch* slides, const fs::path& given) {
      ASSERT_EQ(
          call(slides, u"InsertFromFile",
               {Variant::text(given.string()), Variant::i4(index), Variant::i4(1), Variant::i4(1)})
              .hr,
          S_OK);
    };
  };
  const Case cases[] = {
      {"a plain save", "rId3", "rId4", [](IDispatch*, const fs::path&) {}, "257 256"},
      {"a plain save, ids with gaps", "rId7", "rId40", [](IDispatch*, const fs::path&) {},
       "257 256"},
      {"a slide put in first", "rId3", "rId4", insert_at(0), "257 256"},
      {"a slide put in between, ids with gaps", "rId40", "rId9", insert_at(1), "257 256"},
      {"a slide put in last", "rId3", "rId4", insert_at(2), "257 256"},
      {"the first slide deleted", "rId3", "rId40",
       [](IDispatch* slides, const fs::path&) {
         auto first = get(slides, u"Item", {Variant::i4(1)}).object();
         ASSERT_TRUE(first);
         ASSERT_EQ(call(first.get(), u"Delete").hr, S_OK);
       },
       "257"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Host host;
    const fs::path given = dir.file("show.pptx", custom_show_sample(c.first_id, c.second_id));
    auto presentations = get(host.application().get(), u"Presentations").object();
    auto opened = call(presentations.get(), u"Open", {Variant::text(given.string())});
    ASSERT_EQ(opened.hr, S_OK);
    auto slides = get(opened.object().get(), u"Slides").object();
    c.edit(slides.get(), given);
    auto bytes = pptx::write(*host.active_presentation());
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(shown_slides(*bytes), c.shown);
    // Opened again and saved, the show stands as it was saved.
    auto back = pptx::read(*bytes);
    ASSERT_TRUE(back.has_value());
    auto again = pptx::write(**back);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(shown_slides(*again), c.shown);
  }
}

// The sample deck's first slide with "Revenue" (3) of three paragraphs, each one click of its own
// (`p:txEl/p:pRg`, built by paragraph), a click on "Costs" (4), and a sequence that a bookmark of
// "Margin" (5) starts (`p14:bmkTgt`, as a media shape's), showing "Costs".
std::string animated_paragraphs_sample() {
  auto parts = parts_of(read_all(HOSTSIM_SAMPLE_PPTX));
  std::string& slide = parts["ppt/slides/slide1.xml"];
  const std::size_t revenue = slide.find("name=\"Revenue\"");
  const std::size_t p = slide.find("<a:p>", revenue);
  const std::size_t p_end = slide.find("</a:p>", p) + 6;
  std::string paragraphs;
  for (const char* text : {"North", "South", "West"})
    paragraphs += fmt::format("<a:p><a:r><a:rPr lang=\"en-US\"/><a:t>{}</a:t></a:r></a:p>", text);
  slide.replace(p, p_end - p, paragraphs);
  auto target = [](int spid, int paragraph) {
    return paragraph < 0 ? fmt::format("<p:spTgt spid=\"{}\"/>", spid)
                         : fmt::format(
                               "<p:spTgt spid=\"{0}\"><p:txEl><p:pRg st=\"{1}\" end=\"{1}\"/>"
                               "</p:txEl></p:spTgt>",
                               spid, paragraph);
  };
  int node = 3;
  auto click = [&](int spid, int paragraph) {
    node += 3;
    return fmt::format(
        "<p:par><p:cTn id=\"{}\" fill=\"hold\"><p:stCondLst><p:cond delay=\"indefinite\"/>"
        "</p:stCondLst><p:childTnLst><p:par><p:cTn id=\"{}\" presetID=\"1\" presetClass=\"entr\" "
        "fill=\"hold\" grpId=\"0\" nodeType=\"clickEffect\"><p:childTnLst><p:set><p:cBhvr>"
        "<p:cTn id=\"{}\" dur=\"1\"/><p:tgtEl>{}</p:tgtEl><p:attrNameLst><p:attrName>"
        "style.visibility</p:attrName></p:attrNameLst></p:cBhvr><p:to><p:strVal val=\"visible\"/>"
        "</p:to></p:set></p:childTnLst></p:cTn></p:par></p:childTnLst></p:cTn></p:par>",
        node, node + 1, node + 2, target(spid, paragraph));
  };
  const std::string bookmark =
      "<p:cond evt=\"onMediaBookmark\" delay=\"0\"><p:tgtEl><p14:bmkTgt spid=\"5\" "
      "bmkName=\"Start\"/></p:tgtEl></p:cond>";
  const std::string main = click(3, 0) + click(3, 1) + click(3, 2) + click(4, -1);
  const std::string shown = click(4, -1);
  const std::string timing = fmt::format(
      "<p:timing><p:tnLst><p:par><p:cTn id=\"1\" dur=\"indefinite\" restart=\"never\" "
      "nodeType=\"tmRoot\"><p:childTnLst><p:seq concurrent=\"1\" nextAc=\"seek\"><p:cTn id=\"2\" "
      "dur=\"indefinite\" nodeType=\"mainSeq\"><p:childTnLst>{}</p:childTnLst></p:cTn>"
      "<p:prevCondLst><p:cond evt=\"onPrev\" delay=\"0\"><p:tgtEl><p:sldTgt/></p:tgtEl></p:cond>"
      "</p:prevCondLst><p:nextCondLst><p:cond evt=\"onNext\" delay=\"0\"><p:tgtEl><p:sldTgt/>"
      "</p:tgtEl></p:cond></p:nextCondLst></p:seq><p:seq concurrent=\"1\" nextAc=\"seek\">"
      "<p:cTn id=\"3\" restart=\"whenNotActive\" fill=\"hold\" evtFilter=\"cancelBubble\" "
      "nodeType=\"interactiveSeq\"><p:stCondLst>{}</p:stCondLst><p:childTnLst>{}</p:childTnLst>"
      "</p:cTn><p:nextCondLst>{}</p:nextCondLst></p:seq></p:childTnLst></p:cTn></p:par>"
      "</p:tnLst><p:bldLst><p:bldP spid=\"3\" grpId=\"0\" build=\"p\"/><p:bldP spid=\"4\" "
      "grpId=\"0\"/></p:bldLst></p:timing>",
      main, bookmark, shown, bookmark);
  slide.insert(slide.rfind("</p:sld>"), timing);
  const std::size_t head = slide.find("<p:sld ") + 7;
  slide.insert(head, "xmlns:p14=\"http://schemas.microsoft.com/office/powerpoint/2010/main\" ");
  return zip(parts);
}

// A saved first slide's animation targets: "spid" for a shape, "spid:paragraph" for a paragraph,
// "bookmark spid" for a bookmark trigger, in order.
std::string animation_targets(const std::string& bytes) {
  const std::string slide = parts_of(bytes)["ppt/slides/slide1.xml"];
  std::vector<std::string> out;
  const std::regex target(
      R"re(<p:spTgt spid="(\d+)"(/>|><p:txEl><p:pRg st="(\d+)")|<p14:bmkTgt spid="(\d+)")re");
  for (std::sregex_iterator m(slide.begin(), slide.end(), target), end; m != end; ++m) {
    if ((*m)[4].matched) {
      out.push_back("bookmark " + (*m)[4].str());
    } else {
      out.push_back((*m)[1].str() + ((*m)[3].matched ? ":" + (*m)[3].str() : ""));
    }
  }
  return fmt::format("{}", fmt::join(out, " "));
}

// Effects go with the paragraphs and the shapes they name, and nothing else: a text cut from three
// paragraphs to one loses the clicks on the other two, a shape whose bookmark starts a sequence
// takes that sequence along (both its triggers), and every other effect stays.
TEST(Pptx, effects_go_with_the_paragraphs_and_bookmarks_they_name_and_nothing_else) {
  OwnDesktop own;
  TempDir dir;
  const fs::path given = dir.file("animated.pptx", animated_paragraphs_sample());
  struct Case {
    std::string_view name;
    std::function<void(IDispatch* shapes)> edit;
    std::string targets;
  };
  auto shape = [](IDispatch* shapes, const char16_t* name) {
    return get(shapes, u"Item", {Variant::text(oleauto::to_utf8(name))}).object();
  };
  const Case cases[] = {
      {"a plain save", [](IDispatch*) {}, "3:0 3:1 3:2 4 bookmark 5 4 bookmark 5"},
      {"Revenue's text cut to one paragraph",
       [&](IDispatch* shapes) {
         auto range = walk(shape(shapes, u"Revenue").get(), {u"TextFrame", u"TextRange"});
         ASSERT_TRUE(range);
         ASSERT_EQ(put(range.get(), u"Text", Variant::text("North and South")).hr, S_OK);
       },
       "3:0 4 bookmark 5 4 bookmark 5"},
      {"Revenue's text cut to two paragraphs",
       [&](IDispatch* shapes) {
         auto range = walk(shape(shapes, u"Revenue").get(), {u"TextFrame", u"TextRange"});
         ASSERT_TRUE(range);
         ASSERT_EQ(put(range.get(), u"Text", Variant::text("North\rSouth")).hr, S_OK);
       },
       "3:0 3:1 4 bookmark 5 4 bookmark 5"},
      {"Margin, whose bookmark starts a sequence, deleted",
       [&](IDispatch* shapes) {
         auto margin = shape(shapes, u"Margin");
         ASSERT_TRUE(margin);
         ASSERT_EQ(call(margin.get(), u"Delete").hr, S_OK);
       },
       "3:0 3:1 3:2 4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Host host;
    auto presentations = get(host.application().get(), u"Presentations").object();
    auto opened = call(presentations.get(), u"Open", {Variant::text(given.string())});
    ASSERT_EQ(opened.hr, S_OK);
    auto shapes = walk(opened.object().get(), {u"Slides"});
    shapes = get(shapes.get(), u"Item", {Variant::i4(1)}).object();
    shapes = get(shapes.get(), u"Shapes").object();
    ASSERT_TRUE(shapes);
    c.edit(shapes.get());
    auto bytes = pptx::write(*host.active_presentation());
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(animation_targets(*bytes), c.targets);
    auto back = pptx::read(*bytes);
    ASSERT_TRUE(back.has_value()) << back.error().message;
  }
}

// The sample deck with modern comments on its first slide: one anchored to Revenue (3), one to
// Margin (5), one to the slide, as the program writes them.
std::string commented_sample() {
  auto parts = parts_of(read_all(HOSTSIM_SAMPLE_PPTX));
  const std::string pc = "http://schemas.microsoft.com/office/powerpoint/2013/main/command";
  auto markers = [&] {
    return fmt::format(
        "<pc:docMk xmlns:pc=\"{0}\"/><pc:sldMk xmlns:pc=\"{0}\" cId=\"1\" "
        "sldId=\"256\"/>",
        pc);
  };
  auto comment = [&](int n, std::string anchor) {
    return fmt::format(
        "<p188:cm id=\"{{00000000-0000-0000-0000-00000000000{0}}}\" "
        "authorId=\"{{10000000-0000-0000-0000-000000000000}}\" created=\"2026-05-04T10:00:00\">"
        "{1}<p188:pos x=\"100\" y=\"100\"/><p188:txBody><a:bodyPr/><a:lstStyle/><a:p><a:r>"
        "<a:t>Note {0}</a:t></a:r></a:p></p188:txBody></p188:cm>",
        n, anchor);
  };
  auto on_shape = [&](int id) {
    return fmt::format(
        "<ac:deMkLst xmlns:ac=\"http://schemas.microsoft.com/office/drawing/2013/main/command\">"
        "{}<ac:spMk id=\"{}\" creationId=\"{{20000000-0000-0000-0000-00000000000{}}}\"/>"
        "</ac:deMkLst>",
        markers(), id, id);
  };
  parts["ppt/comments/modernComment_100_1.xml"] =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<p188:cmLst "
      "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
      "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
      "xmlns:p188=\"http://schemas.microsoft.com/office/powerpoint/2018/8/main\">" +
      comment(1, on_shape(3)) + comment(2, on_shape(5)) +
      comment(3, fmt::format("<pc:sldMkLst xmlns:pc=\"{}\">{}</pc:sldMkLst>", pc, markers())) +
      "</p188:cmLst>";
  std::string& rels = parts["ppt/slides/_rels/slide1.xml.rels"];
  rels.insert(rels.find("</Relationships>"),
              "<Relationship Id=\"rId9\" Type=\"http://schemas.microsoft.com/office/2018/10/"
              "relationships/comments\" Target=\"../comments/modernComment_100_1.xml\"/>");
  std::string& types = parts["[Content_Types].xml"];
  types.insert(types.find("</Types>"),
               "<Override PartName=\"/ppt/comments/modernComment_100_1.xml\" "
               "ContentType=\"application/vnd.ms-powerpoint.comments+xml\"/>");
  return zip(parts);
}

// What each saved modern comment is anchored to, in order: a shape's id, or "slide".
std::string comment_anchors(const std::string& bytes) {
  std::vector<std::string> out;
  for (const auto& [name, data] : parts_of(bytes)) {
    if (!name.starts_with("ppt/comments/")) continue;
    const std::regex anchor(R"re(<ac:spMk id="(\d+)"|<pc:sldMkLst)re");
    for (std::sregex_iterator m(data.begin(), data.end(), anchor), end; m != end; ++m)
      out.push_back((*m)[1].matched ? (*m)[1].str() : "slide");
  }
  return fmt::format("{}", fmt::join(out, " "));
}

// A comment on a shape an edit takes away (deleted or cut) falls back to the slide, as the
// program does; the comments on the shapes still there stay on them.
TEST(Pptx, a_comment_on_a_shape_taken_away_falls_back_to_the_slide) {
  OwnDesktop own;
  TempDir dir;
  const fs::path given = dir.file("commented.pptx", commented_sample());
  struct Case {
    std::string_view name;
    std::vector<std::u16string> taken;
    std::string anchors;
    const char16_t* how = u"Delete";
  };
  const Case cases[] = {
      {"a plain save", {}, "3 5 slide"},
      {"Margin deleted", {u"Margin"}, "3 slide slide"},
      {"Costs, which no comment names, deleted", {u"Costs"}, "3 5 slide"},
      {"Revenue and Margin deleted", {u"Revenue", u"Margin"}, "slide slide slide"},
      {"Revenue cut", {u"Revenue"}, "slide 5 slide", u"Cut"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Host host;
    auto presentations = get(host.application().get(), u"Presentations").object();
    auto opened = call(presentations.get(), u"Open", {Variant::text(given.string())});
    ASSERT_EQ(opened.hr, S_OK);
    auto shapes = walk(opened.object().get(), {u"Slides"});
    shapes = get(shapes.get(), u"Item", {Variant::i4(1)}).object();
    shapes = get(shapes.get(), u"Shapes").object();
    ASSERT_TRUE(shapes);
    for (const auto& name : c.taken) {
      auto shape = get(shapes.get(), u"Item", {Variant::text(oleauto::to_utf8(name))}).object();
      ASSERT_TRUE(shape);
      ASSERT_EQ(call(shape.get(), c.how).hr, S_OK);
    }
    auto bytes = pptx::write(*host.active_presentation());
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(comment_anchors(*bytes), c.anchors);
    auto back = pptx::read(*bytes);
    ASSERT_TRUE(back.has_value()) << back.error().message;
  }
}

// Each slide's Design is its own master: a slide on the second of two masters answers that
// master's place, through an open, an insert after it and a save and open again.
TEST(Pptx, a_slides_design_is_its_own_master) {
  OwnDesktop own;
  Host host;
  TempDir dir;
  const fs::path given = dir.file("two-masters.pptx", zip(two_master_parts()));
  auto app = host.application();
  auto presentations = get(app.get(), u"Presentations").object();
  auto designs = [&](const fs::path& file) {
    auto opened = call(presentations.get(), u"Open", {Variant::text(file.string())});
    auto slides = get(opened.object().get(), u"Slides").object();
    std::string out;
    const LONG count = get(slides.get(), u"Count").result->lVal;
    for (LONG n = 1; n <= count; ++n) {
      auto slide = get(slides.get(), u"Item", {Variant::i4(n)}).object();
      auto design = get(slide.get(), u"Design").object();
      auto index = get(design.get(), u"Index");
      out += SUCCEEDED(index.hr) ? fmt::format("{} ", index.result->lVal) : index.description;
    }
    return out;
  };
  EXPECT_EQ(designs(given), "1 2 2 ");
  auto slides = get(host.application().get(), u"ActivePresentation").object();
  slides = get(slides.get(), u"Slides").object();
  ASSERT_EQ(call(slides.get(), u"InsertFromFile",
                 {Variant::text(given.string()), Variant::i4(2), Variant::i4(2), Variant::i4(2)})
                .hr,
            S_OK);
  const fs::path saved = dir.path / "saved.pptx";
  ASSERT_TRUE(pptx::save_file(*host.active_presentation(), saved).has_value());
  EXPECT_EQ(designs(saved), "1 2 2 2 ");
}

// The deck's sections through inserts, a delete and two saves: a slide put in goes in the section
// of the slide it follows, a deleted slide leaves its section's list, an empty section stays
// empty; every slide answers the layout it stands on.
TEST(Pptx, inserted_slides_join_the_section_they_follow_and_a_deleted_one_leaves_it) {
  OwnDesktop own;
  Host host;
  TempDir dir;
  const fs::path given = dir.file("sections.pptx", sectioned_sample("256", "257"));
  auto app = host.application();
  auto presentations = get(app.get(), u"Presentations").object();
  auto opened = call(presentations.get(), u"Open", {Variant::text(given.string())});
  ASSERT_EQ(opened.hr, S_OK);
  auto slides = get(opened.object().get(), u"Slides").object();
  auto layout_of = [&](int n) {
    auto slide = get(slides.get(), u"Item", {Variant::i4(n)}).object();
    if (!slide) return std::string("no slide");
    auto layout = get(slide.get(), u"CustomLayout");
    if (FAILED(layout.hr) || !layout.object()) return layout.description;
    return oleauto::to_utf8(get(layout.object().get(), u"Name").result->bstrVal);
  };
  EXPECT_EQ(layout_of(1), "Blank");
  // After slide 1, then after the last slide; then slide 1 goes.
  ASSERT_EQ(call(slides.get(), u"InsertFromFile",
                 {Variant::text(given.string()), Variant::i4(1), Variant::i4(1), Variant::i4(1)})
                .hr,
            S_OK);
  ASSERT_EQ(call(slides.get(), u"InsertFromFile",
                 {Variant::text(given.string()), Variant::i4(3), Variant::i4(2), Variant::i4(2)})
                .hr,
            S_OK);
  EXPECT_EQ(layout_of(2), "Blank");
  auto first = get(slides.get(), u"Item", {Variant::i4(1)}).object();
  ASSERT_TRUE(first);
  ASSERT_EQ(call(first.get(), u"Delete").hr, S_OK);
  Presentation& p = *host.active_presentation();
  ASSERT_EQ(p.slides.size(), 3u);
  const std::string ids =
      fmt::format("{} {} {}", p.slides[0]->slide_id, p.slides[1]->slide_id, p.slides[2]->slide_id);
  EXPECT_EQ(ids, "258 257 259");
  const std::string expected = section_list("258", "257 259");
  auto bytes = pptx::write(p);
  ASSERT_TRUE(bytes.has_value());
  EXPECT_EQ(saved_sections(*bytes), expected);
  // Opened again and saved, the sections stand as they were saved.
  auto back = pptx::read(*bytes);
  ASSERT_TRUE(back.has_value());
  auto again = pptx::write(**back);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(saved_sections(*again), expected);
}

// A slide replaced as the agent replaces it (the new one put in after the old one, then the old
// one deleted, in one undo entry) stays in the old one's section, whether it was the first, a
// middle, the last or the only slide of it; undone, the deck's sections stand as before; a
// second replace and one undo keep the first replace's filing.
TEST(Pptx, a_replaced_slide_stays_in_its_section_through_undo_and_save) {
  OwnDesktop own;
  TempDir dir;
  const fs::path given = dir.file("sections.pptx", sectioned_sample("256", "257"));
  const fs::path base = dir.path / "base.pptx";
  {
    Host maker;
    auto app = maker.application();
    auto presentations = get(app.get(), u"Presentations").object();
    auto opened = call(presentations.get(), u"Open", {Variant::text(given.string())});
    ASSERT_EQ(opened.hr, S_OK);
    auto slides = get(opened.object().get(), u"Slides").object();
    ASSERT_EQ(call(slides.get(), u"InsertFromFile",
                   {Variant::text(given.string()), Variant::i4(2), Variant::i4(1), Variant::i4(2)})
                  .hr,
              S_OK);
    ASSERT_TRUE(pptx::save_file(*maker.active_presentation(), base).has_value());
  }
  struct Case {
    std::vector<int> replaced;  // slide ids, one replace each
    std::string intro, body;    // the sections after them
  };
  const Case cases[] = {
      {{257}, "256", "260 258 259"},      // first of its section
      {{258}, "256", "257 260 259"},      // a middle one
      {{259}, "256", "257 258 260"},      // the last
      {{256}, "260", "257 258 259"},      // the only one
      {{257, 260}, "256", "261 258 259"}  // twice
  };
  for (const Case& test : cases) {
    const std::string at = fmt::format("replacing {}", fmt::join(test.replaced, ", "));
    Host host;
    auto app = host.application();
    auto presentations = get(app.get(), u"Presentations").object();
    auto opened = call(presentations.get(), u"Open", {Variant::text(base.string())});
    ASSERT_EQ(opened.hr, S_OK) << at;
    Presentation& p = *host.active_presentation();
    ASSERT_EQ(saved_sections(*pptx::write(p)), section_list("256", "257 258 259")) << at;
    auto slides = get(opened.object().get(), u"Slides").object();
    std::vector<std::string> after;
    for (int id : test.replaced) {
      auto old_slide = call(slides.get(), u"FindBySlideID", {Variant::i4(id)}).object();
      ASSERT_TRUE(old_slide) << at;
      const LONG position = get(old_slide.get(), u"SlideIndex").result->lVal;
      ASSERT_EQ(call(app.get(), u"StartNewUndoEntry").hr, S_OK);
      ASSERT_EQ(call(slides.get(), u"InsertFromFile",
                     {Variant::text(given.string()), Variant::i4(position), Variant::i4(1),
                      Variant::i4(1)})
                    .hr,
                S_OK)
          << at;
      ASSERT_EQ(call(old_slide.get(), u"Delete").hr, S_OK) << at;
      after.push_back(saved_sections(*pptx::write(p)));
    }
    EXPECT_EQ(after.back(), section_list(test.intro, test.body)) << at;
    // Saved and opened again, the sections stand as saved.
    auto back = pptx::read(*pptx::write(p));
    ASSERT_TRUE(back.has_value()) << at;
    EXPECT_EQ(saved_sections(*pptx::write(**back)), after.back()) << at;
    // Each undo takes one replace back.
    for (std::size_t n = after.size(); n-- > 0;) {
      ASSERT_TRUE(host.undo_last_entry()) << at;
      EXPECT_EQ(saved_sections(*pptx::write(p)),
                n == 0 ? section_list("256", "257 258 259") : after[n - 1])
          << at;
    }
  }
}

// A slide put into another deck keeps its layout, matched there by name, then by type (the
// program's rule), its placeholders' indexes and its custom geometry, which the saved deck holds
// as it was and the slide picture draws as its outline, not as its box.
TEST(Pptx, an_inserted_slide_keeps_its_layout_placeholders_and_custom_geometry) {
  OwnDesktop own;
  Host host;
  TempDir dir;
  // The target: the sample deck as a saved file (title slide, title and content, blank).
  fs::path target_file = dir.path / "target.pptx";
  {
    Host maker;
    auto sample = load_deck_file(maker, HOSTSIM_SAMPLE_DECK);
    ASSERT_TRUE(sample.has_value());
    ASSERT_TRUE(pptx::save_file(**sample, target_file).has_value());
  }
  // The origin: one slide whose layout the package names by part, with a triangle and a ring
  // drawn as custom geometry and a body placeholder of index 13.
  auto origin_parts = [&](std::string_view layout_name, std::string_view layout_type) {
    Host maker;
    auto& p = maker.new_presentation("origin.pptx");
    maker.add_slide(p);
    auto parts = parts_of(*pptx::write(p));
    // The slide stands on the first layout part, named and typed as asked.
    std::string& layout = parts["ppt/slideLayouts/slideLayout1.xml"];
    layout.replace(layout.find("type=\"title\""), 12, fmt::format("type=\"{}\"", layout_type));
    layout.replace(layout.find("name=\"Title Slide\""), 18,
                   fmt::format("name=\"{}\"", layout_name));
    std::string& rels = parts["ppt/slides/_rels/slide1.xml.rels"];
    for (std::string_view was : {"slideLayout2.xml", "slideLayout3.xml"}) {
      if (auto at = rels.find(was); at != std::string::npos)
        rels.replace(at, was.size(), "slideLayout1.xml");
    }
    const std::string geometry =
        "<a:custGeom><a:avLst/><a:gdLst/><a:ahLst/><a:cxnLst/><a:rect l=\"l\" t=\"t\" r=\"r\" "
        "b=\"b\"/><a:pathLst><a:path w=\"100\" h=\"100\"><a:moveTo><a:pt x=\"50\" y=\"0\"/>"
        "</a:moveTo><a:lnTo><a:pt x=\"100\" y=\"100\"/></a:lnTo><a:cubicBezTo><a:pt x=\"60\" "
        "y=\"90\"/><a:pt x=\"40\" y=\"90\"/><a:pt x=\"0\" y=\"100\"/></a:cubicBezTo><a:close/>"
        "</a:path></a:pathLst></a:custGeom>";
    const std::string shapes =
        "<p:sp><p:nvSpPr><p:cNvPr id=\"5\" name=\"Icon: peak\"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr>"
        "<p:spPr><a:xfrm><a:off x=\"1270000\" y=\"1270000\"/><a:ext cx=\"1270000\" "
        "cy=\"1270000\"/></a:xfrm>" +
        geometry +
        "<a:solidFill><a:srgbClr val=\"FF0000\"/></a:solidFill><a:ln><a:noFill/></a:ln></p:spPr>"
        "</p:sp><p:sp><p:nvSpPr><p:cNvPr id=\"6\" name=\"Notes\"/><p:cNvSpPr><a:spLocks "
        "noGrp=\"1\"/></p:cNvSpPr><p:nvPr><p:ph type=\"body\" sz=\"quarter\" idx=\"13\"/></p:nvPr>"
        "</p:nvSpPr><p:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"1270000\" cy=\"635000\"/>"
        "</a:xfrm></p:spPr><p:txBody><a:bodyPr/><a:p><a:r><a:t>Side</a:t></a:r></a:p></p:txBody>"
        "</p:sp>";
    std::string& slide = parts["ppt/slides/slide1.xml"];
    slide.insert(slide.find("</p:spTree>"), shapes);
    return std::pair{parts, geometry};
  };
  struct Case {
    std::string_view name, type, want;
  };
  for (const Case& k :
       {Case{"Title and Content", "cust", "slideLayout2.xml"},
        Case{"Our content", "obj", "slideLayout2.xml"}, Case{"Blank", "title", "slideLayout3.xml"},
        Case{"Odd", "cust", "slideLayout4.xml"}}) {  // a layout the deck lacks comes along
    SCOPED_TRACE(fmt::format("{} ({})", k.name, k.type));
    auto [parts, geometry] = origin_parts(k.name, k.type);
    fs::path origin = dir.file("origin.pptx", zip(parts));
    auto opened = pptx::open_file(host, target_file);
    ASSERT_TRUE(opened.has_value()) << opened.error().detail;
    Presentation& p = **opened;
    auto slides = testing::walk(host.application().get(), {u"ActivePresentation", u"Slides"});
    ASSERT_EQ(
        call(slides.get(), u"InsertFromFile", {Variant::text(origin.string()), Variant::i4(0)}).hr,
        S_OK);
    auto saved = parts_of(*pptx::write(p));
    const std::string rels = saved["ppt/slides/_rels/slide1.xml.rels"];
    EXPECT_NE(rels.find(fmt::format("slideLayouts/{}\"", k.want)), std::string::npos) << rels;
    const std::string slide = saved["ppt/slides/slide1.xml"];
    EXPECT_NE(slide.find(geometry), std::string::npos) << slide;
    const std::size_t icon_at = slide.find("name=\"Icon: peak\"");
    ASSERT_NE(icon_at, std::string::npos);
    EXPECT_EQ(slide.substr(icon_at, slide.find("</p:sp>", icon_at) - icon_at).find("prstGeom"),
              std::string::npos);
    EXPECT_NE(slide.find("<p:ph type=\"body\" sz=\"quarter\" idx=\"13\"/>"), std::string::npos);
    // A copy on the slide and the deck read back keep the geometry.
    auto icon = p.slides[0]->find("Icon: peak");
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->type, 5);  // msoFreeform
    auto duplicate = call(host.dispatch_for(*icon).get(), u"Duplicate");
    ASSERT_EQ(duplicate.hr, S_OK);
    EXPECT_EQ(p.slides[0]->shapes.back()->custom_geometry, icon->custom_geometry);
    auto back = pptx::read(*pptx::write(p));
    ASSERT_TRUE(back.has_value());
    auto again = (*back)->slides[0]->find("Icon: peak");
    ASSERT_TRUE(again && again->custom_geometry);
    EXPECT_EQ(again->custom_geometry->xml, geometry);
    // The picture: red inside the outline, the slide's white in the box's top corners.
    auto image = slide_image(*p.slides[0], 960, 540);
    ASSERT_TRUE(image.has_value()) << image.error();
    EXPECT_EQ(image->at(150, 180) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(image->at(105, 105) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(image->at(195, 105) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(image->at(150, 197) & 0xFFFFFF, 0xFFFFFFu);  // under the curve
    EXPECT_EQ(
        call(testing::walk(host.application().get(), {u"ActivePresentation"}).get(), u"Close").hr,
        S_OK);
  }
}

// A slide of a smaller deck (LibreOffice's 28 x 15.75 cm) inserted into a 960 x 540 pt one, as
// the program puts it in: its notes come along, its "Title Only" layout (which this deck lacks)
// too, its content is scaled to the new size, and its title keeps inheriting its box and size.
TEST(Pptx, an_inserted_slide_brings_its_notes_and_layout_and_is_scaled_to_the_deck) {
  OwnDesktop own;
  TempDir dir;
  const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
  const std::string ct = "application/vnd.openxmlformats-officedocument.";
  fs::path origin;
  {
    Host maker;
    auto& p = maker.new_presentation("small.pptx");
    p.slide_width = 793.7f;
    p.slide_height = 446.5f;
    Slide& slide = maker.add_slide(p);
    ShapeSpec box;
    box.name = "Box";
    box.text = "Scaled";
    box.left = 100;
    box.top = 50;
    box.width = 200;
    box.height = 100;
    maker.add_shape(slide, box);
    auto parts = parts_of(*pptx::write(p));
    const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n";
    const std::string ns =
        "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
        "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
        "xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\"";
    auto rels = [&](std::string inner) {
      return head +
             "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/"
             "relationships\">" +
             inner + "</Relationships>";
    };
    const std::string tree =
        "<p:spTree><p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/><p:cNvGrpSpPr/><p:nvPr/>"
        "</p:nvGrpSpPr><p:grpSpPr/>";
    // The layout: a title placeholder with the master's box.
    parts["ppt/slideLayouts/slideLayout4.xml"] =
        head + "<p:sldLayout " + ns + " type=\"titleOnly\"><p:cSld name=\"Title Only\">" + tree +
        "<p:sp><p:nvSpPr><p:cNvPr id=\"2\" name=\"Title 1\"/><p:cNvSpPr/><p:nvPr><p:ph "
        "type=\"title\"/></p:nvPr></p:nvSpPr><p:spPr/><p:txBody><a:bodyPr/><a:p/></p:txBody>"
        "</p:sp></p:spTree></p:cSld></p:sldLayout>";
    parts["ppt/slideLayouts/_rels/slideLayout4.xml.rels"] =
        rels("<Relationship Id=\"rId1\" Type=\"" + rel +
             "slideMaster\" Target=\"../slideMasters/slideMaster1.xml\"/>");
    std::string& master = parts["ppt/slideMasters/slideMaster1.xml"];
    master.insert(master.find("</p:sldLayoutIdLst>"),
                  "<p:sldLayoutId id=\"2147483660\" r:id=\"rId9\"/>");
    std::string& master_rels = parts["ppt/slideMasters/_rels/slideMaster1.xml.rels"];
    master_rels.insert(master_rels.find("</Relationships>"),
                       "<Relationship Id=\"rId9\" Type=\"" + rel +
                           "slideLayout\" Target=\"../slideLayouts/slideLayout4.xml\"/>");
    // The slide on it, its title inheriting box and size, and its notes.
    std::string& slide_xml = parts["ppt/slides/slide1.xml"];
    slide_xml.insert(slide_xml.find("</p:spTree>"),
                     "<p:sp><p:nvSpPr><p:cNvPr id=\"9\" name=\"Title 8\"/><p:cNvSpPr/><p:nvPr>"
                     "<p:ph type=\"title\"/></p:nvPr></p:nvSpPr><p:spPr/><p:txBody><a:bodyPr/>"
                     "<a:lstStyle/><a:p><a:r><a:rPr lang=\"en-GB\"/><a:t>Heading</a:t></a:r>"
                     "</a:p></p:txBody></p:sp>");
    parts["ppt/slides/_rels/slide1.xml.rels"] =
        rels("<Relationship Id=\"rId1\" Type=\"" + rel +
             "slideLayout\" Target=\"../slideLayouts/slideLayout4.xml\"/><Relationship "
             "Id=\"rId2\" Type=\"" +
             rel + "notesSlide\" Target=\"../notesSlides/notesSlide1.xml\"/>");
    parts["ppt/notesMasters/notesMaster1.xml"] =
        head + "<p:notesMaster " + ns + "><p:cSld>" + tree +
        "</p:spTree></p:cSld><p:clrMap bg1=\"lt1\" tx1=\"dk1\" bg2=\"lt2\" tx2=\"dk2\" "
        "accent1=\"accent1\" accent2=\"accent2\" accent3=\"accent3\" accent4=\"accent4\" "
        "accent5=\"accent5\" accent6=\"accent6\" hlink=\"hlink\" folHlink=\"folHlink\"/>"
        "</p:notesMaster>";
    parts["ppt/notesMasters/_rels/notesMaster1.xml.rels"] = rels(
        "<Relationship Id=\"rId1\" Type=\"" + rel + "theme\" Target=\"../theme/theme2.xml\"/>");
    parts["ppt/theme/theme2.xml"] = parts["ppt/theme/theme1.xml"];
    parts["ppt/notesSlides/notesSlide1.xml"] =
        head + "<p:notes " + ns + "><p:cSld>" + tree +
        "<p:sp><p:nvSpPr><p:cNvPr id=\"2\" name=\"Notes\"/><p:cNvSpPr/><p:nvPr><p:ph "
        "type=\"body\" idx=\"1\"/></p:nvPr></p:nvSpPr><p:spPr/><p:txBody><a:bodyPr/><a:p><a:r>"
        "<a:t>Speaker notes kept</a:t></a:r></a:p></p:txBody></p:sp></p:spTree></p:cSld>"
        "</p:notes>";
    parts["ppt/notesSlides/_rels/notesSlide1.xml.rels"] =
        rels("<Relationship Id=\"rId1\" Type=\"" + rel +
             "notesMaster\" Target=\"../notesMasters/notesMaster1.xml\"/><Relationship "
             "Id=\"rId2\" Type=\"" +
             rel + "slide\" Target=\"../slides/slide1.xml\"/>");
    std::string& types = parts["[Content_Types].xml"];
    types.insert(types.find("</Types>"),
                 "<Override PartName=\"/ppt/slideLayouts/slideLayout4.xml\" ContentType=\"" + ct +
                     "presentationml.slideLayout+xml\"/><Override "
                     "PartName=\"/ppt/notesMasters/notesMaster1.xml\" ContentType=\"" +
                     ct +
                     "presentationml.notesMaster+xml\"/><Override "
                     "PartName=\"/ppt/notesSlides/notesSlide1.xml\" ContentType=\"" +
                     ct +
                     "presentationml.notesSlide+xml\"/><Override "
                     "PartName=\"/ppt/theme/theme2.xml\" ContentType=\"" +
                     ct + "theme+xml\"/>");
    std::string& pres = parts["ppt/presentation.xml"];
    pres.insert(pres.find("</p:sldMasterIdLst>") + 19,
                "<p:notesMasterIdLst><p:notesMasterId r:id=\"rId8\"/></p:notesMasterIdLst>");
    std::string& pres_rels = parts["ppt/_rels/presentation.xml.rels"];
    pres_rels.insert(pres_rels.find("</Relationships>"),
                     "<Relationship Id=\"rId8\" Type=\"" + rel +
                         "notesMaster\" Target=\"notesMasters/notesMaster1.xml\"/>");
    origin = dir.file("small.pptx", zip(parts));
  }
  fs::path target = dir.path / "target.pptx";
  {
    Host maker;
    auto sample = load_deck_file(maker, HOSTSIM_SAMPLE_DECK);
    ASSERT_TRUE(sample.has_value());
    ASSERT_TRUE(pptx::save_file(**sample, target).has_value());
  }
  Host host;
  auto opened = pptx::open_file(host, target);
  ASSERT_TRUE(opened.has_value()) << opened.error().detail;
  Presentation& p = **opened;
  auto slides = testing::walk(host.application().get(), {u"ActivePresentation", u"Slides"});
  // Twice: the second slide brings the same layout and a notes slide of its own.
  for (int i : {1, 2}) {
    ASSERT_EQ(
        call(slides.get(), u"InsertFromFile", {Variant::text(origin.string()), Variant::i4(i)}).hr,
        S_OK);
  }
  ASSERT_EQ(p.slides.size(), 4u);
  // Scaled in the model: 100 pt in of 793.7 is 120.95 pt in of 960.
  auto box = p.slides[1]->find("Box");
  ASSERT_TRUE(box);
  EXPECT_NEAR(box->left, 100 * 960 / 793.7, 0.01);
  EXPECT_NEAR(box->width, 200 * 960 / 793.7, 0.01);
  EXPECT_NEAR(box->height, 100 * 540 / 446.5, 0.01);
  auto check = [&](std::map<std::string, std::string> saved) {
    for (int n : {2, 3}) {
      SCOPED_TRACE(fmt::format("slide {}", n));
      const std::string slide = saved[fmt::format("ppt/slides/slide{}.xml", n)];
      const std::string slide_rels = saved[fmt::format("ppt/slides/_rels/slide{}.xml.rels", n)];
      // The title inherits its box and size; the box stands scaled.
      const std::size_t title = slide.find("name=\"Title 8\"");
      EXPECT_NE(title, std::string::npos) << slide;
      const std::string title_xml = slide.substr(title, slide.find("</p:sp>", title) - title);
      EXPECT_EQ(title_xml.find("a:xfrm"), std::string::npos) << title_xml;
      EXPECT_EQ(title_xml.find("sz="), std::string::npos) << title_xml;
      EXPECT_NE(slide.find(fmt::format("<a:off x=\"{}\" y=\"{}\"/>",
                                       std::llround(100.0 * 960 / 793.7 * 12700),
                                       std::llround(50.0 * 540 / 446.5 * 12700))),
                std::string::npos)
          << slide;
      // Its layout: "Title Only", brought into the first master once.
      const std::size_t at = slide_rels.find("slideLayouts/");
      EXPECT_NE(at, std::string::npos);
      const std::string layout =
          "ppt/slideLayouts/" + slide_rels.substr(at + 13, slide_rels.find('"', at) - at - 13);
      EXPECT_NE(saved[layout].find("name=\"Title Only\""), std::string::npos) << layout;
      EXPECT_EQ(layout, "ppt/slideLayouts/slideLayout4.xml");
      EXPECT_NE(saved["ppt/slideMasters/_rels/slideMaster1.xml.rels"].find("slideLayout4.xml"),
                std::string::npos);
      // Its notes, linked back to it.
      const std::size_t notes_at = slide_rels.find("notesSlides/");
      EXPECT_NE(notes_at, std::string::npos) << slide_rels;
      const std::string notes =
          "ppt/notesSlides/" +
          slide_rels.substr(notes_at + 12, slide_rels.find('"', notes_at) - notes_at - 12);
      EXPECT_NE(saved[notes].find("Speaker notes kept"), std::string::npos) << notes;
      EXPECT_NE(saved[pptx_detail::rels_name(notes)].find(fmt::format("../slides/slide{}.xml", n)),
                std::string::npos);
      EXPECT_NE(saved[pptx_detail::rels_name(notes)].find("notesMasters/notesMaster"),
                std::string::npos);
    }
    const std::string master = saved["ppt/slideMasters/slideMaster1.xml"];
    std::size_t listed = 0;
    for (std::size_t at = master.find("<p:sldLayoutId "); at != std::string::npos;
         at = master.find("<p:sldLayoutId ", at + 1))
      ++listed;
    EXPECT_EQ(listed, 4u) << master;  // three layouts and the one brought along
    EXPECT_NE(saved["ppt/presentation.xml"].find("<p:notesMasterIdLst>"), std::string::npos);
  };
  auto saved = parts_of(*pptx::write(p));
  {
    SCOPED_TRACE("saved");
    check(saved);
  }
  // The deck as saved opens again and saves the same.
  auto again = pptx::read(zip(saved));
  ASSERT_TRUE(again.has_value()) << again.error().message;
  auto resaved = parts_of(*pptx::write(**again));
  for (const auto& [name, data] : saved)
    EXPECT_TRUE(resaved[name] == data) << name << ":\n" << resaved[name] << "\nwas\n" << data;
  EXPECT_EQ(resaved.size(), saved.size());
}

// A freeform's nodes follow its moves and resizes, on the slide, in its picture and in the saved
// deck, and a copy keeps them.
TEST(Pptx, a_freeform_keeps_its_nodes_through_a_move_a_resize_a_copy_and_a_save) {
  OwnDesktop own;
  Host host;
  Presentation& p = host.new_presentation("Nodes.pptx");
  Slide& slide = host.add_slide(p);
  auto shapes = get(host.dispatch_for(slide).get(), u"Shapes").object();
  auto builder =
      call(shapes.get(), u"BuildFreeform", {Variant::i4(0), Variant::r4(100), Variant::r4(100)})
          .object();
  call(builder.get(), u"AddNodes",
       {Variant::i4(0), Variant::i4(0), Variant::r4(200), Variant::r4(150)});
  auto line = call(builder.get(), u"ConvertToShape").object();
  ASSERT_TRUE(line);
  testing::put(line.get(), u"Left", Variant::r4(300));
  testing::put(line.get(), u"Width", Variant::r4(200));
  auto node = [&](IDispatch* shape, int i) {
    auto nodes = get(shape, u"Nodes").object();
    auto item = call(nodes.get(), u"Item", {Variant::i4(i)}).object();
    auto points = get(item.get(), u"Points");
    float x = 0, y = 0;
    LONG at_x[2] = {1, 1}, at_y[2] = {1, 2};
    SafeArrayGetElement(points.result->parray, at_x, &x);
    SafeArrayGetElement(points.result->parray, at_y, &y);
    return std::pair{x, y};
  };
  EXPECT_EQ(node(line.get(), 1), (std::pair{300.f, 100.f}));
  EXPECT_EQ(node(line.get(), 2), (std::pair{500.f, 150.f}));
  auto copy = call(line.get(), u"Duplicate").object();
  EXPECT_EQ(node(copy.get(), 2), (std::pair{500.f, 150.f}));
  auto back = pptx::read(*pptx::write(p));
  ASSERT_TRUE(back.has_value());
  const Shape& saved = *(*back)->slides[0]->shapes[0];
  EXPECT_EQ(placed_nodes(saved),
            (std::vector<std::pair<float, float>>{{300.f, 100.f}, {500.f, 150.f}}));
  // The model and the reopened deck agree on where the nodes stand.
  const Shape& model = *slide.shapes[0];
  EXPECT_EQ(placed_nodes(model), placed_nodes(saved));
  // Given a preset shape, the copy is that shape: its outline goes.
  testing::put(copy.get(), u"AutoShapeType", Variant::i4(mso::ShapeOval));
  EXPECT_EQ(get(copy.get(), u"Type").result->lVal, mso::AutoShape);
  EXPECT_TRUE(slide.shapes[1]->nodes.empty());
}

}  // namespace
}  // namespace hostsim
