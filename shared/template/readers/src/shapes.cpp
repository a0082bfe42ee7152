// The placeholders and decorations of masters and layouts, layouts' inherited frames and content
// areas, and guides.
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include "core/names.h"
#include "template/readers.h"

namespace corvella::templates {

namespace {

// Turns shape trees into placeholder and decoration records and builds layouts from them.
// template_layout_shapes reads the layout's tree through read_shape_tree, splits the entries by
// type and fills missing frames from the master's placeholders. Only then does it compute the
// content area, because placeholders without a frame are left out of that. No state is kept
// between calls, but the pointers shape_children returns point into the tree it was given, which
// must outlive them.
constexpr std::array<std::string_view, 5> shape_names = {"sp", "pic", "grpSp", "cxnSp",
                                                         "graphicFrame"};

constexpr std::string_view exclusion_text =
    "leaving out titles, subtitles, footers, dates, slide numbers, pictures and placeholders "
    "under 5% of the slide";

bool is_shape_name(std::string_view name) {
  return std::ranges::find(shape_names, name) != shape_names.end();
}

// Looks at direct children only: a branch holding nothing but another AlternateContent does not
// count as holding a shape.
bool holds_shape(const XmlElement& branch) {
  return std::ranges::any_of(branch.child_elements(),
                             [](const XmlElement* e) { return is_shape_name(e->name); });
}

// Elements other than AlternateContent are passed on whatever their name, property elements
// included; read_shape_tree drops those that names_of does not know. A group is one entry, and its
// inner shapes are not walked.
void gather_shapes(const XmlElement& tree, std::vector<const XmlElement*>& out) {
  for (const XmlElement* child : tree.child_elements()) {
    if (child->name != "AlternateContent") {
      out.push_back(child);
      continue;
    }
    // Choice branches are tried before Fallback ones, wherever they stand in the wrapper. If no
    // branch holds a shape, the wrapper adds nothing.
    const XmlElement* picked = nullptr;
    for (const XmlElement* branch : child->child_elements()) {
      if (branch->name == "Choice" && holds_shape(*branch)) {
        picked = branch;
        break;
      }
    }
    if (picked == nullptr) {
      for (const XmlElement* branch : child->child_elements()) {
        if (branch->name == "Fallback" && holds_shape(*branch)) {
          picked = branch;
          break;
        }
      }
    }
    // The recursion also resolves wrappers nested beside a shape in the picked branch, and keeps
    // document order.
    if (picked != nullptr) gather_shapes(*picked, out);
  }
}

// Rounds in double and narrows last: 123.456 becomes 123.46.
float two_decimals(double value) {
  return static_cast<float>(std::round(value * 100) / 100);
}

// The whole text must be a number: "12pt", an out-of-range value and a missing attribute all give
// 0. The isfinite test is needed because from_chars accepts "inf" and "nan".
double number_or_zero(const XmlElement& element, std::string_view name) {
  auto text = element.attribute_value(name);
  if (!text) return 0;
  double value = 0;
  const char* end = text->data() + text->size();
  auto [ptr, ec] = std::from_chars(text->data(), end, value);
  if (ec != std::errc{} || ptr != end || !std::isfinite(value)) return 0;
  return value;
}

// "+12" gives 12, while "-1", an empty text and a number above 4294967295 give 0. A missing index
// therefore matches an explicit 0 when frames are inherited.
std::uint32_t placeholder_index(std::optional<std::string_view> text) {
  if (!text) return 0;
  std::string_view digits = *text;
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty() || !std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; }))
    return 0;
  std::uint32_t value = 0;
  auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc{} || ptr != digits.data() + digits.size()) return 0;
  return value;
}

// The names of the children that hold a shape's non-visual properties and its transform.
struct ShapeNames {
  std::string_view properties;
  std::string_view shape_properties;  // empty: the transform is the element's own child
};

// Knows the same five names as shape_names, and the two must stay in step: a name missing here is
// dropped by read_shape_tree, and one missing there does not help a branch get picked.
std::optional<ShapeNames> names_of(std::string_view element) {
  if (element == "sp") return ShapeNames{"nvSpPr", "spPr"};
  if (element == "pic") return ShapeNames{"nvPicPr", "spPr"};
  if (element == "grpSp") return ShapeNames{"nvGrpSpPr", "grpSpPr"};
  if (element == "cxnSp") return ShapeNames{"nvCxnSpPr", "spPr"};
  if (element == "graphicFrame") return ShapeNames{"nvGraphicFramePr", {}};
  return std::nullopt;
}

// Groups kinds for inheritance, so "ctrTitle" can take a master's "title" frame, and "subTitle",
// "pic" or "obj" a "body" one. The view may point into `kind`, which must outlive the result.
std::string_view placeholder_class(std::string_view kind) {
  if (kind == "title" || kind == "ctrTitle") return "title";
  if (kind == "dt" || kind == "ftr" || kind == "hdr" || kind == "sldNum") return kind;
  return "body";
}

