/*
 * Finds and changes references to shape ids in slide XML that is kept as text: animation targets,
 * build entries, connector glue and the ids themselves. spans_of turns a text into a tree of byte
 * offsets, other helpers turn what they find there into XmlEdit replacements, and xml_edited
 * applies these in one pass while moving the recorded relationship places. Offsets hold only for
 * the exact text that was parsed, so a text has to be parsed again after an edit before it is
 * searched further. Deleting shapes, losing paragraphs and copying effects all follow this path,
 * and the results for a slide's lists go in through host.assign.
 */
#include "shape_refs.h"

#include <algorithm>
#include <charconv>
#include <memory>
#include <utility>

#include <fmt/format.h>

#include "impl.h"

namespace hostsim::detail {

namespace {

// ---- elements of a kept text, by their places ----

// One element of a text: its local name, its qualified name, where it begins and ends, where its
// start tag ends, and its child elements.
struct XmlSpan {
  // Both names are views into the parsed text, so that text must outlive the spans and stay
  // unchanged. The offsets count from the start of the whole text. A self-closing element has
  // start_end equal to end, which is how later code tells that it has no end tag.
  std::string_view local, qualified;
  std::size_t begin = 0, end = 0, start_end = 0;
  std::vector<XmlSpan> children;
};

// The colon counts as a name character, so a prefixed name is read in one piece. Bytes outside
// ASCII do not count and end a name.
bool xml_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ':' ||
         c == '_' || c == '-' || c == '.';
}

// The elements of a well-formed text (comments, instructions and CDATA passed over); none for a
// text that is not one.
std::optional<XmlSpan> spans_of(std::string_view xml) {
  // The chain of elements not yet closed, outermost first. An element moves into its parent's
  // children when its end tag is met, so the tree is complete only once the outermost one closes.
  std::vector<XmlSpan> open;
  std::optional<XmlSpan> root;
  std::size_t at = xml.find('<');
  while (at != std::string_view::npos) {
    // Comments and CDATA are tested before the general declaration case below: they begin with the
    // same two characters and may hold a '>' well before their real end.
    if (xml.compare(at, 4, "<!--") == 0) {
      const std::size_t close = xml.find("-->", at + 4);
      if (close == std::string_view::npos) return std::nullopt;
      at = xml.find('<', close + 3);
      continue;
    }
    if (xml.compare(at, 9, "<![CDATA[") == 0) {
      const std::size_t close = xml.find("]]>", at + 9);
      if (close == std::string_view::npos) return std::nullopt;
      at = xml.find('<', close + 3);
      continue;
    }
    if (xml.compare(at, 2, "<?") == 0 || xml.compare(at, 2, "<!") == 0) {
      const std::size_t close = xml.find('>', at);
      if (close == std::string_view::npos) return std::nullopt;
      at = xml.find('<', close + 1);
      continue;
    }
    // The tag's end, past quoted values.
    std::size_t tag_end = at + 1;
    char quote = 0;
    // A '>' inside a quoted attribute value does not end the tag, and a quote of the other kind
    // inside a value is plain text.
    for (; tag_end < xml.size(); ++tag_end) {
      const char c = xml[tag_end];
      if (quote != 0) {
        if (c == quote) quote = 0;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == '>') {
        break;
      }
    }
    if (tag_end >= xml.size()) return std::nullopt;
    // tag_end is at least at + 1 and inside the text here, so this read is in range. The closing
    // name is not compared with the opening one: nesting alone pairs the tags, which is enough for
    // well-formed text.
    if (xml[at + 1] == '/') {
      if (open.empty()) return std::nullopt;
      XmlSpan done = std::move(open.back());
      open.pop_back();
      done.end = tag_end + 1;
      if (open.empty()) {
        root = std::move(done);
      } else {
        open.back().children.push_back(std::move(done));
      }
    } else {
      std::size_t name_end = at + 1;
      while (name_end < xml.size() && xml_name_char(xml[name_end]))
        ++name_end;
      XmlSpan s;
      s.qualified = xml.substr(at + 1, name_end - at - 1);
      // The local name is what follows the last colon: "p:cTn" gives "cTn", and a name without a
      // prefix stays as it is.
      s.local = s.qualified;
      if (const std::size_t colon = s.local.rfind(':'); colon != std::string_view::npos)
        s.local.remove_prefix(colon + 1);
      s.begin = at;
      s.start_end = tag_end + 1;
      // Nothing can follow inside a self-closing element, so it is finished at once and never
      // enters the open chain.
      if (xml[tag_end - 1] == '/') {
        s.end = tag_end + 1;
        if (open.empty()) {
          root = std::move(s);
        } else {
          open.back().children.push_back(std::move(s));
        }
      } else {
        open.push_back(std::move(s));
      }
    }
    // Stops as soon as the outermost element closes; what follows it in the text is not looked at.
    if (root && open.empty()) return root;
    at = xml.find('<', tag_end + 1);
  }
  // Reached when the text holds no element, or ends with elements still open.
  return std::nullopt;
}

// Where an unprefixed attribute's value stands in an element's start tag.
struct XmlValue {
  // The place of the value in the whole text, without its quotes. For spid="12" it is the place of
  // the 1, with length 2, so an edit over it leaves the quotes standing.
  std::size_t at = 0, length = 0;
};
std::optional<XmlValue> xml_attribute(std::string_view xml, const XmlSpan& e,
                                      std::string_view name) {
  // Starts just past the element's name and reads name and value pairs in turn. Whole names are
  // compared, prefix included, so asking for "id" does not match "r:id".
  std::size_t at = e.begin + 1 + e.qualified.size();
  while (at < e.start_end) {
    while (at < e.start_end && !xml_name_char(xml[at]))
      ++at;
    const std::size_t name_begin = at;
    while (at < e.start_end && xml_name_char(xml[at]))
      ++at;
    const std::string_view found = xml.substr(name_begin, at - name_begin);
    const std::size_t eq = xml.find('=', at);
    // An empty name means the last attribute has been passed. An equals sign beyond the start tag
    // belongs to later text and must not be taken for this one's.
    if (found.empty() || eq == std::string_view::npos || eq >= e.start_end) return std::nullopt;
    std::size_t q = eq + 1;
    while (q < e.start_end && xml[q] != '"' && xml[q] != '\'')
      ++q;
    if (q >= e.start_end) return std::nullopt;
    // The value ends at the same kind of quote that opened it, so the other kind may occur inside.
    const std::size_t close = xml.find(xml[q], q + 1);
    if (close == std::string_view::npos || close >= e.start_end) return std::nullopt;
    if (found == name) return XmlValue{q + 1, close - q - 1};
    at = close + 1;
  }
  return std::nullopt;
}

std::optional<std::int32_t> id_value(std::string_view xml, const XmlSpan& e,
                                     std::string_view name) {
  // The whole value has to be a number that fits 32 bits. "12" is read; an empty value, "12a" or
  // one too large gives none, so a damaged id is not mistaken for a real one.
  auto v = xml_attribute(xml, e, name);
  if (!v) return std::nullopt;
  std::int32_t id = 0;
  const char* first = xml.data() + v->at;
  const auto [end, error] = std::from_chars(first, first + v->length, id);
  if (error != std::errc() || end != first + v->length) return std::nullopt;
  return id;
}

// Looks at direct children only and returns the first match. The pointer goes into the tree of `e`
// and lasts no longer than it.
const XmlSpan* xml_child(const XmlSpan& e, std::string_view local) {
  for (const auto& c : e.children)
    if (c.local == local) return &c;
  return nullptr;
}

// Visits the element itself first, then its descendants in document order. The callback cannot
// stop the walk, so callers that want just the first match keep a flag.
template <class F>
void xml_each(const XmlSpan& e, const F& f) {
  f(e);
  for (const auto& c : e.children)
    xml_each(c, f);
}

// ---- edits of a kept text ----

struct XmlEdit {
  // The stretch from `from` up to but not including `to`, in offsets of the unedited text. Equal
  // values make a pure insertion, and an empty `with` makes a removal.
  std::size_t from = 0, to = 0;
  std::string with;
};

// The text with the edits made (none overlapping), its relationship ids' places moved with it;
// those inside a removed stretch go with it.
KeptXml xml_edited(const KeptXml& kept, std::vector<XmlEdit> edits) {
  // Sorting lets callers collect edits in any order. std::sort is not stable, so two edits
  // beginning at the same place have no settled order between them.
  std::sort(edits.begin(), edits.end(),
            [](const XmlEdit& a, const XmlEdit& b) { return a.from < b.from; });
  // Starting from a copy carries over the other fields, such as the name; the text and refs are
  // then rebuilt.
  KeptXml out = kept;
  out.xml.clear();
  std::size_t copied = 0;
  for (const auto& e : edits) {
    // Copies the untouched text between the previous edit and this one. This relies on the edits
    // not overlapping: otherwise e.from would be below `copied` and the unsigned subtraction would
    // wrap.
    out.xml.append(kept.xml, copied, e.from - copied);
    out.xml += e.with;
    copied = e.to;
  }
  out.xml.append(kept.xml, copied);
  out.refs.clear();
  for (const auto& ref : kept.refs) {
    // Signed, since removals move a place backwards. With characters 10 to 12 (from 10, to 13)
    // replaced by five characters, a reference at 20 moves to 22, one at 13 to 15, and one at 11
    // is dropped. An insertion drops none.
    std::ptrdiff_t shift = 0;
    bool inside = false;
    for (const auto& e : edits) {
      if (e.to <= ref.at) {
        shift +=
            static_cast<std::ptrdiff_t>(e.with.size()) - static_cast<std::ptrdiff_t>(e.to - e.from);
      } else if (e.from <= ref.at) {
        inside = true;
      }
    }
    if (inside) continue;
    KeptXml::Ref moved = ref;
    moved.at = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(ref.at) + shift);
    out.refs.push_back(moved);
  }
  return out;
}

