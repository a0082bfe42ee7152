// The simulated presentation program's document model: presentations, slides, shapes (with
// groups and z-order), text with its paragraphs and runs, tables, placeholders, native charts,
// fills and lines with their colours, tags, theme colours.
//
// These are plain records owned by the Host through shared pointers; the automation objects
// the add-in sees are fresh wrappers around them (see host.h). Tests build decks with the
// builder calls of Host (or a JSON description, deck.h) and read the records to check results.
// Changing a record directly bypasses undo, `Saved` and the journal: only the automation path
// and the Host's builder calls do those.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace hostsim {

// The object model's enumeration values (as documented for the presentation program).
namespace mso {
inline constexpr std::int32_t True = -1;
inline constexpr std::int32_t False = 0;
// MsoShapeType
inline constexpr std::int32_t AutoShape = 1;
inline constexpr std::int32_t Chart = 3;
inline constexpr std::int32_t Group = 6;
inline constexpr std::int32_t EmbeddedOLEObject = 7;
inline constexpr std::int32_t Line = 9;
inline constexpr std::int32_t Picture = 13;
inline constexpr std::int32_t Placeholder = 14;
inline constexpr std::int32_t TextBox = 17;
inline constexpr std::int32_t Table = 19;
inline constexpr std::int32_t SmartArt = 24;
inline constexpr std::int32_t GraphicFrame = 30;  // another kind of frame (msoGraphic stands in)
// MsoAutoShapeType (a few)
inline constexpr std::int32_t ShapeMixed = -2;
inline constexpr std::int32_t ShapeRectangle = 1;
inline constexpr std::int32_t ShapeRoundedRectangle = 5;
inline constexpr std::int32_t ShapeIsoscelesTriangle = 7;
inline constexpr std::int32_t ShapeOval = 9;
inline constexpr std::int32_t ShapePentagon = 51;
inline constexpr std::int32_t ShapeChevron = 52;
inline constexpr std::int32_t ShapeNotPrimitive = 138;
// MsoColorType
inline constexpr std::int32_t ColorTypeRGB = 1;
inline constexpr std::int32_t ColorTypeScheme = 2;
// MsoThemeColorIndex: 0 not a theme colour, 1..16 (Dark1, Light1, Dark2, Light2, Accent1..6,
// Hyperlink, FollowedHyperlink, Text1, Background1, Text2, Background2).
inline constexpr std::int32_t NotThemeColor = 0;
// MsoAutoSize
inline constexpr std::int32_t AutoSizeNone = 0;
inline constexpr std::int32_t AutoSizeShapeToFitText = 1;
inline constexpr std::int32_t AutoSizeTextToFitShape = 2;
// MsoBulletType
inline constexpr std::int32_t BulletMixed = -2;
inline constexpr std::int32_t BulletNone = 0;
inline constexpr std::int32_t BulletUnnumbered = 1;
inline constexpr std::int32_t BulletNumbered = 2;
// MsoNumberedBulletStyle (a few)
inline constexpr std::int32_t BulletAlphaLCPeriod = 0;
inline constexpr std::int32_t BulletArabicParenRight = 2;
inline constexpr std::int32_t BulletArabicPeriod = 3;
// MsoParagraphAlignment (a few)
inline constexpr std::int32_t AlignLeft = 1;
inline constexpr std::int32_t AlignCenter = 2;
inline constexpr std::int32_t AlignRight = 3;
inline constexpr std::int32_t AlignJustify = 4;
inline constexpr std::int32_t AlignDistribute = 5;
// MsoTextOrientation (a few)
inline constexpr std::int32_t TextOrientationHorizontal = 1;
inline constexpr std::int32_t TextOrientationUpward = 2;
inline constexpr std::int32_t TextOrientationDownward = 3;
inline constexpr std::int32_t TextOrientationVerticalFarEast = 4;
inline constexpr std::int32_t TextOrientationVertical = 5;
// MsoVerticalAnchor
inline constexpr std::int32_t AnchorTop = 1;
inline constexpr std::int32_t AnchorMiddle = 3;
inline constexpr std::int32_t AnchorBottom = 4;
}  // namespace mso

