// Decks as the presentation program writes them keep what the model does not hold through every
// edit: a relationship stays while anything on the slide names it (a picture used twice, a link
// a group's member shares with a shape after the group).
#include <gtest/gtest.h>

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

std::string zipped(const std::map<std::string, std::string>& parts) {
  std::vector<ZipEntry> entries;
  for (const auto& [name, data] : parts)
    entries.push_back({name, data});
  auto bytes = pptx_detail::zip_entries(entries);
  EXPECT_TRUE(bytes.has_value());
  return bytes ? *bytes : std::string();
}

constexpr std::string_view rel_base =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
// A 1 x 1 PNG: the logo.
const std::string logo_png = [] {
  const std::string hex =
      "89504e470d0a1a0a0000000d4948445200000001000000010802000000907753de0000000c4944415408d763"
      "f8cfc0f01f0005000201e2216bc60000000049454e44ae426082";
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}();

std::string xfrm_of(long long x, long long y, long long cx, long long cy) {
  return fmt::format("<a:xfrm><a:off x=\"{}\" y=\"{}\"/><a:ext cx=\"{}\" cy=\"{}\"/></a:xfrm>", x,
                     y, cx, cy);
}

std::string picture_of(int id, std::string_view name, long long x, long long y,
                       std::string_view image = "rId91") {
  return fmt::format(
      "<p:pic><p:nvPicPr><p:cNvPr id=\"{}\" name=\"{}\"/><p:cNvPicPr><a:picLocks "
      "noChangeAspect=\"1\"/></p:cNvPicPr><p:nvPr/></p:nvPicPr><p:blipFill><a:blip "
      "r:embed=\"{}\"/><a:stretch><a:fillRect/></a:stretch></p:blipFill><p:spPr>{}"
      "<a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></p:spPr></p:pic>",
      id, name, image, xfrm_of(x, y, 635000, 635000));
}

std::string text_shape_of(int id, std::string_view name, long long x, long long y,
                          std::string_view fill, std::string_view run_link) {
  return fmt::format(
      "<p:sp><p:nvSpPr><p:cNvPr id=\"{}\" name=\"{}\"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr>"
      "<p:spPr>{}<a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom>{}</p:spPr><p:txBody>"
      "<a:bodyPr/><a:lstStyle/><a:p><a:r><a:rPr lang=\"en-GB\" dirty=\"0\">{}</a:rPr>"
      "<a:t>{}</a:t></a:r></a:p></p:txBody></p:sp>",
      id, name, xfrm_of(x, y, 1905000, 635000), fill, run_link, name);
}

std::string group_of(int id, std::string_view name, long long x, long long y, long long cx,
                     long long cy, const std::string& members) {
  return fmt::format(
      "<p:grpSp><p:nvGrpSpPr><p:cNvPr id=\"{0}\" name=\"{1}\"/><p:cNvGrpSpPr/><p:nvPr/>"
      "</p:nvGrpSpPr><p:grpSpPr><a:xfrm><a:off x=\"{2}\" y=\"{3}\"/><a:ext cx=\"{4}\" "
      "cy=\"{5}\"/><a:chOff x=\"{2}\" y=\"{3}\"/><a:chExt cx=\"{4}\" cy=\"{5}\"/></a:xfrm>"
      "</p:grpSpPr>{6}</p:grpSp>",
      id, name, x, y, cx, cy, members);
}

std::string picture_fill(std::string_view image) {
  return fmt::format(
      "<a:blipFill><a:blip r:embed=\"{}\"/><a:stretch><a:fillRect/></a:stretch></a:blipFill>",
      image);
}
const std::string web_link = "<a:hlinkClick r:id=\"rId90\"/>";