// The frame test must come before the area is computed, since that dereferences it. On a 960 by
// 540 slide the threshold is 25920: a 200 by 100 frame is left out, a 200 by 130 one counts.
bool counts_for_content(const Placeholder& p, float width, float height) {
  constexpr std::array<std::string_view, 8> left_out = {"dt",    "ftr",    "hdr",      "pic",
                                                        "title", "sldNum", "ctrTitle", "subTitle"};
  if (std::ranges::find(left_out, p.kind) != left_out.end() || !p.frame) return false;
  return p.frame->width * p.frame->height >= 0.05f * width * height;
}

// Tests the element itself before its children, so an outer list wins over anything beneath it.
const XmlElement* find_guide_list(const XmlElement& element) {
  if (element.name == "sldGuideLst") return &element;
  for (const XmlElement* child : element.child_elements()) {
    if (const XmlElement* found = find_guide_list(*child)) return found;
  }
  return nullptr;
}

}  // namespace

std::vector<const XmlElement*> shape_children(const XmlElement& tree) {
  std::vector<const XmlElement*> out;
  gather_shapes(tree, out);
  return out;
}

// Both children are needed for a frame, but a missing or unreadable attribute in them only makes
// that value 0. An offset of 914400 EMU becomes 72 points.
std::optional<Frame> read_xfrm_frame(const std::vector<XmlNode>& xfrm_children) {
  const XmlElement* off = core::first_xml_child(xfrm_children, "off");
  const XmlElement* ext = core::first_xml_child(xfrm_children, "ext");
  if (off == nullptr || ext == nullptr) return std::nullopt;
  constexpr double emu_per_point = 12700;
  return Frame{two_decimals(number_or_zero(*off, "x") / emu_per_point),
               two_decimals(number_or_zero(*off, "y") / emu_per_point),
               two_decimals(number_or_zero(*ext, "cx") / emu_per_point),
               two_decimals(number_or_zero(*ext, "cy") / emu_per_point)};
}

std::vector<ShapeEntry> read_shape_tree(const XmlElement& tree) {
  std::vector<ShapeEntry> out;
  for (const XmlElement* shape : shape_children(tree)) {
    std::optional<ShapeNames> names = names_of(shape->name);
    if (!names) continue;
    // Stays empty unless the shape has graphic/graphicData; shape_kind_name gets it with the
    // element name to name a decoration.
    std::optional<std::string_view> uri;
    if (const XmlElement* graphic = shape->child("graphic")) {
      if (const XmlElement* data = graphic->child("graphicData"))
        uri = data->attribute_value("uri");
    }
    const XmlElement* properties = shape->child(names->properties);
    std::string name;
    if (properties != nullptr) {
      if (const XmlElement* common = properties->child("cNvPr"))
        name = std::string(common->attribute_value("name").value_or(""));
    }
    const XmlElement* transform = nullptr;
    // A graphicFrame carries its xfrm directly, while the other kinds keep it inside their shape
    // properties.
    if (names->shape_properties.empty()) {
      transform = shape->child("xfrm");
    } else if (const XmlElement* sp = shape->child(names->shape_properties)) {
      transform = sp->child("xfrm");
    }
    std::optional<Frame> frame =
        transform != nullptr ? read_xfrm_frame(transform->children) : std::nullopt;
    const XmlElement* app = properties != nullptr ? properties->child("nvPr") : nullptr;
    const XmlElement* ph = app != nullptr ? app->child("ph") : nullptr;
    // The ph element alone decides between placeholder and decoration. A missing type reads as
    // "obj". The frame may stay absent here, and template_layout_shapes can fill it later.
    if (ph != nullptr) {
      out.emplace_back(Placeholder{std::string(ph->attribute_value("type").value_or("obj")),
                                   placeholder_index(ph->attribute_value("idx")), std::move(name),
                                   frame, false});
      continue;
    }
    out.emplace_back(
        Decoration{std::string(core::shape_kind_name(shape->name, uri)), std::move(name), frame});
  }
  return out;
}

std::vector<Placeholder> placeholders_of(const std::vector<ShapeEntry>& entries) {
  std::vector<Placeholder> out;
  for (const ShapeEntry& entry : entries) {
    if (const auto* p = std::get_if<Placeholder>(&entry)) out.push_back(*p);
  }
  return out;
}

std::vector<Decoration> decorations_of(const std::vector<ShapeEntry>& entries) {
  std::vector<Decoration> out;
  for (const ShapeEntry& entry : entries) {
    if (const auto* d = std::get_if<Decoration>(&entry)) out.push_back(*d);
  }
  return out;
}

