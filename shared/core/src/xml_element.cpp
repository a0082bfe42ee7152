/*
 * Searches a tree of XML elements by local name, the part after the prefix. The lookups return
 * pointers or views into the tree and copy nothing, so results hold only while the element lives
 * unchanged.
 */
#include "core/xml_element.h"

namespace corvella::core {

std::string_view xml_local_name(std::string_view name) {
  const std::size_t colon = name.find(':');
  // "a:tbl" gives "tbl"; a name without a colon is returned whole.
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

bool XmlElement::operator==(const XmlElement& other) const {
  // Compares full names, so the same local name under two prefixes is unequal, although the
  // lookups treat them alike.
  return name == other.name && attributes == other.attributes && children == other.children;
}

const XmlElement* first_xml_child(const std::vector<XmlNode>& nodes, std::string_view local) {
  for (const XmlNode& node : nodes) {
    // get_if gives null for nodes that are not elements, so they are passed over.
    const auto* element = std::get_if<XmlElement>(&node);
    if (element != nullptr && xml_local_name(element->name) == local) return element;
  }
  return nullptr;
}

const XmlElement* XmlElement::child(std::string_view local) const {
  return first_xml_child(children, local);
}

const XmlAttribute* XmlElement::attribute(std::string_view local, bool prefixed) const {
  for (const XmlAttribute& a : attributes) {
    // The flag separates "id" from "r:id", which have the same local name.
    if (a.prefixed == prefixed && xml_local_name(a.name) == local) return &a;
  }
  return nullptr;
}

std::optional<std::string_view> XmlElement::attribute_value(std::string_view local,
                                                            bool prefixed) const {
  const XmlAttribute* a = attribute(local, prefixed);
  // A missing attribute gives none; one with an empty value gives an empty view.
  if (a == nullptr) return std::nullopt;
  return std::string_view(a->value);
}

std::vector<const XmlElement*> XmlElement::child_elements() const {
  std::vector<const XmlElement*> out;
  // Room for all children, an upper bound when some are not elements.
  out.reserve(children.size());
  for (const XmlNode& node : children) {
    if (const auto* element = std::get_if<XmlElement>(&node)) out.push_back(element);
  }
  return out;
}

}  // namespace corvella::core
