// Template packages made in memory for the loader's tests and benchmark: `masters` slide masters,
// each with its theme and `layouts` layouts, a slide size, a slide list and a guide of the
// presentation, zipped (deflated) by libzip.
#pragma once

#include <fmt/format.h>
#include <zip.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace corvella::templates::testing {

using PackageEntries = std::vector<std::pair<std::string, std::string>>;

// Slide size and slide count change only `ppt/presentation.xml`, so decks that differ in them
// still share their master, layout and theme parts. A different `theme_font` changes the theme
// parts and so makes another template.
struct FixtureDeck {
  int masters = 1;
  int layouts = 2;            // per master
  long width_emu = 12192000;  // 960 points
  long height_emu = 6858000;  // 540 points
  int slides = 3;
  std::string theme_font = "Aptos";
};

// Put into the root element of the presentation, master, layout and theme parts, which all use
// these prefixes.
inline constexpr std::string_view fixture_namespaces =
    R"(xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" )"
    R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" )"
    R"(xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main")";

// Each pair is "id:kind" and a target, so "rIdT:theme" gives the Id `rIdT` and a Type ending in
// "/theme". Targets are written as given, relative to the folder of the part that owns the
// relationships. Nothing is escaped, so the values must be fit for an XML attribute.
inline std::string fixture_relationships(
    const std::vector<std::pair<std::string, std::string>>& rels) {
  std::string out =
      R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
      R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)";
  int n = 0;
  for (const auto& [id_and_kind, target] : rels) {
    // Only the first colon splits the text.
    const auto colon = id_and_kind.find(':');
    out += fmt::format(
        R"(<Relationship Id="{}" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/{}" Target="{}"/>)",
        id_and_kind.substr(0, colon), id_and_kind.substr(colon + 1), target);
    ++n;
  }
  return out + "</Relationships>";
}

// Writes one placeholder shape, with `id` serving as its index too. Positions and sizes are in EMU
// and are ignored when `with_frame` is false; the shape then has empty properties and no position
// of its own.
inline std::string fixture_placeholder(int id, std::string_view type, std::string_view name,
                                       bool with_frame, long x, long y, long cx, long cy) {
  std::string out = fmt::format(R"(<p:sp><p:nvSpPr><p:cNvPr id="{}" name="{}"/><p:cNvSpPr/>)"
                                R"(<p:nvPr><p:ph type="{}" idx="{}"/></p:nvPr></p:nvSpPr><p:spPr>)",
                                id, name, type, id);
  if (with_frame) {
    out += fmt::format(R"(<a:xfrm><a:off x="{}" y="{}"/><a:ext cx="{}" cy="{}"/></a:xfrm>)", x, y,
                       cx, cy);
  }
  return out + "</p:spPr></p:sp>";
}

