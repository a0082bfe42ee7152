// The slide picture: what the drawing shows where (background, fills, outlines, text, pictures,
// hidden shapes), and `Slide.Export` and `Slide.Design` through automation.
#include <cstdio>  // before jpeglib.h, which needs it
#include <cstdlib>

#include <jpeglib.h>
#include <png.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "call.h"
#include "fonts/fonts.h"
#include "hostsim/host.h"
#include "hostsim/slide_picture.h"

namespace hostsim {
namespace {

namespace fs = std::filesystem;
using oleauto::Variant;
using testing::invoke;

struct Pixels {
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> rgba;

  // Red, green and blue of a pixel as the object model's RGB integer.
  std::int32_t at(std::uint32_t x, std::uint32_t y) const {
    const std::size_t i = (std::size_t{y} * width + x) * 4;
    return rgb(rgba[i], rgba[i + 1], rgba[i + 2]);
  }
};

Pixels read_png(std::string_view bytes) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  Pixels out;
  if (png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()) == 0) return out;
  image.format = PNG_FORMAT_RGBA;
  out.rgba.resize(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr) == 0) return {};
  out.width = image.width;
  out.height = image.height;
  return out;
}

// A 2 x 2 PNG all of one colour.
std::string solid_png(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  const std::uint8_t pixels[] = {r, g, b, r, g, b, r, g, b, r, g, b};
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = 2;
  image.height = 2;
  image.format = PNG_FORMAT_RGB;
  png_alloc_size_t size = 0;
  png_image_write_to_memory(&image, nullptr, &size, 0, pixels, 0, nullptr);
  std::string bytes(size, '\0');
  png_image_write_to_memory(&image, bytes.data(), &size, 0, pixels, 0, nullptr);
  bytes.resize(size);
  return bytes;
}

// A 16 x 16 JPEG all of one colour, at the best quality.
std::string solid_jpeg(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  jpeg_compress_struct info{};
  jpeg_error_mgr errors{};
  info.err = jpeg_std_error(&errors);
  jpeg_create_compress(&info);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &out, &size);
  info.image_width = 16;
  info.image_height = 16;
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 100, TRUE);
  jpeg_start_compress(&info, TRUE);
  std::uint8_t row[16 * 3];
  for (int x = 0; x < 16; ++x) {
    row[x * 3] = r;
    row[x * 3 + 1] = g;
    row[x * 3 + 2] = b;
  }
  while (info.next_scanline < info.image_height) {
    JSAMPROW rows[] = {row};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::string bytes(reinterpret_cast<const char*>(out), size);
  std::free(out);
  return bytes;
}

constexpr std::int32_t white = rgb(255, 255, 255);
constexpr std::int32_t red = rgb(255, 0, 0);
constexpr std::int32_t green = rgb(0, 255, 0);
constexpr std::int32_t blue = rgb(0, 0, 255);

class SlidePictureTest : public ::testing::Test {
 protected:
  SlidePictureTest() : deck(host.new_presentation("Picture.pptx")), slide(host.add_slide(deck)) {}

  Shape& shape(ShapeSpec request, std::int32_t fill, bool outline = false) {
    Shape& made = host.add_shape(slide, request);
    made.fill.fore.rgb = fill;
    made.line.visible = outline;
    return made;
  }

  Host host;
  Presentation& deck;
  Slide& slide;
};

