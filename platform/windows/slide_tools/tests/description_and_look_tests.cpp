// Shape descriptions and look changes over the simulator: the description fixtures (groups,
// placeholders, levels, colours, tags, selection) and the write logs of `apply_look`.
#include "fixture.h"
#include "slide_tools/look.h"
#include "slide_tools/shape_description.h"

namespace corvella::windows {
namespace {

using hostsim::mso::ColorTypeRGB;
using hostsim::mso::ColorTypeScheme;

// Builds shapes in the simulated host, then checks both directions of the shape code: what
// `describe_shape` reads from them and what `apply_look` writes to them. Shapes reach the code
// under test as dispatch pointers from `host.dispatch_for`, while the tests set up and inspect the
// simulator's own objects directly. Description tests compare the returned structure field by
// field. Look tests compare the journal's property writes, so the order of writes matters there as
// well as the final state.
class DescriptionTest : public testing::SlideToolsTest {
 protected:
  // Leaving out `ids` is different from passing a list: without it `selected` stays unset, and
  // with it a shape reports true or false depending on whether its id is listed.
  ShapeDescription describe(hostsim::Shape& shape,
                            std::optional<std::span<const std::int32_t>> ids = {}) {
    return describe_shape(host.dispatch_for(shape).get(), ids);
  }