// Builds the parts as text, in archive order: package relationships, presentation, then for each
// master its layouts, the master itself and its theme. Tests find parts by these names and edit
// them by searching for exact text, so a change to names, ids or attribute order here can break
// them.
inline PackageEntries fixture_entries(const FixtureDeck& deck) {
  PackageEntries entries;
  entries.emplace_back("_rels/.rels",
                       fixture_relationships({{"rId1:officeDocument", "ppt/presentation.xml"}}));
  std::string masters;
  std::vector<std::pair<std::string, std::string>> main_rels;
  for (int m = 1; m <= deck.masters; ++m) {
    // Ids count up from 2147483648, and `rIdM1`, `rIdM2` and so on tie each entry to its
    // relationship in `main_rels`.
    masters += fmt::format(R"(<p:sldMasterId id="{}" r:id="rIdM{}"/>)", 2147483647L + m, m);
    main_rels.emplace_back(fmt::format("rIdM{}:slideMaster", m),
                           fmt::format("slideMasters/slideMaster{}.xml", m));
  }
  // Slides exist only as list entries, numbered from 256. They have no relationships and no parts,
  // which is enough for a loader that counts them.
  std::string slides;
  for (int s = 1; s <= deck.slides; ++s)
    slides += fmt::format(R"(<p:sldId id="{}" r:id="rIdS{}"/>)", 255 + s, s);
  // The doubled braces around the extension's identifier come out as single ones, since `fmt`
  // reads a single brace as a field. The guide sits at half the height: 6858000 / 12700 * 4 =
  // 2160, in eighths of a point.
  entries.emplace_back(
      "ppt/presentation.xml",
      fmt::format(
          R"(<?xml version="1.0" encoding="UTF-8"?><p:presentation {}>)"
          R"(<p:sldMasterIdLst>{}</p:sldMasterIdLst><p:sldIdLst>{}</p:sldIdLst>)"
          R"(<p:sldSz cx="{}" cy="{}"/><p:notesSz cx="6858000" cy="9144000"/>)"
          R"(<p:extLst><p:ext uri="{{EFAFB233-063F-42B5-8137-9DF3F51BA10A}}">)"
          R"(<p15:sldGuideLst xmlns:p15="http://schemas.microsoft.com/office/powerpoint/2012/main">)"
          R"(<p15:guide id="1" orient="horz" pos="{}"/></p15:sldGuideLst></p:ext></p:extLst>)"
          R"(</p:presentation>)",
          fixture_namespaces, masters, slides, deck.width_emu, deck.height_emu,
          deck.height_emu / 12700 * 4));
  entries.emplace_back("ppt/_rels/presentation.xml.rels", fixture_relationships(main_rels));

  // Shapes are placed on a 960 by 540 point page whatever the slide size, so that decks of one
  // template and other sizes share its parts.
  const long w = 12192000;
  const long h = 6858000;
  // Runs on across masters so that part names stay unique in the archive: with three layouts per
  // master, the second master's first layout is number 4.
  int layout_number = 0;
  for (int m = 1; m <= deck.masters; ++m) {
    std::string layout_ids;
    std::vector<std::pair<std::string, std::string>> master_rels;
    for (int l = 1; l <= deck.layouts; ++l) {
      ++layout_number;
      // `rIdL` numbers start again at 1 for each master because a relationship id has to be unique
      // only within its own part.
      layout_ids +=
          fmt::format(R"(<p:sldLayoutId id="{}" r:id="rIdL{}"/>)", 2147483648 + layout_number, l);
      master_rels.emplace_back(fmt::format("rIdL{}:slideLayout", l),
                               fmt::format("../slideLayouts/slideLayout{}.xml", layout_number));
      // The title has no frame, and its four zeros go unused. The body is 480 by 270 points at
      // (48, 135), a quarter of a 960 by 540 slide and the layout's one large area; the slide
      // number is a mere 48 by 27.
      entries.emplace_back(
          fmt::format("ppt/slideLayouts/slideLayout{}.xml", layout_number),
          fmt::format(
              R"(<?xml version="1.0" encoding="UTF-8"?><p:sldLayout {} type="obj">)"
              R"(<p:cSld name="Layout {} {}"><p:spTree><p:nvGrpSpPr><p:cNvPr id="1" name=""/>)"
              R"(<p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr/>{}{}{}</p:spTree></p:cSld>)"
              R"(</p:sldLayout>)",
              fixture_namespaces, m, l,
              fixture_placeholder(2, "title", "Title 1", false, 0, 0, 0, 0),
              fixture_placeholder(3, "body", "Content 2", true, w / 20, h / 4, w / 2, h / 2),
              fixture_placeholder(4, "sldNum", "Number 3", true, w - w / 10, h - h / 10, w / 20,
                                  h / 20)));
      // The layout points back to its master, so the two parts refer to each other.
      entries.emplace_back(
          fmt::format("ppt/slideLayouts/_rels/slideLayout{}.xml.rels", layout_number),
          fixture_relationships(
              {{"rId1:slideMaster", fmt::format("../slideMasters/slideMaster{}.xml", m)}}));
    }
    // Each master has a theme of its own, under the fixed id `rIdT` that the test of a missing
    // theme looks for.
    master_rels.emplace_back("rIdT:theme", fmt::format("../theme/theme{}.xml", m));
    // Written after the layout loop, which has by then gathered `layout_ids` and `master_rels`.
    // The two placeholders and the one picture are what the loader's test counts as placeholders
    // and decorations, and the colour map has twelve entries. Text sizes are in hundredths of a
    // point, so 4400 is 44 points; `+mj-lt` and `+mn-lt` stand for the theme's heading and body
    // fonts.
    entries.emplace_back(
        fmt::format("ppt/slideMasters/slideMaster{}.xml", m),
        fmt::format(
            R"(<?xml version="1.0" encoding="UTF-8"?><p:sldMaster {}><p:cSld name="Master {}">)"
            R"(<p:spTree><p:nvGrpSpPr><p:cNvPr id="1" name=""/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr>)"
            R"(<p:grpSpPr/>{}{}<p:pic><p:nvPicPr><p:cNvPr id="9" name="Logo"/><p:cNvPicPr/><p:nvPr/>)"
            R"(</p:nvPicPr><p:blipFill/><p:spPr><a:xfrm><a:off x="0" y="0"/><a:ext cx="12700" cy="12700"/>)"
            R"(</a:xfrm></p:spPr></p:pic></p:spTree></p:cSld>)"
            R"(<p:clrMap tx1="dk1" bg1="lt1" tx2="dk2" bg2="lt2" accent1="accent1" accent2="accent2" )"
            R"(accent3="accent3" accent4="accent4" accent5="accent5" accent6="accent6" hlink="hlink" )"
            R"(folHlink="folHlink"/><p:sldLayoutIdLst>{}</p:sldLayoutIdLst><p:txStyles><p:titleStyle>)"
            R"(<a:lvl1pPr><a:defRPr sz="4400" b="1"><a:solidFill><a:schemeClr val="tx1"/></a:solidFill>)"
            R"(<a:latin typeface="+mj-lt"/></a:defRPr></a:lvl1pPr></p:titleStyle><p:bodyStyle>)"
            R"(<a:lvl1pPr><a:defRPr sz="2800"><a:latin typeface="+mn-lt"/></a:defRPr></a:lvl1pPr>)"
            R"(<a:lvl2pPr><a:defRPr sz="2400"/></a:lvl2pPr></p:bodyStyle></p:txStyles></p:sldMaster>)",
            fixture_namespaces, m,
            fixture_placeholder(2, "title", "Title Placeholder 1", true, w / 20, h / 20, w - w / 10,
                                h / 6),
            fixture_placeholder(3, "body", "Text Placeholder 2", true, w / 20, h / 4, w - w / 10,
                                h / 2),
            layout_ids));
    entries.emplace_back(fmt::format("ppt/slideMasters/_rels/slideMaster{}.xml.rels", m),
                         fixture_relationships(master_rels));
    // Colours are the same in every theme; the theme and scheme names carry the master's number.
    // The heading font is the body font's name with " Display" added, so "Aptos" gives "Aptos
    // Display".
    entries.emplace_back(
        fmt::format("ppt/theme/theme{}.xml", m),
        fmt::format(
            R"(<?xml version="1.0" encoding="UTF-8"?><a:theme {} name="Theme {}"><a:themeElements>)"
            R"(<a:clrScheme name="Scheme {}"><a:dk1><a:sysClr val="windowText" lastClr="000000"/></a:dk1>)"
            R"(<a:lt1><a:sysClr val="window" lastClr="FFFFFF"/></a:lt1><a:dk2><a:srgbClr val="0e2841"/></a:dk2>)"
            R"(<a:lt2><a:srgbClr val="E8E8E8"/></a:lt2><a:accent1><a:srgbClr val="156082"/></a:accent1>)"
            R"(<a:accent2><a:srgbClr val="E97132"/></a:accent2><a:accent3><a:srgbClr val="196B24"/></a:accent3>)"
            R"(<a:accent4><a:srgbClr val="0F9ED5"/></a:accent4><a:accent5><a:srgbClr val="A02B93"/></a:accent5>)"
            R"(<a:accent6><a:srgbClr val="4EA72E"/></a:accent6><a:hlink><a:srgbClr val="467886"/></a:hlink>)"
            R"(<a:folHlink><a:srgbClr val="96607D"/></a:folHlink></a:clrScheme><a:fontScheme name="F">)"
            R"(<a:majorFont><a:latin typeface="{} Display"/></a:majorFont><a:minorFont>)"
            R"(<a:latin typeface="{}"/></a:minorFont></a:fontScheme></a:themeElements></a:theme>)",
            fixture_namespaces, m, m, deck.theme_font, deck.theme_font));
  }
  return entries;
}