namespace pp {
// PpSelectionType
inline constexpr std::int32_t SelectionNone = 0;
inline constexpr std::int32_t SelectionSlides = 1;
inline constexpr std::int32_t SelectionShapes = 2;
inline constexpr std::int32_t SelectionText = 3;
// PpViewType
inline constexpr std::int32_t ViewSlide = 1;
inline constexpr std::int32_t ViewNormal = 9;
// PpPlaceholderType (a few; 0 here: not a placeholder)
inline constexpr std::int32_t PlaceholderTitle = 1;
inline constexpr std::int32_t PlaceholderBody = 2;
inline constexpr std::int32_t PlaceholderCenterTitle = 3;
inline constexpr std::int32_t PlaceholderSubtitle = 4;
inline constexpr std::int32_t PlaceholderObject = 7;
inline constexpr std::int32_t PlaceholderChart = 8;
inline constexpr std::int32_t PlaceholderTable = 12;
inline constexpr std::int32_t PlaceholderSlideNumber = 13;
inline constexpr std::int32_t PlaceholderFooter = 15;
inline constexpr std::int32_t PlaceholderDate = 16;
inline constexpr std::int32_t PlaceholderPicture = 18;
// PpBorderType
inline constexpr std::int32_t BorderTop = 1;
inline constexpr std::int32_t BorderLeft = 2;
inline constexpr std::int32_t BorderBottom = 3;
inline constexpr std::int32_t BorderRight = 4;
// PpSaveAsFileType
inline constexpr std::int32_t SaveAsPresentation = 1;
inline constexpr std::int32_t SaveAsDefault = 11;
inline constexpr std::int32_t SaveAsOpenXMLPresentation = 24;
}  // namespace pp

// Excel's chart constants that a native chart answers with.
namespace xl {
inline constexpr std::int32_t Category = 1;  // XlAxisType
inline constexpr std::int32_t Value = 2;
inline constexpr std::int32_t Primary = 1;  // XlAxisGroup
inline constexpr std::int32_t TickLabelPositionNone = -4142;
inline constexpr std::int32_t TickLabelPositionLow = -4134;
inline constexpr std::int32_t TickLabelPositionNextToAxis = 4;
inline constexpr std::int32_t ColumnClustered = 51;  // XlChartType
inline constexpr std::int32_t Line = 4;
inline constexpr std::int32_t Pie = 5;
inline constexpr std::int32_t XYScatter = -4169;
inline constexpr std::int32_t LabelPositionOutsideEnd = 2;  // XlDataLabelPosition
inline constexpr std::int32_t LabelPositionCustom = 7;
inline constexpr std::int32_t TickMarkOutside = 3;  // XlTickMark
}  // namespace xl

// Colours travel as the object model's RGB integer: red + 256 * green + 65536 * blue.
constexpr std::int32_t rgb(int red, int green, int blue) {
  return red + 256 * green + 65536 * blue;
}

// Names are stored upper-cased (Tags.Add upper-cases them); lookups ignore case.
struct Tags {
  std::vector<std::pair<std::string, std::string>> items;

  // "" when missing.
  std::string get(std::string_view name) const;
  void set(std::string_view name, std::string_view value);
  bool remove(std::string_view name);
  bool operator==(const Tags&) const = default;
};

struct ColorFormat {
  std::int32_t rgb = 0;                 // the resolved colour
  std::int32_t object_theme_color = 0;  // mso::NotThemeColor or 1..16
  float brightness = 0;                 // -1..1, applied to the theme colour
  std::int32_t type = mso::ColorTypeRGB;
  // A theme colour's modifiers as the file gives them when one brightness can't say them
  // (lumMod with a lumOff other than "lighter b"'s 1 - b and b, a lumMod above 1, satMod): the
  // colour they make is shown and they are saved as read. Setting the colour or its
  // brightness drops them.
  float lum_mod = 1;
  float lum_off = 0;
  float sat_mod = 1;
  bool modulated() const { return lum_mod != 1 || lum_off != 0 || sat_mod != 1; }
  void drop_modulation() {
    lum_mod = 1;
    lum_off = 0;
    sat_mod = 1;
  }
  bool operator==(const ColorFormat&) const = default;
};

struct FillFormat {
  ColorFormat fore{rgb(0x44, 0x72, 0xC4), 5, 0, mso::ColorTypeScheme};
  ColorFormat back{rgb(0xFF, 0xFF, 0xFF), 2, 0, mso::ColorTypeScheme};
  bool visible = true;
  float transparency = 0;
  bool operator==(const FillFormat&) const = default;
};

