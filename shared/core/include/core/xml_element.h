// The one element record of the program's XML readers: the chart parts' tree (chart/merge.h,
// which keeps names as written and the texts between elements, so that a merged part can be
// written back) and the template package reader's tree (template/package.h, which cuts names to
// their local part and keeps elements and attributes only). The slide tools' walks read both.
//
// Lookups go by local name (the name after the first colon), exactly and case-sensitively, and
// take the first match; an attribute lookup also says whether the written name had a prefix, so
// that r:id and id are told apart:
//
//   const XmlElement* tree = root.child("spTree");
//   std::optional<std::string_view> id = element.attribute_value("id", /*prefixed=*/true);
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace corvella::core {

// The local part of a written name: what follows its first colon, or the whole name.
std::string_view xml_local_name(std::string_view name);

struct XmlAttribute {
  std::string name;  // local for the package reader, as written for the chart parts
  std::string value;
  bool prefixed = false;  // the written name holds a colon
  bool operator==(const XmlAttribute&) const = default;
};

struct XmlElement;
using XmlNode = std::variant<XmlElement, std::string>;

struct XmlElement {
  std::string name;
  std::vector<XmlAttribute> attributes;
  std::vector<XmlNode> children;  // elements, and for the chart parts the texts between them

  bool operator==(const XmlElement&) const;

  // The first child element with this local name, or null.
  const XmlElement* child(std::string_view local) const;
  // The first attribute with this local name written with (or without) a prefix, or null.
  const XmlAttribute* attribute(std::string_view local, bool prefixed = false) const;
  std::optional<std::string_view> attribute_value(std::string_view local,
                                                  bool prefixed = false) const;
  // The child elements in document order.
  std::vector<const XmlElement*> child_elements() const;
};

// The first element among the nodes with this local name, or null.
const XmlElement* first_xml_child(const std::vector<XmlNode>& nodes, std::string_view local);

}  // namespace corvella::core
