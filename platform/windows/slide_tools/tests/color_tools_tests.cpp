// The colour tools over the simulator: what `cvColor` writes for each target and colour form,
// `cvSnapColors` on shapes and tables, the theme colours with the master's fallback, and the
// writer of a chart's theme colour reference.
#include "slide_tools/color_tools.h"

#include "fixture.h"
#include "slide_tools/dispatcher.h"

namespace corvella::windows {
namespace {

using hostsim::mso::ColorTypeRGB;
using hostsim::mso::ColorTypeScheme;

// These tests send colour commands through the dispatcher and check the journal for the order of
// writes and the shapes for the colours that result. `run` clears the journal first, so counts
// belong to one command. The snapping tests set up RGB colours with `rgb_color` and expect theme
// slots in their place, and the last two tests call the theme reader and the chart colour writer
// directly. Slots count from 1, while the palette array counts from 0.
class ColorToolsTest : public testing::SlideToolsTest {
 protected:
  ToolRun run(std::string_view command) {
    host.journal().clear();
    return run_tool_command(app.get(), command);
  }

  static hostsim::ColorFormat rgb_color(int r, int g, int b) {
    return {hostsim::rgb(r, g, b), 0, 0, ColorTypeRGB};
  }
  static hostsim::ColorFormat theme_color(std::int32_t slot) {
    return {0, slot, 0, ColorTypeScheme};
  }
};

// Visible is written first, then the colour, and for a theme colour the brightness last; only
// fills also get a call to Solid. An RGB value holds red in its low byte, so FF8000 becomes 255 +
// 128 x 256 = 33023. The brightness for a shade depends on the slot's own colour: shade 1 lightens
// black by 0.5 but darkens white by 0.05.
TEST_F(ColorToolsTest, color_writes_visible_solid_and_the_colour_in_order) {
  struct Case {
    std::string_view command;
    std::vector<std::string> writes;
    std::size_t solid_calls;
  };
  const Case cases[] = {
      {"cvColor?target=fill&rgb=FF8000", {"Visible=-1", "RGB=33023"}, 1},
      {"cvColor?target=Line&rgb=FF8000", {"Visible=-1", "RGB=33023"}, 1},  // case-sensitive
      {"cvColor?target=line&rgb=FF8000", {"Visible=-1", "RGB=33023"}, 0},
      // Accent 1 of the default theme is of middle lightness: shade 9 counts as 5.
      {"cvColor?theme=5&shade=9", {"Visible=-1", "ObjectThemeColor=5", "Brightness=-0.5"}, 1},
      {"cvColor?target=line&theme=5&shade=1",
       {"Visible=-1", "ObjectThemeColor=5", "Brightness=0.8"},
       0},
      {"cvColor?target=text&theme=2&shade=1",
       {"Visible=-1", "ObjectThemeColor=2", "Brightness=-0.05"},
       0},
      {"cvColor?target=text&theme=1&shade=1",
       {"Visible=-1", "ObjectThemeColor=1", "Brightness=0.5"},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    slide->shapes.clear();
    hostsim::ShapeSpec spec;
    spec.text = "text";
    hostsim::Shape& shape = add(0, 0, 100, 50, spec);
    // Starts hidden so that a fill command has something to turn on, and so that the check after
    // the loop can show that a text command leaves the fill alone.
    shape.fill.visible = false;
    select({&shape});
    ToolRun done = run(c.command);
    ASSERT_TRUE(done.result.has_value());
    EXPECT_EQ(done.notice, std::nullopt);
    EXPECT_EQ(writes(), c.writes);
    EXPECT_EQ(calls_of("Solid"), c.solid_calls);
    EXPECT_EQ(calls_of("StartNewUndoEntry"), 1u);
  }
  // The last command coloured the text: the fill stayed as it was.
  EXPECT_FALSE(slide->shapes[0]->fill.visible);
  // Each case clears the slide, so the first shape is the one from the last command, which wrote
  // slot 1.
  EXPECT_EQ(slide->shapes[0]->text_frame.runs[0].font.color.object_theme_color, 1);
}

TEST_F(ColorToolsTest, a_fill_becomes_visible_solid_and_rgb) {
  hostsim::Shape& shape = add(0, 0, 100, 50);
  shape.fill.visible = false;
  select({&shape});
  ASSERT_TRUE(run("cvColor?target=fill&rgb=FF8000").result.has_value());
  EXPECT_TRUE(shape.fill.visible);
  EXPECT_EQ(shape.fill.fore.rgb, 33023);
  EXPECT_EQ(shape.fill.fore.type, ColorTypeRGB);
}

// With text selected, the colour goes to that range and not to the whole box. A bare cursor still
// gets its write, on a range of no characters, so the text keeps a single run. Selecting four
// characters from position 7 covers "Beta" and splits the text into two runs, the second one blue.
TEST_F(ColorToolsTest, text_colour_goes_to_the_selected_text_only) {
  hostsim::ShapeSpec spec;
  spec.text = "Alpha Beta";
  hostsim::Shape& box = add(0, 0, 100, 50, spec);
  host.select_text(box, 7, 0);
  ToolRun done = run("cvColor?target=text&rgb=0000FF");
  ASSERT_TRUE(done.result.has_value());
  const hostsim::CallRecord* write = host.journal().writes().back();
  EXPECT_EQ(write->path,
            "Slide(256).Shape(2).TextFrame2.TextRange.Characters(7,0).Font.Fill.ForeColor");
  EXPECT_EQ(box.text_frame.runs.size(), 1u);
  EXPECT_EQ(box.text_frame.runs[0].font.color.type, ColorTypeScheme) << "no character was selected";

  host.select_text(box, 7, 4);
  ASSERT_TRUE(run("cvColor?target=text&rgb=0000FF").result.has_value());
  ASSERT_EQ(box.text_frame.runs.size(), 2u);
  EXPECT_EQ(box.text_frame.runs[1].font.color.rgb, hostsim::rgb(0, 0, 255));
}

// The checks come before the undo entry and any write. A picture has no text to colour, so the
// text target is refused. An RGB value of five digits doesn't count as a colour, so the theme slot
// decides, and -3 is out of range.
TEST_F(ColorToolsTest, refusals_leave_the_slide_alone) {
  hostsim::ShapeSpec picture_spec;
  picture_spec.type = hostsim::mso::Picture;
  hostsim::Shape& picture = add(0, 0, 100, 50, picture_spec);
  struct Case {
    std::string_view command;
    std::string_view notice;
  };
  const Case cases[] = {
      {"cvColor?target=text&rgb=FF0000", "Select a shape with text, or some text."},
      // No colour at all names theme slot 0; slots beyond 16 don't exist either.
      {"cvColor?target=fill", "Choose a theme color (1 to 16) or an RGB color."},
      {"cvColor?theme=17", "Choose a theme color (1 to 16) or an RGB color."},
      {"cvColor?theme=-3&rgb=12345", "Choose a theme color (1 to 16) or an RGB color."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    select({&picture});
    ToolRun done = run(c.command);
    ASSERT_TRUE(done.result.has_value());
    EXPECT_EQ(done.notice, c.notice);
    EXPECT_TRUE(writes().empty());
    EXPECT_EQ(calls_of("StartNewUndoEntry"), 0u);
  }
}

// Only colours of RGB type are candidates. After snapping they are theme colours, so a second run
// finds nothing to do. The notice counts colours, not shapes, and has its own wording for one and
// for none.
TEST_F(ColorToolsTest, snap_replaces_rgb_colours_by_the_nearest_theme_shade_and_counts_them) {
  hostsim::ShapeSpec spec;
  spec.text = "words";
  hostsim::Shape& themed = add(0, 0, 10, 10, spec);
  select({&themed});
  ToolRun all_theme = run("cvSnapColors");
  ASSERT_TRUE(all_theme.result.has_value());
  EXPECT_EQ(all_theme.notice, "All colors already come from the theme.");
  EXPECT_TRUE(writes().empty());

  // An invisible RGB fill is neither snapped nor counted.
  hostsim::Shape& rgb = add(20, 0, 10, 10, spec);
  // Three colours that match the default theme exactly: the fill is accent 1 (slot 5), the line
  // accent 4 (slot 8) and the text black (slot 1). They are the whole count of 3, since the themed
  // shape and the hidden fill add nothing.
  rgb.fill.fore = rgb_color(0x44, 0x72, 0xC4);
  rgb.line.fore = rgb_color(0xFF, 0xC0, 0x00);
  rgb.text_frame.runs[0].font.color = rgb_color(0, 0, 0);
  hostsim::Shape& hidden = add(40, 0, 10, 10);
  hidden.fill.fore = rgb_color(1, 2, 3);
  hidden.fill.visible = false;
  hidden.line.visible = false;
  select({&themed, &rgb, &hidden});
  ToolRun snapped = run("cvSnapColors");
  ASSERT_TRUE(snapped.result.has_value());
  EXPECT_EQ(snapped.notice, "Snapped 3 colors to the theme.");
  EXPECT_EQ(rgb.fill.fore.object_theme_color, 5);
  EXPECT_EQ(rgb.line.fore.object_theme_color, 8);
  EXPECT_EQ(rgb.text_frame.runs[0].font.color.object_theme_color, 1);
  EXPECT_EQ(hidden.fill.fore.type, ColorTypeRGB);
  EXPECT_EQ(calls_of("StartNewUndoEntry"), 1u);

  select({&rgb});
  EXPECT_EQ(run("cvSnapColors").notice, "All colors already come from the theme.");
  // One fresh RGB fill beside colours already snapped brings out the singular wording.
  rgb.fill.fore = rgb_color(0xFF, 0xFF, 0xFF);
  EXPECT_EQ(run("cvSnapColors").notice, "Snapped 1 color to the theme.");
}

// Borders are counted cell by cell, so two visible ones on each of four cells make 8, even where
// neighbouring cells meet. Hidden borders keep their RGB colour and stay out of the count.
TEST_F(ColorToolsTest, snap_reaches_every_cell_fill_visible_border_and_cell_text_of_a_table) {
  hostsim::ShapeSpec spec;
  spec.type = hostsim::mso::Table;
  spec.rows = 2;
  spec.columns = 2;
  hostsim::Shape& table = add(0, 0, 200, 100, spec);
  for (auto& cell : table.table->cells) {
    cell->fill.fore = rgb_color(0xED, 0x7D, 0x31);
    for (auto& border : cell->borders)
      border.fore = rgb_color(0, 0, 0);
    cell->borders[0].visible = true;  // top
    cell->borders[3].visible = true;  // right
  }
  table.cell(2, 2)->text_frame.text = "x";
  // The run is set by hand together with the text, and its length of 1 matches the single
  // character "x". The other cells have no text and add no runs.
  table.cell(2, 2)->text_frame.runs = {{1, hostsim::Font{.color = rgb_color(255, 255, 255)}}};
  select({&table});
  ToolRun done = run("cvSnapColors");
  ASSERT_TRUE(done.result.has_value());
  EXPECT_EQ(done.notice, "Snapped 13 colors to the theme.");  // 4 fills, 8 borders, 1 run
  for (auto& cell : table.table->cells) {
    EXPECT_EQ(cell->fill.fore.object_theme_color, 6);
    EXPECT_EQ(cell->borders[0].fore.object_theme_color, 1);
    EXPECT_EQ(cell->borders[1].fore.type, ColorTypeRGB) << "hidden borders stay";
  }
  EXPECT_EQ(table.cell(2, 2)->text_frame.runs[0].font.color.object_theme_color, 2);
}

// Only the first colour of the slide's theme is altered, so (10, 20, 30) proves the slide was read
// and black proves the master was. Index 4 is slot 5, accent 1.
TEST_F(ColorToolsTest, theme_colours_come_from_the_slide_or_else_the_master) {
  hostsim::ThemeColors own = hostsim::office_theme_colors();
  own[0] = hostsim::rgb(10, 20, 30);
  slide->theme_colors = own;
  DispatchResult<core::ThemePalette> from_slide = slide_theme_colors(app.get());
  ASSERT_TRUE(from_slide);
  EXPECT_EQ((*from_slide)[0], (core::Rgb{10, 20, 30}));
  EXPECT_EQ((*from_slide)[4], (core::Rgb{0x44, 0x72, 0xC4}));

  // No slide in view: the master's colours.
  host.add_fault({.path = "*.View", .member = "Slide", .description = "No slide is in view."});
  DispatchResult<core::ThemePalette> from_master = slide_theme_colors(app.get());
  ASSERT_TRUE(from_master);
  EXPECT_EQ((*from_master)[0], (core::Rgb{0, 0, 0}));

  // The fault on the view is still in force, so the fallback is tried and fails too.
  // `host_theme_colors` then returns the master's error as text, with the program's name in front.
  host.add_fault({.member = "SlideMaster", .description = "The master is gone."});
  EXPECT_EQ(host_theme_colors(app.get()).error(), "PowerPoint: The master is gone.");
}

// Accents count from slot 5: index 0 gives 5, while index 9 would give 14 and is held to 10. Plain
// slots are held as well, 0 to 1 and 12 to 10, and the text kind writes 13. In each pair the slot
// goes out before the brightness.
TEST_F(ColorToolsTest, chart_colour_references_write_their_slot_then_the_brightness) {
  hostsim::Shape& shape = add(0, 0, 10, 10);
  ComPtr<IDispatch> shape_object = host.dispatch_for(shape);
  DispatchResult<ComPtr<IDispatch>> fill = dispatch_get_object(shape_object.get(), "Fill");
  ASSERT_TRUE(fill);
  DispatchResult<ComPtr<IDispatch>> fore = dispatch_get_object(fill->get(), "ForeColor");
  ASSERT_TRUE(fore);
  using Kind = core::ThemeColorRef::Kind;
  host.journal().clear();
  for (core::ThemeColorRef ref :
       {core::ThemeColorRef{Kind::accent, 0}, core::ThemeColorRef{Kind::accent, 9},
        core::ThemeColorRef{Kind::slot, 0}, core::ThemeColorRef{Kind::slot, 12},
        core::ThemeColorRef{Kind::text, 0}}) {
    ASSERT_TRUE(set_theme_color_brightness(fore->get(), ref, 0.25f));
  }
  EXPECT_EQ(writes(),
            (std::vector<std::string>{
                "ObjectThemeColor=5", "Brightness=0.25", "ObjectThemeColor=10", "Brightness=0.25",
                "ObjectThemeColor=1", "Brightness=0.25", "ObjectThemeColor=10", "Brightness=0.25",
                "ObjectThemeColor=13", "Brightness=0.25"}));
}

}  // namespace
}  // namespace corvella::windows
