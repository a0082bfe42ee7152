// An edited shape written back as the deck gave it with the model's edits made in it: the
// elements and attributes the edit changed are the model's writing now, everything else (what
// the model does not hold: letter spacing, shape styles, line joins) stays as it was read.
#include <algorithm>
#include <array>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "pptx_package.h"
#include "pptx_source.h"

namespace hostsim::pptx {
namespace {

using pptx_detail::Element;

// One of the three writings of the shape, parsed, with its text.
struct Side {
  std::string text;
  Element root;
};

// The model writes its prefixes without declaring them, and a deck's element may use prefixes
// its slide's start tag declares: a wrapper standing for that tag declares them around it.
std::optional<Side> parse_side(std::string_view xml, std::string_view slide_attributes = {}) {
  Side side;
  side.text = fmt::format("<w xmlns:p=\"{}\" xmlns:a=\"{}\" xmlns:r=\"{}\"{}>", names::ns_p,
                          names::ns_a, names::ns_r, slide_attributes) +
              std::string(xml) + "</w>";
  std::size_t budget = pptx_detail::max_elements;
  auto root = pptx_detail::parse_xml(side.text, budget);
  if (!root || root->children.size() != 1) return std::nullopt;
  side.root = std::move(root->children.front());
  return side;
}

std::string_view raw(const std::string& text, const Element& e) {
  return std::string_view(text).substr(e.begin, e.end - e.begin);
}

// Where the start tag ends (after its '>') and whether it closes the element too.
std::pair<std::size_t, bool> head_end(const std::string& text, const Element& e) {
  char quote = 0;
  for (std::size_t at = e.begin; at < e.end; ++at) {
    const char c = text[at];
    if (quote != 0) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      return {at + 1, text[at - 1] == '/'};
    }
  }
  return {e.end, true};
}

// The element's content as written (between its tags): up to its own end tag, the last "</"
// inside the element (a search from its end itself would find the parent's end tag after it).
std::string_view inner(const std::string& text, const Element& e) {
  auto [head, closed] = head_end(text, e);
  if (closed) return {};
  const std::size_t tail = std::string_view(text).substr(0, e.end).rfind("</");
  if (tail == std::string::npos || tail < head) return {};
  return std::string_view(text).substr(head, tail - head);
}

// A field (a slide number, a date) is a run to the model, which writes it as one.
std::string_view key_name(std::string_view name) {
  return name == "a:fld" ? "a:r" : name;
}

// Children keyed by name and place among the siblings of that name.
using Key = std::pair<std::string, int>;
std::vector<Key> keys_of(const Element& e) {
  std::map<std::string, int, std::less<>> seen;
  std::vector<Key> keys;
  for (const auto& child : e.children) {
    const std::string name(key_name(child.name));
    keys.emplace_back(name, seen[name]++);
  }
  return keys;
}

// Elements of which a parent holds one at most: a writing that brings one in drops the others.
constexpr std::array<std::array<std::string_view, 6>, 11> choices = {{
    {"a:noAutofit", "a:normAutofit", "a:spAutoFit"},
    {"a:noFill", "a:solidFill", "a:gradFill", "a:blipFill", "a:pattFill", "a:grpFill"},
    {"a:buNone", "a:buAutoNum", "a:buChar", "a:buBlip"},
    {"a:buFontTx", "a:buFont"},
    {"a:buClrTx", "a:buClr"},
    {"a:buSzTx", "a:buSzPct", "a:buSzPts"},
    {"a:srgbClr", "a:schemeClr", "a:sysClr", "a:prstClr", "a:scrgbClr", "a:hslClr"},
    {"a:prstGeom", "a:custGeom"},
    {"a:round", "a:bevel", "a:miter"},
    {"a:prstDash", "a:custDash"},
    {"a:spcPct", "a:spcPts"},
}};

int choice_of(std::string_view name) {
  for (std::size_t g = 0; g < choices.size(); ++g) {
    if (std::find(choices[g].begin(), choices[g].end(), name) != choices[g].end())
      return static_cast<int>(g);
  }
  return -1;
}

// Where a shape's tags stand.
constexpr std::string_view tags_holder = "p:custDataLst";

bool carries_tags(const Element& e) {
  return std::any_of(e.children.begin(), e.children.end(),
                     [](const Element& c) { return c.name == tags_holder || carries_tags(c); });
}

// A paragraph's runs (fields and line breaks among them) with the text each holds.
bool is_run(std::string_view name) {
  return name == "a:r" || name == "a:fld" || name == "a:br";
}

std::string run_text(const Element& run) {
  if (run.name == "a:br") return "\n";
  const Element* t = run.child("a:t");
  return t ? t->text : std::string();
}

// Where each run of a paragraph starts in its text, by child index (-1: not a run), and the text.
std::pair<std::vector<long>, std::string> run_starts(const Element& p) {
  std::vector<long> starts;
  std::string text;
  for (const auto& c : p.children) {
    if (!is_run(c.name)) {
      starts.push_back(-1);
      continue;
    }
    starts.push_back(static_cast<long>(text.size()));
    text += run_text(c);
  }
  return {starts, text};
}

// The child of `p` whose run holds the characters [from, to) of its text whole; -1 for none.
int run_holding(const Element& p, const std::vector<long>& starts, long from, long to) {
  for (std::size_t i = 0; i < p.children.size(); ++i) {
    if (starts[i] < 0) continue;
    const long end = starts[i] + static_cast<long>(run_text(p.children[i]).size());
    // A run holds an empty range only at its start.
    if (starts[i] <= from && to <= end && (from < end || from == starts[i]))
      return static_cast<int>(i);
  }
  return -1;
}

struct Merge {
  const Side& given;
  const Side& read;
  const Side& now;

