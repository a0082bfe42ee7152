// The chart-part check: an independent reading of a chart package that trusts nothing of the
// writer. It parses the chart part and the embedded sheet with expat and reports every problem
// a strict reader of DrawingML charts would refuse: bad XML, children out of the order of the
// chart schema's sequences, unknown enumeration values, label positions the chart group does
// not accept, axis ids used but not defined (or defined but not used), repeated series indices,
// cache points beyond their count, caches whose count differs from the cells of their reference
// and references whose cells differ from the cached values.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace corvella::ooxml {

// One cell of the embedded sheet as stored: its type attribute and its value text.
struct StoredCell {
  std::string type;  // "" number, "inlineStr", "str", "e"
  std::string value;
  bool has_formula = false;
};
using StoredSheet = std::map<std::string, StoredCell>;  // by reference, "B2"

// The texts of a shared-strings part's XML, in order.
std::vector<std::string> read_shared_strings(std::string_view xml,
                                             std::vector<std::string>& problems);
// The cells of a worksheet part's XML (its shared-string cells read from `shared`).
StoredSheet read_sheet_xml(std::string_view sheet_xml, std::vector<std::string>& problems,
                           const std::vector<std::string>& shared = {});

// The problems of a chart part against the cells of its embedded sheet; empty when sound.
std::vector<std::string> check_chart_part(std::string_view chart_xml, const StoredSheet& sheet);

// The problems of a whole clipboard package: its entries, the chart part and the workbook.
std::vector<std::string> check_chart_package(std::string_view package_bytes);

// The entries of a ZIP archive by name (empty on failure).
std::map<std::string, std::string> unzip(std::string_view bytes);

}  // namespace corvella::ooxml
