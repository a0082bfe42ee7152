// The child order the format's schema gives the property elements an edit changes (paragraph,
// run, text body and shape properties), which a strict reader holds a slide to.
#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "pptx_package.h"
#include "pptx_source.h"

namespace hostsim::pptx {
namespace {

using pptx_detail::Element;

// Each parent's children in schema order; the names of one slot (a choice) share it.
struct Order {
  // Each table leaves its unused entries as empty views, in the slots too, so a name being looked
  // up must not be empty if it is to mean anything.
  std::array<std::string_view, 12> parents;
  std::array<std::array<std::string_view, 6>, 16> slots;
};

constexpr Order paragraph = {
    {"a:pPr", "a:defPPr", "a:lvl1pPr", "a:lvl2pPr", "a:lvl3pPr", "a:lvl4pPr", "a:lvl5pPr",
     "a:lvl6pPr", "a:lvl7pPr", "a:lvl8pPr", "a:lvl9pPr"},
    {{{"a:lnSpc"},
      {"a:spcBef"},
      {"a:spcAft"},
      {"a:buClrTx", "a:buClr"},
      {"a:buSzTx", "a:buSzPct", "a:buSzPts"},
      {"a:buFontTx", "a:buFont"},
      {"a:buNone", "a:buAutoNum", "a:buChar", "a:buBlip"},
      {"a:tabLst"},
      {"a:defRPr"},
      {"a:extLst"}}}};

// `a:defRPr` is a parent here and a child in the paragraph table; the two don't clash because a
// table is picked by the parent's name alone.
constexpr Order run = {
    {"a:rPr", "a:defRPr", "a:endParaRPr"},
    {{{"a:ln"},
      {"a:noFill", "a:solidFill", "a:gradFill", "a:blipFill", "a:pattFill", "a:grpFill"},
      {"a:effectLst", "a:effectDag"},
      {"a:highlight"},
      {"a:uLnTx", "a:uLn"},
      {"a:uFillTx", "a:uFill"},
      {"a:latin"},
      {"a:ea"},
      {"a:cs"},
      {"a:sym"},
      {"a:hlinkClick"},
      {"a:hlinkMouseOver"},
      {"a:rtl"},
      {"a:extLst"}}}};

constexpr Order body = {{"a:bodyPr"},
                        {{{"a:prstTxWarp"},
                          {"a:noAutofit", "a:normAutofit", "a:spAutoFit"},
                          {"a:scene3d"},
                          {"a:sp3d"},
                          {"a:flatTx"},
                          {"a:extLst"}}}};

// Ranks compare only under one parent: `a:ln` is 0 in a run's properties but 3 here, after the
// box, geometry and fill.
constexpr Order shape = {
    {"p:spPr", "a:spPr", "p:grpSpPr", "a:grpSpPr"},
    {{{"a:xfrm"},
      {"a:custGeom", "a:prstGeom"},
      {"a:noFill", "a:solidFill", "a:gradFill", "a:blipFill", "a:pattFill", "a:grpFill"},
      {"a:ln"},
      {"a:effectLst", "a:effectDag"},
      {"a:scene3d"},
      {"a:sp3d"},
      {"a:extLst"}}}};

// A table takes part in lookups only once it is listed here.
constexpr std::array<const Order*, 4> orders = {&paragraph, &run, &body, &shape};

const Order* order_of(std::string_view parent) {
  for (const Order* order : orders) {
    if (std::find(order->parents.begin(), order->parents.end(), parent) != order->parents.end())
      return order;
  }
  return nullptr;
}

// Walks the whole tree, holding each child against the highest rank seen so far among its
// siblings. Equal ranks pass, so two names of one slot are not reported. `last_child` is set
// whenever a fault is written, since a rank of 0 or more can only be below a `last` that some
// sibling set.
void check(const Element& e, const std::string& part, std::vector<std::string>& faults) {
  int last = -1;
  const Element* last_child = nullptr;
  for (const auto& child : e.children) {
    const int rank = schema_rank(e.name, child.name);
    if (rank >= 0) {
      if (rank < last) {
        faults.push_back(
            fmt::format("{}: {} after {} in {}", part, child.name, last_child->name, e.name));
      } else {
        // A misplaced child leaves the mark where it was: in `a:rPr`, `a:latin` (6), `a:solidFill`
        // (1), `a:ln` (0) gives two faults, both naming `a:latin`.
        last = rank;
        last_child = &child;
      }
    }
    // Children without a rank are entered too, as property elements sit deep below parents that no
    // table lists.
    check(child, part, faults);
  }
}

}  // namespace

int schema_rank(std::string_view parent, std::string_view child) {
  const Order* order = order_of(parent);
  if (order == nullptr) return -1;
  for (std::size_t n = 0; n < order->slots.size(); ++n) {
    const auto& slot = order->slots[n];
    // Without the empty test, an empty name would match the padding of the first slot that has
    // some.
    if (std::find(slot.begin(), slot.end(), child) != slot.end() && !child.empty())
      return static_cast<int>(n);
  }
  return -1;
}

std::vector<std::string> schema_order_faults(std::string_view xml, const std::string& part) {
  std::vector<std::string> faults;
  std::size_t budget = pptx_detail::max_elements;
  auto root = pptx_detail::parse_xml(xml, budget);
  // Text that does not parse yields the parser's error as its single fault, so an empty result
  // means the part was read and found in order.
  if (!root) return {fmt::format("{}: {}", part, root.error())};
  check(*root, part, faults);
  return faults;
}

}  // namespace hostsim::pptx