  // The start tag: the given one's attributes, those the model's writing changed set to what it
  // writes now (or taken away).
  std::string head(const Element& g, const Element& r, const Element& n) const {
    std::size_t name_end = 0;
    auto given_attributes = pptx_detail::raw_attributes(given.text, g.begin, &name_end);
    const std::string_view name =
        std::string_view(given.text).substr(g.begin + 1, name_end - g.begin - 1);
    auto read_attributes = pptx_detail::raw_attributes(read.text, r.begin);
    auto now_attributes = pptx_detail::raw_attributes(now.text, n.begin);
    auto find = [](const std::vector<pptx_detail::RawAttribute>& in, std::string_view key) {
      return std::find_if(in.begin(), in.end(),
                          [&](const pptx_detail::RawAttribute& a) { return a.name == key; });
    };
    struct Out {
      std::string name, value;
      char quote;
    };
    std::vector<Out> out;
    for (const auto& a : given_attributes)
      out.push_back({std::string(a.name), std::string(a.value), a.quote});
    auto changed = [&](std::string_view key) {
      auto was = find(read_attributes, key);
      auto is = find(now_attributes, key);
      const bool had = was != read_attributes.end(), has = is != now_attributes.end();
      if (had == has && (!had || was->value == is->value)) return;
      // A relationship id is the deck's: the model's two writings number theirs each in its
      // own slide, and the element as read names the part under its own id.
      if (had && has && key.starts_with("r:")) return;
      auto mine = std::find_if(out.begin(), out.end(), [&](const Out& o) { return o.name == key; });
      if (!has) {
        if (mine != out.end()) out.erase(mine);
      } else if (mine != out.end()) {
        mine->value = std::string(is->value);
        mine->quote = is->quote;
      } else {
        out.push_back({std::string(key), std::string(is->value), is->quote});
      }
    };
    for (const auto& a : read_attributes)
      changed(a.name);
    for (const auto& a : now_attributes)
      changed(a.name);
    std::string text = "<" + std::string(name);
    for (const auto& a : out)
      text += " " + a.name + "=" + a.quote + a.value + a.quote;
    return text;
  }

  // The given element with the changes from `r` to `n` made in it.
  std::string element(const Element& g, const Element& r, const Element& n) const {
    if (raw(read.text, r) == raw(now.text, n) && !carries_tags(g))
      return std::string(raw(given.text, g));
    std::string text = head(g, r, n);
    std::string content;
    if (g.children.empty() && r.children.empty() && n.children.empty()) {
      content = std::string(r.text == n.text ? inner(given.text, g) : inner(now.text, n));
    } else {
      content = children(g, r, n);
    }
    const std::size_t colon = text.find(' ');
    const std::string name =
        text.substr(1, colon == std::string::npos ? std::string::npos : colon - 1);
    if (content.empty()) return text + "/>";
    return text + ">" + content + "</" + name + ">";
  }

