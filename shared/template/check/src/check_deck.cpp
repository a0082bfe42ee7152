/*
 * Reads a saved deck from the presentation's main part outwards: the template index is loaded
 * through the caller's cache, then the slide list is followed entry by entry to the slide parts.
 * Two functions call each other to walk a slide's shapes: one picks out the shape elements of a
 * parent, the other records a shape and goes back to the first for a group's members. Group
 * transforms travel down that recursion, so a box is placed on the slide the moment it is read.
 * Read failures end the whole read with their error, while gaps inside the shape XML take
 * defaults.
 */
#include "template/check_deck.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "agent/tools/shape_xml.h"
#include "core/names.h"
#include "template/index_loader.h"
#include "template/readers.h"

namespace corvella::templates {
namespace {

// The element names of a shape and of its non-visual and transform holders.
struct ShapeElements {
  std::string_view name;
  std::string_view non_visual;
  std::string_view properties;  // empty: the transform is the shape's own child
};

// Names stand without their namespace prefix, as the parsed elements carry them. An element not
// listed here is left out of the walk, so a new kind of shape needs a row.
constexpr ShapeElements shape_elements[] = {
    {"sp", "nvSpPr", "spPr"},
    {"pic", "nvPicPr", "spPr"},
    {"grpSp", "nvGrpSpPr", "grpSpPr"},
    {"cxnSp", "nvCxnSpPr", "spPr"},
    {"graphicFrame", "nvGraphicFramePr", ""},
};

// The pointer leads into the constant table and stays valid for the whole run; null tells the walk
// to pass over the element.
const ShapeElements* shape_elements_of(std::string_view name) {
  for (const ShapeElements& elements : shape_elements) {
    if (elements.name == name) return &elements;
  }
  return nullptr;
}

// An attribute as a single-precision number; 0 when missing or unreadable.
float number_attribute(const XmlElement* element, std::string_view name) {
  if (element == nullptr) return 0;
  std::optional<std::string_view> text = element->attribute_value(name);
  if (!text) return 0;
  float value = 0;
  const char* end = text->data() + text->size();
  auto [stop, error] = std::from_chars(text->data(), end, value);
  // Text left over after the number refuses the whole value: "12pt" gives 0, not 12. An exponent
  // is accepted, so "1e12" is read in full.
  if (error != std::errc() || stop != end) return 0;
  return value;
}

// English Metric Units to points, rounded to hundredths.
float points_of(float emu) {
  // A point is 12700 units. For example 19113 units are 1.50496 points, which become 1.5. The
  // rounding comes before any group scaling, and the scaled result is not rounded again.
  return static_cast<float>(std::round(emu / 12700.0f * 100.0f) / 100.0f);
}

std::optional<Frame> read_box(const XmlElement* transform, std::string_view offset_name,
                              std::string_view extent_name) {
  if (transform == nullptr) return std::nullopt;
  const XmlElement* offset = transform->child(offset_name);
  const XmlElement* extent = transform->child(extent_name);
  // Both elements must be there, or there is no box at all. An attribute missing from one of them
  // only counts as 0, so an offset with just x="12700" gives left 1 and top 0.
  if (offset == nullptr || extent == nullptr) return std::nullopt;
  return Frame{points_of(number_attribute(offset, "x")), points_of(number_attribute(offset, "y")),
               points_of(number_attribute(extent, "cx")),
               points_of(number_attribute(extent, "cy"))};
}

// A shape id: the number without its fraction, held to 0 ... 4294967295.
std::uint32_t shape_id_of(const XmlElement* common) {
  if (common == nullptr || !common->attribute_value("id")) return 0;
  const float value = number_attribute(common, "id");
  // The bounds are checked before the cast because converting a float outside the target's range
  // is undefined. NaN needs its own test, since it compares false with everything.
  if (std::isnan(value) || value <= 0) return 0;
  if (value >= 4294967295.0f) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(value);
}

// The box in the coordinates of the slide, through the groups from the innermost out.
Frame in_slide_coordinates(Frame box, const std::vector<GroupTransform>& groups) {
  // The list holds the outermost group first, so it is read backwards. A left of 20 in an inner
  // group of scale 0.5 and offset 10 becomes 20; an outer group of scale 2 and offset 100 then
  // makes it 140.
  for (auto group = groups.rbegin(); group != groups.rend(); ++group) {
    // A child extent of 0 has no ratio to give and would divide by zero, so the scale falls back
    // to 1 and only the move applies.
    const float scale_x =
        group->child_extent_width > 0 ? group->extent_width / group->child_extent_width : 1;
    const float scale_y =
        group->child_extent_height > 0 ? group->extent_height / group->child_extent_height : 1;
    // The child offset comes off before scaling because it is measured in the group's inner units,
    // while the group's own offset is in its container's units.
    box.left = (box.left - group->child_offset_x) * scale_x + group->offset_x;
    box.top = (box.top - group->child_offset_y) * scale_y + group->offset_y;
    box.width *= scale_x;
    box.height *= scale_y;
  }
  return box;
}

// A missing rectangle is replaced by the other one, which makes the transform change nothing. With
// neither, all values are 0: the scale falls back to 1 and the offsets cancel.
GroupTransform group_transform(const std::optional<Frame>& own,
                               const std::optional<Frame>& child_rectangle) {
  const Frame children = child_rectangle ? *child_rectangle : own.value_or(Frame{});
  const Frame placed = own ? *own : children;
  return GroupTransform{placed.left,   placed.top,   placed.width,   placed.height,
                        children.left, children.top, children.width, children.height};
}

ColorTarget target_of(agent::ColorContext context) {
  switch (context) {
    case agent::ColorContext::fill:
      return ColorTarget::fill;
    case agent::ColorContext::line:
      return ColorTarget::line;
    case agent::ColorContext::text:
      return ColorTarget::text;
  }
  return ColorTarget::fill;
}

// `groups` holds the groups around this element, not the element itself, even when it is a group.
CheckShape walk_shape(const XmlElement& element, const ShapeElements& names,
                      const std::vector<GroupTransform>& groups) {
  // A graphic frame's element name doesn't tell a chart from a table or diagram; the URI of its
  // graphic data does.
  const XmlElement* graphic = element.child("graphic");
  const XmlElement* data = graphic != nullptr ? graphic->child("graphicData") : nullptr;
  std::optional<std::string_view> uri =
      data != nullptr ? data->attribute_value("uri") : std::nullopt;

  CheckShape shape;
  shape.kind = std::string(core::shape_kind_name(element.name, uri));
  // An element without children, such as an empty connector, keeps its kind and defaults for the
  // rest.
  if (element.child_elements().empty()) return shape;

  const XmlElement* transform = nullptr;
  if (names.properties.empty()) {
    transform = element.child("xfrm");
  } else if (const XmlElement* properties = element.child(names.properties)) {
    transform = properties->child("xfrm");
  }
  if (const XmlElement* non_visual = element.child(names.non_visual)) {
    const XmlElement* common = non_visual->child("cNvPr");
    shape.id = shape_id_of(common);
    if (common != nullptr) shape.name = std::string(common->attribute_value("name").value_or(""));
    const XmlElement* application = non_visual->child("nvPr");
    if (const XmlElement* ph = application ? application->child("ph") : nullptr) {
      shape.placeholder =
          ShapePlaceholder{std::string(ph->attribute_value("type").value_or("obj")),
                           read_u32_attribute(ph->attribute_value("idx").value_or("")).value_or(0)};
    }
  }
  // Still in the container's coordinates. It is empty for a placeholder that takes its position
  // from the layout, and the shape's box then stays empty too.
  const std::optional<Frame> own = read_box(transform, "off", "ext");

  if (shape.kind == "group") {
    // Without a transform the members are not walked, and the group is recorded with no children.
    if (transform != nullptr) {
      // Extending a copy keeps this group's transform away from its siblings, which are walked
      // with the caller's list.
      std::vector<GroupTransform> inner = groups;
      inner.push_back(group_transform(own, read_box(transform, "chOff", "chExt")));
      shape.children = walk_shape_xml(element, inner);
    }
  } else {
    // Fonts and colours are gathered for shapes other than groups; a group's members carry their
    // own.
    agent::ShapeFontsAndColors found;
    agent::walk_shape_tree(element, agent::ColorContext::fill, found);
    shape.fonts = std::move(found.fonts);
    shape.colors.reserve(found.colors.size());
    for (auto& [context, colour] : found.colors)
      shape.colors.emplace_back(target_of(context), std::move(colour));
  }
  // Placed through `groups`, not the extended list: a group's own box lies in its container, not
  // in its child rectangle.
  if (own) shape.box = in_slide_coordinates(*own, groups);
  return shape;
}

// The slide's layout among the index's masters and layouts.
std::optional<LayoutPlace> layout_place(const TemplateIndex& index, std::string_view part) {
  for (std::size_t m = 0; m < index.masters.size(); ++m) {
    const std::vector<Layout>& layouts = index.masters[m].layouts;
    for (std::size_t l = 0; l < layouts.size(); ++l) {
      if (layouts[l].part == part) return LayoutPlace{m, l};
    }
  }
  return std::nullopt;
}

// Leaves the number and id at 0 for the caller, since both come from the slide list and not from
// the slide's part. A slide without a layout relationship is still read; a relationship lookup
// that fails is an error.
TemplateRead<CheckSlide> read_slide(TemplatePackage& package, const TemplateIndex& index,
                                    const std::string& part) {
  TemplateRead<XmlElement> root = read_zip_entry(package, part);
  if (!root) return std::unexpected(std::move(root.error()));
  TemplateRead<std::optional<std::string>> layout =
      relationship_target(package, part, "slideLayout");
  if (!layout) return std::unexpected(std::move(layout.error()));

  CheckSlide slide;
  if (*layout) slide.layout = layout_place(index, **layout);
  // A missing attribute compares unequal to "0", so the slide counts as shown.
  slide.hidden = root->attribute_value("show") == std::optional<std::string_view>("0");
  const XmlElement* common = root->child("cSld");
  if (const XmlElement* tree = common != nullptr ? common->child("spTree") : nullptr)
    slide.shapes = walk_shape_xml(*tree, {});
  return slide;
}

// The UTF-8 bytes are copied over one by one because a u8string does not convert to a plain
// string.
std::string file_name_of(const std::filesystem::path& deck) {
  std::u8string name = deck.filename().u8string();
  return std::string(name.begin(), name.end());
}

}  // namespace

std::optional<std::uint32_t> read_u32_attribute(std::string_view text) {
  // from_chars takes no leading "+", so it is removed first: "+3" gives 3, and "+" alone gives
  // nothing. A minus sign, trailing text or a value above 4294967295 gives nothing either.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint32_t value = 0;
  const char* end = text.data() + text.size();
  auto [stop, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc() || stop != end) return std::nullopt;
  return value;
}

std::vector<CheckShape> walk_shape_xml(const XmlElement& parent,
                                       const std::vector<GroupTransform>& groups) {
  std::vector<CheckShape> shapes;
  for (const XmlElement* child : shape_children(parent)) {
    if (const ShapeElements* names = shape_elements_of(child->name))
      shapes.push_back(walk_shape(*child, *names, groups));
  }
  return shapes;
}

TemplateRead<CheckDeck> read_deck_for_check(const std::filesystem::path& deck,
                                            TemplateIndexCache& cache) {
  auto package = open_template_package(deck.string());
  if (!package) return std::unexpected(std::move(package.error()));
  // The reference is good only while `package` lives, which is until the function returns.
  TemplatePackage& archive = **package;
  TemplateRead<std::string> main_part = main_part_name(archive);
  if (!main_part) return std::unexpected(std::move(main_part.error()));
  TemplateRead<XmlElement> main_root = read_zip_entry(archive, *main_part);
  if (!main_root) return std::unexpected(std::move(main_root.error()));

  CheckDeck result;
  result.file = file_name_of(deck);
  // The main part's parsed tree is handed over here and used again below for the slide list, so it
  // is parsed once.
  auto index = load_template_index(cache, archive, *main_part, *main_root, result.file);
  if (!index) return std::unexpected(std::move(index.error()));
  result.index = std::move(*index);
  auto relationships = read_template_relationships(archive, *main_part);
  if (!relationships) return std::unexpected(std::move(relationships.error()));

  const XmlElement* slide_list = main_root->child("sldIdLst");
  // A presentation without a slide list is a valid deck with no slides, returned with its index.
  if (slide_list == nullptr) return result;
  for (const XmlElement* entry : slide_list->child_elements()) {
    if (entry->name != "sldId") continue;
    // An entry carries two attributes called "id": the namespaced one names the relationship, the
    // plain one read further down is the slide's number id.
    std::optional<std::string_view> relationship = entry->attribute_value("id", true);
    if (!relationship) continue;
    const PackageRelationship* target = nullptr;
    for (const PackageRelationship& r : *relationships) {
      if (r.id == *relationship) {
        target = &r;
        break;
      }
    }
    // An entry whose relationship is unknown is passed over, whereas a part that is found but
    // can't be read fails the deck.
    if (target == nullptr) continue;
    TemplateRead<CheckSlide> slide = read_slide(archive, *result.index, target->target);
    if (!slide) return std::unexpected(std::move(slide.error()));
    slide->id = read_u32_attribute(entry->attribute_value("id").value_or("")).value_or(0);
    // Counted from the slides already taken, so skipped entries leave no gap: of three entries
    // with the second skipped, the third gets number 2.
    slide->number = result.slides.size() + 1;
    result.slides.push_back(std::move(*slide));
  }
  return result;
}

}  // namespace corvella::templates