// ---- the slide's animations ----

// A target naming a shape: of an effect (`spTgt`, `inkTgt`) or of a trigger (those, and a media
// shape's bookmark, `p14:bmkTgt`).
bool is_target(std::string_view local) {
  return local == "spTgt" || local == "inkTgt" || local == "bmkTgt";
}

bool is_build(std::string_view local) {
  return local == "bldP" || local == "bldDgm" || local == "bldOleChart" || local == "bldGraphic";
}

// An effect: a `p:par` whose timing node names a preset (an effect of the sequence), or a media
// node (`p:audio`, `p:video`).
bool is_effect(const XmlSpan& e, std::string_view xml) {
  if (e.local == "audio" || e.local == "video") return true;
  if (e.local != "par") return false;
  const XmlSpan* node = xml_child(e, "cTn");
  return node != nullptr && xml_attribute(xml, *node, "presetClass").has_value();
}

// The element itself is searched too, not just what is below it. Targets without a readable id are
// passed over, and several targets on one shape count once.
std::set<std::int32_t> targets_in(const XmlSpan& e, std::string_view xml) {
  std::set<std::int32_t> out;
  xml_each(e, [&](const XmlSpan& x) {
    if (!is_target(x.local)) return;
    if (auto id = id_value(xml, x, "spid")) out.insert(*id);
  });
  return out;
}