  // A run kept as the deck split it, its text as given, its run properties with the change the
  // edit made over its characters (from the model's run `r` holding them to its run `n`).
  std::string held_run(const Element& g, const Element& r, const Element& n) const {
    const Element* read_props = r.child("a:rPr");
    const Element* now_props = n.child("a:rPr");
    const std::string_view read_raw = read_props ? raw(read.text, *read_props) : "";
    const std::string_view now_raw = now_props ? raw(now.text, *now_props) : "";
    if (read_raw == now_raw || g.name == "a:br") return std::string(raw(given.text, g));
    const Element* given_props = g.child("a:rPr");
    std::string text(raw(given.text, g));
    const std::size_t base = g.begin;
    if (given_props != nullptr) {
      std::string props;
      if (read_props != nullptr && now_props != nullptr) {
        props = element(*given_props, *read_props, *now_props);
      } else {
        props = std::string(now_raw);
      }
      return text.replace(given_props->begin - base, given_props->end - given_props->begin, props);
    }
    // The deck gave the run no properties: the model's writing now stands for them, first.
    const auto [head, closed] = head_end(given.text, g);
    if (closed) return text;
    return text.insert(head - base, now_raw);
  }

  std::string children(const Element& g, const Element& r, const Element& n) const {
    const auto given_keys = keys_of(g), read_keys = keys_of(r), now_keys = keys_of(n);
    auto place = [](const std::vector<Key>& keys, const Key& key) {
      auto at = std::find(keys.begin(), keys.end(), key);
      return at == keys.end() ? -1 : static_cast<int>(at - keys.begin());
    };
    // The children out: their text, the place in `n` they come from (-1: kept as given) and
    // their name.
    struct Out {
      std::string text;
      int from_now;
      std::string name;
    };
    std::vector<Out> out;
    // A paragraph whose text the edit left as it was (a format changed) keeps its runs and
    // fields as the deck split them, each taking the format change made over its characters:
    // the model joins runs of one format into one, and writes a field as a run.
    std::vector<std::pair<int, int>> held(g.children.size(), {-1, -1});
    bool runs_held = false;
    if (g.name == "a:p") {
      const auto [given_starts, given_text] = run_starts(g);
      const auto [read_starts, read_text] = run_starts(r);
      const auto [now_starts, now_text] = run_starts(n);
      runs_held = given_text == read_text && read_text == now_text;
      for (std::size_t i = 0; runs_held && i < g.children.size(); ++i) {
        if (given_starts[i] < 0) continue;
        const long from = given_starts[i];
        const long to = from + static_cast<long>(run_text(g.children[i]).size());
        held[i] = {run_holding(r, read_starts, from, to), run_holding(n, now_starts, from, to)};
        const bool a_break = g.children[i].name == "a:br";
        if (held[i].first < 0 || held[i].second < 0) {
          // A run of no text the model does not write stays as it was.
          if (from == to) {
            held[i] = {-1, -1};
            continue;
          }
          runs_held = false;  // a run the edit formats in parts
        } else if ((r.children[static_cast<std::size_t>(held[i].first)].name == "a:br") !=
                       a_break ||
                   (n.children[static_cast<std::size_t>(held[i].second)].name == "a:br") !=
                       a_break) {
          runs_held = false;
        }
      }
    }
    // A paragraph whose text the edit changed, where the model joined runs the deck gave apart:
    // the deck's runs no longer pair with the model's, whose runs now stand for them all.
    bool runs_now = false;
    if (g.name == "a:p" && !runs_held) {
      std::vector<const Element*> given_runs, read_runs;
      for (const auto& c : g.children)
        if (is_run(c.name)) given_runs.push_back(&c);
      for (const auto& c : r.children)
        if (is_run(c.name)) read_runs.push_back(&c);
      runs_now = given_runs.size() != read_runs.size();
      for (std::size_t i = 0; !runs_now && i < given_runs.size(); ++i) {
        runs_now = run_text(*given_runs[i]) != run_text(*read_runs[i]) ||
                   (given_runs[i]->name == "a:br") != (read_runs[i]->name == "a:br");
      }
    }
    for (std::size_t i = 0; i < g.children.size(); ++i) {
      // The shape's tags are the model's, written afresh in each save: its writing now stands.
      if (g.children[i].name == tags_holder) continue;
      if (runs_now && is_run(g.children[i].name)) continue;
      if (runs_held && is_run(g.children[i].name)) {
        if (held[i].first < 0) {
          out.push_back({std::string(raw(given.text, g.children[i])), -1, g.children[i].name});
          continue;
        }
        out.push_back({held_run(g.children[i], r.children[static_cast<std::size_t>(held[i].first)],
                                n.children[static_cast<std::size_t>(held[i].second)]),
                       held[i].second, g.children[i].name});
        continue;
      }
      const int in_read = place(read_keys, given_keys[i]);
      if (in_read < 0) {
        out.push_back({std::string(raw(given.text, g.children[i])), -1, g.children[i].name});
        continue;
      }
      const int in_now = place(now_keys, given_keys[i]);
      if (in_now < 0) continue;  // the edit took it away
      const Element& was = r.children[static_cast<std::size_t>(in_read)];
      const Element& is = n.children[static_cast<std::size_t>(in_now)];
      // A field whose text the edit changed is text typed over it: the model's run. One whose
      // format alone changed stays a field.
      if (g.children[i].name != was.name && run_text(was) != run_text(is)) {
        out.push_back({std::string(raw(now.text, is)), in_now, is.name});
        continue;
      }
      out.push_back({element(g.children[i], r.children[static_cast<std::size_t>(in_read)],
                             n.children[static_cast<std::size_t>(in_now)]),
                     in_now, g.children[i].name});
    }
    for (std::size_t j = 0; j < n.children.size(); ++j) {
      const Key& key = now_keys[j];
      // The held runs hold every character of the paragraph.
      const bool run = is_run(n.children[j].name);
      if (runs_held && run) continue;
      const bool tags = key.first == tags_holder;
      if (!(runs_now && run)) {
        if (!tags && place(given_keys, key) >= 0) continue;
        const int in_read = place(read_keys, key);
        // The model writes what the deck left to its default; unchanged, the default stands.
        if (!tags && in_read >= 0 &&
            raw(read.text, r.children[static_cast<std::size_t>(in_read)]) ==
                raw(now.text, n.children[j]))
          continue;
      }
      // A choice the edit makes replaces the given element of the same choice.
      if (const int choice = choice_of(key.first); choice >= 0) {
        std::erase_if(out,
                      [&](const Out& o) { return o.from_now < 0 && choice_of(o.name) == choice; });
      }
      // In its schema place among the given ones (before the first that comes after it there);
      // an element the order does not name goes after the element it follows in the model's
      // writing, else before the one it precedes, else before the extensions.
      std::size_t at = out.size();
      bool placed = false;
      if (const int rank = schema_rank(g.name, key.first); rank >= 0) {
        auto later = std::find_if(out.begin(), out.end(),
                                  [&](const Out& o) { return schema_rank(g.name, o.name) > rank; });
        at = static_cast<std::size_t>(later - out.begin());
        placed = true;
      }
      for (std::size_t k = out.size(); !placed && k-- > 0;) {
        if (out[k].from_now >= 0 && out[k].from_now < static_cast<int>(j)) {
          at = k + 1;
          placed = true;
          break;
        }
      }
      if (!placed) {
        for (std::size_t k = 0; k < out.size(); ++k) {
          if (out[k].from_now > static_cast<int>(j) || out[k].name.ends_with(":extLst")) {
            at = k;
            break;
          }
        }
      }
      out.insert(out.begin() + static_cast<std::ptrdiff_t>(at),
                 Out{std::string(raw(now.text, n.children[j])), static_cast<int>(j), key.first});
    }
    std::string text;
    for (const auto& o : out)
      text += o.text;
    return text;
  }
};

}  // namespace