struct LineFormat {
  ColorFormat fore{rgb(0x2F, 0x52, 0x8F), 5, -0.25f, mso::ColorTypeScheme};
  bool visible = true;
  float weight = 1;
  std::int32_t dash_style = 1;  // MsoLineDashStyle: 1 solid, 3 round dot, 4 dash
  // MsoArrowheadStyle: 1 none, 2 triangle, 3 open, 4 stealth, 5 diamond, 6 oval
  std::int32_t begin_arrowhead = 1;
  std::int32_t end_arrowhead = 1;
  bool operator==(const LineFormat&) const = default;
};

// The character format of a run of text. `color` is what the font's `Color` and its
// `Fill.ForeColor` answer; `fill_visible` the font fill's `Visible`.
struct Font {
  std::string name = "Calibri";
  float size = 18;
  bool bold = false;
  bool italic = false;
  ColorFormat color{rgb(0, 0, 0), 13, 0, mso::ColorTypeScheme};  // Text 1
  bool fill_visible = true;
  bool operator==(const Font&) const = default;
};

// A paragraph's bullet. `type` keeps the kind while the bullet is hidden, so showing it again
// brings the same kind back; a paragraph that never had one shows plain bullets.
struct Bullet {
  bool visible = false;
  std::int32_t type = mso::BulletNone;
  std::int32_t style = mso::BulletArabicPeriod;  // of numbered bullets
  std::int32_t character = 0x2022;
  std::int32_t start_value = 1;
  bool operator==(const Bullet&) const = default;
};

struct ParagraphFormat {
  std::int32_t indent_level = 1;  // 1..9
  float first_line_indent = 0;
  float left_indent = 0;
  std::int32_t alignment = mso::AlignLeft;
  float space_before = 0;  // points, as spcBef's spcPts gives them
  Bullet bullet;
  bool operator==(const ParagraphFormat&) const = default;
};

// A stretch of characters sharing one font; `length` counts UTF-16 units, as the object model's
// character positions do.
struct TextRun {
  std::size_t length = 0;
  Font font;
  bool operator==(const TextRun&) const = default;
};

// The text of a shape with its formats. `text` is the canonical content; `paragraphs` holds one
// format per paragraph (the pieces between carriage returns) and `runs` cover the text in order.
// Tests may change `text` alone: the automation path pads or trims the formats to fit it
// (`normalise_text`), new paragraphs taking the last one's format and new characters the last
// run's font.
struct TextFrame {
  float margin_left = 7.2f;
  float margin_right = 7.2f;
  float margin_top = 3.6f;
  float margin_bottom = 3.6f;
  std::int32_t auto_size = mso::AutoSizeNone;
  std::int32_t word_wrap = mso::True;
  std::int32_t vertical_anchor = mso::AnchorTop;
  // How the lines run: across, or turned up (bodyPr vert="vert270"), down ("vert"), stacked.
  std::int32_t orientation = mso::TextOrientationHorizontal;
  std::string text;  // UTF-8; paragraphs separated by "\r" as the object model writes them
  std::vector<ParagraphFormat> paragraphs;
  std::vector<TextRun> runs;
  bool operator==(const TextFrame&) const = default;
};

// Makes `paragraphs` and `runs` fit `text` (see TextFrame); keeps at least one run, whose font
// an empty text takes.
void normalise_text(TextFrame& frame);
// The text as paragraphs (without their carriage returns); an empty text is one empty paragraph.
std::vector<std::string> paragraph_texts(const TextFrame& frame);
// Replaces the text by paragraphs, each with its indent level and (when set) a shown bullet of
// that type; the runs become one run of the first run's font.
struct ParagraphSpec {
  std::string text;
  std::int32_t level = 1;
  std::int32_t bullet = mso::BulletNone;  // BulletNone: no bullet shown
};
void set_paragraphs(TextFrame& frame, const std::vector<ParagraphSpec>& paragraphs);
// Replaces the text by runs of their own fonts, in order.
void set_runs(TextFrame& frame, const std::vector<std::pair<std::string, Font>>& runs);

struct Slide;
struct Presentation;
struct Shape;

// A part of a saved deck that the model keeps as bytes, written back unchanged: a picture's
// image, a chart with the parts it refers to (its workbook, style and colours).
struct PackagePart {
  std::string name;  // where it stood in its package ("ppt/charts/chart1.xml")
  std::string content_type;
  std::string data;
  struct Link {
    std::string id;
    std::string type;
    std::string target;  // as written, for external links
    bool external = false;
    std::shared_ptr<const PackagePart> part;  // internal links
  };
  std::vector<Link> links;
  std::string links_data;  // the part's relationships as they were read ("" when it had none)
};

