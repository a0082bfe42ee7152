// Decks as the presentation program writes them keep what the model does not hold through every
// edit: a relationship stays while anything on the slide names it (a picture used twice, a link
// a group's member shares with a shape after the group).
#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "../src/paste.h"
#include "../src/pptx_package.h"
#include "hostsim/deck.h"
#include "hostsim/host.h"
#include "hostsim/pptx.h"

namespace hostsim {
namespace {

using pptx_detail::ZipEntry;

// Unpacks a package into a map from part name to bytes. A package that cannot be read fails the
// test but still returns an empty map, so the caller runs on with no parts.
std::map<std::string, std::string> unzipped(std::string_view bytes) {
  auto entries = pptx_detail::unzip_entries(bytes);
  EXPECT_TRUE(entries.has_value()) << (entries ? "" : entries.error());
  std::map<std::string, std::string> out;
  if (entries) {
    for (auto& e : *entries)
      out[e.name] = e.data;
  }
  return out;
}

// Packs the parts in the map's order, which is by name: "[Content_Types].xml" sorts before
// "ppt/..." because '[' comes before lower-case letters. A failure is reported and gives an empty
// string.
std::string zipped(const std::map<std::string, std::string>& parts) {
  std::vector<ZipEntry> entries;
  for (const auto& [name, data] : parts)
    entries.push_back({name, data});
  auto bytes = pptx_detail::zip_entries(entries);
  EXPECT_TRUE(bytes.has_value());
  return bytes ? *bytes : std::string();
}

// The common start of the standard relationship types; the decks below append the last word, such
// as image, hyperlink or tags.
constexpr std::string_view rel_base =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
// A 1 x 1 PNG: the logo.
const std::string logo_png = [] {
  const std::string hex =
      "89504e470d0a1a0a0000000d4948445200000001000000010802000000907753de0000000c4944415408d763"
      "f8cfc0f01f0005000201e2216bc60000000049454e44ae426082";
  std::string out;
  // Two hex digits make one byte. The test i + 1 < size keeps substr on whole pairs.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}();

// Positions and sizes are in EMU, 12700 to the point, while the model counts in points: 635000
// here is 50 points there.
std::string xfrm_of(long long x, long long y, long long cx, long long cy) {
  return fmt::format("<a:xfrm><a:off x=\"{}\" y=\"{}\"/><a:ext cx=\"{}\" cy=\"{}\"/></a:xfrm>", x,
                     y, cx, cy);
}

// The picture is 50 points square. Its image defaults to rId91, so a deck that leaves the argument
// out must give its slide a relationship of that id.
std::string picture_of(int id, std::string_view name, long long x, long long y,
                       std::string_view image = "rId91") {
  return fmt::format(
      "<p:pic><p:nvPicPr><p:cNvPr id=\"{}\" name=\"{}\"/><p:cNvPicPr><a:picLocks "
      "noChangeAspect=\"1\"/></p:cNvPicPr><p:nvPr/></p:nvPicPr><p:blipFill><a:blip "
      "r:embed=\"{}\"/><a:stretch><a:fillRect/></a:stretch></p:blipFill><p:spPr>{}"
      "<a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></p:spPr></p:pic>",
      id, name, image, xfrm_of(x, y, 635000, 635000));
}

// The fill goes in after the geometry, where the schema also allows effects, so tagged_deck passes
// a shadow through it. run_link goes inside the run's properties. The name doubles as the text and
// is not escaped, so it must hold no XML special characters.
std::string text_shape_of(int id, std::string_view name, long long x, long long y,
                          std::string_view fill, std::string_view run_link) {
  return fmt::format(
      "<p:sp><p:nvSpPr><p:cNvPr id=\"{}\" name=\"{}\"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr>"
      "<p:spPr>{}<a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom>{}</p:spPr><p:txBody>"
      "<a:bodyPr/><a:lstStyle/><a:p><a:r><a:rPr lang=\"en-GB\" dirty=\"0\">{}</a:rPr>"
      "<a:t>{}</a:t></a:r></a:p></p:txBody></p:sp>",
      id, name, xfrm_of(x, y, 1905000, 635000), fill, run_link, name);
}

// Takes the group's own frame and its child frame apart. A member at x stands on the slide at off
// + (x - chOff) * ext / chExt, so a child frame that differs from the group's own moves or scales
// the members.
std::string group_of(int id, std::string_view name, long long x, long long y, long long cx,
                     long long cy, long long ch_x, long long ch_y, long long ch_cx, long long ch_cy,
                     const std::string& members) {
  return fmt::format(
      "<p:grpSp><p:nvGrpSpPr><p:cNvPr id=\"{}\" name=\"{}\"/><p:cNvGrpSpPr/><p:nvPr/>"
      "</p:nvGrpSpPr><p:grpSpPr><a:xfrm><a:off x=\"{}\" y=\"{}\"/><a:ext cx=\"{}\" "
      "cy=\"{}\"/><a:chOff x=\"{}\" y=\"{}\"/><a:chExt cx=\"{}\" cy=\"{}\"/></a:xfrm>"
      "</p:grpSpPr>{}</p:grpSp>",
      id, name, x, y, cx, cy, ch_x, ch_y, ch_cx, ch_cy, members);
}

// Uses the group's own frame as its child frame too, so members are given in slide coordinates and
// stand unscaled. The numbered placeholders let x, y, cx and cy be written twice.
std::string group_of(int id, std::string_view name, long long x, long long y, long long cx,
                     long long cy, const std::string& members) {
  return fmt::format(
      "<p:grpSp><p:nvGrpSpPr><p:cNvPr id=\"{0}\" name=\"{1}\"/><p:cNvGrpSpPr/><p:nvPr/>"
      "</p:nvGrpSpPr><p:grpSpPr><a:xfrm><a:off x=\"{2}\" y=\"{3}\"/><a:ext cx=\"{4}\" "
      "cy=\"{5}\"/><a:chOff x=\"{2}\" y=\"{3}\"/><a:chExt cx=\"{4}\" cy=\"{5}\"/></a:xfrm>"
      "</p:grpSpPr>{6}</p:grpSp>",
      id, name, x, y, cx, cy, members);
}

// In a shape's properties the picture fill is an a: element; in a picture, as picture_of writes
// it, the same thing is p:blipFill.
std::string picture_fill(std::string_view image) {
  return fmt::format(
      "<a:blipFill><a:blip r:embed=\"{}\"/><a:stretch><a:fillRect/></a:stretch></a:blipFill>",
      image);
}
// Points at rId90, so each deck that uses it adds an rId90 relationship to its slide.
const std::string web_link = "<a:hlinkClick r:id=\"rId90\"/>";

// The sample deck's first slide with what the agent's python draws: a loose picture-filled
// shape, a group of a picture-filled shape and a linked one, a card group (a logo and a
// caption), and after them a footer naming each of their links again (a logo of the card's
// image, a shape filled with the loose one's, a badge of the grouped one's, a linked shape).
// Each link is first named by the shape an edit changes.
std::string shared_links_deck(Host& host) {
  auto deck = load_deck_file(host, HOSTSIM_SAMPLE_DECK);
  EXPECT_TRUE(deck.has_value());
  // The sample is loaded and written before it is patched, so the string edits below work on the
  // XML that pptx::write makes and not on the sample file's own.
  auto parts = unzipped(*pptx::write(**deck));
  const std::string loose =
      text_shape_of(120, "Loose fill", 635000, 3175000, picture_fill("rId92"), "");
  const std::string pair =
      group_of(110, "Pair", 635000, 1905000, 3810000, 635000,
               text_shape_of(111, "Grouped fill", 635000, 1905000, picture_fill("rId93"), "") +
                   text_shape_of(112, "Grouped link", 2540000, 1905000, "", web_link));
  const std::string card = group_of(100, "Card", 635000, 635000, 2540000, 635000,
                                    picture_of(101, "Card logo", 635000, 635000) +
                                        text_shape_of(102, "Caption", 1270000, 635000, "", ""));
  // Who shares what: Footer logo has rId91 with Card logo, Footer link rId90 with Grouped link,
  // Footer fill rId92 with Loose fill, and Footer badge rId93 with Grouped fill.
  const std::string footer =
      picture_of(130, "Footer logo", 7620000, 4445000) +
      text_shape_of(131, "Footer link", 5080000, 4445000, "", web_link) +
      text_shape_of(132, "Footer fill", 5080000, 3810000, picture_fill("rId92"), "") +
      picture_of(133, "Footer badge", 7620000, 3810000, "rId93");
  std::string& slide = parts["ppt/slides/slide1.xml"];
  // The new shapes go in at the end of the shape tree, above what the sample has. Should the
  // marker be missing, find gives npos and insert throws out_of_range, which stops the test here.
  slide.insert(slide.find("</p:spTree>"), loose + pair + card + footer);
  std::string& rels = parts["ppt/slides/_rels/slide1.xml.rels"];
  rels.insert(rels.find("</Relationships>"),
              fmt::format("<Relationship Id=\"rId90\" Type=\"{0}hyperlink\" "
                          "Target=\"https://example.com/report\" TargetMode=\"External\"/>"
                          "<Relationship Id=\"rId91\" Type=\"{0}image\" "
                          "Target=\"../media/image90.png\"/>"
                          "<Relationship Id=\"rId92\" Type=\"{0}image\" "
                          "Target=\"../media/image91.png\"/>"
                          "<Relationship Id=\"rId93\" Type=\"{0}image\" "
                          "Target=\"../media/image92.png\"/>",
                          rel_base));
  // The three images have the same bytes under different names, so one comparison with logo_png
  // serves for each of them.
  for (std::string_view image : {"image90", "image91", "image92"})
    parts[fmt::format("ppt/media/{}.png", image)] = logo_png;
  std::string& types = parts["[Content_Types].xml"];
  // A content type list may name an extension once, so the default for png is added just when the
  // sample brings none.
  if (types.find("Extension=\"png\"") == std::string::npos)
    types.insert(types.find("<Default "), "<Default Extension=\"png\" ContentType=\"image/png\"/>");
  return zipped(parts);
}

// Every relationship id a slide's elements name, with where the slide's relationships lead
// (internal: the part's bytes; external: the address); an id with no relationship leads to "".
struct Named {
  // leads_to is "part:" and the bytes for a part in the package, the address for an external link,
  // and "(missing part)" for a target the package lacks. That keeps the empty string for an id
  // without a relationship.
  std::string id, leads_to;
};
// Reads each slide's relationships first and then goes through its XML for references. There is
// one entry for each mention, so an id used twice is listed twice. A slide that names nothing gets
// no key, and at() on it would throw.
std::map<std::string, std::vector<Named>> named_links(
    const std::map<std::string, std::string>& parts) {
  std::map<std::string, std::vector<Named>> out;
  const std::regex slide_name(R"(ppt/slides/slide\d+\.xml)");
  // Takes in any attribute with the r: prefix, such as r:embed, r:id or a diagram's r:dm. The
  // declaration xmlns:r= is not matched, since no colon follows its r.
  const std::regex reference(R"re(\br:[A-Za-z]+="([^"]*)")re");
  const std::regex relationship(R"re(<Relationship [^>]*>)re");
  const std::regex attribute(R"re(\b(Id|Target|TargetMode)="([^"]*)")re");
  for (const auto& [name, xml] : parts) {
    if (!std::regex_match(name, slide_name)) continue;
    std::map<std::string, std::string> leads;
    // "ppt/slides/" is 11 characters long, so ppt/slides/slide1.xml leads to
    // ppt/slides/_rels/slide1.xml.rels.
    const std::string rels_name = "ppt/slides/_rels/" + name.substr(11) + ".rels";
    if (auto r = parts.find(rels_name); r != parts.end()) {
      for (std::sregex_iterator it(r->second.begin(), r->second.end(), relationship), end;
           it != end; ++it) {
        std::map<std::string, std::string> a;
        const std::string rel = it->str();
        for (std::sregex_iterator at(rel.begin(), rel.end(), attribute); at != end; ++at)
          a[(*at)[1]] = (*at)[2];
        std::string target = a["Target"];
        // Internal targets are relative to the slide's folder: "../media/image90.png" loses its
        // "../" and is looked up as ppt/media/image90.png. An external target is an address and
        // stays as it is.
        if (a["TargetMode"] != "External") {
          while (target.starts_with("../"))
            target = target.substr(3);
          auto part = parts.find("ppt/" + target);
          target = part == parts.end() ? "(missing part)" : "part:" + part->second;
        }
        leads[a["Id"]] = target;
      }
    }
    for (std::sregex_iterator it(xml.begin(), xml.end(), reference), end; it != end; ++it) {
      const std::string id = (*it)[1];
      // An empty id names no relationship, so it is not reported as one that leads nowhere.
      if (id.empty()) continue;
      out[name].push_back({id, leads.count(id) ? leads[id] : std::string()});
    }
  }
  return out;
}

// One edit of the shared-links deck. The text in what is more than a label: the test skips the
// checks on a footer shape whose name stands in it.
struct SharedLinkRow {
  std::string what;
  std::function<void(Presentation&, Slide&)> edit;
};

// Searches depth first, a shape before its members, and returns the first of that name or null.
// The lambda is held in a std::function because it calls itself.
std::shared_ptr<Shape> shape_named(Slide& slide, std::string_view name) {
  std::function<std::shared_ptr<Shape>(const std::vector<std::shared_ptr<Shape>>&)> find =
      [&](const std::vector<std::shared_ptr<Shape>>& shapes) -> std::shared_ptr<Shape> {
    for (const auto& s : shapes) {
      if (s->name == name) return s;
      if (auto inside = find(s->group_items)) return inside;
    }
    return nullptr;
  };
  return find(slide.shapes);
}

void delete_shape(Slide& slide, std::string_view name) {
  auto shape = shape_named(slide, name);
  ASSERT_TRUE(shape) << name;
  auto parent = shape->parent_group.lock();
  // Both sides of the choice are lvalues of one type, so erase works on the real list, the group's
  // for a member and the slide's for a loose shape. The local pointer keeps the shape alive for
  // the line after.
  std::erase(parent ? parent->group_items : slide.shapes, shape);
  shape->deleted = true;
}

// The rows of the road: the card's logo deleted (edit_shapes' delete), a fill or no colour given
// to a picture-filled shape, grouped or loose, a grouped member deleted whose link a later shape
// shares, a group copied (Ctrl+D) and a copy's member deleted.
std::vector<SharedLinkRow> shared_link_rows() {
  // Makes an edit to be run later, so the name is copied into a std::string that the edit owns.
  auto recolour = [](std::string_view name, bool visible) {
    return [name = std::string(name), visible](Presentation&, Slide& slide) {
      auto shape = shape_named(slide, name);
      ASSERT_TRUE(shape) << name;
      // The colour is set in either case, so the rows with and without colour differ in visible
      // alone.
      shape->fill.visible = visible;
      shape->fill.fore = ColorFormat{rgb(192, 0, 0), 0, 0, mso::ColorTypeRGB};
    };
  };
  auto duplicate = [](std::string_view name) {
    return [name = std::string(name)](Presentation&, Slide& slide) {
      auto shape = shape_named(slide, name);
      ASSERT_TRUE(shape) << name;
      auto owner = shape->slide.lock();
      auto copy = detail::copy_shape_onto(slide, *shape, owner);
      // Members hold slide positions of their own, not positions within the group, so a copy is
      // moved by shifting the group and each shape below it by the same 18 points.
      std::function<void(Shape&)> shift = [&](Shape& s) {
        s.left += 18;
        s.top += 18;
        for (auto& item : s.group_items)
          shift(*item);
      };
      shift(*copy);
      // The copy goes in last, and the row that deletes a copy's logo counts on that when it takes
      // shapes.back().
      slide.shapes.push_back(copy);
    };
  };
  return {
      {"the card's logo deleted",
       [](Presentation&, Slide& slide) { delete_shape(slide, "Card logo"); }},
      {"the card's caption deleted",
       [](Presentation&, Slide& slide) { delete_shape(slide, "Caption"); }},
      {"no colour on a grouped picture-filled shape", recolour("Grouped fill", false)},
      {"a colour on a grouped picture-filled shape", recolour("Grouped fill", true)},
      {"no colour on a loose picture-filled shape", recolour("Loose fill", false)},
      {"a colour on a loose picture-filled shape", recolour("Loose fill", true)},
      {"a grouped member whose link others share deleted",
       [](Presentation&, Slide& slide) { delete_shape(slide, "Grouped link"); }},
      {"a grouped picture-filled member deleted",
       [](Presentation&, Slide& slide) { delete_shape(slide, "Grouped fill"); }},
      {"the card copied (Ctrl+D)", duplicate("Card")},
      {"the pair copied (Ctrl+D)", duplicate("Pair")},
      {"the card copied, then its logo deleted",
       [duplicate](Presentation& p, Slide& slide) {
         // duplicate returns an edit, which is run at once. The logo is the front member of the
         // copy because the deck lists it before the caption.
         duplicate("Card")(p, slide);
         auto copy = slide.shapes.back();
         auto logo = copy->group_items.front();
         std::erase(copy->group_items, logo);
         logo->deleted = true;
       }},
      {"the Footer logo deleted, the card's kept",
       [](Presentation&, Slide& slide) { delete_shape(slide, "Footer logo"); }},
  };
}

TEST(KeptLinks, a_relationship_stays_while_anything_on_the_slide_names_it) {
  Host host;
  const std::string given = shared_links_deck(host);
  for (const auto& row : shared_link_rows()) {
    SCOPED_TRACE(row.what);
    // Each row reads the given bytes afresh, so that edits do not add up from row to row.
    auto deck = pptx::read(given);
    ASSERT_TRUE(deck.has_value()) << deck.error().message;
    Slide& slide = *(*deck)->slides[0];
    row.edit(**deck, slide);
    auto saved = pptx::write(**deck);
    ASSERT_TRUE(saved.has_value()) << saved.error().message;
    auto parts = unzipped(*saved);
    // No slide names a relationship it lacks, and each leads where it led: the logo's bytes,
    // the page's address.
    for (const auto& [slide_part, names] : named_links(parts)) {
      for (const auto& n : names) {
        EXPECT_FALSE(n.leads_to.empty())
            << slide_part << " names " << n.id << ", which it has no relationship of";
        // Compares the parts that are as long as the logo; "part:" adds 5 characters to its bytes.
        if (n.leads_to.starts_with("part:") && n.leads_to.size() == logo_png.size() + 5) {
          EXPECT_EQ(n.leads_to, "part:" + logo_png) << n.id;
        }
      }
    }
    // Each footer shape still names what it named: the logo's bytes, the page's address.
    const std::string& xml = parts["ppt/slides/slide1.xml"];
    const auto named = named_links(parts);
    for (std::string_view footer : {"Footer logo", "Footer link", "Footer fill", "Footer badge"}) {
      // The last row deletes Footer logo itself, so there is nothing left of it to check.
      if (row.what.find(footer) != std::string::npos) continue;
      const std::size_t at = xml.find(fmt::format("name=\"{}\"", footer));
      ASSERT_NE(at, std::string::npos) << footer << " is gone: " << xml;
      // Goes from the shape's name to its first a: element and on to the first r: attribute, which
      // is r:embed for a picture or a picture fill and r:id for the link. The id is what stands
      // between the next two quotes.
      const std::size_t ref = xml.find("r:", xml.find("<a:", at));
      const std::size_t quote = xml.find('"', ref);
      ASSERT_NE(quote, std::string::npos);
      const std::string id = xml.substr(quote + 1, xml.find('"', quote + 1) - quote - 1);
      const std::string wanted =
          footer == "Footer link" ? "https://example.com/report" : "part:" + logo_png;
      bool leads = false;
      for (const auto& n : named.at("ppt/slides/slide1.xml"))
        leads = leads || (n.id == id && n.leads_to == wanted);
      EXPECT_TRUE(leads) << footer << " names " << id << ", which leads elsewhere or nowhere";
    }
    // The saved deck opens again, and saves to the same slide.
    auto again = pptx::read(*saved);
    ASSERT_TRUE(again.has_value()) << again.error().message;
    auto resaved = unzipped(*pptx::write(**again));
    // The number of mentions must be the same after a second round, so a link dropped or doubled
    // on reopening shows up.
    EXPECT_EQ(named_links(resaved)["ppt/slides/slide1.xml"].size(),
              named_links(parts)["ppt/slides/slide1.xml"].size());
  }
}

// ---- tagged tables, groups and charts ----

// A table as other add-ins write it: tags on its frame, merged cells, a table style with banding,
// a linked cell; a group whose member holds a shadow, tagged; the sample's chart with a lock the
// model does not hold. Each is the deck's through an open and save, and keeps all but what an
// edit changes.
std::string tagged_deck(Host& host) {
  auto deck = load_deck_file(host, HOSTSIM_SAMPLE_DECK);
  EXPECT_TRUE(deck.has_value());
  auto parts = unzipped(*pptx::write(**deck));
  // attributes is put straight after "<a:tc", so it must be empty or begin with a space, as "
  // gridSpan=\"2\"" does.
  auto cell = [](std::string_view text, std::string_view attributes, std::string_view run) {
    return fmt::format(
        "<a:tc{}><a:txBody><a:bodyPr/><a:lstStyle/><a:p><a:r><a:rPr lang=\"en-GB\" "
        "dirty=\"0\">{}</a:rPr><a:t>{}</a:t></a:r></a:p></a:txBody><a:tcPr/></a:tc>",
        attributes, run, text);
  };
  // Three columns and two rows. The cell with gridSpan=2 is followed by an empty one with
  // hMerge=1, because a row needs one a:tc for each grid column even where cells are merged.
  const std::string table =
      "<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id=\"60\" name=\"Plan\"/><p:cNvGraphicFramePr>"
      "<a:graphicFrameLocks noGrp=\"1\"/></p:cNvGraphicFramePr><p:nvPr><p:custDataLst><p:tags "
      "r:id=\"rId95\"/></p:custDataLst></p:nvPr></p:nvGraphicFramePr><p:xfrm><a:off x=\"635000\" "
      "y=\"4826000\"/><a:ext cx=\"5715000\" cy=\"740000\"/></p:xfrm><a:graphic><a:graphicData "
      "uri=\"http://schemas.openxmlformats.org/drawingml/2006/table\"><a:tbl><a:tblPr "
      "firstRow=\"1\" bandRow=\"1\"><a:tableStyleId>{5C22544A-7EE6-4342-B048-85BDC9FD1C3A}"
      "</a:tableStyleId></a:tblPr><a:tblGrid><a:gridCol w=\"1905000\"/><a:gridCol w=\"1905000\"/>"
      "<a:gridCol w=\"1905000\"/></a:tblGrid><a:tr h=\"370000\">" +
      cell("Merged", " gridSpan=\"2\"", "") + cell("", " hMerge=\"1\"", "") + cell("Q3", "", "") +
      "</a:tr><a:tr h=\"370000\">" + cell("North", "", "") + cell("Report", "", web_link) +
      cell("12", "", "") + "</a:tr></a:tbl></a:graphicData></a:graphic></p:graphicFrame>";
  // Handed to text_shape_of in place of a fill: an effect list may stand at the same spot, after
  // the geometry.
  const std::string shadow =
      "<a:effectLst><a:outerShdw blurRad=\"40000\" dist=\"23000\" dir=\"5400000\" "
      "rotWithShape=\"0\"><a:srgbClr val=\"000000\"><a:alpha val=\"35000\"/></a:srgbClr>"
      "</a:outerShdw></a:effectLst>";
  std::string lead = text_shape_of(141, "Lead", 635000, 3175000, shadow, "");
  std::string tagged_group = group_of(140, "Team", 635000, 3175000, 3810000, 635000,
                                      lead + text_shape_of(142, "Side", 2540000, 3175000, "", ""));
  // "<p:nvPr/>" is 9 characters long, and the first one found is the group's own, since its
  // properties come before its members.
  tagged_group.replace(tagged_group.find("<p:nvPr/>"), 9,
                       "<p:nvPr><p:custDataLst><p:tags r:id=\"rId96\"/></p:custDataLst></p:nvPr>");
  std::string& slide = parts["ppt/slides/slide1.xml"];
  slide.insert(slide.find("</p:spTree>"), table + tagged_group);
  std::string& rels = parts["ppt/slides/_rels/slide1.xml.rels"];
  rels.insert(
      rels.find("</Relationships>"),
      fmt::format("<Relationship Id=\"rId90\" Type=\"{0}hyperlink\" "
                  "Target=\"https://example.com/report\" TargetMode=\"External\"/>"
                  "<Relationship Id=\"rId95\" Type=\"{0}tags\" Target=\"../tags/tag95.xml\"/>"
                  "<Relationship Id=\"rId96\" Type=\"{0}tags\" Target=\"../tags/tag96.xml\"/>",
                  rel_base));
  // Both parts use one tag name with different values, so a table and a group that swapped their
  // tag parts would be told apart.
  for (auto [name, value] : {std::pair{"tag95", "PLAN"}, std::pair{"tag96", "TEAM"}}) {
    parts[fmt::format("ppt/tags/{}.xml", name)] = fmt::format(
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<p:tagLst "
        "xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\"><p:tag "
        "name=\"OTHER.ADDIN\" val=\"{}\"/></p:tagLst>",
        value);
    std::string& types = parts["[Content_Types].xml"];
    // The tag parts need an Override each, as their content type is not the one that goes with the
    // xml extension.
    types.insert(types.find("</Types>"),
                 fmt::format("<Override PartName=\"/ppt/tags/{}.xml\" ContentType=\"application/"
                             "vnd.openxmlformats-officedocument.presentationml.tags+xml\"/>",
                             name));
  }
  // The chart's frame takes a lock the model does not hold.
  std::string& second = parts["ppt/slides/slide2.xml"];
  const std::size_t chart = second.find("name=\"Chart 7\"/><p:cNvGraphicFramePr/>");
  EXPECT_NE(chart, std::string::npos);
  // The text replaced is 38 characters long, the whole of what was searched for: 16 for the name
  // and the end of its element, 22 for the empty p:cNvGraphicFramePr.
  second.replace(chart, 38,
                 "name=\"Chart 7\"/><p:cNvGraphicFramePr><a:graphicFrameLocks noGrp=\"1\"/>"
                 "</p:cNvGraphicFramePr>");
  return zipped(parts);
}

// Cuts an element out of the XML as text: from the name back to the nearest opening tag, then on
// to the first closing tag of that kind. The opening tag must carry no attributes, and the name
// must match up to its closing quote, so "Moved" does not find "Moved copy". Gives an empty string
// when something is not found.
std::string element_named(const std::string& xml, std::string_view name, std::string_view tag) {
  const std::size_t at = xml.find(fmt::format("name=\"{}\"", name));
  if (at == std::string::npos) return {};
  const std::size_t begin = xml.rfind(fmt::format("<{}>", tag), at);
  const std::size_t end = xml.find(fmt::format("</{}>", tag), at);
  if (begin == std::string::npos || end == std::string::npos) return {};
  // The closing tag is its name and three more characters, "</" and ">", so p:sp adds 7.
  return xml.substr(begin, end + tag.size() + 3 - begin);
}

// Packs the parts and reads them back, so the tag is checked as the reader sees it and not as text
// in the slide. A deck that does not open, a shape without the tag and a shape not found give
// three different texts in brackets.
std::string tag_value(const std::map<std::string, std::string>& parts, const std::string& slide,
                      std::string_view name) {
  auto deck = pptx::read(zipped(parts));
  if (!deck) return "(unreadable)";
  for (const auto& sl : (*deck)->slides) {
    (void)slide;
    std::function<std::string(const std::vector<std::shared_ptr<Shape>>&)> find =
        [&](const std::vector<std::shared_ptr<Shape>>& shapes) -> std::string {
      for (const auto& s : shapes) {
        if (s->name == name) {
          // The first of the two tag names found gives the answer, cut to its first 8 characters;
          // PLAN, PLAN2 and TEAM fit whole.
          for (const auto& [k, v] : s->tags.items)
            if (k == "OTHER.ADDIN" || k == "CORVELLA.CHART") return v.substr(0, 8);
          return "(no tag)";
        }
        if (auto inside = find(s->group_items); !inside.empty()) return inside;
      }
      return {};
    };
    if (auto found = find(sl->shapes); !found.empty()) return found;
  }
  return "(no shape)";
}

TEST(KeptLinks, a_tagged_table_group_or_chart_keeps_what_the_model_does_not_hold) {
  Host host;
  const std::string given = tagged_deck(host);
  const auto given_parts = unzipped(given);
  struct Row {
    std::string what;
    std::function<void(Presentation&)> edit;
    // What the saved elements must still hold.
    std::vector<std::string> kept;
  };
  // These must be in the saved table after every row, including those that move it, change a
  // cell's text or change its tag.
  const std::vector<std::string> table_kept = {
      "gridSpan=\"2\"",
      "hMerge=\"1\"",
      "bandRow=\"1\"",
      "firstRow=\"1\"",
      "<a:tableStyleId>{5C22544A-7EE6-4342-B048-85BDC9FD1C3A}</a:tableStyleId>",
      "<a:hlinkClick r:id="};
  const std::vector<std::string> group_kept = {"<a:outerShdw blurRad=\"40000\""};
  // Looks through every slide, because the table and the group are on the first and the chart is
  // on the second. The edits use the result without a check, so their names must be in the deck.
  auto at = [](Presentation& p, std::string_view name) {
    for (const auto& sl : p.slides) {
      if (auto s = shape_named(*sl, name)) return s;
    }
    return std::shared_ptr<Shape>();
  };
  const std::vector<Row> rows = {
      {"a plain open and save", [](Presentation&) {}, {}},
      {"the table moved", [&](Presentation& p) { at(p, "Plan")->left += 10; }, {}},
      {"a cell's text",
       [&](Presentation& p) {
         auto plan = at(p, "Plan");
         // Cells are counted row by row, merged ones included: with 3 columns, index 5 is the
         // second row's last cell, the one that held "12".
         plan->table->cells[5]->text_frame.text = "13";
         normalise_text(plan->table->cells[5]->text_frame);
       },
       {}},
      {"the table's tag changed",
       [&](Presentation& p) { at(p, "Plan")->tags.set("OTHER.ADDIN", "PLAN2"); },
       {}},
      {"the group moved",
       [&](Presentation& p) {
         auto team = at(p, "Team");
         team->left += 10;
         // The members go along by the same 10 points. Without this the group's frame would move
         // and its members would stay where they were on the slide.
         for (auto& m : team->group_items)
           m->left += 10;
       },
       {}},
      {"a member's text",
       [&](Presentation& p) {
         auto side = at(p, "Side");
         side->text_frame.text = "Other side";
         normalise_text(side->text_frame);
       },
       {}},
      {"the chart moved", [&](Presentation& p) { at(p, "Chart 7")->top += 10; }, {}},
      {"the chart's part written anew",
       [&](Presentation& p) {
         auto chart = at(p, "Chart 7");
         // The part is held through a shared pointer, so the edit changes a copy and swaps it in.
         // The newline added at the end is how the check below recognises the new bytes.
         auto part = std::make_shared<PackagePart>(*chart->part);
         part->data += "\n";
         chart->part = part;
       },
       {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    auto deck = pptx::read(given);
    ASSERT_TRUE(deck.has_value()) << deck.error().message;
    row.edit(**deck);
    auto saved = pptx::write(**deck);
    ASSERT_TRUE(saved.has_value());
    auto parts = unzipped(*saved);
    const std::string table =
        element_named(parts["ppt/slides/slide1.xml"], "Plan", "p:graphicFrame");
    for (const auto& k : table_kept)
      EXPECT_NE(table.find(k), std::string::npos) << "the table lost " << k << ": " << table;
    const std::string team = element_named(parts["ppt/slides/slide1.xml"], "Team", "p:grpSp");
    for (const auto& k : group_kept)
      EXPECT_NE(team.find(k), std::string::npos) << "the group lost " << k << ": " << team;
    const std::string chart =
        element_named(parts["ppt/slides/slide2.xml"], "Chart 7", "p:graphicFrame");
    EXPECT_NE(chart.find("<a:graphicFrameLocks noGrp=\"1\"/>"), std::string::npos) << chart;
    if (row.what == "the chart's part written anew") {
      // The frame names the part as the model wrote it.
      bool new_part = false;
      const auto named = named_links(parts);
      // The space in "<c:chart " keeps the search off longer element names. r:id=" is 6 characters
      // long, which is where the id starts.
      const std::size_t id_at = chart.find("r:id=\"", chart.find("<c:chart "));
      ASSERT_NE(id_at, std::string::npos) << chart;
      const std::string id = chart.substr(id_at + 6, chart.find('"', id_at + 6) - id_at - 6);
      for (const auto& n : named.at("ppt/slides/slide2.xml"))
        new_part = new_part || (n.id == id && n.leads_to.ends_with("\n"));
      EXPECT_TRUE(new_part) << chart;
    }
    // The tags stay the shapes' (as the edit set them), each in a part of its own.
    EXPECT_EQ(tag_value(parts, "", "Plan"),
              row.what == "the table's tag changed" ? "PLAN2" : "PLAN");
    EXPECT_EQ(tag_value(parts, "", "Team"), "TEAM");
    // The chart's tag comes from the sample, so it is compared with what the given deck holds and
    // not with a fixed text.
    EXPECT_EQ(tag_value(parts, "", "Chart 7"), tag_value(given_parts, "", "Chart 7"));
    for (const auto& [slide_part, names] : named_links(parts)) {
      for (const auto& n : names)
        EXPECT_FALSE(n.leads_to.empty()) << slide_part << " names " << n.id;
    }
    if (row.what == "a plain open and save") {
      // Nothing else changed: the table's element is the deck's but its tags' id.
      const std::string was =
          element_named(given_parts.at("ppt/slides/slide1.xml"), "Plan", "p:graphicFrame");
      const std::regex tags_id(R"(<p:tags r:id="[^"]*"/>)");
      EXPECT_EQ(std::regex_replace(table, tags_id, "<p:tags/>"),
                std::regex_replace(was, tags_id, "<p:tags/>"));
    }
  }
}

// ---- groups whose frame moves or scales their members ----

// A group moved and resized after grouping (its child frame is not its own), holding a shape with
// a shadow, a bevel, capitals, a highlight and a link, a picture-filled shape with its language,
// and a group of its own, moved too.
const std::string moved_member_effects =
    "<a:effectLst><a:outerShdw blurRad=\"40000\" dist=\"23000\" dir=\"5400000\" "
    "rotWithShape=\"0\"><a:srgbClr val=\"000000\"><a:alpha val=\"35000\"/></a:srgbClr>"
    "</a:outerShdw></a:effectLst><a:sp3d><a:bevelT w=\"63500\" h=\"25400\"/></a:sp3d>";

std::string moved_group_deck(Host& host) {
  auto deck = load_deck_file(host, HOSTSIM_SAMPLE_DECK);
  EXPECT_TRUE(deck.has_value());
  auto parts = unzipped(*pptx::write(**deck));
  // Like text_shape_of but narrower, with a German language mark and capitals on the run, which
  // the saved member must still have.
  auto member = [](int id, std::string_view name, long long x, long long y, std::string_view fill,
                   std::string_view run) {
    return fmt::format(
        "<p:sp><p:nvSpPr><p:cNvPr id=\"{}\" name=\"{}\"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr>"
        "<p:spPr>{}<a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom>{}</p:spPr><p:txBody>"
        "<a:bodyPr/><a:lstStyle/><a:p><a:r><a:rPr lang=\"de-DE\" cap=\"all\" dirty=\"0\">{}"
        "</a:rPr><a:t>{}</a:t></a:r></a:p></p:txBody></p:sp>",
        id, name, xfrm_of(x, y, 952500, 635000), fill, run, name);
  };
  const std::string inner = group_of(154, "Inner", 0, 635000, 1905000, 317500,
                                     member(155, "Inner left", 100, 100, "", "") +
                                         member(156, "Inner right", 952600, 100, "", ""));
  // group_of writes chOff = off: the inner group's frame halves its members.
  std::string inner_moved = inner;
  const std::string own_frame =
      "<a:chOff x=\"0\" y=\"635000\"/><a:chExt cx=\"1905000\" cy=\"317500\"/>";
  // The inner child frame is twice as high as the group (635000 against 317500) and equally wide,
  // so the members are drawn at half height. Its origin of 100, 100 is also where Inner left
  // stands.
  inner_moved.replace(inner_moved.find(own_frame), own_frame.size(),
                      "<a:chOff x=\"100\" y=\"100\"/><a:chExt cx=\"1905000\" cy=\"635000\"/>");
  // The outer frame doubles both ways, 3810000 / 1905000 and 1905000 / 952500. Inner left has x 0
  // and y 635000 in the outer group, so it lands at 2540000 and 1270000 + 2 * 635000 = 2540000,
  // which is 200 by 200 points. Its size of 952500 by 317500 becomes 150 by 50 points.
  std::string outer =
      group_of(150, "Moved", 2540000, 1270000, 3810000, 1905000, 0, 0, 1905000, 952500,
               member(151, "Shadowed", 0, 0, moved_member_effects,
                      "<a:highlight><a:srgbClr val=\"FFFF00\"/></a:highlight>" + web_link) +
                   member(152, "Filled", 952500, 0, picture_fill("rId91"), "") + inner_moved);
  std::string& slide = parts["ppt/slides/slide1.xml"];
  slide.insert(slide.find("</p:spTree>"), outer);
  std::string& rels = parts["ppt/slides/_rels/slide1.xml.rels"];
  rels.insert(rels.find("</Relationships>"),
              fmt::format("<Relationship Id=\"rId90\" Type=\"{0}hyperlink\" "
                          "Target=\"https://example.com/report\" TargetMode=\"External\"/>"
                          "<Relationship Id=\"rId91\" Type=\"{0}image\" "
                          "Target=\"../media/image90.png\"/>",
                          rel_base));
  parts["ppt/media/image90.png"] = logo_png;
  std::string& types = parts["[Content_Types].xml"];
  if (types.find("Extension=\"png\"") == std::string::npos)
    types.insert(types.find("<Default "), "<Default Extension=\"png\" ContentType=\"image/png\"/>");
  return zipped(parts);
}

// Every shape's box in slide points, by name.
std::map<std::string, std::array<float, 4>> boxes_of(const Slide& slide) {
  std::map<std::string, std::array<float, 4>> out;
  std::function<void(const std::vector<std::shared_ptr<Shape>>&)> visit =
      [&](const std::vector<std::shared_ptr<Shape>>& shapes) {
        for (const auto& s : shapes) {
          // A later shape of the same name replaces an earlier one. A copied group's members share
          // the originals' names, so for them it is the copy that is compared, both before the
          // save and after it.
          out[s->name] = {s->left, s->top, s->width, s->height};
          visit(s->group_items);
        }
      };
  visit(slide.shapes);
  return out;
}

TEST(KeptLinks, a_group_whose_frame_moves_its_members_is_merged_as_the_others_are) {
  Host host;
  const std::string moved = moved_group_deck(host);
  // The same group with a child frame of no size: its members stand at their offsets unscaled.
  auto zero_framed = unzipped(moved);
  {
    std::string& xml = zero_framed["ppt/slides/slide1.xml"];
    // Finds the outer group's child frame alone, since the inner one starts at 100, 100.
    const std::string frame = "<a:chOff x=\"0\" y=\"0\"/><a:chExt cx=\"1905000\" cy=\"952500\"/>";
    ASSERT_NE(xml.find(frame), std::string::npos);
    // There is no scale to be had from a size of 0. By the rule above, Filled stands at 2540000 +
    // 952500 = 3492500, which is 275 points, and not at the 350 points of the scaled deck.
    xml.replace(xml.find(frame), frame.size(),
                "<a:chOff x=\"0\" y=\"0\"/><a:chExt cx=\"0\" cy=\"0\"/>");
  }
  for (const std::string& given : {moved, zipped(zero_framed)}) {
    SCOPED_TRACE(given == moved ? "a frame that moves and scales" : "a frame of no size");
    const std::string given_slide = unzipped(given).at("ppt/slides/slide1.xml");
    const std::string given_group = element_named(given_slide, "Moved", "p:grpSp");
    auto member_element = [](const std::string& group, std::string_view name) {
      return element_named(group, name, "p:sp");
    };
    struct Row {
      std::string what;
      std::function<void(Slide&)> edit;
      // The members the edit leaves as the deck gave them.
      std::vector<std::string> untouched;
    };
    // Moves a shape and what is below it by the same amount, as the model keeps slide positions
    // for members at any depth.
    auto shift = [](Shape& s, float dx, float dy) {
      std::function<void(Shape&)> by = [&](Shape& x) {
        x.left += dx;
        x.top += dy;
        for (auto& m : x.group_items)
          by(*m);
      };
      by(s);
    };
    const std::vector<std::string> all = {"Shadowed", "Filled", "Inner left", "Inner right"};
    const std::vector<Row> rows = {
        {"a plain open and save", [](Slide&) {}, all},
        {"a member made bold",
         [](Slide& slide) {
           auto s = shape_named(slide, "Shadowed");
           // Bold is set on each run, the level at which this text carries its formatting; the
           // run's link, highlight and capitals must outlast it.
           for (auto& run : s->text_frame.runs)
             run.font.bold = true;
         },
         {"Filled", "Inner left", "Inner right"}},
        {"a member moved",
         [&](Slide& slide) { shift(*shape_named(slide, "Filled"), 10, 5); },
         {"Shadowed", "Inner left", "Inner right"}},
        {"a nested member moved",
         [&](Slide& slide) { shift(*shape_named(slide, "Inner right"), 4, 0); },
         {"Shadowed", "Filled", "Inner left"}},
        {"the group moved", [&](Slide& slide) { shift(*shape_named(slide, "Moved"), 36, -12); },
         all},
        {"a member's fill",
         [](Slide& slide) {
           auto s = shape_named(slide, "Filled");
           s->fill.visible = true;
           s->fill.fore = ColorFormat{rgb(192, 0, 0), 0, 0, mso::ColorTypeRGB};
         },
         {"Shadowed", "Inner left", "Inner right"}},
        {"the group copied",
         [&](Slide& slide) {
           auto group = shape_named(slide, "Moved");
           auto copy = detail::copy_shape_onto(slide, *group, group->slide.lock());
           shift(*copy, 18, 18);
           // The new name lets element_named and boxes_of tell the two groups apart.
           copy->name = "Moved copy";
           slide.shapes.push_back(copy);
         },
         all},
    };
    for (const auto& row : rows) {
      SCOPED_TRACE(row.what);
      auto deck = pptx::read(given);
      ASSERT_TRUE(deck.has_value()) << deck.error().message;
      Slide& slide = *(*deck)->slides[0];
      row.edit(slide);
      // Taken from the edited model before it is written, as the measure for the deck read back at
      // the end of the loop.
      const auto boxes = boxes_of(slide);
      auto saved = pptx::write(**deck);
      ASSERT_TRUE(saved.has_value());
      const std::string xml = unzipped(*saved).at("ppt/slides/slide1.xml");
      const std::string group = element_named(xml, "Moved", "p:grpSp");
      if (row.what == "a plain open and save") {
        // With no edit the group must come back character for character, its odd child frames
        // included.
        EXPECT_EQ(group, given_group);
      }
      // Stored positions are relative to the child frame, so these members' XML must not change
      // even when the group moves: a shift of 36 points goes into the group's own offset, as
      // 457200 EMU.
      for (const auto& name : row.untouched) {
        EXPECT_EQ(member_element(group, name), member_element(given_group, name)) << name;
      }
      // What the model does not hold stays in the edited member too.
      for (std::string_view kept :
           {"<a:outerShdw blurRad=\"40000\"", "<a:bevelT w=\"63500\"", "cap=\"all\"",
            "<a:highlight>", "<a:hlinkClick r:id=", "lang=\"de-DE\""}) {
        EXPECT_NE(member_element(group, "Shadowed").find(kept), std::string::npos)
            << kept << " lost: " << group;
      }
      // The one row that gives Filled a plain colour replaces its picture; in the others the
      // picture must stay.
      if (row.what != "a member's fill") {
        EXPECT_NE(member_element(group, "Filled").find("<a:blipFill><a:blip r:embed="),
                  std::string::npos)
            << group;
      }
      if (row.what == "the group copied") {
        const std::string copy = element_named(xml, "Moved copy", "p:grpSp");
        for (const auto& name : all) {
          auto without_id = [](std::string e) {
            // Shape ids must be unique on a slide, so a copied member has a new one. With the ids
            // taken out, the copy and its original must be the same text.
            return std::regex_replace(e, std::regex(R"(<p:cNvPr id="\d+")"), "<p:cNvPr");
          };
          EXPECT_EQ(without_id(member_element(copy, name)), without_id(member_element(group, name)))
              << name;
        }
      }
      // Read back, every shape stands where the model had it.
      auto again = pptx::read(*saved);
      ASSERT_TRUE(again.has_value()) << again.error().message;
      for (const auto& [name, box] : boxes_of(*(*again)->slides[0])) {
        // A name that the edited model did not have has nothing to be compared with.
        if (!boxes.count(name)) continue;
        // The four numbers are left, top, width and height. The file stores whole EMU and the
        // model floats, so a difference of up to 0.01 points, 127 EMU, is let pass.
        for (std::size_t i = 0; i < 4; ++i)
          EXPECT_NEAR(box[i], boxes.at(name)[i], 0.01) << name << " [" << i << "]";
      }
    }
  }
}

// ---- diagram, object and newer chart frames; lines drawn as shapes ----

constexpr std::string_view diagram_frame =
    "<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id=\"170\" name=\"Diagram 1\"/>"
    "<p:cNvGraphicFramePr/><p:nvPr/></p:nvGraphicFramePr><p:xfrm><a:off x=\"635000\" "
    "y=\"635000\"/><a:ext cx=\"3175000\" cy=\"1905000\"/></p:xfrm><a:graphic><a:graphicData "
    "uri=\"http://schemas.openxmlformats.org/drawingml/2006/diagram\"><dgm:relIds "
    "xmlns:dgm=\"http://schemas.openxmlformats.org/drawingml/2006/diagram\" r:dm=\"rId81\" "
    "r:lo=\"rId82\" r:qs=\"rId83\" r:cs=\"rId84\"/></a:graphicData></a:graphic></p:graphicFrame>";
// An embedded worksheet: the p:embed child is what marks it as embedded and not linked. Its bytes
// are reached through rId85.
constexpr std::string_view object_frame =
    "<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id=\"171\" name=\"Object 2\"/>"
    "<p:cNvGraphicFramePr><a:graphicFrameLocks "
    "noChangeAspect=\"1\"/></p:cNvGraphicFramePr><p:nvPr/>"
    "</p:nvGraphicFramePr><p:xfrm><a:off x=\"5080000\" y=\"635000\"/><a:ext cx=\"1270000\" "
    "cy=\"1270000\"/></p:xfrm><a:graphic><a:graphicData "
    "uri=\"http://schemas.openxmlformats.org/presentationml/2006/ole\"><p:oleObj "
    "name=\"Worksheet\" r:id=\"rId85\" imgW=\"1270000\" imgH=\"1270000\" progId=\"Excel.Sheet.12\">"
    "<p:embed/></p:oleObj></a:graphicData></a:graphic></p:graphicFrame>";
// The chart element here is cx:chart and not c:chart. Its namespace is declared on the element
// itself, so the frame can be put into a slide whose root does not know it.
constexpr std::string_view newer_chart_frame =
    "<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id=\"172\" name=\"Chart 3\"/>"
    "<p:cNvGraphicFramePr/><p:nvPr/></p:nvGraphicFramePr><p:xfrm><a:off x=\"635000\" "
    "y=\"3175000\"/><a:ext cx=\"3175000\" cy=\"1905000\"/></p:xfrm><a:graphic><a:graphicData "
    "uri=\"http://schemas.microsoft.com/office/drawing/2014/chartex\"><cx:chart "
    "xmlns:cx=\"http://schemas.microsoft.com/office/drawing/2014/chartex\" r:id=\"rId86\"/>"
    "</a:graphicData></a:graphic></p:graphicFrame>";

// From relationship id to its type and the part it leads to. A type is either the last word after
// rel_base or, where it starts with http, a whole one, as for the newer chart, whose type lies
// outside that base.
const std::map<std::string, std::pair<std::string, std::string>> frame_parts = {
    {"rId81", {"diagramData", "ppt/diagrams/data1.xml"}},
    {"rId82", {"diagramLayout", "ppt/diagrams/layout1.xml"}},
    {"rId83", {"diagramQuickStyle", "ppt/diagrams/quickStyle1.xml"}},
    {"rId84", {"diagramColors", "ppt/diagrams/colors1.xml"}},
    {"rId85", {"oleObject", "ppt/embeddings/oleObject1.bin"}},
    {"rId86",
     {"http://schemas.microsoft.com/office/2014/relationships/chartEx", "ppt/charts/chartEx1.xml"}},
};

std::string frames_deck(Host& host) {
  auto deck = load_deck_file(host, HOSTSIM_SAMPLE_DECK);
  EXPECT_TRUE(deck.has_value());
  auto parts = unzipped(*pptx::write(**deck));
  std::string& slide = parts["ppt/slides/slide1.xml"];
  slide.insert(slide.find("</p:spTree>"), std::string(diagram_frame) + std::string(object_frame) +
                                              std::string(newer_chart_frame));
  std::string& rels = parts["ppt/slides/_rels/slide1.xml.rels"];
  for (const auto& [id, what] : frame_parts) {
    const std::string type =
        what.first.starts_with("http") ? what.first : std::string(rel_base) + what.first;
    // substr(4) cuts off "ppt/", so ppt/diagrams/data1.xml is written as ../diagrams/data1.xml,
    // relative to the slide's folder.
    rels.insert(rels.find("</Relationships>"),
                fmt::format("<Relationship Id=\"{}\" Type=\"{}\" Target=\"../{}\"/>", id, type,
                            what.second.substr(4)));
    // Each XML part names its own id, so no two have the same bytes and a relationship that leads
    // to the wrong one is noticed. In the object's bytes the space after \xE0 ends the escape; a
    // letter such as a would be read as another hex digit.
    parts[what.second] = what.second.ends_with(".bin")
                             ? std::string("\xD0\xCF\x11\xE0 an object's bytes", 22)
                             : fmt::format("<?xml version=\"1.0\"?><part name=\"{}\"/>", id);
  }
  std::string& types = parts["[Content_Types].xml"];
  types.insert(types.find("<Default "),
               "<Default Extension=\"bin\" "
               "ContentType=\"application/vnd.openxmlformats-officedocument.oleObject\"/>");
  return zipped(parts);
}

TEST(KeptLinks, diagram_object_and_newer_chart_frames_open_and_are_kept_whole) {
  Host host;
  const std::string given = frames_deck(host);
  const std::string given_slide = unzipped(given).at("ppt/slides/slide1.xml");
  struct Row {
    std::string what;
    std::function<void(Slide&)> edit;
  };
  const std::vector<std::string> names = {"Diagram 1", "Object 2", "Chart 3"};
  const std::vector<Row> rows = {
      {"a plain open and save", [](Slide&) {}},
      {"the diagram moved", [](Slide& slide) { shape_named(slide, "Diagram 1")->left += 20; }},
      {"the object resized", [](Slide& slide) { shape_named(slide, "Object 2")->width += 20; }},
      {"the diagram deleted", [](Slide& slide) { delete_shape(slide, "Diagram 1"); }},
      {"the diagram and the object copied",
       [](Slide& slide) {
         for (std::string_view name : {"Diagram 1", "Object 2"}) {
           auto original = shape_named(slide, name);
           auto copy = detail::copy_shape_onto(slide, *original, original->slide.lock());
           copy->left += 18;
           // Named anew so that the checks below can find the copy apart from its original.
           copy->name = std::string(name) + " copy";
           slide.shapes.push_back(copy);
         }
       }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    auto deck = pptx::read(given);
    ASSERT_TRUE(deck.has_value()) << deck.error().message;
    Slide& slide = *(*deck)->slides[0];
    // The reader must tell the kind of frame from its graphic data, before any edit is made.
    EXPECT_EQ(shape_named(slide, "Diagram 1")->type, mso::SmartArt);
    EXPECT_EQ(shape_named(slide, "Object 2")->type, mso::EmbeddedOLEObject);
    row.edit(slide);
    auto saved = pptx::write(**deck);
    ASSERT_TRUE(saved.has_value());
    auto parts = unzipped(*saved);
    const std::string& xml = parts["ppt/slides/slide1.xml"];
    // Every frame's relationships lead to its parts' bytes.
    const auto named = named_links(parts);
    for (const auto& n : named.at("ppt/slides/slide1.xml")) {
      EXPECT_FALSE(n.leads_to.empty()) << n.id;
      // Ids that the deck brought must still lead to the same bytes, so the writer may not give
      // one of them to another part. The slide's other ids need only lead somewhere.
      if (auto part = frame_parts.find(n.id); part != frame_parts.end()) {
        EXPECT_EQ(n.leads_to, "part:" + unzipped(given).at(part->second.second)) << n.id;
      }
    }
    for (const auto& name : names) {
      const std::string now = element_named(xml, name, "p:graphicFrame");
      const std::string was = element_named(given_slide, name, "p:graphicFrame");
      if (row.what == "the diagram deleted" && name == "Diagram 1") {
        EXPECT_EQ(now, "");
        continue;
      }
      // The graphic is the deck's; the frame too unless the edit moved it.
      EXPECT_EQ(now.substr(now.find("<a:graphic>")), was.substr(was.find("<a:graphic>"))) << name;
      // A move or a resize changes the frame's p:xfrm, which stands before a:graphic. That is why
      // the graphic is compared in every row and the whole frame just where nothing was moved.
      const bool moved = (row.what == "the diagram moved" && name == "Diagram 1") ||
                         (row.what == "the object resized" && name == "Object 2");
      if (!moved) {
        EXPECT_EQ(now, was) << name;
      }
    }
    if (row.what == "the diagram deleted") {
      // With the diagram gone no reference to its parts may stay behind in the slide's XML.
      for (std::string_view id : {"r:dm", "r:lo"})
        EXPECT_EQ(xml.find(id), std::string::npos);
    }
    if (row.what.find("copied") != std::string::npos) {
      for (std::string_view name : {"Diagram 1 copy", "Object 2 copy"}) {
        const std::string copy = element_named(xml, name, "p:graphicFrame");
        ASSERT_FALSE(copy.empty()) << name;
        EXPECT_NE(copy.find("<a:graphic><a:graphicData"), std::string::npos) << copy;
        // The diagram's copy must not keep shape id 170, which its original still has on the same
        // slide.
        EXPECT_EQ(copy.find("id=\"170\""), std::string::npos) << copy;
      }
    }
    // And it opens again.
    EXPECT_TRUE(pptx::read(*saved).has_value());
  }
}

TEST(KeptLinks, a_line_keeps_its_element_and_every_end_through_a_colour_edit) {
  Host host;
  auto sample = load_deck_file(host, HOSTSIM_SAMPLE_DECK);
  ASSERT_TRUE(sample.has_value());
  auto parts = unzipped(*pptx::write(**sample));
  // A line written as an ordinary shape, p:sp with the line geometry, and with much that a colour
  // edit could lose: a round cap, sizes on the head end, a style and an empty text body.
  const std::string drawn_line =
      "<p:sp><p:nvSpPr><p:cNvPr id=\"180\" name=\"Drawn line\"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr>"
      "<p:spPr><a:xfrm><a:off x=\"635000\" y=\"635000\"/><a:ext cx=\"2540000\" cy=\"0\"/></a:xfrm>"
      "<a:prstGeom prst=\"line\"><a:avLst/></a:prstGeom><a:ln w=\"28575\" cap=\"rnd\"><a:solidFill>"
      "<a:srgbClr val=\"223344\"/></a:solidFill><a:round/><a:headEnd type=\"oval\" w=\"med\" "
      "len=\"med\"/><a:tailEnd type=\"stealth\"/></a:ln></p:spPr><p:style><a:lnRef idx=\"1\">"
      "<a:schemeClr val=\"accent1\"/></a:lnRef><a:fillRef idx=\"0\"><a:schemeClr val=\"accent1\"/>"
      "</a:fillRef><a:effectRef idx=\"0\"><a:schemeClr val=\"accent1\"/></a:effectRef><a:fontRef "
      "idx=\"minor\"><a:schemeClr val=\"tx1\"/></a:fontRef></p:style><p:txBody><a:bodyPr "
      "rtlCol=\"0\" anchor=\"ctr\"/><a:lstStyle/><a:p><a:endParaRPr lang=\"en-GB\" dirty=\"0\"/>"
      "</a:p></p:txBody></p:sp>";
  // A line written as a connector, p:cxnSp, with a different type at each end, so that swapped or
  // merged ends show.
  const std::string connector =
      "<p:cxnSp><p:nvCxnSpPr><p:cNvPr id=\"181\" name=\"Connector\"/><p:cNvCxnSpPr/><p:nvPr/>"
      "</p:nvCxnSpPr><p:spPr><a:xfrm><a:off x=\"635000\" y=\"1905000\"/><a:ext cx=\"2540000\" "
      "cy=\"635000\"/></a:xfrm><a:prstGeom prst=\"straightConnector1\"><a:avLst/></a:prstGeom>"
      "<a:ln w=\"12700\"><a:solidFill><a:srgbClr val=\"223344\"/></a:solidFill><a:headEnd "
      "type=\"diamond\"/><a:tailEnd type=\"arrow\"/></a:ln></p:spPr></p:cxnSp>";
  std::string& slide = parts["ppt/slides/slide1.xml"];
  slide.insert(slide.find("</p:spTree>"), drawn_line + connector);
  auto deck = pptx::read(zipped(parts));
  ASSERT_TRUE(deck.has_value()) << deck.error().message;
  Slide& s = *(*deck)->slides[0];
  auto line = shape_named(s, "Drawn line");
  auto cxn = shape_named(s, "Connector");
  // Each end its own type: oval 6, stealth 4, diamond 5, open 3.
  EXPECT_EQ(line->line.begin_arrowhead, 6);
  EXPECT_EQ(line->line.end_arrowhead, 4);
  EXPECT_EQ(cxn->line.begin_arrowhead, 5);
  EXPECT_EQ(cxn->line.end_arrowhead, 3);
  // Both lines get the same new colour and no other change; 192 is C0 in hex, so C00000 is
  // expected in the XML.
  for (auto& shape : {line, cxn})
    shape->line.fore = ColorFormat{rgb(192, 0, 0), 0, 0, mso::ColorTypeRGB};
  const std::string xml = unzipped(*pptx::write(**deck)).at("ppt/slides/slide1.xml");
  std::string wanted_line = drawn_line;
  wanted_line.replace(wanted_line.find("223344"), 6, "C00000");
  // The whole element is looked for as one piece of text, so anything but the colour that changed,
  // down to the order of attributes, makes this fail.
  EXPECT_NE(xml.find(wanted_line), std::string::npos) << xml;
  std::string wanted_connector = connector;
  wanted_connector.replace(wanted_connector.find("223344"), 6, "C00000");
  EXPECT_NE(xml.find(wanted_connector), std::string::npos) << xml;
  // An end set through the model is written with its type.
  cxn->line.end_arrowhead = 6;
  // The deck is written a second time from the same model, and the tail end must now read oval,
  // the type that the value 6 stood for when the drawn line was read.
  const std::string again = unzipped(*pptx::write(**deck)).at("ppt/slides/slide1.xml");
  EXPECT_NE(element_named(again, "Connector", "p:cxnSp").find("<a:tailEnd type=\"oval\"/>"),
            std::string::npos)
      << again;
}

}  // namespace
}  // namespace hostsim
