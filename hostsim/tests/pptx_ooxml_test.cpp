// Saved decks in real readers: python's zipfile checks the archive, LibreOffice renders a saved
// deck to PDF (pdftotext shows every slide's texts in order) and re-saves it as .pptx, which
// hostsim opens again with its texts and shapes. Each program runs under `timeout` with a
// profile folder of its own.
#include <gtest/gtest.h>

#include <unistd.h>
#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "../src/pptx_package.h"
#include "call.h"
#include "hostsim/deck.h"
#include "hostsim/host.h"
#include "hostsim/pptx.h"
#include "hostsim/slide_picture.h"
#include "missing_peer.h"
#include "peer_run.h"
#include "text_edits.h"
#include "two_masters.h"

namespace hostsim {
namespace {

namespace fs = std::filesystem;

// Quotes a path for the shell (the paths are the test's own temporary files).
std::string quoted(const fs::path& p) {
  std::string out = "'";
  for (char c : p.string()) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

using test_support::Ran;
using test_support::run;
using test_support::run_office;

bool have(const char* program) {
  return run(fmt::format("command -v {} >/dev/null", program)).status == 0;
}

class RealReaders : public ::testing::Test {
 public:
  void SetUp() override {
    for (const char* program : {"soffice", "pdftotext", "python3", "timeout"}) {
      if (!have(program)) SKIP_OR_FAIL_WITHOUT_PEER(program << " is not installed (scripts/setup)");
    }
    fs::create_directories(dir);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir, ec);
    fs::remove_all(profile, ec);
  }

  // LibreOffice with a profile of its own, so runs never share or wait on one.
  Ran office(const std::string& to, const fs::path& file, const fs::path& out_dir) {
    fs::create_directories(out_dir);
    return run_office(
        fmt::format("timeout 240 soffice -env:UserInstallation=file://{} --headless --norestore "
                    "--convert-to {} --outdir {} {}",
                    profile.string(), to, quoted(out_dir), quoted(file)));
  }

  // One LibreOffice run converting every file given.
  Ran office_all(const std::string& to, const std::vector<fs::path>& files,
                 const fs::path& out_dir) {
    fs::create_directories(out_dir);
    std::string names;
    for (const fs::path& file : files)
      names += " " + quoted(file);
    return run_office(
        fmt::format("timeout 280 soffice -env:UserInstallation=file://{} --headless --norestore "
                    "--convert-to {} --outdir {}{}",
                    profile.string(), to, quoted(out_dir), names));
  }

  // The sample deck and a slide with a table, saved.
  fs::path saved_deck(Host& host) {
    auto deck = load_deck_file(host, HOSTSIM_SAMPLE_DECK);
    EXPECT_TRUE(deck.has_value());
    Slide& slide = host.add_slide(**deck);
    ShapeSpec table;
    table.type = mso::Table;
    table.rows = 2;
    table.columns = 2;
    table.left = 60;
    table.top = 200;
    table.width = 400;
    table.height = 100;
    Shape& t = host.add_shape(slide, table);
    const char* texts[] = {"North", "South", "Forty", "Fifty"};
    for (int i = 0; i < 4; ++i) {
      t.cell(i / 2 + 1, i % 2 + 1)->text_frame.text = texts[i];
      normalise_text(t.cell(i / 2 + 1, i % 2 + 1)->text_frame);
    }
    ShapeSpec title;
    title.type = mso::TextBox;
    title.text = "Regions";
    title.left = 60;
    title.top = 40;
    title.width = 400;
    host.add_shape(slide, title);
    fs::path file = dir / "Saved.pptx";
    EXPECT_TRUE(pptx::save_file(**deck, file).has_value());
    return file;
  }

  std::string unique = fmt::format("{}-{}", ::getpid(),
                                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
  fs::path dir = fs::temp_directory_path() / ("hostsim-ooxml-" + unique);
  fs::path profile = fs::temp_directory_path() / ("lo-" + unique);
};

TEST_F(RealReaders, python_zipfile_reads_every_entry_with_the_content_types_first) {
  Host host;
  fs::path file = saved_deck(host);
  Ran zip =
      run(fmt::format("python3 -c \"import sys, zipfile; z = zipfile.ZipFile(sys.argv[1]); "
                      "bad = z.testzip(); names = z.namelist(); "
                      "print(bad, names[0], names[1], all(i.date_time == (1980, 1, 1, 0, 0, 0) and "
                      "i.compress_type == zipfile.ZIP_DEFLATED for i in z.infolist()))\" {}",
                      quoted(file)));
  ASSERT_EQ(zip.status, 0) << zip.output;
  EXPECT_EQ(zip.output, "None [Content_Types].xml _rels/.rels True\n");
}

TEST_F(RealReaders, libreoffice_renders_every_slides_texts_in_order) {
  Host host;
  fs::path file = saved_deck(host);
  Ran converted = office("pdf", file, dir / "pdf");
  fs::path pdf = dir / "pdf" / "Saved.pdf";
  ASSERT_TRUE(fs::exists(pdf)) << converted.output;
  Ran text = run(fmt::format("timeout 60 pdftotext {} -", quoted(pdf)));
  ASSERT_EQ(text.status, 0) << text.output;
  std::size_t at = 0;
  for (const char* expected :
       {"Quarterly review", "Revenue up 12 %", "Costs flat", "Margin 18 %", "Next steps", "Plan",
        "Build", "Ship", "Regions", "North", "South", "Forty", "Fifty"}) {
    std::size_t found = text.output.find(expected, at);
    ASSERT_NE(found, std::string::npos) << "\"" << expected << "\" missing or out of order in:\n"
                                        << text.output;
    at = found + 1;
  }
  // One page per slide.
  EXPECT_EQ(std::count(text.output.begin(), text.output.end(), '\f'), 3);
}

// Another program's slide with a background, an alternate-content shape, a transition and
// animations, passed through hostsim: LibreOffice still renders it with its texts.
TEST_F(RealReaders, libreoffice_renders_a_foreign_slide_passed_through) {
  Host host;
  fs::path file = saved_deck(host);
  std::string bytes;
  {
    std::ifstream in(file, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  auto entries = pptx_detail::unzip_entries(bytes);
  ASSERT_TRUE(entries.has_value());
  auto box = [](int id, std::string_view text) {
    return fmt::format(
        "<p:sp><p:nvSpPr><p:cNvPr id=\"{}\" name=\"Box {}\"/><p:cNvSpPr txBox=\"1\"/><p:nvPr/>"
        "</p:nvSpPr><p:spPr><a:xfrm><a:off x=\"635000\" y=\"{}\"/><a:ext cx=\"6350000\" "
        "cy=\"635000\"/></a:xfrm><a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></p:spPr>"
        "<p:txBody><a:bodyPr/><a:lstStyle/><a:p><a:r><a:rPr lang=\"en-US\" sz=\"2400\"/>"
        "<a:t>{}</a:t></a:r></a:p></p:txBody></p:sp>",
        id, id, id * 900000, text);
  };
  std::string slide = fmt::format(
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n<p:sld "
      "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
      "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
      "xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\" "
      "xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\" "
      "xmlns:p14=\"http://schemas.microsoft.com/office/powerpoint/2010/main\" "
      "mc:Ignorable=\"p14\"><p:cSld><p:bg><p:bgPr><a:solidFill><a:srgbClr val=\"FFF2CC\"/>"
      "</a:solidFill><a:effectLst/></p:bgPr></p:bg><p:spTree><p:nvGrpSpPr><p:cNvPr id=\"1\" "
      "name=\"\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr/>{}<mc:AlternateContent>"
      "<mc:Choice Requires=\"p14\">{}</mc:Choice><mc:Fallback>{}</mc:Fallback>"
      "</mc:AlternateContent>{}</p:spTree></p:cSld><p:clrMapOvr><a:masterClrMapping/>"
      "</p:clrMapOvr><mc:AlternateContent><mc:Choice Requires=\"p14\"><p:transition "
      "spd=\"slow\" p14:dur=\"1250\"><p14:prism/></p:transition></mc:Choice><mc:Fallback>"
      "<p:transition spd=\"slow\"><p:fade/></p:transition></mc:Fallback></mc:AlternateContent>"
      "<p:timing><p:tnLst><p:par><p:cTn id=\"1\" dur=\"indefinite\" restart=\"never\" "
      "nodeType=\"tmRoot\"/></p:par></p:tnLst></p:timing></p:sld>",
      box(2, "Kept before"), box(3, "Alternate text"), box(3, "Alternate text"),
      box(4, "Kept after"));
  for (auto& e : *entries) {
    if (e.name == "ppt/slides/slide1.xml") e.data = slide;
  }
  auto foreign = pptx_detail::zip_entries(*entries);
  ASSERT_TRUE(foreign.has_value());
  auto deck = pptx::read(*foreign);
  ASSERT_TRUE(deck.has_value()) << deck.error().message;
  fs::path passed = dir / "Foreign.pptx";
  ASSERT_TRUE(pptx::save_file(**deck, passed).has_value());
  Ran converted = office("pdf", passed, dir / "pdf");
  fs::path pdf = dir / "pdf" / "Foreign.pdf";
  ASSERT_TRUE(fs::exists(pdf)) << converted.output;
  Ran text = run(fmt::format("timeout 60 pdftotext {} -", quoted(pdf)));
  ASSERT_EQ(text.status, 0) << text.output;
  std::size_t at = 0;
  for (const char* expected : {"Kept before", "Alternate text", "Kept after", "Next steps"}) {
    std::size_t found = text.output.find(expected, at);
    ASSERT_NE(found, std::string::npos) << "\"" << expected << "\" missing or out of order in:\n"
                                        << text.output;
    at = found + 1;
  }
}

TEST_F(RealReaders, a_deck_libreoffice_saved_again_opens_with_its_texts_and_shapes) {
  Host host;
  fs::path file = saved_deck(host);
  Ran converted = office("pptx", file, dir / "again");
  fs::path again = dir / "again" / "Saved.pptx";
  ASSERT_TRUE(fs::exists(again)) << converted.output;
  auto opened = pptx::open_file(host, again);
  ASSERT_TRUE(opened.has_value()) << opened.error().detail;
  Presentation& p = **opened;
  ASSERT_EQ(p.slides.size(), 3u);
  auto texts = [](const Slide& s) {
    std::vector<std::string> out;
    std::function<void(const std::vector<std::shared_ptr<Shape>>&)> visit =
        [&](const std::vector<std::shared_ptr<Shape>>& shapes) {
          for (const auto& shape : shapes) {
            if (shape->has_text_frame && !shape->text_frame.text.empty())
              out.push_back(shape->text_frame.text);
            if (shape->table) {
              for (const auto& cell : shape->table->cells)
                out.push_back(cell->text_frame.text);
            }
            visit(shape->group_items);
          }
        };
    visit(s.shapes);
    return out;
  };
  using Texts = std::vector<std::string>;
  EXPECT_EQ(texts(*p.slides[0]),
            (Texts{"Quarterly review", "Revenue up 12 %", "Costs flat", "Margin 18 %"}));
  EXPECT_EQ(texts(*p.slides[1]),
            (Texts{"Next steps", "Plan", "Build", "Ship", "Q3 figures pending"}));
  EXPECT_EQ(texts(*p.slides[2]), (Texts{"North", "South", "Forty", "Fifty", "Regions"}));
  // The shapes: the boxes, the group of three, the chart and the table.
  ASSERT_EQ(p.slides[0]->shapes.size(), 4u);
  EXPECT_EQ(p.slides[0]->shapes[1]->auto_shape_type, mso::ShapeRoundedRectangle);
  EXPECT_NEAR(p.slides[0]->shapes[1]->left, 48, 0.1);
  EXPECT_NEAR(p.slides[0]->shapes[1]->width, 270, 0.1);
  auto process = p.slides[1]->find("Process");
  ASSERT_TRUE(process);
  EXPECT_EQ(process->group_items.size(), 3u);
  EXPECT_NEAR(process->group_items[2]->left, 588, 0.1);
  EXPECT_EQ(process->group_items[2]->auto_shape_type, mso::ShapeChevron);
  EXPECT_TRUE(p.slides[1]->find("Chart 7") && p.slides[1]->find("Chart 7")->has_chart);
  ASSERT_TRUE(p.slides[2]->shapes[0]->table);
  EXPECT_EQ(p.slides[2]->shapes[0]->table->rows, 2);
  // And hostsim saves it again.
  EXPECT_TRUE(pptx::write(p).has_value());
}

// The parts of a package, by name.
std::map<std::string, std::string> package_parts(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), {}};
  std::map<std::string, std::string> out;
  auto entries = pptx_detail::unzip_entries(bytes);
  EXPECT_TRUE(entries.has_value()) << file;
  for (auto& e : entries ? *entries : std::vector<pptx_detail::ZipEntry>{})
    out[e.name] = std::move(e.data);
  return out;
}

// A deck's custom show as its reader sees it: each entry's place in the deck's slide list (from
// 1), read through the deck's own relationships; 0 for an entry naming no listed slide.
std::vector<int> custom_show_places(const fs::path& file) {
  auto parts = package_parts(file);
  const std::string& pres_xml = parts["ppt/presentation.xml"];
  const std::string& rels = parts["ppt/_rels/presentation.xml.rels"];
  std::set<std::string> slide_rels;
  const std::regex rel(R"re(<Relationship Id="([^"]+)" Type="[^"]+/slide" Target="([^"]+)")re");
  for (std::sregex_iterator m(rels.begin(), rels.end(), rel), end; m != end; ++m) {
    if (parts.count("ppt/" + (*m)[2].str()) != 0) slide_rels.insert((*m)[1]);
  }
  std::map<std::string, int> place;
  const std::size_t list = pres_xml.find("<p:sldIdLst>");
  const std::string listed = pres_xml.substr(list, pres_xml.find("</p:sldIdLst>") - list);
  const std::regex slide_id(R"re(<p:sldId id="\d+" r:id="([^"]+)"/>)re");
  for (std::sregex_iterator m(listed.begin(), listed.end(), slide_id), end; m != end; ++m) {
    if (slide_rels.count((*m)[1]) != 0) place.emplace((*m)[1], static_cast<int>(place.size()) + 1);
  }
  std::vector<int> out;
  const std::size_t at = pres_xml.find("<p:custShowLst>");
  if (at == std::string::npos) return out;
  const std::string shows = pres_xml.substr(at, pres_xml.find("</p:custShowLst>") - at);
  const std::regex entry(R"re(<p:sld r:id="([^"]+)"/>)re");
  for (std::sregex_iterator m(shows.begin(), shows.end(), entry), end; m != end; ++m)
    out.push_back(place.count((*m)[1]) != 0 ? place[(*m)[1]] : 0);
  return out;
}

// A deck with a custom show "Short show" (its second slide, then its first) as LibreOffice saves
// it, with the slides' relationship ids then spread apart as other writers leave them (rId40,
// rId41), opened and saved by hostsim with a slide put in first, or as it was: LibreOffice opens
// the saved deck, and its own save of it shows the slides the show showed.
TEST_F(RealReaders, a_custom_show_presents_its_slides_in_libreoffice_after_a_save) {
  Host host;
  fs::path file = saved_deck(host);
  auto parts = package_parts(file);
  std::string& pres_xml = parts["ppt/presentation.xml"];
  const std::regex listed(R"re(<p:sldId id="\d+" r:id="([^"]+)"/>)re");
  std::vector<std::string> ids;
  for (std::sregex_iterator m(pres_xml.begin(), pres_xml.end(), listed), end; m != end; ++m)
    ids.push_back((*m)[1]);
  ASSERT_EQ(ids.size(), 3u);
  pres_xml.insert(pres_xml.find("<p:custDataLst>"),
                  fmt::format("<p:custShowLst><p:custShow name=\"Short show\" id=\"0\"><p:sldLst>"
                              "<p:sld r:id=\"{}\"/><p:sld r:id=\"{}\"/></p:sldLst></p:custShow>"
                              "</p:custShowLst>",
                              ids[1], ids[0]));
  std::vector<pptx_detail::ZipEntry> entries;
  for (const auto& [name, data] : parts)
    entries.push_back({name, data});
  const fs::path shown = dir / "Shown.pptx";
  {
    auto bytes = pptx_detail::zip_entries(entries);
    ASSERT_TRUE(bytes.has_value());
    std::ofstream(shown, std::ios::binary) << *bytes;
  }
  Ran given = office("pptx", shown, dir / "given");
  fs::path office_deck = dir / "given" / "Shown.pptx";
  ASSERT_TRUE(fs::exists(office_deck)) << given.output;
  ASSERT_EQ(custom_show_places(office_deck), (std::vector<int>{2, 1}));
  // The relationship ids spread apart, as the test's own edit of LibreOffice's package.
  auto office_parts = package_parts(office_deck);
  std::vector<std::string> office_ids;
  const std::string& office_xml = office_parts["ppt/presentation.xml"];
  for (std::sregex_iterator m(office_xml.begin(), office_xml.end(), listed), end; m != end; ++m)
    office_ids.push_back((*m)[1]);
  ASSERT_EQ(office_ids.size(), 3u);
  for (const char* name : {"ppt/presentation.xml", "ppt/_rels/presentation.xml.rels"}) {
    std::string& xml = office_parts[name];
    for (std::size_t n = 0; n < office_ids.size(); ++n) {
      xml = std::regex_replace(xml, std::regex(fmt::format("\"{}\"", office_ids[n])),
                               fmt::format("\"rId{}\"", 40 + n));
    }
  }
  entries.clear();
  for (const auto& [name, data] : office_parts)
    entries.push_back({name, data});
  auto gapped = pptx_detail::zip_entries(entries);
  ASSERT_TRUE(gapped.has_value());
  struct Case {
    std::string_view name;
    bool insert_first;
    std::vector<int> places;
  };
  const Case cases[] = {{"Plain", false, {2, 1}}, {"Inserted", true, {3, 2}}};
  std::vector<fs::path> saved;
  for (const Case& c : cases) {
    auto deck = pptx::read(*gapped);
    ASSERT_TRUE(deck.has_value()) << deck.error().message;
    if (c.insert_first) {
      host.add_slide(**deck);
      std::rotate((*deck)->slides.begin(), (*deck)->slides.end() - 1, (*deck)->slides.end());
    }
    saved.push_back(dir / fmt::format("{}.pptx", c.name));
    ASSERT_TRUE(pptx::save_file(**deck, saved.back()).has_value());
  }
  Ran again = office_all("pptx", saved, dir / "again");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path back = dir / "again" / fmt::format("{}.pptx", c.name);
    ASSERT_TRUE(fs::exists(back)) << again.output;
    EXPECT_EQ(custom_show_places(back), c.places);
  }
}

// Decks no one here wrote: LibreOffice Impress's own templates, saved as .pptx by LibreOffice.
// Opened and saved by hostsim, every slide stays on its layout and master, and LibreOffice
// renders every slide as it rendered the deck it was given.
const fs::path office_templates = "/usr/lib/libreoffice/share/template/common/presnt";

// A page picture pdftoppm wrote (binary PPM, 8 bits a channel).
struct Page {
  int width = 0, height = 0;
  std::string pixels;
};
Page read_ppm(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::string magic;
  int max = 0;
  Page page;
  in >> magic >> page.width >> page.height >> max;
  in.get();
  page.pixels.resize(static_cast<std::size_t>(page.width) * page.height * 3);
  in.read(page.pixels.data(), static_cast<std::streamsize>(page.pixels.size()));
  if (magic != "P6" || max != 255 || !in) return {};
  return page;
}
double differing_share(const Page& a, const Page& b) {
  if (a.width != b.width || a.height != b.height || a.pixels.empty()) return 1;
  std::size_t differ = 0;
  for (std::size_t i = 0; i < a.pixels.size(); i += 3)
    differ += a.pixels.compare(i, 3, b.pixels, i, 3) != 0;
  return static_cast<double>(differ) / static_cast<double>(a.width * a.height);
}

// Each slide's layout and that layout's master, by slide number, as a package names them.
std::vector<std::pair<std::string, std::string>> layouts_and_masters(const fs::path& deck) {
  auto entries = pptx_detail::unzip_entries(test_support::slurp(deck));
  std::vector<std::pair<std::string, std::string>> out;
  if (!entries) return out;
  std::map<std::string, std::string> parts;
  for (auto& e : *entries)
    parts[e.name] = std::move(e.data);
  auto target = [&](const std::string& rels, std::string_view type) {
    const std::string& xml = parts[rels];
    std::size_t at = xml.find(fmt::format("relationships/{}\"", type));
    if (at == std::string::npos) return std::string();
    std::size_t begin = xml.rfind('<', at), end = xml.find('>', at);
    std::string element = xml.substr(begin, end - begin);
    std::size_t t = element.find("Target=\"") + 8;
    std::string name = element.substr(t, element.find('"', t) - t);
    return name.substr(name.rfind('/') + 1);
  };
  for (int n = 1; parts.count(fmt::format("ppt/slides/slide{}.xml", n)) != 0; ++n) {
    std::string layout = target(fmt::format("ppt/slides/_rels/slide{}.xml.rels", n), "slideLayout");
    out.emplace_back(layout,
                     target(fmt::format("ppt/slideLayouts/_rels/{}.rels", layout), "slideMaster"));
  }
  return out;
}

// Each slide's layout by the name its part gives it (`p:cSld name`), by slide number.
std::vector<std::string> layout_names_by_slide(const fs::path& deck) {
  auto entries = pptx_detail::unzip_entries(test_support::slurp(deck));
  std::vector<std::string> out;
  if (!entries) return out;
  std::map<std::string, std::string> parts;
  for (auto& e : *entries)
    parts[e.name] = std::move(e.data);
  for (const auto& [layout, master] : layouts_and_masters(deck)) {
    const std::string& xml = parts["ppt/slideLayouts/" + layout];
    const std::size_t at = xml.find("<p:cSld name=\"");
    out.push_back(at == std::string::npos ? std::string()
                                          : xml.substr(at + 14, xml.find('"', at + 14) - at - 14));
  }
  return out;
}

// LibreOffice's template decks as it saves them (one conversion for all), in `dir`/given: masters
// of their own (Vivid three), photos (Freshes, Nature_Illustration), shapes with gradients
// (Blue_Curve, Lights), a gradient in circles (Sunset); none when the templates are not installed
// (a failure in a CI run).
std::vector<fs::path> template_decks(RealReaders& t, const fs::path& dir) {
  std::vector<fs::path> decks;
  if (!fs::exists(office_templates / "Vivid.otp")) {
    if (test_support::in_ci_run()) {
      ADD_FAILURE() << "LibreOffice's templates are missing from " << office_templates;
    }
    return decks;
  }
  std::vector<fs::path> templates;
  for (const char* name : {"Vivid", "Beehive", "Focus", "Piano", "Yellow_Idea", "Blue_Curve",
                           "Freshes", "Lights", "Nature_Illustration", "Sunset"}) {
    fs::path otp = dir / fmt::format("{}.otp", name);
    fs::copy_file(office_templates / otp.filename(), otp, fs::copy_options::overwrite_existing);
    templates.push_back(otp);
    decks.push_back(dir / "given" / fmt::format("{}.pptx", name));
  }
  Ran made = t.office_all("pptx:\"Impress MS PowerPoint 2007 XML\"", templates, dir / "given");
  for (const fs::path& deck : decks)
    EXPECT_TRUE(fs::exists(deck)) << deck << "\n" << made.output;
  return decks;
}

// Every page of a PDF, rendered at `dpi` pixels an inch.
std::vector<Page> pages_of(const fs::path& pdf, int dpi) {
  std::vector<Page> pages;
  const fs::path stem = pdf.parent_path() / (pdf.stem().string() + "-page");
  Ran ran = run(fmt::format("timeout 60 pdftoppm -r {} {} {}", dpi, quoted(pdf), quoted(stem)));
  EXPECT_EQ(ran.status, 0) << ran.output;
  for (int n = 1;; ++n) {
    fs::path page = fmt::format("{}-{}.ppm", stem.string(), n);
    if (!fs::exists(page)) page = fmt::format("{}-{:02}.ppm", stem.string(), n);
    if (!fs::exists(page)) page = fmt::format("{}-{:03}.ppm", stem.string(), n);
    if (!fs::exists(page)) break;
    pages.push_back(read_ppm(page));
  }
  return pages;
}

// Decks of several masters, opened and saved by hostsim: every slide stays on its layout and
// master, and LibreOffice renders every slide as it rendered the deck hostsim was given. The
// decks: one of two masters made here (the second with a background of its own) and, where
// LibreOffice's templates are installed, its template decks as it saved them.
TEST_F(RealReaders, decks_of_several_masters_keep_every_slide_and_its_render_through_a_save) {
  if (!have("pdftoppm")) FAIL() << "pdftoppm is missing (poppler-utils)";
  std::vector<fs::path> given = template_decks(*this, dir);
  fs::create_directories(dir / "given");
  given.push_back(dir / "given" / "TwoMasters.pptx");
  {
    std::ofstream out(given.back(), std::ios::binary);
    out << test_decks::package_of(test_decks::two_master_parts());
  }
  std::vector<fs::path> saved;
  fs::create_directories(dir / "saved");
  for (const fs::path& deck_file : given) {
    SCOPED_TRACE(deck_file.filename().string());
    auto deck = pptx::read_file(deck_file);
    ASSERT_TRUE(deck.has_value()) << deck.error().detail;
    saved.push_back(dir / "saved" / deck_file.filename());
    ASSERT_TRUE(pptx::save_file(**deck, saved.back()).has_value());
    // Every slide answers the layout it stands on by the name the package gives it.
    Host host;
    auto opened = pptx::open_file(host, deck_file);
    ASSERT_TRUE(opened.has_value());
    auto slides = testing::walk(host.application().get(), {u"ActivePresentation", u"Slides"});
    ASSERT_TRUE(slides);
    const auto names = layout_names_by_slide(deck_file);
    for (std::size_t n = 0; n < names.size(); ++n) {
      auto slide =
          testing::get(slides.get(), u"Item", {oleauto::Variant::i4(static_cast<int>(n + 1))})
              .object();
      ASSERT_TRUE(slide);
      auto layout = testing::get(slide.get(), u"CustomLayout");
      ASSERT_EQ(layout.hr, S_OK) << "slide " << n + 1 << ": " << layout.description;
      auto name = testing::get(layout.object().get(), u"Name");
      EXPECT_EQ(oleauto::to_utf8(name.result->bstrVal), names[n]) << "slide " << n + 1;
    }
  }
  // Two conversions: the decks given, the decks saved.
  Ran given_pdf = office_all("pdf", given, dir / "given-pdf");
  Ran saved_pdf = office_all("pdf", saved, dir / "saved-pdf");
  for (std::size_t d = 0; d < given.size(); ++d) {
    const std::string name = given[d].stem().string();
    SCOPED_TRACE(name);
    auto before = layouts_and_masters(given[d]);
    ASSERT_FALSE(before.empty());
    EXPECT_EQ(layouts_and_masters(saved[d]), before);
    std::set<std::string> masters;
    for (const auto& [layout, master] : before)
      masters.insert(master);
    if (name == "Vivid") {
      EXPECT_EQ(masters.size(), 3u);
    }
    if (name == "TwoMasters") {
      EXPECT_EQ(masters.size(), 2u);
    }
    auto rendered_before = pages_of(dir / "given-pdf" / (name + ".pdf"), 40);
    auto rendered_after = pages_of(dir / "saved-pdf" / (name + ".pdf"), 40);
    ASSERT_EQ(rendered_before.size(), before.size()) << given_pdf.output;
    ASSERT_EQ(rendered_after.size(), before.size()) << saved_pdf.output;
    for (std::size_t n = 0; n < before.size(); ++n) {
      EXPECT_LT(differing_share(rendered_before[n], rendered_after[n]), 0.001)
          << "slide " << n + 1 << " on " << before[n].first << " of " << before[n].second;
    }
    if (name == "TwoMasters") {
      // The second master's background shows: a slide moved off it would render otherwise.
      EXPECT_GT(differing_share(rendered_before[0], rendered_before[1]), 0.5);
    }
  }
}

// Every text of LibreOffice's template decks changed through the object model (one paragraph,
// two) saves a deck that opens again with the new text; each deck with all its texts changed so
// renders in LibreOffice, the new text of every shape that had words shown.
TEST_F(RealReaders, every_text_edit_of_template_decks_saves_a_deck_that_opens_again) {
  std::vector<fs::path> given = template_decks(*this, dir);
  std::vector<fs::path> edited;
  std::vector<std::size_t> edited_texts;
  fs::create_directories(dir / "edited");
  for (const fs::path& deck_file : given) {
    SCOPED_TRACE(deck_file.filename().string());
    EXPECT_EQ(fmt::format("{}", fmt::join(testing::text_edit_faults(deck_file), "\n")), "");
    // Every text at once, one paragraph each.
    Host host;
    auto opened = pptx::open_file(host, deck_file);
    ASSERT_TRUE(opened.has_value());
    std::vector<testing::ShapePlace> places;
    for (std::size_t s = 0; s < (*opened)->slides.size(); ++s)
      testing::text_places((*opened)->slides[s]->shapes, testing::ShapePlace{s, {}}, places);
    std::size_t had_text = 0;
    for (const auto& place : places) {
      had_text += !testing::shape_at(**opened, place)->text_frame.text.empty();
      auto range = testing::walk(host.dispatch_for(*testing::shape_at(**opened, place)).get(),
                                 {u"TextFrame", u"TextRange"});
      ASSERT_TRUE(range);
      ASSERT_EQ(testing::put(range.get(), u"Text", oleauto::Variant::text("Edited")).hr, S_OK);
    }
    edited.push_back(dir / "edited" / deck_file.filename());
    auto saved = pptx::save_file(**opened, edited.back());
    ASSERT_TRUE(saved.has_value()) << saved.error().message;
    edited_texts.push_back(had_text);
  }
  Ran rendered = office_all("pdf", edited, dir / "edited-pdf");
  for (std::size_t d = 0; d < edited.size(); ++d) {
    const std::string name = edited[d].stem().string();
    const fs::path pdf = dir / "edited-pdf" / (name + ".pdf");
    ASSERT_TRUE(fs::exists(pdf)) << name << "\n" << rendered.output;
    Ran text = run(fmt::format("pdftotext {} -", quoted(pdf)));
    // A text set in capitals (`cap="all"`, kept through the edit) shows "EDITED".
    std::string words = text.output;
    std::ranges::transform(words, words.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    std::size_t shown = 0;
    for (std::size_t at = words.find("edited"); at != std::string::npos;
         at = words.find("edited", at + 1))
      ++shown;
    // Every text that had words shows its new one (a placeholder left empty may show none).
    EXPECT_GE(shown, edited_texts[d]) << name << ": the changed texts LibreOffice shows";
    EXPECT_GT(shown, 0u) << name;
  }
}

// The slide picture (what `Slide.Export`, the screen and the agents' slide pictures show) beside
// LibreOffice's render of the same deck: the first slide of each template deck, pixel by pixel
// (a pixel agrees when no channel differs by more than 48 of 255, which anti-aliased edges and
// the faces' own hinting stay within).
double agreeing_share(const Page& office, const desktop::Image& ours, int from_row = 0) {
  if (office.width != ours.width || office.height != ours.height || from_row >= ours.height)
    return 0;
  std::size_t agree = 0;
  for (int y = from_row; y < ours.height; ++y) {
    for (int x = 0; x < ours.width; ++x) {
      const std::uint32_t p = ours.at(x, y);
      const auto* o = reinterpret_cast<const unsigned char*>(office.pixels.data()) +
                      (static_cast<std::size_t>(y) * office.width + x) * 3;
      const int r = static_cast<int>((p >> 16) & 0xFF), g = static_cast<int>((p >> 8) & 0xFF),
                b = static_cast<int>(p & 0xFF);
      agree += std::abs(r - o[0]) <= 48 && std::abs(g - o[1]) <= 48 && std::abs(b - o[2]) <= 48;
    }
  }
  return static_cast<double>(agree) / (static_cast<double>(ours.width) * (ours.height - from_row));
}

TEST_F(RealReaders, the_slide_picture_agrees_with_libreoffices_render_of_template_decks) {
  if (!have("pdftoppm")) FAIL() << "pdftoppm is missing (poppler-utils)";
  std::vector<fs::path> given = template_decks(*this, dir);
  if (given.empty()) GTEST_SKIP() << "LibreOffice's templates are not installed";
  Ran pdf = office_all("pdf", given, dir / "pdf");
  for (const fs::path& deck_file : given) {
    const std::string name = deck_file.stem().string();
    SCOPED_TRACE(name);
    fs::path file = dir / "pdf" / (name + ".pdf");
    ASSERT_TRUE(fs::exists(file)) << pdf.output;
    fs::path stem = dir / "pdf" / name;
    Ran page = run(fmt::format("timeout 60 pdftoppm -r 48 -f 1 -l 1 -singlefile {} {}",
                               quoted(file), quoted(stem)));
    ASSERT_EQ(page.status, 0) << page.output;
    Page office_page = read_ppm(stem.string() + ".ppm");
    ASSERT_GT(office_page.width, 0);
    Host host;
    auto deck = pptx::open_file(host, deck_file);
    ASSERT_TRUE(deck.has_value()) << deck.error().detail;
    auto ours = slide_image(*(*deck)->slides.front(), office_page.width, office_page.height);
    ASSERT_TRUE(ours.has_value()) << ours.error();
    const double share = agreeing_share(office_page, *ours);
    std::printf("%s: %.1f %% of the first slide's pixels agree\n", name.c_str(), share * 100);
    EXPECT_GE(share, 0.90);
    if (name == "Vivid") {
      // The master's band over the slide's lower third, a large grid pattern of two blues: its
      // colours mixed at the pattern's share agree with either where LibreOffice's render shows it.
      const double band = agreeing_share(office_page, *ours, office_page.height * 2 / 3 + 3);
      std::printf("%s: %.1f %% of the pattern band's pixels agree\n", name.c_str(), band * 100);
      EXPECT_GE(band, 0.95);
    }
    if (std::getenv("HOSTSIM_KEEP_PICTURES") != nullptr) {
      auto png = slide_png(*(*deck)->slides.front(), office_page.width, office_page.height);
      std::ofstream(fs::path(std::getenv("HOSTSIM_KEEP_PICTURES")) / (name + ".png"),
                    std::ios::binary)
          << *png;
      fs::copy_file(stem.string() + ".ppm",
                    fs::path(std::getenv("HOSTSIM_KEEP_PICTURES")) / (name + ".ppm"),
                    fs::copy_options::overwrite_existing);
    }
  }
}

// What the slide picture draws beside LibreOffice's render of the same deck, one render for
// three slides: each preset drawn from its definition (within each shape's box the two agree),
// a slide's own gradient background over the master's, and a text broken by a line break (two
// lines of ink where LibreOffice puts them).
TEST_F(RealReaders, presets_backgrounds_and_line_breaks_agree_with_libreoffices_render) {
  if (!have("pdftoppm")) FAIL() << "pdftoppm is missing (poppler-utils)";
  Host host;
  Presentation& made = host.new_presentation("Pictures.pptx");
  Slide& preset_slide = host.add_slide(made);
  struct Preset {
    std::int32_t type;
    std::string_view name;  // for the presets the enumeration has no value for
  };
  const Preset presets[] = {{7, ""},
                            {8, ""},
                            {4, ""},
                            {2, ""},
                            {3, ""},
                            {12, ""},
                            {10, ""},
                            {6, ""},
                            {11, ""},
                            {51, ""},
                            {52, ""},
                            {mso::ShapeNotPrimitive, "rightArrow"},
                            {mso::ShapeNotPrimitive, "leftArrow"},
                            {mso::ShapeNotPrimitive, "upArrow"},
                            {mso::ShapeNotPrimitive, "downArrow"},
                            {mso::ShapeNotPrimitive, "star4"},
                            {mso::ShapeNotPrimitive, "star5"},
                            {mso::ShapeNotPrimitive, "flowChartDecision"}};
  std::vector<ShapeSpec> boxes;
  for (std::size_t i = 0; i < std::size(presets); ++i) {
    ShapeSpec spec;
    spec.auto_shape_type = presets[i].type;
    spec.left = 30 + static_cast<float>(i % 6) * 155;
    spec.top = 30 + static_cast<float>(i / 6) * 170;
    spec.width = 135;
    spec.height = 140;
    Shape& s = host.add_shape(preset_slide, spec);
    s.preset_geometry = std::string(presets[i].name);
    s.fill.fore = ColorFormat{rgb(0x20, 0x60, 0xC0), 0, 0, mso::ColorTypeRGB};
    s.line.visible = false;
    boxes.push_back(spec);
  }
  // Its background is written in below, and the oval's gradient fill (red to blue, left to
  // right), which the model holds only as a visible fill.
  Slide& gradient_slide = host.add_slide(made);
  ShapeSpec oval_spec;
  oval_spec.auto_shape_type = mso::ShapeOval;
  oval_spec.left = 500;
  oval_spec.top = 200;
  oval_spec.width = 300;
  oval_spec.height = 200;
  Shape& oval = host.add_shape(gradient_slide, oval_spec);
  oval.fill.fore = ColorFormat{rgb(0x12, 0x34, 0x56), 0, 0, mso::ColorTypeRGB};
  oval.line.visible = false;
  Slide& text_slide = host.add_slide(made);
  ShapeSpec broken;
  broken.type = mso::TextBox;
  broken.left = 100;
  broken.top = 150;
  broken.width = 700;
  broken.height = 200;
  Shape& text = host.add_shape(text_slide, broken);
  text.text_frame.text = "Line one\vLine two";
  text.text_frame.runs = {{17, Font{.name = "Calibri", .size = 40}}};
  normalise_text(text.text_frame);
  // The master's background a pale yellow, the second slide's own a gradient at 45 degrees.
  auto parts = test_decks::package_parts(*pptx::write(made));
  auto put_background = [&](const std::string& name, std::string_view fill) {
    std::string& xml = parts[name];
    const std::size_t tree = xml.find("<p:spTree>");
    ASSERT_NE(tree, std::string::npos) << name;
    xml.insert(tree, fmt::format("<p:bg><p:bgPr>{}<a:effectLst/></p:bgPr></p:bg>", fill));
  };
  put_background("ppt/slideMasters/slideMaster1.xml",
                 "<a:solidFill><a:srgbClr val=\"FFF2CC\"/></a:solidFill>");
  put_background("ppt/slides/slide2.xml",
                 "<a:gradFill rotWithShape=\"1\"><a:gsLst><a:gs pos=\"0\"><a:srgbClr "
                 "val=\"FFFFFF\"/></a:gs><a:gs pos=\"100000\"><a:srgbClr val=\"1F4E79\"/></a:gs>"
                 "</a:gsLst><a:lin ang=\"2700000\" scaled=\"0\"/></a:gradFill>");
  {
    std::string& xml = parts["ppt/slides/slide2.xml"];
    const std::string solid = "<a:solidFill><a:srgbClr val=\"123456\"/></a:solidFill>";
    const std::size_t at = xml.find(solid);
    ASSERT_NE(at, std::string::npos);
    xml.replace(at, solid.size(),
                "<a:gradFill rotWithShape=\"1\"><a:gsLst><a:gs pos=\"0\"><a:srgbClr "
                "val=\"FF0000\"/></a:gs><a:gs pos=\"100000\"><a:srgbClr val=\"0000FF\"/></a:gs>"
                "</a:gsLst><a:lin ang=\"0\" scaled=\"0\"/></a:gradFill>");
  }
  const fs::path file = dir / "Pictures.pptx";
  std::ofstream(file, std::ios::binary) << test_decks::package_of(parts);
  auto deck = pptx::read_file(file);
  ASSERT_TRUE(deck.has_value()) << deck.error().detail;
  ASSERT_EQ((*deck)->slides.size(), 3u);
  Ran pdf = office("pdf", file, dir / "pdf");
  const fs::path rendered = dir / "pdf" / "Pictures.pdf";
  ASSERT_TRUE(fs::exists(rendered)) << pdf.output;
  const fs::path stem = dir / "pdf" / "Pictures";
  Ran pages = run(fmt::format("timeout 60 pdftoppm -scale-to-x 960 -scale-to-y 540 {} {}",
                              quoted(rendered), quoted(stem)));
  ASSERT_EQ(pages.status, 0) << pages.output;
  std::vector<Page> office_pages;
  std::vector<desktop::Image> our_pages;
  for (int n = 1; n <= 3; ++n) {
    office_pages.push_back(read_ppm(fmt::format("{}-{}.ppm", stem.string(), n)));
    ASSERT_EQ(office_pages.back().width, 960) << "page " << n;
    auto ours = slide_image(*(*deck)->slides[n - 1], 960, 540);
    ASSERT_TRUE(ours.has_value()) << ours.error();
    our_pages.push_back(std::move(*ours));
  }
  auto agree_at = [](const Page& office_page, const desktop::Image& ours, int x, int y) {
    const std::uint32_t px = ours.at(x, y);
    const auto* o = reinterpret_cast<const unsigned char*>(office_page.pixels.data()) +
                    (static_cast<std::size_t>(y) * office_page.width + x) * 3;
    return std::abs(static_cast<int>((px >> 16) & 0xFF) - o[0]) <= 48 &&
           std::abs(static_cast<int>((px >> 8) & 0xFF) - o[1]) <= 48 &&
           std::abs(static_cast<int>(px & 0xFF) - o[2]) <= 48;
  };
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    const ShapeSpec& s = boxes[i];
    std::size_t agree = 0, all = 0;
    for (int y = static_cast<int>(s.top); y < static_cast<int>(s.top + s.height); ++y) {
      for (int x = static_cast<int>(s.left); x < static_cast<int>(s.left + s.width); ++x) {
        agree += agree_at(office_pages[0], our_pages[0], x, y);
        ++all;
      }
    }
    const double share = static_cast<double>(agree) / static_cast<double>(all);
    EXPECT_GE(share, 0.97) << "preset " << presets[i].type << " " << presets[i].name << ": "
                           << share * 100 << " % agree";
  }
  // The backgrounds, over the whole of the second and third slides.
  for (int n : {1, 2}) {
    const double share = agreeing_share(office_pages[n], our_pages[n]);
    EXPECT_GE(share, 0.97) << "slide " << n + 1 << ": " << share * 100 << " % agree";
  }
  // A fill set since the deck was read shows as set, over the oval's path.
  {
    Slide& read_slide = *(*deck)->slides[1];
    Shape* read_oval = nullptr;
    for (const auto& shape : read_slide.shapes)
      if (shape->auto_shape_type == mso::ShapeOval) read_oval = shape.get();
    ASSERT_NE(read_oval, nullptr);
    read_oval->fill.fore = ColorFormat{rgb(0x00, 0xA0, 0x00), 0, 0, mso::ColorTypeRGB};
    auto set = slide_image(read_slide, 960, 540);
    ASSERT_TRUE(set.has_value()) << set.error();
    EXPECT_EQ(set->at(520, 300) & 0xFFFFFF, 0x00A000u);
    EXPECT_EQ(set->at(780, 300) & 0xFFFFFF, 0x00A000u);
    EXPECT_NE(our_pages[1].at(520, 300) & 0xFFFFFF, our_pages[1].at(780, 300) & 0xFFFFFF);
  }
  // The broken text: the rows and the first column of each line's ink, ours and LibreOffice's.
  struct Line {
    int top = 0, bottom = 0, left = 0;
  };
  auto lines = [&](auto&& dark) {
    std::vector<Line> found;
    bool in_line = false;
    for (int y = 150; y < 350; ++y) {
      int first = -1;
      for (int x = 100; x < 800 && first < 0; ++x) {
        if (dark(x, y)) first = x;
      }
      if (first >= 0 && !in_line) found.push_back({y, y, first});
      if (first >= 0) {
        found.back().bottom = y;
        found.back().left = std::min(found.back().left, first);
      }
      in_line = first >= 0;
    }
    return found;
  };
  const std::vector<Line> office_lines = lines([&](int x, int y) {
    const auto* o = reinterpret_cast<const unsigned char*>(office_pages[2].pixels.data()) +
                    (static_cast<std::size_t>(y) * 960 + x) * 3;
    return o[0] < 96 && o[1] < 96 && o[2] < 96;
  });
  const std::vector<Line> our_lines = lines([&](int x, int y) {
    const std::uint32_t px = our_pages[2].at(x, y);
    return ((px >> 16) & 0xFF) < 96 && ((px >> 8) & 0xFF) < 96 && (px & 0xFF) < 96;
  });
  ASSERT_EQ(office_lines.size(), 2u);
  ASSERT_EQ(our_lines.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    EXPECT_NEAR(our_lines[i].top, office_lines[i].top, 4) << "line " << i + 1;
    EXPECT_NEAR(our_lines[i].bottom, office_lines[i].bottom, 4) << "line " << i + 1;
    EXPECT_NEAR(our_lines[i].left, office_lines[i].left, 4) << "line " << i + 1;
  }
}

}  // namespace
}  // namespace hostsim
