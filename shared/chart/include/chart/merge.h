// The three-way merge of chart part texts that keeps what a user formatted in the presentation
// when the program rewrites a chart: the base (the part the program wrote for the chart as it
// was), the new part (the program's part after the change) and the copied part (the base plus the
// user's work, as the presentation hands it back).
//
// The merge works on a plain element tree: names as written (prefix included), attributes in
// order with namespace declarations among them, children that are elements or texts.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/xml_element.h"

namespace chart {

// The program's one element record (core/xml_element.h); the chart parts keep names as
// written and the texts between elements.
using XmlElement = corvella::core::XmlElement;
using XmlAttribute = corvella::core::XmlAttribute;
using XmlNode = corvella::core::XmlNode;

// The declaration the merged part is written behind.
inline constexpr std::string_view chart_xml_declaration =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)";

// The root element of a document; errors: "not well-formed at {}: {}", "an unknown entity &{};",
// "an element isn't closed".
std::expected<XmlElement, std::string> parse_element_tree(std::string_view text);
// Appends the element's text (no white space added).
void write_element_text(const XmlElement& element, std::string& out);

// What pairs a child with its counterparts in the other trees.
struct ChildKey {
  std::string group;
  std::string identity;
  std::uint32_t occurrence = 0;
  bool operator==(const ChildKey&) const = default;
};
std::vector<ChildKey> child_keys(const std::vector<XmlNode>& children);

// `keep` (the user's values win a conflict) is set exactly for a change made in the data sheet.
XmlElement merge_copied_chart(const XmlElement& base, const XmlElement& fresh,
                              const XmlElement& copied, bool keep);

// Whether the copied part's data caches (their formulas, counts and points, numbers compared to
// within a millionth) are the ones the base wrote: when not, the part's caches and its workbook
// were changed outside the program.
bool same_data_caches(const XmlElement& base, const XmlElement& copied);

// Gives each series of the copied part whose name is a cell reference without a cache (the cache
// is optional) or with an empty one the base's name cache of the series naming that cell, before
// the merge: the merge pairs series by their names' texts.
void adopt_name_caches(XmlElement& copied, const XmlElement& base);

// Puts the base's labels back in place of the copied chart's cell-range labels (scatter and
// bubble charts, before the merge); `base` may be null.
void reset_cell_range_labels(XmlElement& copied, const XmlElement* base);

}  // namespace chart