TEST_F(SlidePictureTest, the_drawing_shows_each_shape_where_the_slide_has_it) {
  // 960 x 540 points drawn at 480 x 270 pixels: half a pixel a point.
  shape({.left = 0, .top = 0, .width = 200, .height = 100}, red);
  Shape& hidden = shape({.left = 0, .top = 0, .width = 100, .height = 50}, blue);
  hidden.visible = false;
  Shape& oval =
      shape({.auto_shape_type = mso::ShapeOval, .left = 400, .top = 0, .width = 200, .height = 200},
            green);
  (void)oval;
  Shape& picture = host.add_shape(
      slide, {.type = mso::Picture, .left = 700, .top = 300, .width = 100, .height = 100});
  auto part = std::make_shared<PackagePart>();
  part->data = solid_png(0, 0, 255);
  picture.part = part;
  Shape& outlined = shape({.left = 100, .top = 300, .width = 200, .height = 200}, white, true);
  outlined.fill.visible = false;
  outlined.line.weight = 8;
  outlined.line.fore.rgb = red;
  Shape& text =
      shape({.type = mso::TextBox, .left = 400, .top = 400, .width = 300, .height = 100}, white);
  text.fill.visible = false;
  text.text_frame.text = "MMMMMMMM";
  text.text_frame.runs = {{8, Font{.name = "Calibri", .size = 60}}};

  auto png = slide_png(slide, 480, 270);
  ASSERT_TRUE(png) << png.error();
  const Pixels pixels = read_png(*png);
  ASSERT_EQ(pixels.width, 480u);
  ASSERT_EQ(pixels.height, 270u);
  const struct {
    const char* where;
    std::uint32_t x, y;
    std::int32_t color;
  } probes[] = {
      {"the rectangle, over the hidden shape", 20, 10, red},
      {"the background", 470, 260, white},
      {"the oval's centre", 250, 50, green},
      {"outside the oval, inside its box", 201, 1, white},
      {"the picture", 375, 175, blue},
      {"the outline's edge", 50, 200, red},
      {"inside the outline", 100, 200, white},
  };
  for (const auto& probe : probes)
    EXPECT_EQ(pixels.at(probe.x, probe.y), probe.color) << probe.where;

  // The text's glyphs darken some pixels of its box.
  int dark = 0;
  for (std::uint32_t y = 200; y < 250; ++y) {
    for (std::uint32_t x = 200; x < 350; ++x)
      dark += pixels.at(x, y) == rgb(0, 0, 0);
  }
  EXPECT_GT(dark, 100);
}

// A JPEG picture (the photos decks carry) shows as a PNG one does; one that does not decode
// shows nothing, the slide behind it.
TEST_F(SlidePictureTest, jpeg_pictures_show_and_a_damaged_one_leaves_the_slide_behind) {
  const std::string jpeg = solid_jpeg(0x20, 0x90, 0x40);
  struct Case {
    const char* what;
    std::string bytes;
    float left;
  };
  const Case cases[] = {{"whole", jpeg, 0},
                        {"cut short", jpeg.substr(0, jpeg.size() / 3), 300},
                        {"its header alone", jpeg.substr(0, 4), 600}};
  for (const Case& c : cases) {
    Shape& picture = host.add_shape(
        slide, {.type = mso::Picture, .left = c.left, .top = 100, .width = 200, .height = 200});
    auto part = std::make_shared<PackagePart>();
    part->data = c.bytes;
    picture.part = part;
  }
  auto png = slide_png(slide, 960, 540);
  ASSERT_TRUE(png) << png.error();
  const Pixels pixels = read_png(*png);
  const std::int32_t shown = pixels.at(100, 200);
  EXPECT_NEAR(shown & 0xFF, 0x20, 3);
  EXPECT_NEAR((shown >> 8) & 0xFF, 0x90, 3);
  EXPECT_NEAR((shown >> 16) & 0xFF, 0x40, 3);
  EXPECT_EQ(pixels.at(750, 200), white) << "a JPEG of its header alone";
  // A JPEG cut short decodes what it has (its top rows) or nothing; never past its box.
  EXPECT_EQ(pixels.at(400, 90), white);
}