// A triggered sequence's shape: the targets of its own timing node's start conditions.
std::set<std::int32_t> triggers_of(const XmlSpan& seq, std::string_view xml) {
  // Only the sequence's own conditions are read. Searching the whole sequence would also pick up
  // the shapes its effects animate and take them for triggers. Conditions aimed at the slide
  // (`sldTgt`) add nothing, as is_target does not count them.
  std::set<std::int32_t> out;
  if (const XmlSpan* node = xml_child(seq, "cTn")) {
    if (const XmlSpan* start = xml_child(*node, "stCondLst")) out = targets_in(*start, xml);
  }
  for (std::string_view list : {"prevCondLst", "nextCondLst"}) {
    if (const XmlSpan* conditions = xml_child(seq, list)) {
      auto more = targets_in(*conditions, xml);
      out.insert(more.begin(), more.end());
    }
  }
  return out;
}

// False when either set is empty, so pruning with no shapes gone removes nothing on account of
// shapes.
bool meets(const std::set<std::int32_t>& a, const std::set<std::int32_t>& b) {
  return std::any_of(a.begin(), a.end(), [&](std::int32_t x) { return b.count(x) != 0; });
}

// Whether an effect names a paragraph its shape's text no longer has: a target's range
// (`p:txEl/p:pRg`) starting at or past the count `paragraphs` gives its shape.
bool names_gone_paragraph(const XmlSpan& effect, std::string_view xml,
                          const ParagraphCounts& paragraphs) {
  // Ranges count paragraphs from 0: for a shape with 3 paragraphs, a range starting at 2 stays and
  // one starting at 3 is gone. A shape without an entry in the counts is left alone, and so is a
  // target that names the shape as a whole.
  bool found = false;
  xml_each(effect, [&](const XmlSpan& x) {
    if (found || x.local != "spTgt") return;
    auto id = id_value(xml, x, "spid");
    auto count = id ? paragraphs.find(*id) : paragraphs.end();
    const XmlSpan* element = xml_child(x, "txEl");
    const XmlSpan* range = element ? xml_child(*element, "pRg") : nullptr;
    if (count == paragraphs.end() || range == nullptr) return;
    auto start = id_value(xml, *range, "st");
    found = start && *start >= 0 && static_cast<std::size_t>(*start) >= count->second;
  });
  return found;
}

// What goes of a timing element for the shapes `gone` and the paragraphs past `paragraphs`: the
// effects and triggered sequences naming them, their build entries, and what is left empty
// around them (a group of effects, a sequence, the build list); true when nothing of the
// animations is left, the whole element going.
bool pruned(const XmlSpan& timing, std::string_view xml, const std::set<std::int32_t>& gone,
            std::vector<XmlEdit>& edits, const ParagraphCounts& paragraphs = {}) {
  // The removed nodes, by address, so that a parent can tell whether its whole list went. The
  // addresses point into the parsed tree, which must not change while this runs.
  std::set<const XmlSpan*> went;
  // Whether the node goes; `out` takes the stretches to remove inside one that stays.
  std::function<bool(const XmlSpan&, std::vector<XmlEdit>&)> prune =
      [&](const XmlSpan& e, std::vector<XmlEdit>& out) {
        // An effect goes or stays as a whole: one target among the shapes gone is enough, even
        // when it has others. This comes before the sequence and list handling, since an effect is
        // itself a `par`.
        if (is_effect(e, xml)) {
          return meets(targets_in(e, xml), gone) ||
                 (!paragraphs.empty() && names_gone_paragraph(e, xml, paragraphs));
        }
        // Without its trigger shape the sequence could not be started, so it goes with everything
        // in it, including effects on shapes that remain.
        if (e.local == "seq" && meets(triggers_of(e, xml), gone)) return true;
        if (is_build(e.local)) {
          auto id = id_value(xml, e, "spid");
          return id && gone.count(*id) != 0;
        }
        // Removals below this node are held back until it is known to stay. If the node itself
        // goes, its parent removes the whole stretch, and passing these on as well would give
        // overlapping edits.
        std::vector<XmlEdit> inside;
        for (const auto& c : e.children) {
          std::vector<XmlEdit> sub;
          if (prune(c, sub)) {
            went.insert(&c);
            inside.push_back({c.begin, c.end, {}});
          } else {
            inside.insert(inside.end(), sub.begin(), sub.end());
          }
        }
        // True only for a list that had children and lost all of them; one that was empty from the
        // start does not count as emptied.
        auto emptied = [&](const XmlSpan* list) {
          return list != nullptr && !list->children.empty() &&
                 std::all_of(list->children.begin(), list->children.end(),
                             [&](const XmlSpan& c) { return went.count(&c) != 0; });
        };
        // This carries the emptiness upwards. When the only effect of the only click goes, its
        // step goes, then the click group, the main sequence and the root `par`, one level at a
        // time as the recursion returns.
        if (e.local == "par" || e.local == "seq") {
          const XmlSpan* node = xml_child(e, "cTn");
          if (emptied(node ? xml_child(*node, "childTnLst") : nullptr)) return true;
        }
        if (e.local == "bldLst" && emptied(&e)) return true;
        out.insert(out.end(), inside.begin(), inside.end());
        return false;
      };
  std::vector<XmlEdit> inside;
  const bool all = prune(timing, inside);
  // The build list is not asked about here: once the time nodes are gone, the timing element goes
  // even if build entries remain. A timing element without a `tnLst` counts as having nothing
  // left.
  const XmlSpan* list = xml_child(timing, "tnLst");
  const bool none_left = all || list == nullptr ||
                         (!list->children.empty() &&
                          std::all_of(list->children.begin(), list->children.end(),
                                      [&](const XmlSpan& c) { return went.count(&c) != 0; }));
  if (none_left) {
    // One edit for the whole element takes the place of the collected inner ones, which would
    // overlap it.
    edits.push_back({timing.begin, timing.end, {}});
    return true;
  }
  edits.insert(edits.end(), inside.begin(), inside.end());
  return false;
}