namespace pptx {
struct Source;
}

// An element of a saved deck's slide that the model does not read (a background, a transition,
// animations, extensions, a shape of a kind it lacks), written back as it stood with the
// relationships it names.
struct KeptXml {
  std::string name;  // the element's name ("p:bg", "mc:AlternateContent")
  std::string xml;   // its text, with the namespace declarations it needs from outside it
  // The relationship ids in `xml` (attribute values: where each stands and the id it names).
  struct Ref {
    std::size_t at = 0;
    std::size_t length = 0;
    std::string id;
  };
  std::vector<Ref> refs;
  std::vector<PackagePart::Link> links;  // the relationships those ids named
  // Those naming a slide of the same deck (written under the slide's name at the time).
  struct SlideLink {
    std::string id;
    std::weak_ptr<Slide> slide;
  };
  std::vector<SlideLink> slide_links;
  // In a shape tree: the shape it followed (none: it stood first).
  std::weak_ptr<Shape> after;
};

// A shape as a saved deck wrote it: its element, written back as it stood (with the
// relationships it names) while the model's own writing of the shape is still what it was when
// the deck was read (`model_hash`, `model_size`), so that a save keeps what the model does not
// hold (paragraph and letter spacing, shape styles, effects) of every shape nothing changed.
// A shape only moved or resized since is written as it was with its new box, when the element
// has a box of its own (`box`: left, top, width, height as the element has them).
struct ShapeOrigin {
  KeptXml xml;
  // The model's writing of the shape then: an edit since changes in `xml` what it changed there.
  std::string model_xml;
  std::size_t model_hash = 0;
  std::size_t model_size = 0;
  std::array<float, 4> box{};
  bool own_box = false;
  // A group's: its frame maps its members' coordinates onto its own, so that each member
  // stands in the slide's coordinates and keeps an origin of its own.
  bool members_framed = false;
};

// A table's cells row by row; each cell is a shape (its fill and text) of its own with four
// borders (`Shape::borders`).
struct Table {
  std::int32_t rows = 0;
  std::int32_t columns = 0;
  std::vector<std::shared_ptr<Shape>> cells;  // rows x columns, row-major
};

// What a native chart answers for its axes: whether the primary value and category axes exist
// and where their tick labels stand.
struct ChartBox {
  float left = 0, top = 0, width = 0, height = 0;
  bool operator==(const ChartBox&) const = default;
};

// One data point: its data label (the box relative to the chart area; `Position` 7 is where the
// user dragged it) and its fill.
struct ChartPoint {
  bool has_label = false;
  std::string label_text;
  ChartBox label{0, 0, 30, 14};
  std::int32_t label_position = xl::LabelPositionOutsideEnd;
  std::int32_t fill = 0;
  // A label the chart part lays out by hand: its offset from where it would stand, as fractions
  // of the chart area's width and height (`label` is not used then).
  std::optional<std::pair<float, float>> label_offset;
  bool operator==(const ChartPoint&) const = default;
};

// A series: `Values` answers one element per value (an empty cell is an Empty element); its
// points are `values.size()` (missing entries of `points` are default points).
struct ChartSeries {
  std::string name;
  std::vector<std::optional<double>> values;
  std::int32_t chart_type = xl::ColumnClustered;
  std::int32_t axis_group = xl::Primary;
  bool has_labels = false;
  std::vector<ChartPoint> points;
  std::int32_t fill = 0;
  bool operator==(const ChartSeries&) const = default;
};

struct ChartAxisScale {
  bool minimum_auto = true, maximum_auto = true, major_unit_auto = true;
  double minimum = 0, maximum = 100, major_unit = 20;
  bool operator==(const ChartAxisScale&) const = default;
};