// The entries deflated into a ZIP archive, in order; empty when libzip refuses them.
inline std::string zip_fixture(const PackageEntries& entries) {
  zip_error_t error;
  zip_error_init(&error);
  // A buffer source that starts empty and grows as libzip writes the archive into it, so no file
  // is needed.
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  zip_error_fini(&error);
  if (buffer == nullptr) return {};
  // Closing the archive gives up one reference to the buffer. This second one, released by `keep`
  // on every way out, holds the buffer long enough to read the finished bytes.
  zip_source_keep(buffer);
  std::unique_ptr<zip_source_t, decltype(&zip_source_free)> keep(buffer, zip_source_free);
  zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, nullptr);
  if (archive == nullptr) return {};
  for (const auto& [name, data] : entries) {
    // The last argument 0 leaves the text owned by `entries`. libzip reads it when the archive is
    // closed, so the entries must stay unchanged until then.
    zip_source_t* source = zip_source_buffer(archive, data.data(), data.size(), 0);
    if (zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8) < 0) {
      // The archive takes over a source only when adding it succeeds; after a failure it is still
      // the caller's to free.
      zip_source_free(source);
      zip_discard(archive);
      return {};
    }
  }
  // Closing is the step that deflates the entries and writes the archive. The buffer then has to
  // be opened as a source before it can be read.
  if (zip_close(archive) != 0 || zip_source_open(buffer) != 0) return {};
  std::string out;
  char chunk[16384];
  // Reading stops at 0, the end of the data, and also at a negative result, which marks an error.
  for (zip_int64_t n; (n = zip_source_read(buffer, chunk, sizeof chunk)) > 0;)
    out.append(chunk, static_cast<std::size_t>(n));
  zip_source_close(buffer);
  return out;
}

// The short way for decks used as they are. Tests that alter a part call `fixture_entries`, edit
// the text and pass the result to `zip_fixture` themselves.
inline std::string fixture_package(const FixtureDeck& deck) {
  return zip_fixture(fixture_entries(deck));
}

}  // namespace corvella::templates::testing