// The timing elements of a kept text (itself, or inside it: an AlternateContent's branches).
std::vector<const XmlSpan*> timings_in(const XmlSpan& root) {
  // The pointers go into `root`, so the caller has to keep the parsed tree alive while using them.
  std::vector<const XmlSpan*> out;
  xml_each(root, [&](const XmlSpan& e) {
    if (e.local == "timing") out.push_back(&e);
  });
  return out;
}

// The shape ids (`cNvPr` ids under any prefix) of a text, each with where its value stands.
template <class F>
void each_shape_id(std::string_view xml, const F& f) {
  // Searches the text directly instead of parsing it, so it also works on a text that spans_of
  // would refuse. Ids come in document order, and an id that occurs twice is reported twice.
  for (std::size_t at = xml.find("cNvPr"); at != std::string_view::npos;
       at = xml.find("cNvPr", at + 5)) {
    // The name's start: "<cNvPr" or "<prefix:cNvPr".
    std::size_t open = at;
    if (open > 0 && xml[open - 1] == ':') {
      --open;
      while (open > 0 && xml_name_char(xml[open - 1]))
        --open;
    }
    // Accepts the name only right after an opening bracket and with no further name character
    // behind it. That leaves out end tags, longer names that merely contain this one, and the same
    // letters in ordinary text.
    if (open == 0 || xml[open - 1] != '<' || at + 5 >= xml.size() || xml_name_char(xml[at + 5]))
      continue;
    // A stand-alone span with just the fields xml_attribute reads: where the tag begins, its
    // qualified name and where the tag ends.
    XmlSpan tag;
    tag.begin = open - 1;
    tag.qualified = xml.substr(open, at + 5 - open);
    tag.start_end = xml.find('>', at);
    if (tag.start_end == std::string_view::npos) return;
    ++tag.start_end;
    auto v = xml_attribute(xml, tag, "id");
    if (!v) continue;
    std::int32_t id = 0;
    const char* first = xml.data() + v->at;
    const auto [end, error] = std::from_chars(first, first + v->length, id);
    if (error == std::errc() && end == first + v->length) f(id, *v);
  }
}

// Gives 0 for a text without shape ids; negative ids do not lower it.
std::int32_t highest_in(std::string_view xml) {
  std::int32_t most = 0;
  each_shape_id(xml, [&](std::int32_t id, const XmlValue&) { most = std::max(most, id); });
  return most;
}

// A kept text with each shape id it holds (from 1) renumbered by `fresh` and every glue naming
// one of them following it: the same id gets the same new one (an AlternateContent's branches
// hold one shape). `skip_first` leaves the first id alone (the shape's own, which the model
// writes).
KeptXml renumbered(const KeptXml& kept, std::map<std::int32_t, std::int32_t>& ids,
                   const std::function<std::int32_t()>& fresh, bool skip_first) {
  std::vector<XmlEdit> edits;
  bool first = true;
  each_shape_id(kept.xml, [&](std::int32_t id, const XmlValue& v) {
    // The skipped id gets no entry in `ids` here, so glue naming it is moved only if the map
    // already holds one.
    if (std::exchange(first, false) && skip_first) return;
    if (id < 1) return;
    // The map is shared between calls, so an id met before keeps its new number and `fresh` is
    // called only for one not seen yet. Ids 5, 7, 5 with fresh numbers 20 and 21 become 20, 21,
    // 20.
    auto [it, made] = ids.try_emplace(id, 0);
    if (made) it->second = fresh();
    edits.push_back({v.at, v.at + v.length, std::to_string(it->second)});
  });
  if (edits.empty()) return kept;
  KeptXml out = xml_edited(kept, std::move(edits));
  // The first pass changed only the shapes' own ids, so the glue still carries old ones and is
  // mapped exactly once here. An id not in the map is returned as it is, which keeps glue to
  // shapes outside the renumbered set instead of removing it.
  if (auto glued = reglued(out, [&](std::int32_t id) -> std::optional<std::int32_t> {
        auto it = ids.find(id);
        return it == ids.end() ? id : it->second;
      }))
    out = std::move(*glued);
  return out;
}

// An empty prefix stands for the default namespace, where the name is written without a colon.
std::string xml_prefixed(std::string_view prefix, std::string_view name) {
  return prefix.empty() ? std::string(name) : fmt::format("{}:{}", prefix, name);
}