// What a native chart answers: its axes and where their tick labels stand, its type, legend,
// areas, series, the first chart group's gap and the value axis's scale, and its data sheet.
struct NativeChart {
  bool has_value_axis = true;
  bool has_category_axis = true;
  std::int32_t value_tick_labels = xl::TickLabelPositionNextToAxis;
  std::int32_t category_tick_labels = xl::TickLabelPositionNextToAxis;
  std::int32_t chart_type = xl::ColumnClustered;
  bool has_legend = false;
  ChartBox legend{};       // relative to the chart area
  ChartBox area{};         // relative to the shape; width and height 0: the shape's
  ChartBox plot_inside{};  // relative to the chart area; width 0: from `plot_layout` or inset
  // The chart part's manual layout of the plot's inside, as fractions of the chart area.
  std::optional<ChartBox> plot_layout;
  // The plot's inside relative to a chart area of that size: as set, else the part's manual
  // layout, else the area inset by a fixed margin. What PlotArea.Inside* answer, and where the
  // chart's picture draws its plot.
  ChartBox plot_inside_in(float area_width, float area_height) const;
  std::vector<ChartSeries> series;
  std::int32_t gap_width = 150;
  ChartAxisScale value_scale{};
  ChartAxisScale second_scale{};  // the secondary value axis (`Axes(2, 2)`), when series are on it
  std::int32_t major_tick_mark = xl::TickMarkOutside;
  // The workbook behind `ChartData`: after `Activate` it appears on the given read of
  // `Workbook` (1: the first; 0 or less: never); `workbook_reads` counts the reads.
  int workbook_after_reads = 1;
  int workbook_reads = 0;
  bool data_activated = false;
  std::int32_t workbook_window = 0x5100;  // the workbook window's handle
  // The first series' categories (`XValues`): texts, or numbers when `numeric_categories`.
  std::vector<std::string> categories;
  bool numeric_categories = false;
  bool operator==(const NativeChart&) const = default;
};

// A custom geometry (`a:custGeom`) of a saved deck that a freeform's nodes don't describe
// (curves, closed or several paths): its XML as written back, and its paths for the slide
// picture, each in a coordinate space of its own stretched over the shape's box.
struct GeometryPath {
  enum class Step { move, line, quad, cubic, arc, close };
  struct Segment {
    Step step = Step::move;
    std::array<double, 6> values{};  // points x, y in order; an arc's wR, hR, stAng, swAng
  };
  double width = 0, height = 0;  // its space (`w`, `h`); 0: the box's size in EMU
  bool filled = true;
  bool stroked = true;
  std::vector<Segment> segments;
};
struct CustomGeometry {
  std::string xml;  // "<a:custGeom>...</a:custGeom>", in the a: prefix
  std::vector<GeometryPath> paths;
};

struct FillLook;

struct Shape {
  std::int32_t id = 0;  // unique on its slide, from 2, never reused
  std::string name;
  std::int32_t type = mso::AutoShape;
  std::int32_t auto_shape_type = mso::ShapeRectangle;
  float left = 0, top = 0, width = 100, height = 50;
  float rotation = 0;
  bool lock_aspect_ratio = false;
  bool locked = false;                         // `Locked`: the user can't move or resize it
  std::vector<std::pair<float, float>> nodes;  // a freeform's node points (`Nodes`)
  // The box (left, top, width, height) the nodes were given in: they follow the shape's moves
  // and resizes from there (`placed_nodes`); none: they stand where they say.
  std::optional<std::array<float, 4>> nodes_frame;
  std::vector<float> adjustments;
  bool has_text_frame = true;
  TextFrame text_frame;
  FillFormat fill;
  LineFormat line;
  Tags tags;
  bool has_chart = false;
  NativeChart chart;
  bool has_smart_art = false;
  // A graphic frame of a kind the model does not read (a diagram, an embedded object, a chart of
  // the newer kind): its graphic data's uri. The frame is its element as the deck gave it, with
  // its parts: moved, copied and deleted whole.
  std::string kept_frame;
  // A line the deck drew as a shape (`p:sp` of the line preset) rather than a connector: written
  // as one again.
  bool line_as_shape = false;
  std::int32_t placeholder_type = 0;  // PpPlaceholderType; 0 when not a placeholder
  std::int32_t contained_type = mso::AutoShape;
  std::shared_ptr<Table> table;                     // set for a table
  std::vector<std::shared_ptr<Shape>> group_items;  // for groups, in z-order
  // A group's child frame as a deck gave it where it does not map onto the group's own frame
  // (a group moved or resized after grouping): chOff x, y and chExt cx, cy in EMU. Its members
  // are written in that frame, mapped from the slide's coordinates through the group's box.
  std::optional<std::array<long long, 4>> child_frame;
  std::weak_ptr<Shape> parent_group;
  std::weak_ptr<Slide> slide;
  bool deleted = false;
  // Kept from a saved deck: alternative text, hidden state, flips, a preset geometry the
  // enumeration has no value for, and the picture's image or the chart's parts.
  std::string alternative_text;
  std::string title;  // `Title` (the alternative text's title)
  bool visible = true;
  bool flip_horizontal = false;
  bool flip_vertical = false;
  std::string preset_geometry;
  std::shared_ptr<const CustomGeometry> custom_geometry;
  // A placeholder's `idx` and `sz` as read (-1 and "" when it had none), written back so that
  // it keeps following its layout's placeholder.
  std::int64_t placeholder_index = -1;
  std::string placeholder_size;
  std::shared_ptr<const PackagePart> part;
  // From a saved deck: a gradient or picture fill, which `fill` holds only as visible.
  std::shared_ptr<const FillLook> fill_look;
  // From a saved deck: the element as it was written (a group's member where it stands in the
  // slide's coordinates).
  std::shared_ptr<const ShapeOrigin> origin;
  // A group's elements of kinds the model lacks, among its members.
  std::vector<KeptXml> kept;
  // A table cell's shape: its table's shape, its row and column (1-based) and its borders
  // (pp::BorderTop, BorderLeft, BorderBottom, BorderRight).
  std::weak_ptr<Shape> cell_of;
  std::int32_t cell_row = 0;
  std::int32_t cell_column = 0;
  std::array<LineFormat, 4> borders{};

