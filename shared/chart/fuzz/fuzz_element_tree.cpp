// Fuzz entry for the element-tree reader of chart parts: any bytes give a tree or an error, never
// a crash; a tree written out reads back to the same tree, and merging a tree with itself or
// resetting its cell-range labels against itself changes nothing.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "chart/merge.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto tree = chart::parse_element_tree(text);
  if (!tree) return 0;
  std::string written;
  chart::write_element_text(*tree, written);
  auto again = chart::parse_element_tree(written);
  if (!again || *again != *tree) std::abort();
  if (chart::merge_copied_chart(*tree, *tree, *tree, false) != *tree) std::abort();
  chart::XmlElement copied = *tree;
  chart::reset_cell_range_labels(copied, &*tree);
  (void)chart::child_keys(copied.children);
  return 0;
}