// A copied effect or build entry naming the copies: its targets' ids following `ids`, each
// timing node a fresh id from `node`, an effect's own node a click of its own.
std::string renamed_entry(std::string_view text, const std::map<std::int32_t, std::int32_t>& ids,
                          std::int32_t& node) {
  auto root = spans_of(text);
  // A text that cannot be parsed is passed on unchanged.
  if (!root) return std::string(text);
  std::vector<XmlEdit> edits;
  xml_each(*root, [&](const XmlSpan& e) {
    if (is_target(e.local) || is_build(e.local)) {
      if (auto v = xml_attribute(text, e, "spid")) {
        std::int32_t id = 0;
        std::from_chars(text.data() + v->at, text.data() + v->at + v->length, id);
        // Targets on shapes outside the map keep their ids.
        if (auto it = ids.find(id); it != ids.end())
          edits.push_back({v->at, v->at + v->length, std::to_string(it->second)});
      }
    }
    if (e.local == "cTn") {
      // `node` is the caller's running counter, so numbers continue from one entry to the next:
      // with 12 taken, the nodes here become 13, 14 and so on in document order.
      if (auto v = xml_attribute(text, e, "id"))
        edits.push_back({v->at, v->at + v->length, std::to_string(++node)});
      // Just the entry's outermost timing node. An effect that started with or after its neighbour
      // has lost that neighbour in the copy, so it is made to start on a click; inner nodes keep
      // their type.
      if (&e == xml_child(*root, "cTn")) {
        if (auto v = xml_attribute(text, e, "nodeType"))
          edits.push_back({v->at, v->at + v->length, "clickEffect"});
      }
    }
  });
  // Wrapped without any refs, only to reuse xml_edited.
  KeptXml k;
  k.xml = std::string(text);
  return xml_edited(k, std::move(edits)).xml;
}

// Gives 0 when no node has a readable id, so numbering from it starts at 1.
std::int32_t highest_node_id(const XmlSpan& timing, std::string_view xml) {
  std::int32_t most = 0;
  xml_each(timing, [&](const XmlSpan& e) {
    if (e.local == "cTn") most = std::max(most, id_value(xml, e, "id").value_or(0));
  });
  return most;
}

// Where an element's content ends: the start of its end tag (for an element that has one).
std::size_t xml_content_end(std::string_view xml, const XmlSpan& e) {
  // The search starts at the end tag's last character and goes back to its opening bracket. For a
  // self-closing element it would find the element's own start, so callers compare start_end with
  // end first.
  return xml.rfind('<', e.end - 1);
}

// The copies' effects and build entries added to one timing element.
void add_to_timing(const XmlSpan& timing, std::string_view xml, const CopiedEffects& effects,
                   const std::map<std::int32_t, std::int32_t>& ids, std::vector<XmlEdit>& edits) {
  // Takes the prefix by length: "p:timing" has 8 characters, less 6 for the local name and 1 for
  // the colon, leaving "p". Without a prefix there is no colon to take off and the result is
  // empty.
  const std::string_view prefix =
      timing.qualified.substr(0, timing.qualified.size() - timing.local.size() -
                                     (timing.qualified == timing.local ? 0 : 1));
  auto p = [&](std::string_view name) { return xml_prefixed(prefix, name); };
  // New node ids continue above the highest one in use, as they have to be unique within the
  // timing element.
  std::int32_t node = highest_node_id(timing, xml);
  std::string clicks;
  for (const auto& effect : effects.effects) {
    // Both wrapper ids are taken before the effect is renamed, since renaming moves the counter
    // on. With 10 as the highest id, the group gets 11, the step 12 and the effect's nodes start
    // at 13.
    const std::int32_t group = ++node, step = ++node;
    std::string renamed = renamed_entry(effect, ids, node);
    // Two nested groups around the effect: the outer one waits for a click (an indefinite delay),
    // and the inner one starts as soon as the outer does. Each copied effect thus takes a click of
    // its own.
    clicks += fmt::format(
        "<{par}><{ctn} id=\"{}\" fill=\"hold\"><{st}><{cond} delay=\"indefinite\"/></{st}><{list}>"
        "<{par}><{ctn} id=\"{}\" fill=\"hold\"><{st}><{cond} delay=\"0\"/></{st}><{list}>{}"
        "</{list}></{ctn}></{par}></{list}></{ctn}></{par}>",
        group, step, renamed, fmt::arg("par", p("par")), fmt::arg("ctn", p("cTn")),
        fmt::arg("st", p("stCondLst")), fmt::arg("cond", p("cond")),
        fmt::arg("list", p("childTnLst")));
  }
  std::string builds;
  for (const auto& build : effects.builds)
    builds += renamed_entry(build, ids, node);
  const XmlSpan* list = xml_child(timing, "tnLst");
  const XmlSpan* main = nullptr;
  const XmlSpan* root_list = nullptr;
  if (list != nullptr) {
    // The main sequence may be at any depth and is known by its node type, so triggered sequences
    // are not mistaken for it. The first match is kept.
    xml_each(*list, [&](const XmlSpan& e) {
      if (main != nullptr || e.local != "seq") return;
      const XmlSpan* n = xml_child(e, "cTn");
      if (n == nullptr) return;
      auto type = xml_attribute(xml, *n, "nodeType");
      if (type && xml.substr(type->at, type->length) == "mainSeq") main = &e;
    });
    if (const XmlSpan* root = xml_child(*list, "par")) {
      // The root node's child list is where a main sequence can be created if there is none yet.
      if (const XmlSpan* n = xml_child(*root, "cTn")) root_list = xml_child(*n, "childTnLst");
    }
  }
  if (!clicks.empty()) {
    // Adds at the end of the list, after what is there already, so existing clicks keep their
    // order. A self-closing list has no inside to insert into and is replaced by an opening and
    // closing pair around the text.
    auto into = [&](const XmlSpan& e, const std::string& text) {
      if (e.start_end == e.end) {  // self-closing
        edits.push_back(
            {e.begin, e.end, fmt::format("<{}>{}</{}>", e.qualified, text, e.qualified)});
      } else {
        edits.push_back({xml_content_end(xml, e), xml_content_end(xml, e), text});
      }
    };
    const XmlSpan* main_list = nullptr;
    if (main != nullptr) {
      if (const XmlSpan* n = xml_child(*main, "cTn")) main_list = xml_child(*n, "childTnLst");
    }
    if (main_list != nullptr) {
      into(*main_list, clicks);
    } else if (root_list != nullptr) {
      // Taken after the effects' ids, so the sequence has a higher number than the nodes inside
      // it; the ids need to be unique, not in order. Its previous and next conditions aim at the
      // slide, which is what steps through the clicks.
      const std::int32_t seq = ++node;
      into(
          *root_list,
          fmt::format("<{seq} concurrent=\"1\" nextAc=\"seek\"><{ctn} id=\"{}\" dur=\"indefinite\" "
                      "nodeType=\"mainSeq\"><{list}>{}</{list}></{ctn}><{prev}><{cond} "
                      "evt=\"onPrev\" delay=\"0\"><{tgt}><{sld}/></{tgt}></{cond}></{prev}><{next}>"
                      "<{cond} evt=\"onNext\" delay=\"0\"><{tgt}><{sld}/></{tgt}></{cond}></{next}>"
                      "</{seq}>",
                      seq, clicks, fmt::arg("seq", p("seq")), fmt::arg("ctn", p("cTn")),
                      fmt::arg("list", p("childTnLst")), fmt::arg("prev", p("prevCondLst")),
                      fmt::arg("next", p("nextCondLst")), fmt::arg("cond", p("cond")),
                      fmt::arg("tgt", p("tgtEl")), fmt::arg("sld", p("sldTgt"))));
    }
  }
  if (!builds.empty()) {
    if (const XmlSpan* b = xml_child(timing, "bldLst")) {
      if (b->start_end == b->end) {
        edits.push_back(
            {b->begin, b->end, fmt::format("<{}>{}</{}>", b->qualified, builds, b->qualified)});
      } else {
        edits.push_back({xml_content_end(xml, *b), xml_content_end(xml, *b), builds});
      }
    } else if (list != nullptr) {
      // With no build list yet, a new one goes right behind `tnLst`, where the schema expects it.
      edits.push_back(
          {list->end, list->end, fmt::format("<{}>{}</{}>", p("bldLst"), builds, p("bldLst"))});
    }
  }
}