  bool is_group() const { return type == mso::Group; }
  bool is_placeholder() const { return placeholder_type != 0; }
  // A cell (1-based); null when out of range or not a table.
  std::shared_ptr<Shape> cell(std::int32_t row, std::int32_t column) const;
};

// A freeform's nodes where they stand now, on the slide: mapped from the box they were given
// in to the shape's box.
std::vector<std::pair<float, float>> placed_nodes(const Shape& shape);

// The twelve scheme colours in the order of the ThemeColorScheme collection (1-based there):
// Dark1, Light1, Dark2, Light2, Accent1..Accent6, Hyperlink, FollowedHyperlink.
using ThemeColors = std::array<std::int32_t, 12>;
ThemeColors office_theme_colors();

// A drawing guide: `Orientation` 1 horizontal, 2 vertical, and its position in points.
struct Guide {
  std::int32_t orientation = 1;
  float position = 0;
  bool operator==(const Guide&) const = default;
};

// One effect of a slide's main animation sequence (`TimeLine.MainSequence`).
struct AnimationEffect {
  std::weak_ptr<Shape> shape;
  std::int32_t effect_type = 10;  // msoAnimEffectFade
  bool exit = false;
  std::int32_t trigger = 1;  // msoAnimTriggerOnPageClick
  float duration = 0.5f;
  float delay = 0;
  std::optional<std::int32_t> direction;
};

// A slide's, layout's or master's background as the slide picture draws it: a colour, a
// gradient (stops along an angle) or a picture stretched over the slide.
struct Background {
  std::int32_t rgb = 0;
  std::vector<std::pair<double, std::int32_t>> stops;  // position 0..1, colour; 2 or more
  double angle = 0;                                    // of the gradient, degrees clockwise
  // A gradient in circles from a centre (fractions of the box) out to the farthest corner,
  // rather than along the angle.
  bool circles = false;
  double centre_x = 0.5, centre_y = 0.5;
  std::shared_ptr<const PackagePart> image;
};

// A shape's gradient or picture fill as a deck gave it: the slide picture draws it while the
// shape's fill is still the one read with it (a fill set since then shows as set).
struct FillLook {
  FillFormat as_read;
  Background look;
};

// What a saved deck's slide shows behind its own shapes, from its layout and master: the
// background (the layout's, else the master's) and the master's and the layout's own shapes
// (placeholders left out; the master's unless the layout hides them), back to front.
struct Backdrop {
  std::optional<Background> background;
  std::vector<std::shared_ptr<Shape>> shapes;
};