// Preset outlines from the format's definitions: a triangle's top corners, a chevron's notch and
// a star's gaps show the slide behind; their centres the fill. A line break starts a new line.
TEST_F(SlidePictureTest, presets_draw_their_outlines_and_a_line_break_a_new_line) {
  Shape& triangle = shape({.auto_shape_type = mso::ShapeIsoscelesTriangle,
                           .left = 0,
                           .top = 0,
                           .width = 200,
                           .height = 200},
                          red);
  (void)triangle;
  Shape& chevron = shape(
      {.auto_shape_type = mso::ShapeChevron, .left = 300, .top = 0, .width = 200, .height = 100},
      green);
  chevron.adjustments = {0.5f};
  Shape& star = shape({.auto_shape_type = mso::ShapeNotPrimitive,
                       .left = 600,
                       .top = 0,
                       .width = 200,
                       .height = 200},
                      blue);
  star.preset_geometry = "star5";
  Shape& text =
      shape({.type = mso::TextBox, .left = 0, .top = 300, .width = 900, .height = 200}, white);
  text.fill.visible = false;
  text.text_frame.text = "MMMM\vMMMM";
  text.text_frame.runs = {{9, Font{.name = "Calibri", .size = 40}}};
  normalise_text(text.text_frame);
  auto png = slide_png(slide, 960, 540);
  ASSERT_TRUE(png) << png.error();
  const Pixels pixels = read_png(*png);
  const struct {
    const char* where;
    std::uint32_t x, y;
    std::int32_t color;
  } probes[] = {
      {"the triangle's middle", 100, 150, red},
      {"beside the triangle's apex", 10, 10, white},
      {"beside the triangle's apex, right", 190, 10, white},
      {"the chevron's body", 380, 50, green},
      {"the chevron's notch", 320, 50, white},
      {"beyond the chevron's point", 495, 5, white},
      {"the star's centre", 700, 110, blue},
      {"between the star's arms", 610, 190, white},
      {"beside the star's top arm", 650, 10, white},
  };
  for (const auto& probe : probes)
    EXPECT_EQ(pixels.at(probe.x, probe.y), probe.color) << probe.where;
  // Two lines of glyphs, and no box drawn for the break: ink on both lines, the second one's
  // starting where the first one's does.
  auto ink = [&](std::uint32_t x0, std::uint32_t x1, std::uint32_t y0, std::uint32_t y1) {
    int dark = 0;
    for (std::uint32_t y = y0; y < y1; ++y) {
      for (std::uint32_t x = x0; x < x1; ++x)
        dark += pixels.at(x, y) == rgb(0, 0, 0);
    }
    return dark;
  };
  EXPECT_GT(ink(0, 60, 305, 350), 50);
  EXPECT_GT(ink(0, 60, 352, 400), 50);
  EXPECT_EQ(ink(200, 900, 300, 500), 0);
}

// A shown bullet is drawn at the paragraph's first-line indent and its text at the paragraph's
// indent; a paragraph without one starts at the margin.
TEST_F(SlidePictureTest, a_bulleted_paragraph_shows_its_bullet_before_its_indented_text) {
  Shape& text =
      shape({.type = mso::TextBox, .left = 0, .top = 0, .width = 900, .height = 300}, white);
  text.fill.visible = false;
  text.text_frame.margin_left = 0;
  text.text_frame.text = "MMMM\rMMMM\rMMMM";
  text.text_frame.runs = {{14, Font{.name = "Calibri", .size = 40}}};
  normalise_text(text.text_frame);
  for (std::size_t n : {0u, 1u}) {
    ParagraphFormat& format = text.text_frame.paragraphs[n];
    format.left_indent = 60;
    format.first_line_indent = -60;
    format.bullet.visible = true;
    format.bullet.type = n == 0 ? mso::BulletUnnumbered : mso::BulletNumbered;
  }
  auto png = slide_png(slide, 960, 540);
  ASSERT_TRUE(png) << png.error();
  const Pixels pixels = read_png(*png);
  // Ink within the box, per line (each line about 49 pt high).
  auto ink = [&](std::uint32_t x0, std::uint32_t x1, std::uint32_t y0, std::uint32_t y1) {
    int dark = 0;
    for (std::uint32_t y = y0; y < y1; ++y) {
      for (std::uint32_t x = x0; x < x1; ++x)
        dark += pixels.at(x, y) == rgb(0, 0, 0);
    }
    return dark;
  };
  const struct {
    const char* line;
    std::uint32_t top;
    bool bullet;
  } lines[] = {{"the bulleted line", 5, true},
               {"the numbered line", 55, true},
               {"the plain line", 105, false}};
  for (const auto& line : lines) {
    SCOPED_TRACE(line.line);
    const std::uint32_t bottom = line.top + 40;
    if (line.bullet) {
      EXPECT_GT(ink(0, 40, line.top, bottom), 0);    // the bullet
      EXPECT_EQ(ink(45, 59, line.top, bottom), 0);   // the gap before the text
      EXPECT_GT(ink(60, 120, line.top, bottom), 0);  // the text at its indent
    } else {
      EXPECT_GT(ink(0, 15, line.top, bottom), 0);  // the text at the margin
    }
  }
}