// A new timing element holding only the copies' effects and build entries.
std::string new_timing(const CopiedEffects& effects,
                       const std::map<std::int32_t, std::int32_t>& ids) {
  const std::string& prefix = effects.prefix;
  auto p = [&](std::string_view name) { return xml_prefixed(prefix, name); };
  // The element declares its own namespace, so its prefix is bound wherever it is inserted: prefix
  // "p" gives xmlns:p, an empty one plain xmlns. The child list is left self-closing, so
  // add_to_timing opens it and creates the main sequence there. Id 1 belongs to the root, so the
  // first click group gets 2.
  const std::string shell = fmt::format(
      "<{timing} "
      "xmlns{colon}{prefix}=\"http://schemas.openxmlformats.org/presentationml/2006/main\">"
      "<{tn}><{par}><{ctn} id=\"1\" dur=\"indefinite\" restart=\"never\" nodeType=\"tmRoot\">"
      "<{list}/></{ctn}></{par}></{tn}></{timing}>",
      fmt::arg("timing", p("timing")), fmt::arg("colon", prefix.empty() ? "" : ":"),
      fmt::arg("prefix", prefix), fmt::arg("tn", p("tnLst")), fmt::arg("par", p("par")),
      fmt::arg("ctn", p("cTn")), fmt::arg("list", p("childTnLst")));
  // The spans point into `shell`, which therefore has to stay unchanged until the edits are
  // applied.
  auto root = spans_of(shell);
  std::vector<XmlEdit> edits;
  add_to_timing(*root, shell, effects, ids, edits);
  KeptXml k;
  k.xml = shell;
  return xml_edited(k, std::move(edits)).xml;
}

}  // namespace

std::int32_t highest_shape_id_in(std::string_view xml) {
  return highest_in(xml);
}

// Covers ids in kept text only: the slide's four lists, and each shape's kept pieces and origin,
// groups included. A shape's own id field is not read, and shapes marked deleted still count, so
// their ids are not taken for free.
std::int32_t highest_kept_shape_id(const Slide& slide) {
  std::int32_t most = 0;
  for (const auto* list :
       {&slide.before_tree, &slide.in_tree, &slide.after_tree, &slide.after_common})
    for (const auto& k : *list)
      most = std::max(most, highest_in(k.xml));
  std::function<void(const std::vector<std::shared_ptr<Shape>>&)> visit =
      [&](const std::vector<std::shared_ptr<Shape>>& shapes) {
        for (const auto& s : shapes) {
          for (const auto& k : s->kept)
            most = std::max(most, highest_in(k.xml));
          if (s->origin) most = std::max(most, highest_in(s->origin->xml.xml));
          visit(s->group_items);
        }
      };
  visit(slide.shapes);
  return most;
}

// Returns the current number and moves the counter past it, so two calls do not give the same id.
std::int32_t take_shape_id(Slide& slide) {
  return slide.next_shape_id++;
}