std::optional<std::string> merged_group_edit(std::string_view given, std::string_view read,
                                             std::string_view now, std::string_view members,
                                             std::string_view slide_attributes) {
  auto g = parse_side(given, slide_attributes);
  auto r = parse_side(read);
  auto n = parse_side(now);
  if (!g || !r || !n) return std::nullopt;
  constexpr std::string_view group = "p:grpSp";
  if (g->root.name != group || r->root.name != group || n->root.name != group) return std::nullopt;
  Merge merge{*g, *r, *n};
  std::string text = merge.head(g->root, r->root, n->root) + ">";
  for (std::string_view own : {"p:nvGrpSpPr", "p:grpSpPr"}) {
    const Element* was = g->root.child(own);
    const Element* read_own = r->root.child(own);
    const Element* now_own = n->root.child(own);
    if (was == nullptr || read_own == nullptr || now_own == nullptr) return std::nullopt;
    text += merge.element(*was, *read_own, *now_own);
  }
  return text + std::string(members) + "</p:grpSp>";
}

std::optional<std::string> merged_edit(std::string_view given, std::string_view read,
                                       std::string_view now, std::string_view slide_attributes) {
  auto g = parse_side(given, slide_attributes);
  auto r = parse_side(read);
  auto n = parse_side(now);
  if (!g || !r || !n) return std::nullopt;
  if (g->root.name != r->root.name || r->root.name != n->root.name) return std::nullopt;
  Merge merge{*g, *r, *n};
  return merge.element(g->root, r->root, n->root);
}

}  // namespace hostsim::pptx