// A deck's slide shows its master's background and its master's and layout's own shapes behind
// its own, and its own background when it has one.
TEST_F(SlidePictureTest, a_slide_shows_its_background_and_its_masters_shapes) {
  auto backdrop = std::make_shared<Backdrop>();
  backdrop->background = Background{.rgb = rgb(0xF2, 0xC0, 0x2C)};
  auto band = std::make_shared<Shape>();
  band->left = 0;
  band->top = 500;
  band->width = 960;
  band->height = 40;
  band->fill.fore.rgb = blue;
  band->line.visible = false;
  backdrop->shapes.push_back(band);
  slide.backdrop = backdrop;
  shape({.left = 400, .top = 200, .width = 100, .height = 100}, red);
  auto check = [&](std::int32_t behind, std::int32_t band_colour) {
    auto png = slide_png(slide, 960, 540);
    ASSERT_TRUE(png) << png.error();
    const Pixels pixels = read_png(*png);
    EXPECT_EQ(pixels.at(10, 10), behind);
    EXPECT_EQ(pixels.at(10, 520), band_colour);
    EXPECT_EQ(pixels.at(450, 250), red);
  };
  check(rgb(0xF2, 0xC0, 0x2C), blue);
  slide.background = Background{.rgb = green};
  check(green, blue);
  slide.shows_master_shapes = false;
  check(green, green);
  // A gradient from its first stop to its last along its angle (90: top to bottom).
  slide.background = Background{.rgb = 0, .stops = {{0, white}, {1, rgb(0, 0, 0)}}, .angle = 90};
  auto png = slide_png(slide, 960, 540);
  const Pixels pixels = read_png(*png);
  EXPECT_GT(pixels.at(10, 2) & 0xFF, 240);
  EXPECT_LT(pixels.at(10, 537) & 0xFF, 15);
}

TEST_F(SlidePictureTest, a_native_chart_shows_its_data_not_a_filled_box) {
  // Two series of columns over 0..10, then a pie: drawn at one pixel a point.
  Shape& columns =
      host.add_shape(slide, {.left = 0, .top = 0, .width = 400, .height = 200, .has_chart = true});
  columns.chart.series = {ChartSeries{.name = "A", .values = {10, 5}},
                          ChartSeries{.name = "B", .values = {std::nullopt, 10}, .fill = red}};
  Shape& pie = host.add_shape(
      slide, {.left = 500, .top = 0, .width = 200, .height = 200, .has_chart = true});
  pie.chart.chart_type = xl::Pie;
  pie.chart.series = {ChartSeries{.values = {1, 1}, .chart_type = xl::Pie}};
  pie.chart.series[0].points = {ChartPoint{.fill = green}, ChartPoint{.fill = blue}};

  auto png = slide_png(slide, 960, 540);
  ASSERT_TRUE(png) << png.error();
  const Pixels pixels = read_png(*png);
  ASSERT_EQ(pixels.width, 960u);
  const ThemeColors& theme = deck.theme_colors;
  // The plot runs from x 40 to 376 and y 16 to 176; each category is 168 wide and each column
  // 48 (two series and a gap of 150 %), so A's columns start at 76 and 244, B's at 124 and 292.
  const struct {
    const char* where;
    std::uint32_t x, y;
    std::int32_t color;
  } probes[] = {
      {"A's first column, near its top", 100, 20, theme[4]},
      {"above A's second column (5 of 10)", 265, 40, white},
      {"A's second column", 265, 170, theme[4]},
      {"B's missing first value", 150, 170, white},
      {"B's second column in its own fill", 315, 20, red},
      {"the pie's first slice (top right)", 650, 60, green},
      {"the pie's second slice (bottom left)", 550, 140, blue},
      {"outside the pie", 505, 5, white},
  };
  for (const auto& probe : probes)
    EXPECT_EQ(pixels.at(probe.x, probe.y), probe.color) << probe.where;
}