struct Slide {
  std::int32_t slide_id = 0;                   // from 256 in each presentation
  std::vector<std::shared_ptr<Shape>> shapes;  // top level, back to front (z-order)
  std::int32_t next_shape_id = 2;
  std::size_t layout_index = 0;  // its custom layout among the presentation's `layouts`
  Tags tags;
  // The slide's own colour scheme (a design of its own); none: the master's.
  std::optional<ThemeColors> theme_colors;
  std::weak_ptr<Presentation> presentation;
  bool deleted = false;
  // The section of the deck it is filed in, by position in the deck's section list (a saved
  // deck's); none when the deck has no sections. A slide put in is filed in the section of the
  // slide it follows (the first section when it leads) and stays there.
  std::optional<std::size_t> section;
  // From a saved deck: the layout part it used and its other relationships (notes, comments),
  // carried through a save of the same deck (`target` is the part's name in the package, or the
  // external target as written).
  std::string layout;
  std::vector<PackagePart::Link> links;  // a link with a `part` brings that part along (notes)
  // A slide inserted from another deck whose layout this deck lacks: that layout, brought
  // along into this deck's first master when saved.
  std::shared_ptr<const PackagePart> layout_part;
  std::string part;  // the part it was read from ("ppt/slides/slide3.xml")
  // From a saved deck, what the model does not read, written back as it stood: the slide's
  // attributes (`show="0"` for a hidden slide, namespace declarations) and those of its common
  // data (its name), each with a leading space; the elements before the shape tree (the
  // background), in the shape tree, after it (controls, extensions) and after the common data
  // (colour map, transition, animations, extensions).
  std::string attributes;
  std::string common_attributes;
  std::vector<KeptXml> before_tree, in_tree, after_tree, after_common;
  // From a saved deck, for the slide picture: its own background, whether it shows its layout's
  // and master's shapes, and what those give it.
  std::optional<Background> background;
  bool shows_master_shapes = true;
  std::shared_ptr<const Backdrop> backdrop;
  // The main animation sequence made through the object model, in order.
  std::vector<AnimationEffect> main_sequence;
  // A custom layout's own drawing guides.
  std::vector<Guide> guides;

  // A shape on the slide or inside one of its groups; null when missing.
  std::shared_ptr<Shape> find(std::int32_t shape_id) const;
  std::shared_ptr<Shape> find(std::string_view name) const;
};

struct Presentation {
  std::int32_t ordinal = 1;  // creation number, used in object paths
  std::string name = "Presentation1";
  std::string full_name = "Presentation1";
  bool saved = true;
  Tags tags;
  float slide_width = 960;
  float slide_height = 540;
  std::vector<std::shared_ptr<Slide>> slides;
  std::int32_t next_slide_id = 256;
  ThemeColors theme_colors = office_theme_colors();  // the slide master's
  std::string major_font = "Calibri Light";          // the theme's Latin fonts
  std::string minor_font = "Calibri";
  std::string design_name = "Office Theme";  // the theme's name, which `Slide.Design` answers
  // The slide master's body text style: the font sizes of levels 1 to 5.
  std::array<float, 5> body_level_sizes{28, 24, 20, 18, 18};
  // The slide master's custom layouts: placeholder shapes on a slide of their own each. A slide
  // uses `layout_index` (0-based; the first layout when out of range).
  std::vector<std::shared_ptr<Slide>> layouts;
  bool closed = false;
  // The drawing guides of the presentation and of its slide master.
  std::vector<Guide> guides;
  std::vector<Guide> master_guides;
  // The deck it was opened from: the parts the model does not hold, carried through saves.
  std::shared_ptr<const pptx::Source> source;
  // Its layouts' backdrops by layout part (a saved deck's), for the slides that use them.
  std::map<std::string, std::shared_ptr<const Backdrop>> backdrops;

  std::shared_ptr<Slide> find_slide(std::int32_t slide_id) const;
  // 1-based position; 0 when the slide is not in this presentation.
  int index_of(const Slide& slide) const;
  // The section a slide put in at 0-based position `index` is filed in: that of the slide it
  // follows, the first section when it leads.
  std::optional<std::size_t> section_at(std::size_t index) const;
};

// The colour a theme slot shows with a brightness (-1 darkens to black, 1 lightens to white).
// Slots 13..16 (Text1, Background1, Text2, Background2) map to Dark1, Light1, Dark2, Light2.
std::int32_t resolve_theme_color(const ThemeColors& colors, std::int32_t slot, float brightness);
std::int32_t modulated_rgb(std::int32_t color, double mod, double off, double sat = 1);
// The colour a theme colour shows: its slot's with its brightness, or with its modifiers.
std::int32_t theme_color_shown(const ThemeColors& colors, const ColorFormat& color);

}  // namespace hostsim
