// The three-way merge of chart parts: the program's change applied to the part the user formatted.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <map>
#include <optional>
#include <utility>

#include "chart/merge.h"

namespace chart {

namespace {

// Elements that stand for one choice share a group name, so a user's `a:gradFill` lines up with
// the program's `a:solidFill` as the same child instead of both ending up in the result. Any other
// name is its own group. The view may point into `name`, so it must not outlive it.
std::string_view group_of(std::string_view name) {
  struct Group {
    std::string_view group;
    std::initializer_list<std::string_view> names;
  };
  static const Group groups[] = {
      {"#fill", {"a:noFill", "a:solidFill", "a:gradFill", "a:blipFill", "a:pattFill", "a:grpFill"}},
      {"#color", {"a:srgbClr", "a:scrgbClr", "a:prstClr", "a:sysClr", "a:hslClr", "a:schemeClr"}},
      {"#join", {"a:round", "a:bevel", "a:miter"}},
      {"#dash", {"a:prstDash", "a:custDash"}},
      {"#effect", {"a:effectLst", "a:effectDag"}},
      // A series' name, categories or values read from cells or held as literals: one choice.
      {"#source", {"c:strRef", "c:numRef", "c:multiLvlStrRef", "c:strLit", "c:numLit"}},
  };
  for (const auto& g : groups) {
    if (std::ranges::find(g.names, name) != g.names.end()) return g.group;
  }
  return name;
}

std::string_view local_name(std::string_view name) {
  const auto colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// Null means absent, which the merge must tell apart from an attribute with an empty value. The
// pointer is into `e` and lasts only while its attributes stay unchanged.
const std::string* attribute(const XmlElement& e, std::string_view name) {
  for (const XmlAttribute& a : e.attributes) {
    if (a.name == name) return &a.value;
  }
  return nullptr;
}

std::string attribute_or_empty(const XmlElement& e, std::string_view name) {
  const std::string* v = attribute(e, name);
  return v ? *v : std::string();
}

const XmlElement* first_child(const XmlElement& e, std::string_view name) {
  for (const auto& child : e.children) {
    const auto* el = std::get_if<XmlElement>(&child);
    if (el && el->name == name) return el;
  }
  return nullptr;
}

// The texts of the `c:v` and `a:t` elements below `e`, formulas left out.
void collect_element_text(const XmlElement& e, std::string& out) {
  for (const auto& child : e.children) {
    const auto* el = std::get_if<XmlElement>(&child);
    // Skipping the formula makes a series name count by its shown text alone, so a reference that
    // moved to another cell doesn't change the result.
    if (el == nullptr || el->name == "c:f") continue;
    if (el->name == "c:v" || el->name == "a:t") {
      for (const auto& inner : el->children) {
        if (const auto* text = std::get_if<std::string>(&inner)) out += *text;
      }
    }
    collect_element_text(*el, out);
  }
}

// Tells siblings of one group apart by what they refer to, not by position. The `c:dPt` for index
// 3 keeps the identity "3" when the one for index 1 is deleted before it. An empty result leaves
// only the order of occurrence to distinguish siblings.
std::string identity_of(const XmlElement& e) {
  const std::string_view local = local_name(e.name);
  if (local == "pt" || local == "lvl") return attribute_or_empty(e, "idx");
  if (local == "gs") return attribute_or_empty(e, "pos");
  if (local == "ext") return attribute_or_empty(e, "uri");
  if (local == "axId" || local == "crossAx") return attribute_or_empty(e, "val");
  if (local == "dLbl" || local == "dPt" || local == "bandFmt" || local == "legendEntry") {
    const XmlElement* idx = first_child(e, "c:idx");
    return idx ? attribute_or_empty(*idx, "val") : std::string();
  }
  if (local == "catAx" || local == "valAx" || local == "serAx" || local == "dateAx") {
    const XmlElement* id = first_child(e, "c:axId");
    return id ? attribute_or_empty(*id, "val") : std::string();
  }
  // A series goes by its name text, and by its index only when it has no `c:tx`. The prefixes keep
  // a series named "idx:2" or "2" apart from the one at index 2. A `c:tx` without text gives just
  // "tx:", which is why adopt_name_caches matters.
  if (local == "ser") {
    if (const XmlElement* tx = first_child(e, "c:tx")) {
      std::string text = "tx:";
      collect_element_text(*tx, text);
      return text;
    }
    if (const XmlElement* idx = first_child(e, "c:idx"))
      return "idx:" + attribute_or_empty(*idx, "val");
    return {};
  }
  return {};
}

std::optional<double> decimal_number(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
    text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
    text.remove_suffix(1);
  if (text.empty()) return std::nullopt;
  // `strtod` would also take "inf", "nan" and hexadecimal forms; this filter refuses them first.
  for (char ch : text) {
    if (!std::isdigit(static_cast<unsigned char>(ch)) && ch != '.' && ch != '-' && ch != '+' &&
        ch != 'e' && ch != 'E')
      return std::nullopt;
  }
  const std::string copy(text);
  char* end = nullptr;
  const double value = std::strtod(copy.c_str(), &end);
  // The whole text must be one number, so "1-2" is refused although its start parses, and so is
  // "1e999", which overflows to infinity.
  if (end != copy.c_str() + copy.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

// Equal as text, or as numbers within a millionth of the larger one. 100000 and 100000.05 are
// equal (tolerance 0.1), 1000 and 1000.01 are not (tolerance 0.001). The floor of 0.001 gives
// values near zero an absolute tolerance of 1e-9.
bool values_equal(std::string_view x, std::string_view y) {
  if (x == y) return true;
  const auto a = decimal_number(x);
  const auto b = decimal_number(y);
  if (!a || !b) return false;
  return std::abs(*a - *b) <= 1e-6 * std::max({std::abs(*a), std::abs(*b), 0.001});
}

// Looks only below `e`; a caller that also cares about `e` itself must test its name, as
// is_layout_or_holds_one does.
bool holds_layout(const XmlElement& e) {
  for (const auto& child : e.children) {
    const auto* el = std::get_if<XmlElement>(&child);
    if (el && (el->name == "c:layout" || holds_layout(*el))) return true;
  }
  return false;
}

bool is_layout_or_holds_one(const XmlNode& node) {
  const auto* el = std::get_if<XmlElement>(&node);
  return el && (el->name == "c:layout" || holds_layout(*el));
}

// A linear search. Keys made by child_keys are unique within one list, so the first match is the
// only one.
std::optional<std::size_t> index_of(const std::vector<ChildKey>& keys, const ChildKey& key) {
  auto it = std::ranges::find(keys, key);
  if (it == keys.end()) return std::nullopt;
  return static_cast<std::size_t>(it - keys.begin());
}

// In all the merge functions `a` is the base, `b` the program's new tree and `c` the user's copy.
// `keep` decides conflicts: true lets the user's change win, false the program's. The result
// follows the copy's attribute order, with the program's additions at the end.
std::vector<XmlAttribute> merge_attributes(const XmlElement& a, const XmlElement& b,
                                           const XmlElement& c, bool keep) {
  std::vector<XmlAttribute> out;
  // Every attribute of the result is as one of the trees wrote it, prefix flag included.
  auto add = [&out](const std::string& name, const std::string& value) {
    out.push_back(XmlAttribute{name, value, name.find(':') != std::string::npos});
  };
  for (const auto& [name, value, prefixed] : c.attributes) {
    const std::string* base = attribute(a, name);
    const std::string* fresh = attribute(b, name);
    // Both sides may have added the same attribute; the program's value then wins unless `keep` is
    // set. One only the copy has is the user's and stays.
    if (base == nullptr) {
      add(name, fresh != nullptr && !keep ? *fresh : value);
      continue;
    }
    if (fresh != nullptr && *fresh == *base) {
      add(name, value);
      continue;
    }
    // The program removed the attribute. It survives only where `keep` is set and the user had
    // really changed it, not merely rewritten the number.
    if (fresh == nullptr) {
      if (keep && !values_equal(value, *base)) add(name, value);
      continue;
    }
    // With base "10", program "12" and copy "14", the result is "14" under `keep` and "12" without
    // it. A copy of "10.0" counts as untouched and gives "12" either way.
    add(name, keep && !values_equal(value, *base) ? value : *fresh);
  }
  for (const auto& [name, value, prefixed] : b.attributes) {
    const bool held =
        std::ranges::any_of(out, [&](const XmlAttribute& p) { return p.name == name; });
    if (held) continue;
    const std::string* base = attribute(a, name);
    // Only a value the program left as it was stays removed; one it added or changed is written
    // even though the copy lacks it.
    if (base != nullptr && *base == value) continue;  // the user removed it
    add(name, value);
  }
  return out;
}

struct Entry {
  XmlNode node;
  ChildKey key;
};

// Merges one child that both the program and the copy hold under the same key. `base` is null when
// the base has no such child.
XmlNode merge_child(const XmlNode* base, const XmlNode& fresh, const XmlNode& copied, bool keep) {
  const auto* fresh_el = std::get_if<XmlElement>(&fresh);
  const auto* copied_el = std::get_if<XmlElement>(&copied);
  if (base == nullptr) {
    if (fresh_el && copied_el && fresh_el->name == copied_el->name) {
      // Both sides added the same element, so they are merged against an empty one of that name:
      // what either side wrote counts as an addition, and `keep` settles only where they differ.
      XmlElement empty;
      empty.name = fresh_el->name;
      return merge_copied_chart(empty, *fresh_el, *copied_el, keep);
    }
    return keep ? copied : fresh;
  }
  const auto* base_el = std::get_if<XmlElement>(base);
  if (base_el && fresh_el && copied_el)
    return merge_copied_chart(*base_el, *fresh_el, *copied_el, keep);
  // The order of these tests matters: an unchanged program side yields the user's text first, then
  // an unchanged copy yields the program's, and only a real conflict reaches `keep`.
  if (*base == fresh) return copied;
  const auto* base_text = std::get_if<std::string>(base);
  const auto* copied_text = std::get_if<std::string>(&copied);
  // A copy that only rewrote the number, such as "0.50" for "0.5", counts as unchanged, so it
  // can't block the program's new value.
  if (base_text && copied_text && values_equal(*base_text, *copied_text)) return fresh;
  if (*base == copied) return fresh;
  return keep ? copied : fresh;
}

// Works in three steps: the copy's children in the copy's order, then the program's children the
// copy lacks, then the program's reordering. Children are matched by key, so a position in one
// list says nothing about the others.
std::vector<XmlNode> merge_children(const XmlElement& a, const XmlElement& b, const XmlElement& c,
                                    bool keep) {
  const auto ka = child_keys(a.children);
  const auto kb = child_keys(b.children);
  const auto kc = child_keys(c.children);
  std::vector<Entry> entries;
  for (std::size_t i = 0; i < c.children.size(); ++i) {
    const auto bi = index_of(kb, kc[i]);
    const auto ai = index_of(ka, kc[i]);
    if (!bi) {
      // The program no longer has this child. If the base lacks it too, the user added it and it
      // stays; if the base has it, the program removed it and it goes, whatever `keep` says or the
      // user changed in it.
      if (!ai) entries.push_back({c.children[i], kc[i]});
      continue;
    }
    const XmlNode* base = ai ? &a.children[*ai] : nullptr;
    entries.push_back({merge_child(base, b.children[*bi], c.children[i], keep), kc[i]});
  }
  for (std::size_t j = 0; j < b.children.size(); ++j) {
    if (index_of(kc, kb[j])) continue;
    const auto ai = index_of(ka, kb[j]);
    // A child missing from the copy comes back if it is or holds a layout, if the base has no
    // children or no such child, or if the program changed it since the base.
    const bool insert = is_layout_or_holds_one(b.children[j]) || a.children.empty() || !ai ||
                        !(a.children[*ai] == b.children[j]);
    if (!insert) continue;  // the program kept it and the user deleted it
    std::optional<std::size_t> place;
    // Goes before the nearest following sibling already in the result, else after the nearest
    // preceding one, else at the end. With the program's x, y, z and a result of x, z, the missing
    // y lands before z. Earlier insertions count as neighbours too.
    for (std::size_t k = j + 1; k < b.children.size() && !place; ++k) {
      for (std::size_t r = 0; r < entries.size(); ++r) {
        if (entries[r].key == kb[k]) {
          place = r;
          break;
        }
      }
    }
    for (std::size_t k = j; k-- > 0 && !place;) {
      for (std::size_t r = entries.size(); r-- > 0;) {
        if (entries[r].key == kb[k]) {
          place = r + 1;
          break;
        }
      }
    }
    const auto at = place ? entries.begin() + static_cast<std::ptrdiff_t>(*place) : entries.end();
    entries.insert(at, Entry{b.children[j], kb[j]});
  }
  // The program reordered children it shares with the base (series swapped): the shared entries
  // follow the new order in the slots they hold; the others stay where they are.
  std::vector<ChildKey> order_a;
  // Both lists hold the same shared keys, one in the base's order and one in the program's, so a
  // difference means a reordering and not an addition or removal.
  for (const auto& k : ka) {
    if (index_of(kb, k)) order_a.push_back(k);
  }
  std::vector<ChildKey> order_b;
  for (const auto& k : kb) {
    if (index_of(ka, k)) order_b.push_back(k);
  }
  if (order_a != order_b) {
    std::vector<std::size_t> slots;
    std::vector<Entry> moved;
    for (std::size_t r = 0; r < entries.size(); ++r) {
      // With base A, B, program B, A and copy A, U, B, the slots are 0 and 2, and the result is B,
      // U, A: the user's U doesn't move.
      if (index_of(ka, entries[r].key) && index_of(kb, entries[r].key)) {
        slots.push_back(r);
        moved.push_back(std::move(entries[r]));
      }
    }
    // The dereference relies on the test above, which let only keys found in `kb` into `moved`.
    std::ranges::stable_sort(moved, {}, [&](const Entry& e) { return *index_of(kb, e.key); });
    for (std::size_t s = 0; s < slots.size(); ++s)
      entries[slots[s]] = std::move(moved[s]);
  }
  std::vector<XmlNode> out;
  out.reserve(entries.size());
  for (auto& e : entries)
    out.push_back(std::move(e.node));
  return out;
}

// True when `e` itself or an element at any depth below it has the type `CELLRANGE`.
bool holds_cell_range(const XmlElement& e) {
  const std::string* type = attribute(e, "type");
  if (type != nullptr && *type == "CELLRANGE") return true;
  for (const auto& child : e.children) {
    const auto* el = std::get_if<XmlElement>(&child);
    if (el && holds_cell_range(*el)) return true;
  }
  return false;
}

}  // namespace

// Gives one key per child, at the same index. Series named North, North and South get the
// identities "tx:North", "tx:North" and "tx:South" with occurrences 0, 1 and 0, so duplicates pair
// up in order. Text nodes share one group and differ only by occurrence.
std::vector<ChildKey> child_keys(const std::vector<XmlNode>& children) {
  std::vector<ChildKey> keys;
  keys.reserve(children.size());
  std::map<std::pair<std::string, std::string>, std::uint32_t> seen;
  for (const auto& child : children) {
    ChildKey key;
    if (const auto* el = std::get_if<XmlElement>(&child)) {
      key.group = std::string(group_of(el->name));
      key.identity = identity_of(*el);
    } else {
      key.group = "#text";
    }
    // A new map entry starts at zero, so the value stored is the number of earlier siblings with
    // the same group and identity.
    key.occurrence = seen[{key.group, key.identity}]++;
    keys.push_back(std::move(key));
  }
  return keys;
}

namespace {

// The data a part shows, its caches and their formulas, is the program's: the part read back
// holds no formatting there, only what it claimed (a count of points it does not hold, numbers
// that are not finite), so the program's own is written. A label range's cache and formula (the
// labels of a scatter or bubble chart taken from cells) are data too.
bool is_data_cache(std::string_view name) {
  return name == "c:numCache" || name == "c:strCache" || name == "c:multiLvlStrCache" ||
         name == "c:numLit" || name == "c:strLit" || name == "c:f" ||
         name == "c15:dlblRangeCache" || name == "c15:f";
}

// Keeps merge_copied_chart from taking a whole subtree of the user's copy when program data lies
// somewhere below it.
bool holds_data_cache(const XmlElement& e) {
  for (const auto& child : e.children) {
    const auto* el = std::get_if<XmlElement>(&child);
    if (el && (is_data_cache(el->name) || holds_data_cache(*el))) return true;
  }
  return false;
}

// The data caches below `e`, in document order.
void collect_data_caches(const XmlElement& e, std::vector<const XmlElement*>& out) {
  for (const auto& child : e.children) {
    const auto* el = std::get_if<XmlElement>(&child);
    if (el == nullptr) continue;
    if (is_data_cache(el->name))
      out.push_back(el);
    else
      collect_data_caches(*el, out);
  }
}

// Two caches alike: names, attributes and children alike, texts as numbers within a millionth.
bool same_cache(const XmlElement& a, const XmlElement& b) {
  // Names and attributes must match exactly, attribute order included; only texts get the numeric
  // tolerance.
  if (a.name != b.name || a.attributes != b.attributes || a.children.size() != b.children.size())
    return false;
  for (std::size_t i = 0; i < a.children.size(); ++i) {
    const auto* ea = std::get_if<XmlElement>(&a.children[i]);
    const auto* eb = std::get_if<XmlElement>(&b.children[i]);
    if (ea != nullptr && eb != nullptr) {
      if (!same_cache(*ea, *eb)) return false;
      continue;
    }
    const auto* ta = std::get_if<std::string>(&a.children[i]);
    const auto* tb = std::get_if<std::string>(&b.children[i]);
    if (ta == nullptr || tb == nullptr || !values_equal(*ta, *tb)) return false;
  }
  return true;
}

}  // namespace

// Caches are paired by their place in document order, so an added, missing or moved one makes the
// result false even when the values are the same.
bool same_data_caches(const XmlElement& base, const XmlElement& copied) {
  std::vector<const XmlElement*> a;
  std::vector<const XmlElement*> b;
  collect_data_caches(base, a);
  collect_data_caches(copied, b);
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!same_cache(*a[i], *b[i])) return false;
  return true;
}

// Decides one element and, where both sides changed it, goes down through merge_children, which
// comes back here for each matched pair. The early returns are ordered: program-owned content is
// settled before any comparison, so `keep` never applies to it.
XmlElement merge_copied_chart(const XmlElement& a, const XmlElement& b, const XmlElement& c,
                              bool keep) {
  if (b.name == "c:layout" || is_data_cache(b.name)) return b;
  // The program's choice of a series' data source (its cells, where the copy held literals) is
  // its data, as the source's caches are.
  if (group_of(b.name) == "#source" && b.name != c.name) return b;
  // The program changed nothing here, so the user's subtree is taken whole. With a layout or data
  // cache below, the walk must go on instead, since those parts come from `b` even when `b` equals
  // the base.
  if (a == b && !holds_layout(b) && !holds_data_cache(b)) return c;
  if (a == c) return b;
  // Different variants of one choice, such as `a:noFill`, `a:solidFill` and `a:gradFill`, have no
  // common structure to merge, so one side is taken whole.
  if (!(a.name == b.name && b.name == c.name)) return keep ? c : b;
  XmlElement out;
  out.name = c.name;
  out.attributes = merge_attributes(a, b, c, keep);
  out.children = merge_children(a, b, c, keep);
  return out;
}

namespace {

XmlElement* first_child_of(XmlElement& e, std::string_view name) {
  for (auto& child : e.children) {
    auto* el = std::get_if<XmlElement>(&child);
    if (el && el->name == name) return el;
  }
  return nullptr;
}

// The formula text of a series name's `c:tx/c:strRef/c:f`, or nothing.
std::optional<std::string> name_formula(const XmlElement& ser) {
  const XmlElement* tx = first_child(ser, "c:tx");
  const XmlElement* ref = tx != nullptr ? first_child(*tx, "c:strRef") : nullptr;
  const XmlElement* f = ref != nullptr ? first_child(*ref, "c:f") : nullptr;
  // No value means the series name isn't a reference to a cell; an empty `c:f` gives an empty text
  // instead, and adopt_into treats the two differently.
  if (f == nullptr) return std::nullopt;
  std::string text;
  for (const auto& inner : f->children)
    if (const auto* t = std::get_if<std::string>(&inner)) text += *t;
  return text;
}

// Doesn't search inside a series it has found. The pointers lead into `e`, which must stay alive
// and unchanged while they are used.
void collect_series(const XmlElement& e, std::vector<const XmlElement*>& out) {
  for (const auto& child : e.children) {
    const auto* el = std::get_if<XmlElement>(&child);
    if (el == nullptr) continue;
    if (el->name == "c:ser")
      out.push_back(el);
    else
      collect_series(*el, out);
  }
}

// Changes `e` in place: a series whose name has a formula but no cached points takes the cache of
// the first series in `named` with the same formula.
void adopt_into(XmlElement& e, const std::vector<const XmlElement*>& named) {
  for (auto& child : e.children) {
    auto* el = std::get_if<XmlElement>(&child);
    if (el == nullptr) continue;
    if (el->name != "c:ser") {
      adopt_into(*el, named);
      continue;
    }
    const std::optional<std::string> formula = name_formula(*el);
    XmlElement* tx = first_child_of(*el, "c:tx");
    XmlElement* ref = tx != nullptr ? first_child_of(*tx, "c:strRef") : nullptr;
    if (!formula || ref == nullptr) continue;
    XmlElement* own = first_child_of(*ref, "c:strCache");
    // A cache with at least one point is the copy's own text and is left alone, even where the
    // base shows another name.
    if (own != nullptr && first_child(*own, "c:pt") != nullptr) continue;
    for (const XmlElement* other : named) {
      // `formula` holds a value here, so a match proves that `other` has `c:tx`, `c:strRef` and
      // `c:f`. The chained dereferences below depend on that.
      if (name_formula(*other) != formula) continue;
      const XmlElement* cache =
          first_child(*first_child(*first_child(*other, "c:tx"), "c:strRef"), "c:strCache");
      // The search ends at the first series with this formula, even when it has no cache to give.
      if (cache == nullptr) break;
      if (own != nullptr)
        *own = *cache;
      else
        ref->children.emplace_back(*cache);
      break;
    }
  }
}

}  // namespace

// Has to run before a merge to be of use, because series are matched by their cached name. A copy
// with an emptied cache has the identity "tx:" while the base's series has "tx:Sales"; the two
// wouldn't pair, and the user's formatting of that series would be lost.
void adopt_name_caches(XmlElement& copied, const XmlElement& base) {
  std::vector<const XmlElement*> named;
  collect_series(base, named);
  adopt_into(copied, named);
}

// Puts each `c:dLbl` that shows a cell range back to the base's label for the same point, and
// drops it where the base has none. A null `base` therefore drops all such labels. Everything else
// keeps its place.
void reset_cell_range_labels(XmlElement& copied, const XmlElement* base) {
  // The keys must be taken before the loop, which moves the children out one by one and leaves
  // nothing to read a name or index from.
  const auto keys = child_keys(copied.children);
  const auto base_keys = base ? child_keys(base->children) : std::vector<ChildKey>{};
  std::vector<XmlNode> kept;
  kept.reserve(copied.children.size());
  for (std::size_t i = 0; i < copied.children.size(); ++i) {
    auto* el = std::get_if<XmlElement>(&copied.children[i]);
    if (el == nullptr) {
      kept.push_back(std::move(copied.children[i]));
      continue;
    }
    const XmlElement* counterpart = nullptr;
    if (base != nullptr) {
      // Without a counterpart the walk goes on with a null base, so labels further down are
      // dropped and not matched with those of another element.
      if (auto at = index_of(base_keys, keys[i]))
        counterpart = std::get_if<XmlElement>(&base->children[*at]);
    }
    if (el->name == "c:dLbl" && holds_cell_range(*el)) {
      if (counterpart != nullptr) kept.emplace_back(*counterpart);
      continue;
    }
    // Must come before the move below: it edits the element in place through `el`, which
    // afterwards points at a moved-from node.
    reset_cell_range_labels(*el, counterpart);
    kept.push_back(std::move(copied.children[i]));
  }
  copied.children = std::move(kept);
}

}  // namespace chart