// A chart part of the given plot-area groups, kept on the shape as the saved deck keeps it.
std::shared_ptr<const PackagePart> picture_chart_part(std::string_view groups) {
  auto part = std::make_shared<PackagePart>();
  part->name = "ppt/charts/chart1.xml";
  part->data =
      std::string(
          R"(<c:chartSpace xmlns:c="http://schemas.openxmlformats.org/drawingml/2006/chart" )"
          R"(xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main"><c:chart>)"
          "<c:plotArea>") +
      std::string(groups) + "</c:plotArea></c:chart></c:chartSpace>";
  return part;
}

std::string part_series(int index, std::string_view properties, std::string_view more = "") {
  return fmt::format(R"(<c:ser><c:idx val="{0}"/><c:order val="{0}"/><c:spPr>{1}</c:spPr>{2})"
                     "</c:ser>",
                     index, properties, more);
}

TEST_F(SlidePictureTest, stacked_and_100_percent_columns_a_doughnut_and_bubbles_are_drawn_as_such) {
  const ThemeColors& theme = deck.theme_colors;
  // Stacked columns over 0..20: A 10 then B 10 in the first category, 5 and 5 in the second.
  Shape& stacked =
      host.add_shape(slide, {.left = 0, .top = 0, .width = 400, .height = 200, .has_chart = true});
  stacked.chart.series = {ChartSeries{.values = {10, 5}, .chart_type = 52},
                          ChartSeries{.values = {10, 5}, .chart_type = 52}};
  // 100 %: A a quarter of each category, B three quarters.
  Shape& percent = host.add_shape(
      slide, {.left = 0, .top = 250, .width = 400, .height = 200, .has_chart = true});
  percent.chart.series = {ChartSeries{.values = {10, 5}, .chart_type = 53},
                          ChartSeries{.values = {30, 15}, .chart_type = 53}};
  Shape& doughnut = host.add_shape(
      slide, {.left = 500, .top = 0, .width = 200, .height = 200, .has_chart = true});
  doughnut.chart.series = {ChartSeries{.values = {1, 1}, .chart_type = -4120}};
  // Bubbles at x 1 and 3, y 2 and 8, the second four times the first one's area.
  Shape& bubbles = host.add_shape(
      slide, {.left = 500, .top = 250, .width = 400, .height = 200, .has_chart = true});
  bubbles.chart.series = {ChartSeries{.values = {2, 8}, .chart_type = 15}};
  bubbles.part = picture_chart_part(
      "<c:bubbleChart>" +
      part_series(0, R"(<a:solidFill><a:srgbClr val="00FF00"/></a:solidFill>)",
                  "<c:xVal><c:numLit><c:pt idx=\"0\"><c:v>1</c:v></c:pt><c:pt idx=\"1\"><c:v>3"
                  "</c:v></c:pt></c:numLit></c:xVal><c:bubbleSize><c:numLit><c:pt idx=\"0\">"
                  "<c:v>1</c:v></c:pt><c:pt idx=\"1\"><c:v>4</c:v></c:pt></c:numLit>"
                  "</c:bubbleSize>") +
      "</c:bubbleChart>");

  auto png = slide_png(slide, 960, 540);
  ASSERT_TRUE(png) << png.error();
  const Pixels pixels = read_png(*png);
  ASSERT_EQ(pixels.width, 960u);
  // The plot runs from x 40 to 376 and y 16 to 176 (266 to 426 below); each category is 168
  // wide, its one stack 67.2 (a gap of 150 %), from 90 to 158 and from 258 to 326.
  const struct {
    const char* where;
    std::uint32_t x, y;
    std::int32_t color;
  } probes[] = {
      {"A at the first stack's foot", 120, 170, theme[4]},
      {"B on A in the first stack", 120, 30, theme[5]},
      {"B on A in the second stack", 290, 110, theme[5]},
      {"above the second stack (10 of 20)", 290, 60, white},
      {"A's quarter at the foot of the 100 % column", 120, 420, theme[4]},
      {"B's three quarters above it", 120, 300, theme[5]},
      {"B at the top of the second 100 % column", 290, 270, theme[5]},
      {"the doughnut's hole", 600, 100, white},
      {"the doughnut's first slice", 650, 50, theme[4]},
      {"the doughnut's second slice", 550, 150, theme[5]},
  };
  for (const auto& probe : probes)
    EXPECT_EQ(pixels.at(probe.x, probe.y), probe.color) << probe.where;
  // The bubbles: the second, at the plot's right top, twice the first one's radius.
  std::size_t first = 0, second = 0;
  for (std::uint32_t y = 250; y < 450; ++y)
    for (std::uint32_t x = 500; x < 900; ++x)
      if (pixels.at(x, y) == green) ++(x < 700 ? first : second);
  EXPECT_GT(first, 50u);
  EXPECT_NEAR(static_cast<double>(second) / static_cast<double>(first), 4.0, 0.8);
}