// None means there is nothing to replace: no glue, a text that cannot be parsed, or glue the rule
// leaves as it is. The plain search spares most texts the parse.
std::optional<KeptXml> reglued(const KeptXml& kept, const GlueRule& glue) {
  if (kept.xml.find("Cxn") == std::string::npos) return std::nullopt;
  auto root = spans_of(kept.xml);
  if (!root) return std::nullopt;
  std::vector<XmlEdit> edits;
  xml_each(*root, [&](const XmlSpan& e) {
    if (e.local != "stCxn" && e.local != "endCxn") return;
    auto v = xml_attribute(kept.xml, e, "id");
    auto id = id_value(kept.xml, e, "id");
    if (!v || !id) return;
    const auto now = glue(*id);
    // The rule decides each connector end: no id removes the whole glue element and leaves the
    // connector itself, a different id is written over the old one, and the same id makes no edit.
    if (!now) {
      edits.push_back({e.begin, e.end, {}});
    } else if (*now != *id) {
      edits.push_back({v->at, v->at + v->length, std::to_string(*now)});
    }
  });
  if (edits.empty()) return std::nullopt;
  return xml_edited(kept, std::move(edits));
}

// Passing the same `ids` for several texts keeps them consistent: a shape named in two of them
// gets one new id from the slide.
KeptXml renumbered_ids(const KeptXml& kept, std::map<std::int32_t, std::int32_t>& ids, Slide& slide,
                       bool skip_first) {
  return renumbered(
      kept, ids, [&] { return take_shape_id(slide); }, skip_first);
}

CopiedEffects effects_naming(const Slide& slide, const std::set<std::int32_t>& ids) {
  CopiedEffects out;
  if (ids.empty()) return out;
  for (const auto& k : slide.after_common) {
    if (k.xml.find("timing") == std::string::npos) continue;
    auto root = spans_of(k.xml);
    if (!root) continue;
    for (const XmlSpan* timing : timings_in(*root)) {
      // The copied stretches use this prefix without declaring it, so it is handed on for
      // new_timing to declare.
      out.prefix = std::string(
          timing->qualified.substr(0, timing->qualified.size() - timing->local.size() -
                                          (timing->qualified == timing->local ? 0 : 1)));
      xml_each(*timing, [&](const XmlSpan& e) {
        if (is_effect(e, k.xml)) {
          auto targets = targets_in(e, k.xml);
          // Every target has to be among the ids, unlike in forget_shapes, where one is enough. An
          // effect on shapes 4 and 9 is not taken when only 4 is copied, since its copy would
          // still animate 9. One without shape targets is not taken either.
          if (!targets.empty() && std::all_of(targets.begin(), targets.end(),
                                              [&](std::int32_t id) { return ids.count(id) != 0; }))
            out.effects.emplace_back(k.xml.substr(e.begin, e.end - e.begin));
        } else if (is_build(e.local)) {
          auto id = id_value(k.xml, e, "spid");
          if (id && ids.count(*id) != 0)
            out.builds.emplace_back(k.xml.substr(e.begin, e.end - e.begin));
        }
      });
      return out;  // the first branch of an AlternateContent speaks for the others
    }
  }
  return out;
}

void forget_shapes(Host::Impl& host, const std::shared_ptr<Slide>& slide,
                   const std::set<std::int32_t>& gone) {
  if (gone.empty()) return;
  auto presentation = slide->presentation.lock();
  // The animations.
  std::vector<KeptXml> common;
  bool changed = false;
  for (const auto& k : slide->after_common) {
    // Entries without a timing element, or that cannot be parsed, are carried over unchanged and
    // in order.
    auto root = k.xml.find("timing") == std::string::npos ? std::nullopt : spans_of(k.xml);
    if (!root) {
      common.push_back(k);
      continue;
    }
    std::vector<XmlEdit> edits;
    // True only when the text's root is itself the timing element and all of it goes. A timing
    // element inside an AlternateContent is cut out by an edit instead, and the text around it is
    // judged below.
    bool whole = false;
    for (const XmlSpan* timing : timings_in(*root))
      whole = pruned(*timing, k.xml, gone, edits) && timing == &*root;
    if (whole) {
      changed = true;
      continue;
    }
    const bool pruning = !edits.empty();
    KeptXml left = pruning ? xml_edited(k, std::move(edits)) : k;
    // Animations the program would not write (a behaviour naming a shape outside any effect)
    // still naming one that went: none of them can stay.
    bool still = true;
    if (auto now = spans_of(left.xml)) {
      still = false;
      xml_each(*now, [&](const XmlSpan& e) {
        if (is_target(e.local) || is_build(e.local)) {
          auto id = id_value(left.xml, e, "spid");
          still = still || (id && gone.count(*id) != 0);
        }
      });
    }
    if (still) {
      changed = true;
    } else {
      changed = changed || pruning;
      common.push_back(std::move(left));
    }
  }
  // The slide's list is replaced once, through the host, and only if something went; until then
  // the slide is untouched.
  if (changed) host.assign(presentation, slide, slide->after_common, std::move(common));
  // The glue of connectors to what went.
  const GlueRule let_go = [&](std::int32_t id) -> std::optional<std::int32_t> {
    if (gone.count(id) != 0) return std::nullopt;
    return id;
  };
  // Works on a copy so that the list itself changes only through host.assign, and not at all when
  // no glue was affected. `keep` is the object the list belongs to: the slide or a shape.
  auto reglue_list = [&](std::vector<KeptXml>& list, const std::shared_ptr<void>& keep) {
    std::vector<KeptXml> next = list;
    bool any = false;
    for (auto& k : next) {
      if (auto glued = reglued(k, let_go)) {
        k = std::move(*glued);
        any = true;
      }
    }
    if (any) host.assign(presentation, keep, list, std::move(next));
  };
  reglue_list(slide->in_tree, slide);
  std::function<void(const std::vector<std::shared_ptr<Shape>>&)> visit =
      [&](const std::vector<std::shared_ptr<Shape>>& shapes) {
        for (const auto& s : shapes) {
          if (s->deleted) continue;
          if (s->origin) {
            if (auto glued = reglued(s->origin->xml, let_go)) {
              // The origin is held as a pointer to const and may be shared, so a changed copy
              // takes its place and other holders keep what they had.
              auto origin = std::make_shared<ShapeOrigin>(*s->origin);
              origin->xml = std::move(*glued);
              host.assign(presentation, s, s->origin, std::shared_ptr<const ShapeOrigin>(origin));
            }
          }
          reglue_list(s->kept, s);
          visit(s->group_items);
        }
      };
  visit(slide->shapes);
}

