/*
 * Tests the package reader from archive bytes to element trees, relationships and error texts.
 * Most archives are built in memory by the zip_writer helpers and opened through open; one test
 * writes real files to tell a missing file from one that is no archive. The XML tests hand text
 * straight to read_package_xml, without an archive. Crafted entries, whose headers disagree with
 * their data, check that a refusal comes with the right kind and text and without a large rise in
 * memory. Many expectations compare whole messages, so a change of wording in the reader, or in
 * expat's errors, shows up here.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "template/package.h"
#include "zip_writer.h"

namespace {

using namespace corvella::templates;
using template_test::deflated_entry;
using template_test::RawEntry;
using template_test::stored_entry;
using template_test::zip_of;
using Kind = TemplateReadError::Kind;

constexpr std::string_view package_rels =
    R"(<?xml version="1.0" encoding="UTF-8"?>)"
    R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Id="rId1" Type="http://x/relationships/officeDocument" )"
    R"(Target="ppt/presentation.xml"/></Relationships>)";

// One entry for each rule of read_template_relationships: a relative target, an external one, a
// target with "..", one without an Id, one with a leading slash and a type without slashes, and an
// element of another name.
constexpr std::string_view presentation_rels =
    R"(<Relationships>)"
    R"(<Relationship Id="rId1" Type="http://x/slideMaster" Target="slideMasters/slideMaster1.xml"/>)"
    R"(<Relationship Id="rId2" Type="http://x/hyperlink" Target="https://example.com/" )"
    R"(TargetMode="External"/>)"
    R"(<Relationship Id="rId3" Type="http://x/theme" Target="../ppt/theme/theme1.xml" )"
    R"(TargetMode="Internal"/>)"
    R"(<Relationship Type="http://x/slide" Target="slides/slide9.xml"/>)"
    R"(<Relationship Id="rId5" Type="Theme" Target="/ppt/theme/theme2.xml"/>)"
    R"(<Other Id="rId6" Type="x/theme" Target="x.xml"/>)"
    R"(</Relationships>)";

// A failed opening is recorded here and gives null, so callers must assert the pointer before they
// use it.
std::unique_ptr<TemplatePackage> open(const std::vector<RawEntry>& entries) {
  auto package = open_template_package_bytes(zip_of(entries));
  EXPECT_TRUE(package.has_value()) << package.error().text();
  return package ? std::move(*package) : nullptr;
}

TEST(TemplatePackage, relationship_parts_targets_and_kinds) {
  auto package = open({stored_entry("_rels/.rels", std::string(package_rels)),
                       deflated_entry("ppt/_rels/presentation.xml.rels", presentation_rels),
                       stored_entry("ppt/presentation.xml", "<p:presentation/>")});
  ASSERT_TRUE(package);
  EXPECT_EQ(relationship_target(*package, "", "officeDocument").value(),
            std::optional<std::string>("ppt/presentation.xml"));
  EXPECT_EQ(main_part_name(*package).value(), "ppt/presentation.xml");
  auto relationships = read_template_relationships(*package, "ppt/presentation.xml");
  ASSERT_TRUE(relationships.has_value()) << relationships.error().text();
  // External and Id-less ones are left out; Internal stays; kinds keep their case.
  EXPECT_EQ(*relationships, (std::vector<PackageRelationship>{
                                {"rId1", "slideMaster", "ppt/slideMasters/slideMaster1.xml"},
                                {"rId3", "theme", "ppt/theme/theme1.xml"},
                                {"rId5", "Theme", "ppt/theme/theme2.xml"}}));
  // Kinds are compared with their case, so "theme" finds rId3 and passes over rId5, whose kind is
  // "Theme".
  EXPECT_EQ(relationship_target(*package, "ppt/presentation.xml", "theme").value(),
            std::optional<std::string>("ppt/theme/theme1.xml"));
  // The hyperlink is in the list but external, so a lookup by kind does not see it.
  EXPECT_EQ(relationship_target(*package, "ppt/presentation.xml", "hyperlink").value(),
            std::nullopt);
  // No relationship part: an empty list, no error.
  EXPECT_EQ(read_template_relationships(*package, "ppt/slides/slide1.xml").value().size(), 0u);
  // slide1.xml is itself not in the archive: asking for relationships does not need the part to
  // exist.
  EXPECT_EQ(relationship_target(*package, "ppt/slides/slide1.xml", "slideLayout").value(),
            std::nullopt);
  // A part that is not there.
  auto missing = read_zip_entry(*package, "PPT/presentation.xml");
  // The archive does hold this part under "ppt/"; the lookup minds case, so the capitals make it
  // missing.
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().text(), "PPT/presentation.xml is missing");
}

TEST(TemplatePackage, relationship_part_names_and_resolved_targets) {
  EXPECT_EQ(relationship_part_name(""), "_rels/.rels");
  EXPECT_EQ(relationship_part_name("foo.xml"), "_rels/foo.xml.rels");
  // The folder before the slash is empty, so the leading slash disappears from the result.
  EXPECT_EQ(relationship_part_name("/foo.xml"), "_rels/foo.xml.rels");
  EXPECT_EQ(relationship_part_name("ppt/slides/slide1.xml"), "ppt/slides/_rels/slide1.xml.rels");
  struct Case {
    std::string_view folder, target, part;
  };
  // The third case climbs above the root and stays there, the fourth ignores its base folder, and
  // the last shows that doubled and trailing slashes leave no empty segments.
  for (const Case& c : std::initializer_list<Case>{
           {"ppt/slideMasters", "../theme/theme1.xml", "ppt/theme/theme1.xml"},
           {"ppt/slides", "./slide2.xml", "ppt/slides/slide2.xml"},
           {"ppt/slides", "../../../x.xml", "x.xml"},
           {"ppt/slides", "/ppt/theme/theme1.xml", "ppt/theme/theme1.xml"},
           {"", "ppt/presentation.xml", "ppt/presentation.xml"},
           {"ppt//a/", "b//c/", "ppt/a/b/c"},
       }) {
    EXPECT_EQ(resolve_part_target(c.folder, c.target), c.part) << c.folder << " " << c.target;
  }
}

TEST(TemplatePackageXml, names_attributes_and_references) {
  auto root = read_package_xml(
      "<p:sld xmlns:p=\"u\" xmlns=\"v\"><p:cSld name=\"a &amp; b &#65;\"/>"
      "<cSld><x r:id=\"rId7\" id=\"3\" v=\"one\ntwo\tthree\"/>text<!-- c --><?pi?></cSld></p:sld>");
  ASSERT_TRUE(root.has_value()) << root.error();
  EXPECT_EQ(root->name, "sld");
  // Namespace declarations are kept as plain attributes: xmlns:p becomes "p" with the prefix flag,
  // while xmlns has no colon and stays whole.
  EXPECT_EQ(root->attributes, (std::vector<XmlAttribute>{{"p", "u", true}, {"xmlns", "v", false}}));
  ASSERT_EQ(root->children.size(), 2u);  // elements only
  // Both children have the local name cSld; child gives the first, the one written with a prefix.
  // Its references arrive already replaced, &#65; as A.
  EXPECT_EQ(root->child("cSld")->attribute_value("name"), "a & b A");
  const XmlElement* x = root->child_elements()[1]->child("x");
  ASSERT_NE(x, nullptr);
  // Both attributes are called "id" once the prefix is cut, so the second argument is what tells
  // r:id from id.
  EXPECT_EQ(x->attribute_value("id", true), "rId7");
  EXPECT_EQ(x->attribute_value("id"), "3");
  // XML turns a literal newline or tab in an attribute value into a space, and expat does this
  // before the handler sees the value.
  EXPECT_EQ(x->attribute_value("v"), "one two three");
  EXPECT_EQ(read_package_xml("<a/>")->attribute_value("id", true), std::nullopt);
}

TEST(TemplatePackageXml, documents_without_one_closed_root) {
  struct Case {
    std::string_view text, failure;
  };
  // Expat counts lines from 1 and columns from 0: in "<a></b>" the wrong name b stands at column
  // 5. The document type case also declares an entity, yet the message names the document type,
  // which is met first.
  for (const Case& c : std::initializer_list<Case>{
           {"", "no root element"},
           {"<!-- only a comment -->", "no root element"},
           {"<?xml version=\"1.0\"?>\n  ", "no root element"},
           {"<a><b>", "unclosed element"},
           {"<a><b></b>", "unclosed element"},
           {"<!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>",
            "document type declarations are not accepted"},
           {"<a v=\"&nope;\"/>", "line 1, column 0: undefined entity"},
           {"<a></b>", "line 1, column 5: mismatched tag"},
           {"<a x=\"1\" x=\"2\"/>", "line 1, column 9: duplicate attribute"},
       }) {
    auto root = read_package_xml(c.text);
    ASSERT_FALSE(root.has_value()) << c.text;
    EXPECT_EQ(root.error(), c.failure) << c.text;
  }
  // The first of two top-level elements is the root.
  EXPECT_EQ(read_package_xml("<a/><b/>")->name, "a");
  // The space and second element after the root are dropped, and the root keeps its own child.
  EXPECT_EQ(read_package_xml("<a><c/></a> <b/>")->children.size(), 1u);
}

TEST(TemplatePackageXml, the_element_budget_is_spent_over_parts) {
  // The first parse opens three elements and leaves 2 of 5. In the second, a and b use these up
  // and c is refused. The message names the package limit, not the 5 given here.
  std::size_t budget = 5;
  EXPECT_TRUE(read_package_xml("<a><b/><c/></a>", budget).has_value());
  EXPECT_EQ(budget, 2u);
  auto refused = read_package_xml("<a><b/><c/></a>", budget);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "too many elements (more than 2000000 in the package)");
}

TEST(TemplatePackage, byte_order_marks_are_dropped) {
  const std::string bom = "\xEF\xBB\xBF";
  // read_zip_entry strips marks in a loop, so three in a row go as well as one.
  auto package = open({stored_entry("a.xml", bom + bom + bom + "<p:root v=\"1\"/>"),
                       stored_entry("b.xml", bom + "<x/>")});
  ASSERT_TRUE(package);
  auto a = read_zip_entry(*package, "a.xml");
  ASSERT_TRUE(a.has_value()) << a.error().text();
  EXPECT_EQ(a->name, "root");
  EXPECT_EQ(read_zip_entry(*package, "b.xml")->name, "x");
}

TEST(TemplatePackage, files_that_are_not_packages) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("template-package-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  // The unnamed stream is closed at the end of the statement, so the file is fully written before
  // it is opened as a package.
  std::ofstream(dir / "text.pptx") << "just some text, no archive";
  auto text = open_template_package((dir / "text.pptx").string());
  ASSERT_FALSE(text.has_value());
  EXPECT_EQ(text.error().kind, Kind::Zip);
  EXPECT_TRUE(text.error().text().starts_with("not a PowerPoint file (zip): "))
      << text.error().text();
  auto gone = open_template_package((dir / "gone.pptx").string());
  ASSERT_FALSE(gone.has_value());
  // The file was never created, so the text comes from the system's error for the first fopen,
  // before libzip is involved.
  EXPECT_EQ(gone.error().text(), "reading the file: No such file or directory");
  std::ofstream(dir / "deck.pptx", std::ios::binary)
      << zip_of({stored_entry("_rels/.rels", std::string(package_rels))});
  std::ofstream(dir / "bare.pptx", std::ios::binary)
      << zip_of({stored_entry("ppt/main.xml", "<p:presentation/>")});
  auto bare = open_template_package((dir / "bare.pptx").string());
  ASSERT_TRUE(bare.has_value()) << bare.error().text();
  // The name is the fallback of main_part_name; this archive has no such entry.
  EXPECT_EQ(main_part_name(**bare).value(), "ppt/presentation.xml");  // no package relationships
  auto deck = open_template_package((dir / "deck.pptx").string());
  ASSERT_TRUE(deck.has_value()) << deck.error().text();
  // The relationships point to a part that is not in the archive. Opening only indexes the
  // entries, so this is noticed when the part is read.
  EXPECT_EQ(read_zip_entry(**deck, "ppt/presentation.xml").error().text(),
            "ppt/presentation.xml is missing");
  std::filesystem::remove_all(dir);
}

// Linux gives ru_maxrss in KiB. It is a high-water mark that never falls, so only the rise between
// two calls tells what the code between them needed.
long peak_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Well formed at any depth, with three elements around the groups. At a depth limit of 256 the
// first 253 groups fit and the next is refused.
std::string nested_groups(std::size_t depth) {
  std::string text = "<p:sld><p:cSld><p:spTree>";
  for (std::size_t i = 0; i < depth; ++i)
    text += "<p:grpSp>";
  for (std::size_t i = 0; i < depth; ++i)
    text += "</p:grpSp>";
  return text + "</p:spTree></p:cSld></p:sld>";
}

// Each crafted package is refused with its text, and the refusal comes before the memory its
// headers claim is spent.
TEST(TemplatePackage, crafted_packages_are_refused_within_bounds) {
  const auto [zeros, zeros_crc] = template_test::deflated_zeros(300ull << 20);
  const std::string slide = "<p:sld><p:cSld/></p:sld>";

  // Both bombs share the same 300 MiB of zeros. This one declares the true size and is refused
  // from its header; the next claims 4096 bytes and is caught only in the read loop.
  RawEntry bomb{"ppt/bomb.xml", zeros, zeros_crc, 300u << 20, 8, 0};
  RawEntry lying_bomb{"ppt/bomb.xml", zeros, zeros_crc, 4096, 8, 0};
  RawEntry bad_crc = stored_entry("ppt/slides/slide1.xml", slide);
  // One flipped bit in the checksum leaves the data intact, so all of it inflates before the entry
  // fails.
  bad_crc.crc ^= 1;
  RawEntry truncated = deflated_entry("ppt/slides/slide1.xml", slide);
  // The slide has 24 bytes, so the header now claims 124 and the data ends early.
  truncated.size += 100;
  RawEntry cut = deflated_entry("ppt/slides/slide1.xml", nested_groups(50));
  cut.stored.resize(cut.stored.size() / 2);
  RawEntry encrypted = stored_entry("ppt/slides/slide1.xml", slide);
  // Sets the header's encryption bit only; the content stays plain, so the refusal has to come
  // from the header.
  encrypted.flags = 1;
  // The byte E9 announces a three-byte sequence, but a quotation mark follows where a continuation
  // byte must stand.
  RawEntry latin1 = stored_entry("ppt/slides/slide1.xml", "<p:sld name=\"caf\xE9\"/>");

  struct Case {
    std::string_view what;
    RawEntry entry;
    Kind kind;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"zip bomb", bomb, Kind::Zip,
       "not a PowerPoint file (zip): ppt/bomb.xml would inflate the package past 256 MiB"},
      {"zip bomb with a small declared size", lying_bomb, Kind::Io,
       "reading the file: File is larger than its declared uncompressed size"},
      {"10,000 nested groups", deflated_entry("ppt/slides/slide1.xml", nested_groups(10000)),
       Kind::Xml, "ppt/slides/slide1.xml: elements nested too deeply (more than 256)"},
      {"bad CRC", bad_crc, Kind::Io, "reading the file: Invalid checksum"},
      {"entry shorter than declared", truncated, Kind::Io,
       "reading the file: ppt/slides/slide1.xml ends after 24 of its 124 bytes"},
      {"encrypted entry", encrypted, Kind::Zip,
       "not a PowerPoint file (zip): Password required to decrypt file"},
      {"not UTF-8", latin1, Kind::Io, "reading the file: stream did not contain valid UTF-8"},
  };
  const long before = peak_kib();
  for (const Case& c : cases) {
    // Each case gets a package of its own, so no budget is carried over. All of them must open
    // without error: the refusal is expected when the entry is read.
    auto package = open({c.entry});
    ASSERT_TRUE(package) << c.what;
    auto read = read_zip_entry(*package, c.entry.name);
    ASSERT_FALSE(read.has_value()) << c.what;
    EXPECT_EQ(read.error().kind, c.kind) << c.what;
    EXPECT_EQ(read.error().text(), c.text) << c.what;
  }
  // Cut deflate data fails as a read error of the archive reader, whatever its words.
  {
    auto package = open({cut});
    ASSERT_TRUE(package);
    auto read = read_zip_entry(*package, cut.name);
    ASSERT_FALSE(read.has_value());
    EXPECT_EQ(read.error().kind, Kind::Io) << read.error().text();
  }
  // The limit is 64 MiB, far below the 300 MiB that the bombs stand for. It must be measured
  // before the next block, which really does inflate entries of 100 MiB.
  EXPECT_LT(peak_kib() - before, 64 * 1024) << "a refused package held its claimed memory";

  // Inflation is counted over every read of one package: three honest 100 MiB entries, the
  // third refused.
  const auto [hundred, hundred_crc] = template_test::deflated_zeros(100ull << 20);
  std::vector<RawEntry> three;
  for (const char* name : {"a.xml", "b.xml", "c.xml"})
    three.push_back(RawEntry{name, hundred, hundred_crc, 100u << 20, 8, 0});
  auto package = open(three);
  ASSERT_TRUE(package);
  // Zero bytes pass the UTF-8 check, so these entries are inflated whole and fail only as XML.
  // Their 200 MiB stay counted, which leaves 56 MiB and no room for the third.
  EXPECT_EQ(read_zip_entry(*package, "a.xml").error().kind, Kind::Xml);  // zeros are no XML
  EXPECT_EQ(read_zip_entry(*package, "b.xml").error().kind, Kind::Xml);
  EXPECT_EQ(read_zip_entry(*package, "c.xml").error().text(),
            "not a PowerPoint file (zip): c.xml would inflate the package past 256 MiB");
}

TEST(TemplatePackage, too_many_entries_are_refused_on_opening) {
  std::vector<RawEntry> entries;
  // The bound is inclusive, so this makes one entry more than allowed, 10001 in all.
  for (std::size_t i = 0; i <= max_package_entries; ++i)
    entries.push_back(stored_entry("e" + std::to_string(i), ""));
  auto refused = open_template_package_bytes(zip_of(entries));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().text(), "not a PowerPoint file (zip): more than 10000 entries (10001)");
  // One entry fewer is exactly the limit, which must still open.
  entries.pop_back();
  auto opened = open_template_package_bytes(zip_of(entries));
  ASSERT_TRUE(opened.has_value()) << opened.error().text();
  EXPECT_EQ((*opened)->entry_names().size(), max_package_entries);
  // Positions count from 0, so the last of the 10000 entries is at 9999.
  EXPECT_EQ((*opened)->entry_position("e9999"), std::optional<std::size_t>(9999));
}

}  // namespace