TEST_F(SlidePictureTest, a_charts_series_take_the_colours_its_part_gives_them) {
  // Accent 2 darkened by half, a series without fill (not drawn), an RGB blue.
  Shape& columns =
      host.add_shape(slide, {.left = 0, .top = 0, .width = 400, .height = 200, .has_chart = true});
  columns.chart.series = {ChartSeries{.values = {10}}, ChartSeries{.values = {10}},
                          ChartSeries{.values = {10}}};
  columns.part = picture_chart_part(
      "<c:barChart>" +
      part_series(0,
                  R"(<a:solidFill><a:schemeClr val="accent2"><a:lumMod val="50000"/></a:schemeClr>)"
                  "</a:solidFill>") +
      part_series(1, "<a:noFill/>") +
      part_series(2, R"(<a:solidFill><a:srgbClr val="0000FF"/></a:solidFill>)") + "</c:barChart>");
  auto png = slide_png(slide, 960, 540);
  ASSERT_TRUE(png) << png.error();
  const Pixels pixels = read_png(*png);
  // One category of 336: three columns of 74.7 after a gap of 56.
  const std::int32_t accent = deck.theme_colors[5];
  const std::int32_t darker = pixels.at(130, 100);
  EXPECT_NE(darker, accent);
  for (int shift : {0, 8, 16}) {
    const int dark = (darker >> shift) & 0xFF, base = (accent >> shift) & 0xFF;
    EXPECT_LE(dark, base) << shift;
  }
  EXPECT_EQ(pixels.at(205, 100), white) << "the unfilled series";
  EXPECT_EQ(pixels.at(280, 100), blue);
}

// A pie's slices in the fills its part gives each (`c:dPt`), and a scatter's points on the fixed
// bounds of its two value axes (x 0 to 10 across, y 0 to 20 up), whatever the first axis read.
TEST_F(SlidePictureTest, pie_slices_take_their_parts_fills_and_a_scatter_its_fixed_scale) {
  Shape& pie =
      host.add_shape(slide, {.left = 0, .top = 0, .width = 200, .height = 200, .has_chart = true});
  pie.chart.series = {ChartSeries{.values = {1, 1}, .chart_type = xl::Pie}};
  pie.part = picture_chart_part(
      "<c:pieChart>" +
      part_series(0, "",
                  R"(<c:dPt><c:idx val="0"/><c:spPr><a:solidFill><a:srgbClr val="FF0000"/>)"
                  R"(</a:solidFill></c:spPr></c:dPt><c:dPt><c:idx val="1"/><c:spPr>)"
                  R"(<a:solidFill><a:srgbClr val="0000FF"/></a:solidFill></c:spPr></c:dPt>)") +
      "</c:pieChart>");
  Shape& scatter = host.add_shape(
      slide, {.left = 500, .top = 250, .width = 400, .height = 200, .has_chart = true});
  scatter.chart.series = {ChartSeries{.values = {2, 18}, .chart_type = xl::XYScatter}};
  // What the program reads as the value axis's scale: the first axis of the part, across.
  scatter.chart.value_scale.minimum = 0;
  scatter.chart.value_scale.minimum_auto = false;
  scatter.chart.value_scale.maximum = 10;
  scatter.chart.value_scale.maximum_auto = false;
  scatter.part = picture_chart_part(
      "<c:scatterChart>" +
      part_series(0, R"(<a:ln><a:solidFill><a:srgbClr val="00FF00"/></a:solidFill></a:ln>)",
                  "<c:xVal><c:numLit><c:pt idx=\"0\"><c:v>1</c:v></c:pt><c:pt idx=\"1\"><c:v>9"
                  "</c:v></c:pt></c:numLit></c:xVal>") +
      "</c:scatterChart>"
      R"(<c:valAx><c:scaling><c:max val="10"/><c:min val="0"/></c:scaling><c:axPos val="b"/>)"
      "</c:valAx>"
      R"(<c:valAx><c:scaling><c:max val="20"/><c:min val="0"/></c:scaling><c:axPos val="l"/>)"
      "</c:valAx>");

  auto png = slide_png(slide, 960, 540);
  ASSERT_TRUE(png) << png.error();
  const Pixels pixels = read_png(*png);
  EXPECT_EQ(pixels.at(150, 60), red) << "the first slice (top right)";
  EXPECT_EQ(pixels.at(50, 140), blue) << "the second slice (bottom left)";
  // (1, 2) a tenth of the plot from its left and its foot, (9, 18) nine tenths.
  const ChartBox inside = scatter.chart.plot_inside_in(400, 200);
  const auto at = [&](double across, double up) {
    return pixels.at(static_cast<std::uint32_t>(500 + inside.left + inside.width * across),
                     static_cast<std::uint32_t>(250 + inside.top + inside.height * (1 - up)));
  };
  EXPECT_EQ(at(0.1, 0.1), green) << "the first point";
  EXPECT_EQ(at(0.9, 0.9), green) << "the second point";
  std::size_t marked = 0;
  for (std::uint32_t y = 250; y < 450; ++y)
    for (std::uint32_t x = 500; x < 900; ++x)
      if (pixels.at(x, y) == green) ++marked;
  EXPECT_LT(marked, 120u) << "two markers, nothing else";
}