// The sample deck's first slide with what the agent's python draws: a loose picture-filled
// shape, a group of a picture-filled shape and a linked one, a card group (a logo and a
// caption), and after them a footer naming each of their links again (a logo of the card's
// image, a shape filled with the loose one's, a badge of the grouped one's, a linked shape).
// Each link is first named by the shape an edit changes.
std::string shared_links_deck(Host& host) {
  auto deck = load_deck_file(host, HOSTSIM_SAMPLE_DECK);
  EXPECT_TRUE(deck.has_value());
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
  const std::string footer =
      picture_of(130, "Footer logo", 7620000, 4445000) +
      text_shape_of(131, "Footer link", 5080000, 4445000, "", web_link) +
      text_shape_of(132, "Footer fill", 5080000, 3810000, picture_fill("rId92"), "") +
      picture_of(133, "Footer badge", 7620000, 3810000, "rId93");
  std::string& slide = parts["ppt/slides/slide1.xml"];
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
  for (std::string_view image : {"image90", "image91", "image92"})
    parts[fmt::format("ppt/media/{}.png", image)] = logo_png;
  std::string& types = parts["[Content_Types].xml"];
  if (types.find("Extension=\"png\"") == std::string::npos)
    types.insert(types.find("<Default "), "<Default Extension=\"png\" ContentType=\"image/png\"/>");
  return zipped(parts);
}

// Every relationship id a slide's elements name, with where the slide's relationships lead
// (internal: the part's bytes; external: the address); an id with no relationship leads to "".
struct Named {
  std::string id, leads_to;
};
std::map<std::string, std::vector<Named>> named_links(
    const std::map<std::string, std::string>& parts) {
  std::map<std::string, std::vector<Named>> out;
  const std::regex slide_name(R"(ppt/slides/slide\d+\.xml)");
  const std::regex reference(R"re(\br:[A-Za-z]+="([^"]*)")re");
  const std::regex relationship(R"re(<Relationship [^>]*>)re");
  const std::regex attribute(R"re(\b(Id|Target|TargetMode)="([^"]*)")re");
  for (const auto& [name, xml] : parts) {
    if (!std::regex_match(name, slide_name)) continue;
    std::map<std::string, std::string> leads;
    const std::string rels_name = "ppt/slides/_rels/" + name.substr(11) + ".rels";
    if (auto r = parts.find(rels_name); r != parts.end()) {
      for (std::sregex_iterator it(r->second.begin(), r->second.end(), relationship), end;
           it != end; ++it) {
        std::map<std::string, std::string> a;
        const std::string rel = it->str();
        for (std::sregex_iterator at(rel.begin(), rel.end(), attribute); at != end; ++at)
          a[(*at)[1]] = (*at)[2];
        std::string target = a["Target"];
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
      if (id.empty()) continue;
      out[name].push_back({id, leads.count(id) ? leads[id] : std::string()});
    }
  }
  return out;
}

struct SharedLinkRow {
  std::string what;
  std::function<void(Presentation&, Slide&)> edit;
};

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
  std::erase(parent ? parent->group_items : slide.shapes, shape);
  shape->deleted = true;
}

// The rows of the road: the card's logo deleted (edit_shapes' delete), a fill or no colour given
// to a picture-filled shape, grouped or loose, a grouped member deleted whose link a later shape
// shares, a group copied (Ctrl+D) and a copy's member deleted.
std::vector<SharedLinkRow> shared_link_rows() {
  auto recolour = [](std::string_view name, bool visible) {
    return [name = std::string(name), visible](Presentation&, Slide& slide) {
      auto shape = shape_named(slide, name);
      ASSERT_TRUE(shape) << name;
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
      std::function<void(Shape&)> shift = [&](Shape& s) {
        s.left += 18;
        s.top += 18;
        for (auto& item : s.group_items)
          shift(*item);
      };
      shift(*copy);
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
        if (n.leads_to.starts_with("part:") && n.leads_to.size() == logo_png.size() + 5) {
          EXPECT_EQ(n.leads_to, "part:" + logo_png) << n.id;
        }
      }
    }
    // Each footer shape still names what it named: the logo's bytes, the page's address.
    const std::string& xml = parts["ppt/slides/slide1.xml"];
    const auto named = named_links(parts);
    for (std::string_view footer : {"Footer logo", "Footer link", "Footer fill", "Footer badge"}) {
      if (row.what.find(footer) != std::string::npos) continue;
      const std::size_t at = xml.find(fmt::format("name=\"{}\"", footer));
      ASSERT_NE(at, std::string::npos) << footer << " is gone: " << xml;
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
    EXPECT_EQ(named_links(resaved)["ppt/slides/slide1.xml"].size(),
              named_links(parts)["ppt/slides/slide1.xml"].size());
  }
}

}  // namespace
}  // namespace hostsim