  hostsim::Shape& text_box(std::string text) {
    hostsim::ShapeSpec spec;
    spec.type = hostsim::mso::TextBox;
    spec.text = std::move(text);
    return add(10, 20, 100, 30, spec);
  }
};

TEST_F(DescriptionTest, a_rectangle_without_text_has_its_box_and_colours_only) {
  hostsim::Shape& rect = add(10, 20, 100, 50);
  // The colour's type decides which fields count. As a scheme colour this reads back as theme 5
  // with brightness 0.4, and the zero RGB is ignored.
  rect.fill.fore = {0, 5, 0.4f, ColorTypeScheme};
  rect.line.visible = false;
  ShapeDescription d = describe(rect);
  EXPECT_EQ(d.name, "Rectangle 1");
  EXPECT_EQ(d.type, 1);
  EXPECT_EQ(d.id, 2);
  EXPECT_EQ(d.box, (ShapeBox{10, 20, 100, 50}));
  EXPECT_EQ(d.text, std::nullopt);
  EXPECT_TRUE(d.levels.empty());
  EXPECT_EQ(d.font, std::nullopt);
  EXPECT_EQ(d.fill, ShapeColor(ThemeBrightness{5, 0.4f}));
  EXPECT_EQ(d.line, ShapeColor(NoColor{}));
  EXPECT_EQ(d.selected, std::nullopt);
  EXPECT_EQ(d.placeholder_type, std::nullopt);

  rect.fill.fore = {hostsim::rgb(255, 0, 0), 0, 0, ColorTypeRGB};
  EXPECT_EQ(describe(rect).fill, ShapeColor(core::Rgb{255, 0, 0}));
  // A fill that can't be read becomes `UnreadableColor`, distinct from the `NoColor` of a hidden
  // line, and the rest of the description still comes back.
  host.add_fault({.member = "Fill"});
  EXPECT_EQ(describe(rect).fill, ShapeColor(UnreadableColor{}));
}

TEST_F(DescriptionTest, text_levels_and_the_first_runs_font) {
  struct Case {
    std::vector<hostsim::ParagraphSpec> paragraphs;
    std::string text;
    std::vector<std::int32_t> levels;
  };
  // Levels are reported per paragraph, or not at all when the text is flat: 1, 2, 1 comes back
  // whole, while 1, 1, 1 gives an empty list.
  const Case cases[] = {
      {{{"a", 1}, {"b", 2}, {"c", 1}}, "a\rb\rc", {1, 2, 1}},
      {{{"a", 1}, {"b", 1}, {"c", 1}}, "a\rb\rc", {}},
      // A final carriage return counts one paragraph more than the visible lines.
      {{{"a", 1}, {"b", 2}, {"", 3}}, "a\rb\r", {1, 2, 3}},
  };
  for (const Case& c : cases) {
    slide->shapes.clear();
    hostsim::Shape& box = text_box("");
    hostsim::set_paragraphs(box.text_frame, c.paragraphs);
    ShapeDescription d = describe(box);
    EXPECT_EQ(d.text, c.text);
    EXPECT_EQ(d.levels, c.levels);
  }

  hostsim::Shape& box = text_box("");
  hostsim::Font font{.name = "Georgia",
                     .size = 24,
                     .bold = true,
                     .color = {hostsim::rgb(1, 2, 3), 0, 0, ColorTypeRGB}};
  // The two runs differ on purpose. The description carries one font, and it must be that of "Bold
  // ", not of the plain run after it.
  hostsim::set_runs(box.text_frame, {{"Bold ", font}, {"plain", hostsim::Font{}}});
  ShapeDescription d = describe(box);
  ASSERT_TRUE(d.font);
  EXPECT_EQ(*d.font, (RunFont{"Georgia", 24.0f, true, core::Rgb{1, 2, 3}}));

  EXPECT_EQ(describe(text_box("")).text, std::nullopt) << "a frame without text";
}

TEST_F(DescriptionTest, groups_describe_their_items_and_component_tags) {
  hostsim::Shape& a = add(0, 0, 10, 10);
  hostsim::Shape& b = add(20, 0, 10, 10);
  hostsim::Shape& c = add(40, 0, 10, 10);
  a.tags.set("CORVELLA.LOOK", "role-a");
  b.tags.set("CORVELLA.LOOK", "");
  // The inner group has to exist before it can be an item of the outer one. The result is Outer
  // holding a and Inner, with Inner holding b and c.
  hostsim::Shape& inner = host.group(*slide, {&b, &c}, "Inner");
  hostsim::Shape& outer = host.group(*slide, {&a, &inner}, "Outer");
  outer.tags.set("CORVELLA.CALL", "{\"call\":1}");

  // One id sits directly in the outer group and one a level deeper, so the match has to be carried
  // down through nested groups. Neither group is listed, and a group with selected items still
  // reports false for itself.
  const std::int32_t ids[] = {a.id, c.id};
  ShapeDescription d = describe(outer, ids);
  EXPECT_EQ(d.type, 6);
  EXPECT_EQ(d.call_tag, "{\"call\":1}");
  ASSERT_EQ(d.items.size(), 2u);
  EXPECT_EQ(d.items[0].look_tag, "role-a");
  EXPECT_EQ(d.items[0].selected, true);
  EXPECT_EQ(d.selected, false);
  const ShapeDescription& nested = d.items[1];
  EXPECT_EQ(nested.name, "Inner");
  EXPECT_EQ(nested.call_tag, std::nullopt);
  ASSERT_EQ(nested.items.size(), 2u);
  EXPECT_EQ(nested.items[0].look_tag, std::nullopt) << "an empty tag is unset";
  EXPECT_EQ(nested.items[1].selected, true);

  // Without a call tag the items' look tags are not read.
  outer.tags.remove("CORVELLA.CALL");
  EXPECT_EQ(describe(outer).items[0].look_tag, std::nullopt);
}

TEST_F(DescriptionTest, placeholders_keep_what_can_be_read_of_their_format) {
  hostsim::ShapeSpec spec;
  spec.placeholder_type = hostsim::pp::PlaceholderBody;
  hostsim::Shape& body = add(0, 0, 100, 100, spec);
  ShapeDescription d = describe(body);
  EXPECT_EQ(d.type, 14);
  EXPECT_EQ(d.placeholder_type, 2);
  EXPECT_EQ(d.contained_type, 1);
  // Only the contained type is made to fail. The placeholder type read beside it must survive, so
  // one failed read costs one field and not the description.
  host.add_fault({.member = "ContainedType"});
  ShapeDescription partial = describe(body);
  EXPECT_EQ(partial.placeholder_type, 2);
  EXPECT_EQ(partial.contained_type, std::nullopt);
}

class LookTest : public testing::SlideToolsTest {
 protected:
  // Clears the journal first, so a later `writes()` or `calls_of()` covers this look alone and not
  // the shape's setup. A failed look is recorded as a test failure and yields an empty list of
  // notes, because `ASSERT_TRUE` can't be used in a function that returns a value.
  std::vector<std::string> apply(hostsim::Shape& shape, const Look& look) {
    host.journal().clear();
    DispatchResult<std::vector<std::string>> notes =
        apply_look(host.dispatch_for(shape).get(), look);
    EXPECT_TRUE(notes) << (notes ? "" : notes.error().message());
    return notes.value_or(std::vector<std::string>{});
  }
};

TEST_F(LookTest, looks_write_only_what_they_set_in_order) {
  using Notes = std::vector<std::string>;
  using Writes = std::vector<std::string>;
  struct Case {
    std::string_view name;
    Look look;
    // Entries name the member but not its owner, so "Visible=0" reads the same for a hidden fill
    // and for removed bullets.
    Writes writes;
    Notes notes;
    // `Solid` is a method call and not a property write, so it doesn't show up in `writes` and is
    // counted on its own.
    std::size_t solid_calls = 0;
  };
  // Colours are packed with red in the low byte: 255, 128, 0 becomes 255 + 128 * 256 = 33023. True
  // is written as -1. Setting only the width still writes the whole box, with the old height, left
  // and top. Levels 1, 2, 2 are written for each paragraph, while 1, 1, 1 writes the text alone. A
  // text colour of none is skipped with a note, and the bold in the same look is still applied.
  const Case cases[] = {
      {"width", Look{.width = 150.0f}, {"Width=150", "Height=50", "Left=10", "Top=20"}, {}},
      {"no fill", Look{.fill = ShapeColor(NoColor{})}, {"Visible=0"}, {}},
      {"rgb fill",
       Look{.fill = ShapeColor(core::Rgb{255, 128, 0})},
       {"Visible=-1", "RGB=33023"},
       {},
       1},
      {"theme outline",
       Look{.outline = ShapeColor(ThemeBrightness{5, -0.25f})},
       {"Visible=-1", "ObjectThemeColor=5", "Brightness=-0.25"},
       {}},
      {"levels",
       Look{.text = LookText{{"a", "b", "c"}, {1, 2, 2}}},
       {"Text=\"a\rb\rc\"", "IndentLevel=1", "IndentLevel=2", "IndentLevel=2"},
       {}},
      {"flat text", Look{.text = LookText{{"a", "b", "c"}, {1, 1, 1}}}, {"Text=\"a\rb\rc\""}, {}},
      {"numbered", Look{.bullets = Bullets::numbered}, {"Visible=-1", "Type=2"}, {}},
      {"no bullets", Look{.bullets = Bullets::none}, {"Visible=0"}, {}},
      {"size and theme text",
       Look{.font_size = 14.0f, .text_color = ShapeColor(ThemeBrightness{2, 0})},
       {"Size=14", "Visible=-1", "ObjectThemeColor=2", "Brightness=0"},
       {}},
      {"no text colour",
       Look{.text_color = ShapeColor(NoColor{}), .bold = true},
       {"Bold=-1"},
       {"text can't have no color"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    slide->shapes.clear();
    hostsim::ShapeSpec spec;
    spec.text = "x";
    hostsim::Shape& shape = add(10, 20, 100, 50, spec);
    EXPECT_EQ(apply(shape, c.look), c.notes);
    EXPECT_EQ(writes(), c.writes);
    EXPECT_EQ(calls_of("Solid"), c.solid_calls);
  }
}

TEST_F(LookTest, a_shape_without_text_takes_the_frame_and_colours_and_notes_the_rest) {
  hostsim::ShapeSpec spec;
  spec.type = hostsim::mso::Picture;
  hostsim::Shape& picture = add(0, 0, 10, 10, spec);
  // Two kinds of request in one look: the fill lands, and the text colour turns into a note
  // instead of an error.
  EXPECT_EQ(apply(picture, Look{.fill = ShapeColor(core::Rgb{1, 2, 3}),
                                .text_color = ShapeColor(core::Rgb{0, 0, 0})}),
            std::vector<std::string>{"it has no text"});
  EXPECT_EQ(picture.fill.fore.rgb, hostsim::rgb(1, 2, 3));
  // Bold set to false is still a set value, so it earns the note just as true would. An unset bold
  // would ask for nothing.
  EXPECT_EQ(apply(picture, Look{.bold = false}), std::vector<std::string>{"it has no text"});
  EXPECT_TRUE(writes().empty());
}

TEST_F(LookTest, text_with_levels_lands_in_the_paragraphs) {
  hostsim::Shape& shape = add(0, 0, 100, 50);
  apply(shape, Look{.text = LookText{{"Title", "point", "detail"}, {1, 2, 3}}, .bold = true});
  EXPECT_EQ(hostsim::paragraph_texts(shape.text_frame),
            (std::vector<std::string>{"Title", "point", "detail"}));
  // Index 2 is the third paragraph, "detail", which was given level 3.
  EXPECT_EQ(shape.text_frame.paragraphs[2].indent_level, 3);
  EXPECT_TRUE(shape.text_frame.runs[0].font.bold);
}

TEST_F(LookTest, a_failed_call_ends_the_look_and_keeps_what_was_written) {
  hostsim::Shape& shape = add(0, 0, 100, 50);
  // The fill comes before the outline in a look, so a fault on `Line` strikes after the fill has
  // been written.
  host.add_fault({.member = "Line", .description = "No line here."});
  // Calls `apply_look` directly because the `apply` helper expects success.
  DispatchResult<std::vector<std::string>> notes =
      apply_look(host.dispatch_for(shape).get(),
                 Look{.fill = ShapeColor(NoColor{}), .outline = ShapeColor(NoColor{})});
  ASSERT_FALSE(notes);
  EXPECT_EQ(notes.error().message(), "No line here.");
  // Nothing is rolled back: the fill stays hidden although the look as a whole failed.
  EXPECT_FALSE(shape.fill.visible);
}

}  // namespace
}  // namespace corvella::windows