// A custom geometry fills its outline, not its box: an arc's half disc over the box's lower half
// leaves the upper corners white; a sweep a file claims beyond reason is drawn in bounded steps.
TEST_F(SlidePictureTest, a_custom_geometry_fills_its_outline_and_any_arc_is_bounded) {
  Shape& arc = shape({.left = 100, .top = 100, .width = 200, .height = 100}, red);
  arc.type = 5;
  auto geometry = std::make_shared<CustomGeometry>();
  GeometryPath path;
  path.width = 200;
  path.height = 100;
  using Step = GeometryPath::Step;
  // From the left end of the bottom edge, half an ellipse over the top and back.
  path.segments = {{Step::move, {0, 100}},
                   {Step::arc, {100, 100, 180 * 60000.0, 180 * 60000.0}},
                   {Step::close, {}}};
  geometry->paths.push_back(path);
  GeometryPath wild;
  wild.segments = {{Step::move, {0, 0}}, {Step::arc, {1e12, 1e12, 0, 1e15}}};
  wild.filled = false;
  geometry->paths.push_back(wild);
  arc.custom_geometry = geometry;
  auto image = slide_image(slide, 960, 540);
  ASSERT_TRUE(image) << image.error();
  EXPECT_EQ(image->at(200, 190) & 0xFFFFFF, 0xFF0000u);  // inside the half disc
  EXPECT_EQ(image->at(105, 105) & 0xFFFFFF, 0xFFFFFFu);  // a corner of the box outside it
  EXPECT_EQ(image->at(295, 105) & 0xFFFFFF, 0xFFFFFFu);
}

