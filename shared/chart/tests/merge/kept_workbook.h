// The gate's test of a pasted package: a chart whose package held a workbook (an embedded one,
// an .xls, a link) is given no new one. An embedded workbook comes back edited in place (every
// part but its sheets, its content types, its relationships and the calculation chain byte for
// byte); an .xls or a link comes back as it was, its relationship and part unchanged.
#pragma once

#include <set>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "../package/zip_support.h"
#include "chart/package.h"

namespace chart::user_books {

// What the paste did to the workbook of the chart it replaced ("" nothing wrong).
inline std::string kept_workbook_fault(std::string_view before, std::string_view after) {
  auto old = read_copied_package(before);
  auto now = read_copied_package(after);
  if (!old || !now) return {};
  if (old->chart_xml.find("<c:externalData") == std::string::npos) return {};
  const auto embedded = [](const CopiedChart& c) -> const CopiedPart* {
    for (const CopiedPart& part : c.parts)
      if (part.rel_type == package_text::package_rel_type) return &part;
    return nullptr;
  };
  const CopiedPart* was = embedded(*old);
  const CopiedPart* is = embedded(*now);
  if (was == nullptr) {
    // An .xls or a link: the chart's relationships and parts as they were.
    if (now->chart_rels != old->chart_rels) return "the chart's workbook relationship changed";
    if (now->parts.size() != old->parts.size()) return "the chart's parts changed";
    for (std::size_t i = 0; i < old->parts.size(); ++i)
      if (now->parts[i].bytes != old->parts[i].bytes)
        return fmt::format("{} was written anew", old->parts[i].target);
    return {};
  }
  if (is == nullptr) return "the chart's workbook went";
  const std::set<std::string> edited = {"[Content_Types].xml", "xl/_rels/workbook.xml.rels",
                                        "xl/calcChain.xml"};
  const auto old_entries = chart::testing::unzip_all(was->bytes);
  const auto new_entries = chart::testing::unzip_all(is->bytes);
  for (const auto& entry : old_entries) {
    if (edited.contains(entry.name) || entry.name.starts_with("xl/worksheets/")) continue;
    bool kept = false;
    for (const auto& other : new_entries)
      kept = kept || (other.name == entry.name && other.data == entry.data);
    if (!kept) return fmt::format("the workbook's {} was written anew", entry.name);
  }
  for (const auto& entry : new_entries) {
    bool known = false;
    for (const auto& other : old_entries)
      known = known || other.name == entry.name;
    if (!known) return fmt::format("the workbook gained {}: written anew", entry.name);
  }
  return {};
}

}  // namespace chart::user_books