// Counts only paragraphs directly in a text body that is itself a direct child of the root
// element. A missing body and an unreadable text both give 0.
std::size_t paragraphs_in(std::string_view element_xml) {
  auto root =
      element_xml.find("txBody") == std::string_view::npos ? std::nullopt : spans_of(element_xml);
  if (!root) return 0;
  const XmlSpan* body = xml_child(*root, "txBody");
  if (body == nullptr) return 0;
  return static_cast<std::size_t>(std::count_if(body->children.begin(), body->children.end(),
                                                [](const XmlSpan& c) { return c.local == "p"; }));
}

std::optional<KeptXml> without_gone_paragraphs(const KeptXml& kept,
                                               const ParagraphCounts& paragraphs) {
  // None means nothing changes, which a caller must tell apart from a result with empty text,
  // meaning that the whole timing element goes.
  if (paragraphs.empty() || kept.xml.find("pRg") == std::string::npos) return std::nullopt;
  auto root = spans_of(kept.xml);
  if (!root) return std::nullopt;
  std::vector<XmlEdit> edits;
  for (const XmlSpan* timing : timings_in(*root)) {
    // No shapes are gone here, so only the paragraph counts decide which effects are removed.
    if (pruned(*timing, kept.xml, {}, edits, paragraphs) && timing == &*root) {
      KeptXml none = kept;
      none.xml.clear();
      none.refs.clear();
      return none;
    }
  }
  if (edits.empty()) return std::nullopt;
  return xml_edited(kept, std::move(edits));
}

void add_copied_effects(Host::Impl& host, const std::shared_ptr<Slide>& slide,
                        const CopiedEffects& effects,
                        const std::map<std::int32_t, std::int32_t>& ids) {
  if (effects.empty()) return;
  // Edits are made on a copy, and the finished list is handed to the host in one step at the end.
  std::vector<KeptXml> common = slide->after_common;
  bool added = false;
  for (auto& k : common) {
    auto root = k.xml.find("timing") == std::string::npos ? std::nullopt : spans_of(k.xml);
    if (!root) continue;
    std::vector<XmlEdit> edits;
    // All branches of an AlternateContent get the copies, so they stay alike; each timing element
    // numbers its new nodes from its own highest id.
    for (const XmlSpan* timing : timings_in(*root))
      add_to_timing(*timing, k.xml, effects, ids, edits);
    if (edits.empty()) continue;
    k = xml_edited(k, std::move(edits));
    added = true;
    // One entry takes the copies; going on could add them a second time.
    break;
  }
  if (!added) {
    KeptXml timing;
    timing.name = xml_prefixed(effects.prefix, "timing");
    timing.xml = new_timing(effects, ids);
    // The schema puts `extLst` last, so the new timing element goes before it, or at the end when
    // there is none. Comparing the name's end accepts any prefix.
    auto at = std::find_if(common.begin(), common.end(),
                           [](const KeptXml& k) { return k.name.ends_with("extLst"); });
    common.insert(at, std::move(timing));
  }
  host.assign(slide->presentation.lock(), slide, slide->after_common, std::move(common));
}

// The box of the first `xfrm` in document order that has both an offset and an extent, as x, y,
// width and height in the numbers the text holds. In a group that is the group's own, since it
// comes before those of its items.
std::optional<std::array<long long, 4>> kept_element_box(const KeptXml& kept) {
  auto root = spans_of(kept.xml);
  if (!root) return std::nullopt;
  std::optional<std::array<long long, 4>> box;
  auto number = [&](const XmlSpan& e, std::string_view name) {
    auto v = xml_attribute(kept.xml, e, name);
    long long n = 0;
    // A missing or unreadable number leaves 0. Unlike id_value, this does not refuse trailing
    // characters.
    if (v) std::from_chars(kept.xml.data() + v->at, kept.xml.data() + v->at + v->length, n);
    return n;
  };
  xml_each(*root, [&](const XmlSpan& e) {
    if (box || e.local != "xfrm") return;
    const XmlSpan* off = xml_child(e, "off");
    const XmlSpan* ext = xml_child(e, "ext");
    if (off == nullptr || ext == nullptr) return;
    box = std::array<long long, 4>{number(*off, "x"), number(*off, "y"), number(*ext, "cx"),
                                   number(*ext, "cy")};
  });
  return box;
}

// Adds to the set without clearing it, so ids of several shapes can be gathered by repeated calls.
// Items of a group are followed to any depth; the text of a shape's origin is not searched.
void shape_tree_ids(const Shape& shape, std::set<std::int32_t>& into) {
  into.insert(shape.id);
  for (const auto& k : shape.kept)
    each_shape_id(k.xml, [&](std::int32_t id, const XmlValue&) { into.insert(id); });
  for (const auto& item : shape.group_items)
    shape_tree_ids(*item, into);
}

}  // namespace hostsim::detail