// A character the run's face lacks ("▲" in Calibri) is drawn from a face that has it, not as
// the missing-glyph box; and a line's text ends where the measurer the library sizes its boxes
// with says it does, so a figure sized to stop short of its icon does.
TEST_F(SlidePictureTest, a_glyph_its_face_lacks_comes_from_another_and_text_ends_where_measured) {
  auto box = [&](float top, std::string text, std::size_t units, Font font) {
    Shape& made =
        shape({.type = mso::TextBox, .left = 0, .top = top, .width = 900, .height = 240}, white);
    made.fill.visible = false;
    made.text_frame.margin_left = 0;
    made.text_frame.word_wrap = mso::False;
    made.text_frame.runs = {{units, font}};
    made.text_frame.text = std::move(text);
  };
  box(0, "\u25B2", 1, Font{.name = "Calibri", .size = 200, .bold = true});
  box(300, "\u20ACXX.Xm", 6, Font{.name = "+mn-lt", .size = 80, .bold = true});
  auto png = slide_png(slide, 960, 540);  // a pixel a point
  ASSERT_TRUE(png) << png.error();
  const Pixels pixels = read_png(*png);
  auto inked = [&](std::uint32_t x, std::uint32_t y) { return (pixels.at(x, y) & 0xFF) < 128; };
  // The ink's left and right ends on a row, none on a blank row.
  auto ends = [&](std::uint32_t y) -> std::optional<std::pair<std::uint32_t, std::uint32_t>> {
    std::optional<std::pair<std::uint32_t, std::uint32_t>> out;
    for (std::uint32_t x = 0; x < pixels.width; ++x) {
      if (!inked(x, y)) continue;
      if (!out) out.emplace(x, x);
      out->second = x;
    }
    return out;
  };

  // An upward triangle is narrow at its top and wide at its foot; the box is as wide at both.
  std::uint32_t top = 0, bottom = 0;
  for (std::uint32_t y = 0; y < 290; ++y) {
    if (!ends(y)) continue;
    if (top == 0) top = y;
    bottom = y;
  }
  ASSERT_GT(bottom, top + 20) << "no ink for the triangle";
  const auto near_top = ends(top + (bottom - top) / 5),
             near_foot = ends(bottom - (bottom - top) / 5);
  ASSERT_TRUE(near_top && near_foot);
  EXPECT_LT(near_top->second - near_top->first, (near_foot->second - near_foot->first) / 2)
      << "the triangle is drawn as a box";

  // The figure's ink stops within a pixel or two of its measured width.
  const float measured =
      corvella::fonts::font_text_width("\u20ACXX.Xm", deck.minor_font, 80, true).value_or(0);
  ASSERT_GT(measured, 100);
  std::uint32_t right = 0;
  for (std::uint32_t y = 300; y < 540; ++y) {
    if (auto row = ends(y)) right = std::max(right, row->second);
  }
  EXPECT_LE(right, measured + 2) << "measured " << measured;
  EXPECT_GT(right, measured * 0.9) << "measured " << measured;
}

TEST_F(SlidePictureTest, sizes_outside_the_range_are_refused) {
  for (auto [width, height] : {std::pair{0, 10}, {10, -1}, {max_picture_side + 1, 10}}) {
    EXPECT_FALSE(slide_png(slide, width, height)) << width << " x " << height;
  }
  EXPECT_TRUE(slide_png(slide, 1, 1));
}

TEST_F(SlidePictureTest, export_writes_the_picture_and_design_names_the_theme) {
  const fs::path file = fs::temp_directory_path() / fmt::format("export-{}.png", ::getpid());
  auto app = host.application();
  auto slide_object = host.dispatch_for(slide);

  auto exported = invoke(
      slide_object.get(), u"Export", DISPATCH_METHOD,
      {Variant::text(file.string()), Variant::text("png"), Variant::i4(320), Variant::i4(180)});
  ASSERT_EQ(exported.hr, S_OK) << exported.description;
  std::ifstream in(file, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  const Pixels pixels = read_png(bytes.str());
  EXPECT_EQ(pixels.width, 320u);
  EXPECT_EQ(pixels.height, 180u);
  fs::remove(file);

  const struct {
    const char* filter;
    LONG width;
    std::string path;
  } refused[] = {
      {"JPG", 320, file.string()}, {"PNG", 0, file.string()}, {"PNG", 320, "relative.png"}};
  for (const auto& c : refused) {
    auto outcome = invoke(
        slide_object.get(), u"Export", DISPATCH_METHOD,
        {Variant::text(c.path), Variant::text(c.filter), Variant::i4(c.width), Variant::i4(180)});
    EXPECT_EQ(outcome.hr, DISP_E_EXCEPTION) << c.filter << " " << c.width << " " << c.path;
    EXPECT_FALSE(fs::exists(file));
  }

  auto design = invoke(slide_object.get(), u"Design", DISPATCH_PROPERTYGET).object();
  ASSERT_TRUE(design);
  auto name = invoke(design.get(), u"Name", DISPATCH_PROPERTYGET);
  EXPECT_EQ(oleauto::to_utf8(oleauto::bstr_view(name.result->bstrVal)), "Office Theme");
}

}  // namespace
}  // namespace hostsim
