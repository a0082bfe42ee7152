// A deck the simulated host saved and LibreOffice then saved again as .pptx reads through the
// package reader and every template reader without a failure.
#include <gtest/gtest.h>

#include <charconv>

#include "template/readers.h"

namespace {

using namespace corvella::templates;

// Unwraps a read result or ends the test. The failure is recorded with `what` and the error text
// first, then thrown, because the ASSERT macros return void and cannot be used in a function that
// returns a value.
template <class T>
T must(TemplateRead<T> read, std::string_view what) {
  EXPECT_TRUE(read.has_value()) << what << ": " << (read ? "" : read.error().text());
  if (!read) throw std::runtime_error(std::string(what));
  return std::move(*read);
}

// Lengths are stored in EMU, 12700 to the point, so cx="12192000" gives 960. A missing attribute
// reads as "0", and text that does not start with a number leaves the value at 0.
float points(const XmlElement& element, std::string_view name) {
  std::string_view text = element.attribute_value(name).value_or("0");
  double value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return static_cast<float>(value / 12700);
}

TEST(TemplateDeck, a_deck_saved_by_libreoffice_reads_without_a_failure) {
  auto package = must(open_template_package(TEMPLATE_LIBREOFFICE_DECK), "opening");
  // The empty source part asks for the package's own relationships. An absent officeDocument
  // relationship falls back to the usual path, while a failed read throws in `must`.
  const std::string main =
      must(relationship_target(*package, "", "officeDocument"), "package relationships")
          .value_or("ppt/presentation.xml");
  EXPECT_EQ(main, "ppt/presentation.xml");
  const XmlElement presentation = must(read_zip_entry(*package, main), main);
  const XmlElement* size = presentation.child("sldSz");
  ASSERT_NE(size, nullptr);
  const float width = points(*size, "cx");
  const float height = points(*size, "cy");
  EXPECT_GT(width, 0);
  EXPECT_GT(height, 0);
  (void)read_guides(presentation.children);

  std::size_t masters = 0;
  std::size_t layouts = 0;
  std::size_t slides = 0;
  // Slides and masters both hang off the presentation part; other kinds fall through both tests
  // below and are skipped.
  for (const PackageRelationship& r :
       must(read_template_relationships(*package, main), "presentation relationships")) {
    if (r.kind == "slide") {
      const XmlElement slide = must(read_zip_entry(*package, r.target), r.target);
      EXPECT_EQ(slide.name, "sld");
      const auto layout = must(relationship_target(*package, r.target, "slideLayout"), r.target);
      EXPECT_TRUE(layout.has_value()) << r.target;
      if (const XmlElement* tree = slide.child("cSld")->child("spTree")) {
        EXPECT_FALSE(shape_children(*tree).empty());
      }
      ++slides;
      continue;
    }
    if (r.kind != "slideMaster") continue;
    ++masters;
    const XmlElement master = must(read_zip_entry(*package, r.target), r.target);
    const auto theme_part = must(relationship_target(*package, r.target, "theme"), r.target);
    ASSERT_TRUE(theme_part.has_value());
    const Theme theme = read_template_theme(must(read_zip_entry(*package, *theme_part), "theme"));
    // Seven characters are "#" and six hexadecimal digits. Only the first ten slots must have a
    // colour; the two hyperlink slots after them are not checked.
    for (std::size_t i = 0; i < 10; ++i)
      EXPECT_EQ(theme.colors[i].rgb.size(), 7u) << theme.colors[i].name;
    EXPECT_FALSE(theme.body_font.empty());
    ColorMap map;
    if (const XmlElement* clr_map = master.child("clrMap")) {
      for (const XmlAttribute& a : clr_map->attributes)
        if (!a.prefixed) map[a.name] = a.value;
    }
    EXPECT_EQ(map["tx1"], "dk1");
    const TextStyles styles = read_text_styles(master.children, theme, &map);
    EXPECT_LE(styles.body.size(), 5u);  // this master writes no text styles of its own
    // The master's placeholders are gathered before its layouts are read, since every layout below
    // takes missing frames from them.
    const std::vector<ShapeEntry> shapes = read_shape_tree(*master.child("cSld")->child("spTree"));
    const std::vector<Placeholder> placeholders = placeholders_of(shapes);
    EXPECT_FALSE(placeholders.empty());
    // Layouts are found through the master's relationships, not the presentation's, so this loop
    // sits inside the master branch.
    for (const PackageRelationship& l :
         must(read_template_relationships(*package, r.target), "master relationships")) {
      if (l.kind != "slideLayout") continue;
      const Layout layout =
          template_layout_shapes(must(read_zip_entry(*package, l.target), l.target), l.target,
                                 placeholders, width, height);
      EXPECT_EQ(layout.part, l.target);
      EXPECT_FALSE(layout.name.empty()) << l.target;
      ++layouts;
    }
  }
  // The checks inside the loops pass trivially when nothing is found; these counts make an empty
  // walk fail.
  EXPECT_EQ(masters, 1u);
  EXPECT_GE(layouts, 10u);
  EXPECT_GE(slides, 1u);
}

}  // namespace