// With a slide width or height of 0 the area threshold is 0 as well and the cut at the edges is
// skipped.
std::optional<Frame> layout_content_area(const std::vector<Placeholder>& placeholders,
                                         float slide_width, float slide_height) {
  std::optional<Frame> box;
  for (const Placeholder& p : placeholders) {
    if (!counts_for_content(p, slide_width, slide_height)) continue;
    if (!box) {
      box = *p.frame;
      continue;
    }
    // Grows the box through its edges, since widths cannot be merged directly: lefts 50 and 480,
    // both 400 wide, give left 50, right 880 and width 830.
    const float left = std::min(box->left, p.frame->left);
    const float top = std::min(box->top, p.frame->top);
    const float right = std::max(box->left + box->width, p.frame->left + p.frame->width);
    const float bottom = std::max(box->top + box->height, p.frame->top + p.frame->height);
    box = Frame{left, top, two_decimals(right - left), two_decimals(bottom - top)};
  }
  // A template's placeholders may run past the slide's edges: the area is the part on the slide
  // (none of it on the slide: the box as it is).
  if (box && slide_width > 0 && slide_height > 0) {
    // A box from -10 with width 500 has its right edge at 490, so it becomes left 0, width 490.
    const float left = std::max(box->left, 0.0f), top = std::max(box->top, 0.0f);
    const float right = std::min(box->left + box->width, slide_width);
    const float bottom = std::min(box->top + box->height, slide_height);
    if (right > left && bottom > top)
      box = Frame{left, top, two_decimals(right - left), two_decimals(bottom - top)};
  }
  return box;
}

Layout template_layout_shapes(const XmlElement& layout_root, std::string_view part,
                              const std::vector<Placeholder>& master_placeholders,
                              float slide_width, float slide_height) {
  Layout layout;
  layout.part = std::string(part);
  std::vector<ShapeEntry> entries;
  if (const XmlElement* common = layout_root.child("cSld")) {
    layout.name = std::string(common->attribute_value("name").value_or(""));
    if (const XmlElement* tree = common->child("spTree")) entries = read_shape_tree(*tree);
  }
  layout.placeholders = placeholders_of(entries);
  layout.decorations = decorations_of(entries);
  for (Placeholder& p : layout.placeholders) {
    // A frame of the layout's own is never replaced.
    if (p.frame) continue;
    const std::string_view wanted = placeholder_class(p.kind);
    // Within the same class an equal index wins, otherwise the master's first placeholder of that
    // class. With master bodies at 1 and 2, a layout body at 3 takes the frame of 1.
    const Placeholder* first = nullptr;
    const Placeholder* same_index = nullptr;
    for (const Placeholder& candidate : master_placeholders) {
      if (placeholder_class(candidate.kind) != wanted) continue;
      if (first == nullptr) first = &candidate;
      if (candidate.index == p.index) {
        same_index = &candidate;
        break;
      }
    }
    const Placeholder* chosen = same_index != nullptr ? same_index : first;
    // If the chosen placeholder has no frame, no other candidate is tried and the layout's stays
    // without one.
    if (chosen != nullptr && chosen->frame) {
      p.frame = chosen->frame;
      p.inherited = true;
    }
  }
  if (auto kind = layout_root.attribute_value("type")) layout.kind = std::string(*kind);
  // An absent attribute compares unequal to "0", so master shapes are shown by default.
  layout.shows_master_shapes = layout_root.attribute_value("showMasterSp") != "0";
  layout.guides = read_guides(layout_root.children);
  // Inherited frames count as the layout's own here. The master's area is used only when nothing
  // in the layout counts, and if that is empty too, content_area stays unset.
  if (std::optional<Frame> own =
          layout_content_area(layout.placeholders, slide_width, slide_height)) {
    layout.content_area = Fact<Frame>{
        *own, FactOrigin::Computed,
        "The space the layout's content placeholders cover, " + std::string(exclusion_text) + "."};
  } else if (std::optional<Frame> master =
                 layout_content_area(master_placeholders, slide_width, slide_height)) {
    layout.content_area =
        Fact<Frame>{*master, FactOrigin::Computed,
                    "The layout has no content placeholders, so this is the master's body area (" +
                        std::string(exclusion_text) + ")."};
  }
  return layout;
}

std::vector<Guide> read_guides(const std::vector<XmlNode>& elements) {
  const XmlElement* list = nullptr;
  for (const XmlNode& node : elements) {
    const auto* element = std::get_if<XmlElement>(&node);
    if (element == nullptr) continue;
    // The search ends at the first list found, even if it holds no guides.
    list = find_guide_list(*element);
    if (list != nullptr) break;
  }
  std::vector<Guide> guides;
  if (list == nullptr) return guides;
  for (const XmlElement* guide : list->child_elements()) {
    if (guide->name != "guide") continue;
    Guide g;
    // A missing or different orient means vertical.
    g.orientation = guide->attribute_value("orient") == "horz" ? Orientation::Horizontal
                                                               : Orientation::Vertical;
    // Positions are stored in eighths, so 2160 becomes 270; an unreadable one becomes 0.
    g.position = static_cast<float>(number_or_zero(*guide, "pos") * 0.125);
    guides.push_back(g);
  }
  return guides;
}

}  // namespace corvella::templates
