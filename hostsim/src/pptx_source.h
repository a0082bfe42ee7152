// What the writer and the reader of saved decks share: the deck a presentation was opened from
// (the parts the model does not hold) and the format's names for the model's values.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "hostsim/model.h"

namespace hostsim::pptx {

struct Source {
  struct Part {
    std::string content_type;  // "" for relationship parts
    std::string data;
  };
  // Parts written back as they were, by name ("ppt/slideMasters/slideMaster1.xml"), their
  // relationship parts included.
  std::map<std::string, Part> parts;
  std::string presentation_part = "ppt/presentation.xml";
  std::string presentation_xml;
  // The presentation's relationships other than slides and tags (master, theme, properties),
  // `target` the part's name.
  std::vector<PackagePart::Link> presentation_links;
  std::map<std::string, std::string> defaults;  // content type by extension, as declared
  std::string theme_part;                       // the first master's: the model's theme
  ThemeColors theme_colors{};
  std::string major_font, minor_font;
  std::vector<std::string> masters;      // in the presentation's order
  std::vector<std::string> layouts;      // of every master, each master's in its order
  std::size_t first_master_layouts = 0;  // how many of them are the first master's
  // Each master's name as the program gives it (its own, else its theme's) and, for each of
  // `layouts`, the master it belongs to (0-based, in `masters`).
  std::vector<std::string> master_names;
  std::vector<std::size_t> layout_masters;
  std::set<std::string> slides;  // the slide parts as read
  // The presentation's links to slides as read, relationship id to the slide's part: what the
  // part's own elements (its custom shows) name a slide by.
  std::map<std::string, std::string> slide_links;
};

// A deck's slide layouts as the program matches a slide's layout in another deck: the part,
// its name (`p:cSld name`) and its type ("obj", "blank", "cust" when it states none), in the
// master's order.
struct LayoutName {
  std::string part, name, type;
};
std::vector<LayoutName> layout_names(const Presentation& presentation);

// The layout a saved deck gives a slide that names none of its own (one made here): the first
// master's seventh layout (the program's blank) or its last; "" for a deck of no layouts.
std::string fallback_layout(const Source& source);

// The layout a slide of an opened deck stands on, as a save writes it: its place among the deck's
// layouts (1-based; 0 for a layout brought from another deck) and its name. None for a deck not
// opened from a file, or one with no layouts.
struct SlideLayout {
  std::size_t index = 0;
  std::string part, name;
  std::size_t master = 0;  // the layout's own master, 0-based in `Source::masters`
};
std::optional<SlideLayout> slide_layout(const Presentation& presentation, const Slide& slide);

// The model's own writing of a shape (what a save writes when it does not keep the shape's
// element as it was): its hash and size, as `ShapeOrigin` keeps them.
std::pair<std::size_t, std::size_t> model_fingerprint(const Presentation& presentation,
                                                      const Shape& shape);

// The model's own writing of a shape, whose hash and size `model_fingerprint` gives.
std::string model_writing(const Presentation& presentation, const Shape& shape);
// The box a shape's element gives it, in EMU (off x, y, ext cx, cy): in its group's child frame
// where the group has one of its own (`Shape::child_frame`), else in the slide's coordinates.
std::array<long long, 4> written_box(const Shape& s);
// Whether a shape or one of its members has tags: the model writes its tags afresh in each save,
// so that its element as read is merged with the model's writing, never written as it stood.
bool holds_tags(const Shape& s);

// A shape's element as the deck gave it (`given`) with the edits made since: what the model's
// writing now (`now`) changes from its writing when the deck was read (`read`), element by
// element and attribute by attribute; what the model does not hold stays as given. `given` is
// read with the namespaces its slide's start tag declares (`slide_attributes`, as `Slide`
// keeps them). None when the three are not writings of one element.
std::optional<std::string> merged_edit(std::string_view given, std::string_view read,
                                       std::string_view now,
                                       std::string_view slide_attributes = {});

// A group's element as the deck gave it with the edits made in its own elements (`p:nvGrpSpPr`,
// `p:grpSpPr`, its start tag) as `merged_edit` makes them, its members and the elements among
// them replaced by `members` (each written as the shape tree writes it). `read` and `now` are
// the model's writings of the group's own elements, members left out. None when the three are
// not writings of one group.
std::optional<std::string> merged_group_edit(std::string_view given, std::string_view read,
                                             std::string_view now, std::string_view members,
                                             std::string_view slide_attributes = {});

// The place a child takes among its parent's children in the format's schema, for the property
// elements an edit changes (paragraph, run, text body and shape properties); -1 for another
// parent or a child the order does not name.
int schema_rank(std::string_view parent, std::string_view child);
// A part's children out of that order, as "<part>: <child> after <sibling> in <parent>".
std::vector<std::string> schema_order_faults(std::string_view xml, const std::string& part);

// A part of an opened deck with the parts it links to, as bytes another deck can carry: what a
// slide inserted from the deck brings along (its notes slide, its layout). Links to slides and
// to the deck's slide masters and layouts are kept with their targets' names and no part.
std::shared_ptr<const PackagePart> carried_part(const Presentation& deck, const std::string& name);

// A shape's origin once its box changed to where the shape stands now (an inserted slide's
// content scaled to its new deck): the element's own box set to the shape's, a box it inherits
// left inherited; null when the shape keeps no origin or its element can't be placed so.
std::shared_ptr<const ShapeOrigin> placed_origin(const Presentation& presentation,
                                                 const Shape& shape,
                                                 std::string_view slide_attributes);

namespace names {

inline constexpr std::string_view ns_p =
    "http://schemas.openxmlformats.org/presentationml/2006/main";
inline constexpr std::string_view ns_a = "http://schemas.openxmlformats.org/drawingml/2006/main";
inline constexpr std::string_view ns_r =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
inline constexpr std::string_view ns_c = "http://schemas.openxmlformats.org/drawingml/2006/chart";

inline constexpr std::string_view rel_base =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
inline constexpr std::string_view rel_office_document =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument";
inline constexpr std::string_view rel_slide =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/slide";
inline constexpr std::string_view rel_slide_layout =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/slideLayout";
inline constexpr std::string_view rel_slide_master =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/slideMaster";
inline constexpr std::string_view rel_theme =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/theme";
inline constexpr std::string_view rel_tags =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/tags";
inline constexpr std::string_view rel_chart =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/chart";
inline constexpr std::string_view rel_diagram_data =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/diagramData";
inline constexpr std::string_view rel_diagram_drawing =
    "http://schemas.microsoft.com/office/2007/relationships/diagramDrawing";
inline constexpr std::string_view rel_image =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/image";

inline constexpr std::string_view ct_rels =
    "application/vnd.openxmlformats-package.relationships+xml";
inline constexpr std::string_view ct_presentation =
    "application/vnd.openxmlformats-officedocument.presentationml.presentation.main+xml";
inline constexpr std::string_view ct_slide =
    "application/vnd.openxmlformats-officedocument.presentationml.slide+xml";
inline constexpr std::string_view ct_layout =
    "application/vnd.openxmlformats-officedocument.presentationml.slideLayout+xml";
inline constexpr std::string_view ct_master =
    "application/vnd.openxmlformats-officedocument.presentationml.slideMaster+xml";
inline constexpr std::string_view ct_theme =
    "application/vnd.openxmlformats-officedocument.theme+xml";
inline constexpr std::string_view ct_tags =
    "application/vnd.openxmlformats-officedocument.presentationml.tags+xml";
inline constexpr std::string_view ct_chart =
    "application/vnd.openxmlformats-officedocument.drawingml.chart+xml";

// Scheme colour names by MsoThemeColorIndex (1..16).
inline constexpr std::string_view scheme[] = {
    "",        "dk1",     "lt1",   "dk2",      "lt2", "accent1", "accent2", "accent3", "accent4",
    "accent5", "accent6", "hlink", "folHlink", "tx1", "bg1",     "tx2",     "bg2"};

struct Preset {
  std::int32_t auto_shape_type;
  std::string_view name;
};
inline constexpr Preset presets[] = {
    {mso::ShapeRectangle, "rect"},
    {2, "parallelogram"},
    {3, "trapezoid"},
    {4, "diamond"},
    {mso::ShapeRoundedRectangle, "roundRect"},
    {6, "octagon"},
    {mso::ShapeIsoscelesTriangle, "triangle"},
    {8, "rtTriangle"},
    {mso::ShapeOval, "ellipse"},
    {10, "hexagon"},
    {11, "plus"},
    {12, "pentagon"},
    {13, "can"},
    {14, "cube"},
    {mso::ShapePentagon, "homePlate"},
    {mso::ShapeChevron, "chevron"},
};

struct PlaceholderKind {
  std::int32_t type;
  std::string_view name;
};
inline constexpr PlaceholderKind placeholders[] = {
    {pp::PlaceholderTitle, "title"},
    {pp::PlaceholderBody, "body"},
    {pp::PlaceholderCenterTitle, "ctrTitle"},
    {pp::PlaceholderSubtitle, "subTitle"},
    {pp::PlaceholderObject, "obj"},
    {pp::PlaceholderChart, "chart"},
    {pp::PlaceholderTable, "tbl"},
    {pp::PlaceholderSlideNumber, "sldNum"},
    {pp::PlaceholderFooter, "ftr"},
    {pp::PlaceholderDate, "dt"},
    {pp::PlaceholderPicture, "pic"},
    {6, "clipArt"},
    {9, "orgChart"},
    {10, "media"},
    {5, "body"},  // vertical body reads as body
};

// MsoNumberedBulletStyle 0..13.
inline constexpr std::string_view numbering[] = {
    "alphaLcPeriod",    "alphaUcPeriod", "arabicParenR",    "arabicPeriod",     "romanLcParenBoth",
    "romanLcParenR",    "romanLcPeriod", "romanUcPeriod",   "alphaLcParenBoth", "alphaLcParenR",
    "alphaUcParenBoth", "alphaUcParenR", "arabicParenBoth", "arabicPlain"};

inline constexpr std::string_view alignments[] = {"", "l", "ctr", "r", "just", "dist"};

}  // namespace names

inline constexpr double emu_per_point = 12700;

}  // namespace hostsim::pptx
