/*
 * Works out what was changed by hand in a group that a component drew. The group's call tag holds
 * the component's name, its inputs and the names of the shapes it drew; a child's look tag holds
 * the text it was given. describe_drawn_components matches children to names, compares each text
 * with the one shown now, and writes retyped texts back into a copy of the inputs through
 * trace_retype and set_input_text. When too little still matches, it returns nothing rather than a
 * doubtful description.
 */
#include "agent/tools/drawn_components.h"

#include <fmt/format.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <functional>
#include <map>

#include "json/utf8.h"

namespace corvella::agent {
namespace {

// The inputs an agent is shown are kept to this many bytes of JSON where the `items` list allows.
constexpr std::size_t shown_inputs_limit = 4000;

// Strings under these names never become leaves, at whatever depth. With {"kind": "Plan", "title":
// "Plan"} the one leaf is /title, so a retyped "Plan" has a single place to go.
constexpr std::string_view skipped_input_members[] = {"kind",  "icon",  "icons", "side",
                                                      "curve", "style", "better"};

std::size_t character_count(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t at = 0; at < text.size(); ++count)
    json::utf8::next_code_point(text, at);
  return count;
}

// The text without Unicode white space at either end.
std::string_view trim_white_space(std::string_view text) {
  // `first` at text.size() means that no other character has been seen yet; `last` is the offset
  // just past the latest one. For " a b " they end as 1 and 4, which gives "a b".
  std::size_t first = text.size();
  std::size_t last = 0;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t start = at;
    const char32_t c = json::utf8::next_code_point(text, at);
    if (json::utf8::is_white_space(c)) continue;
    if (first == text.size()) first = start;
    last = at;
  }
  if (first == text.size()) return {};
  return text.substr(first, last - first);
}

// Decodes in one pass, so "~01" becomes "~1". Replacing "~0" first and "~1" afterwards would turn
// it into "/". A lone '~' is kept.
std::string unescape_pointer_segment(std::string_view segment) {
  std::string out;
  for (std::size_t i = 0; i < segment.size(); ++i) {
    if (segment[i] == '~' && i + 1 < segment.size() && segment[i + 1] == '1') {
      out += '/';
      ++i;
    } else if (segment[i] == '~' && i + 1 < segment.size() && segment[i + 1] == '0') {
      out += '~';
      ++i;
    } else {
      out += segment[i];
    }
  }
  return out;
}

// Walks depth first and adds leaves in the order of the arrays and members. set_input_text relies
// on that order to tell equal texts apart. Blank strings are left out; the others keep their
// surrounding white space.
void collect_leaves(const json::Value& value, const std::string& pointer,
                    std::vector<TextLeaf>& leaves) {
  if (value.is_string()) {
    const std::string& text = value.get_ref<const std::string&>();
    if (!trim_white_space(text).empty()) leaves.push_back({pointer, text});
  } else if (value.is_array()) {
    for (std::size_t i = 0; i < value.size(); ++i)
      collect_leaves(value[i], pointer + "/" + std::to_string(i), leaves);
  } else if (value.is_object()) {
    for (const auto& [name, member] : value.items()) {
      if (std::ranges::find(skipped_input_members, name) != std::end(skipped_input_members))
        continue;
      collect_leaves(member, pointer + "/" + json::pointer_segment(name), leaves);
    }
  }
}

// The value the pointer names inside `root`, or null when it leads nowhere.
json::Value* follow_pointer(json::Value& root, std::string_view pointer) {
  // An empty pointer names the root itself. Members are looked up with find, so a path that leads
  // nowhere adds nothing to the inputs.
  json::Value* at = &root;
  while (!pointer.empty()) {
    if (pointer.front() != '/') return nullptr;
    pointer.remove_prefix(1);
    const std::size_t end = pointer.find('/');
    const std::string segment = unescape_pointer_segment(pointer.substr(0, end));
    pointer = end == std::string_view::npos ? std::string_view() : pointer.substr(end);
    if (at->is_object()) {
      auto found = at->find(segment);
      if (found == at->end()) return nullptr;
      at = &*found;
    } else if (at->is_array()) {
      // Digits only, and at most 18 of them, always fit in 64 bits, so std::stoull below can't
      // throw.
      if (segment.empty() || segment.size() > 18 ||
          !std::ranges::all_of(segment, [](char c) { return c >= '0' && c <= '9'; }))
        return nullptr;
      const std::size_t index = std::stoull(segment);
      if (index >= at->size()) return nullptr;
      at = &(*at)[index];
    } else {
      return nullptr;
    }
  }
  return at;
}

bool is_escaped_character(char32_t c) {
  // The plain space belongs to U_SPACE_SEPARATOR too, so it has to be let through before the
  // switch. A no-break space is escaped, which makes it visible to the agent.
  if (c == U' ') return false;
  switch (u_charType(static_cast<UChar32>(c))) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
    case U_SPACE_SEPARATOR:
      return true;
    default:
      return false;
  }
}

bool starts_with_sign(std::string_view text) {
  for (std::string_view sign : {"+", "-", "\u2212", "\u25B2", "\u25BC"}) {
    if (text.starts_with(sign)) return true;
  }
  return false;
}

// A drawn child whose look tag tells what the component wrote into it.
struct SaidChild {
  // An index into the children. `occurrence` counts from 0 among the children with the same
  // `said`, and `total` is how many there are: three that said "Q1" get 0, 1 and 2, each with
  // total 3.
  std::size_t child = 0;
  std::string said;
  std::size_t occurrence = 0;
  std::size_t total = 0;
};

// No result means there is nothing to compare: the child still counts as drawn, but a retype of it
// goes unnoticed.
std::optional<std::string> said_text(const std::optional<std::string>& look_tag) {
  if (!look_tag) return std::nullopt;
  auto look = json::parse(*look_tag, {.duplicates = json::Duplicates::keep_last});
  if (!look || !look->is_object()) return std::nullopt;
  auto said = look->find("said");
  if (said == look->end() || !said->is_string()) return std::nullopt;
  return normalize_said_text(said->get_ref<const std::string&>());
}

// The retyped text's new value for a leaf that occurs inside what the component said, when what
// the shape shows now still fits around it.
std::optional<std::string> retyped_leaf_text(std::string_view said, std::string_view leaf,
                                             std::string_view current) {
  // The leaf must occur in `said`; trace_retype makes sure of it. With said "Sales: 12%", leaf
  // "12" and current "Sales: 15%", the prefix is "Sales: ", the suffix "%" and the result "15".
  const std::size_t at = said.find(leaf);
  const std::string_view prefix = said.substr(0, at);
  const std::string_view suffix = said.substr(at + leaf.size());
  // The length test keeps prefix and suffix from overlapping: for said "a5a" and leaf "5", a
  // current "a" starts and ends correctly but is too short to hold both.
  if (current.size() < prefix.size() + suffix.size() || !current.starts_with(prefix) ||
      !current.ends_with(suffix))
    return std::nullopt;
  const std::string_view middle =
      current.substr(prefix.size(), current.size() - prefix.size() - suffix.size());
  // A trend arrow drawn before a figure stays when the user typed a bare figure after it.
  const std::string_view arrow = trim_white_space(prefix);
  // With said "▲ 5%" and leaf "5%", a current "▲ 7%" gives "▲ 7%", but "▲ -7%" gives "-7%", since
  // the typed sign already tells the direction.
  if ((arrow == "\u25B2" || arrow == "\u25BC") && !starts_with_sign(middle))
    return std::string(prefix) + std::string(middle);
  return std::string(middle);
}

// Traces one retype into the working inputs; false when it cannot be traced.
bool trace_retype(json::Value& working, std::span<const TextLeaf> leaves, const SaidChild& child,
                  const std::string& current) {
  const bool said_is_a_leaf =
      std::ranges::any_of(leaves, [&](const TextLeaf& leaf) { return leaf.text == child.said; });
  // An exact match settles it: when set_input_text fails here, no search for shorter leaves inside
  // the text follows.
  if (said_is_a_leaf)
    return set_input_text(working, leaves, child.said, current, child.occurrence, child.total);

  // The longest leaf inside the text wins: of "12" and "12%" in "▲ 12%", it is "12%". The stable
  // sort keeps leaves of equal length in input order.
  std::vector<const TextLeaf*> longest_first;
  for (const TextLeaf& leaf : leaves)
    longest_first.push_back(&leaf);
  std::ranges::stable_sort(longest_first, std::greater<>(),
                           [](const TextLeaf* leaf) { return character_count(leaf->text); });
  auto inside = std::ranges::find_if(longest_first, [&](const TextLeaf* leaf) {
    return child.said.find(leaf->text) != std::string::npos;
  });
  if (inside == longest_first.end()) return false;
  std::optional<std::string> new_text = retyped_leaf_text(child.said, (*inside)->text, current);
  if (!new_text) return false;
  return set_input_text(working, leaves, (*inside)->text, *new_text, child.occurrence, child.total);
}

// The inputs as shown: whole when their JSON fits, else the `items` list cut from its end, else
// a note that they are too long.
json::Value shown_inputs(json::Value inputs) {
  const std::string text = json::write(inputs);
  if (text.size() <= shown_inputs_limit) return inputs;
  auto items = inputs.is_object() ? inputs.find("items") : inputs.end();
  if (inputs.is_object() && items != inputs.end() && items->is_array()) {
    const std::size_t count = items->size();
    // Dropping the last element shortens the text by the element and its comma; measuring
    // each element once keeps a long list from being written again per element.
    std::size_t length = text.size();
    std::size_t kept = count;
    // Ten items of 400 bytes in a text of 5,000 lose 401 bytes per step: 4,599, 4,198, 3,797, so
    // seven stay. One item is kept even if it is over the limit by itself.
    while (kept > 1 && length > shown_inputs_limit) {
      length -= json::write((*items)[kept - 1]).size() + 1;
      --kept;
    }
    if (kept < count)
      items->erase(items->begin() + static_cast<std::ptrdiff_t>(kept), items->end());
    // Set after the erase because adding a member may invalidate `items`.
    inputs["items_shown"] = fmt::format("the first {} of {}; redraw keeps them all", kept, count);
    return inputs;
  }
  return fmt::format("too long to show ({} characters); redraw keeps them", character_count(text));
}

json::Value text_array(const std::vector<std::string>& texts) {
  json::Value out = json::Value::array();
  for (const std::string& text : texts)
    out.push_back(text);
  return out;
}

}  // namespace

// Both the recorded and the current text pass through here before they are compared, so a
// difference in line-end style or vertical tabs isn't taken for a retype. "a\r\nb\rc" becomes
// three lines, not four.
std::string normalize_said_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r') {
      out += '\n';
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else if (c != '\v') {
      out += c;
    }
  }
  return out;
}

std::string quoted_text(std::string_view text) {
  std::string out = "\"";
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t start = at;
    const char32_t c = json::utf8::next_code_point(text, at);
    switch (c) {
      case U'"':
        out += "\\\"";
        // Continues the loop over the text, not the switch, so the character isn't appended a
        // second time below.
        continue;
      case U'\\':
        out += "\\\\";
        continue;
      case U'\n':
        out += "\\n";
        continue;
      case U'\r':
        out += "\\r";
        continue;
      case U'\t':
        out += "\\t";
        continue;
      case U'\0':
        out += "\\0";
        continue;
      default:
        break;
    }
    if (is_escaped_character(c)) {
      out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
    } else if (c == 0xFFFD) {
      // Encoded afresh instead of copied, so that if the decoder returned U+FFFD for malformed
      // bytes, those bytes don't reach the output.
      json::utf8::append_code_point(out, c);
    } else {
      out.append(text.substr(start, at - start));
    }
  }
  out += '"';
  return out;
}

std::vector<TextLeaf> input_text_leaves(const json::Value& value, const std::string& pointer) {
  std::vector<TextLeaf> leaves;
  collect_leaves(value, pointer, leaves);
  return leaves;
}

// `leaves` must come from the inputs as they were before any change: `target` is matched against
// those texts, while the write goes to `inputs`. A single match is taken whatever the occurrence.
// Several are told apart by order, and only when there are as many leaves as children: two leaves
// "5%" and three children that said "5%" give false.
bool set_input_text(json::Value& inputs, std::span<const TextLeaf> leaves, std::string_view target,
                    std::string_view new_text, std::size_t occurrence, std::size_t total) {
  std::vector<const TextLeaf*> candidates;
  for (const TextLeaf& leaf : leaves) {
    if (leaf.text == target) candidates.push_back(&leaf);
  }
  const TextLeaf* chosen = nullptr;
  if (candidates.size() == 1) {
    chosen = candidates.front();
  } else if (candidates.size() == total && occurrence < candidates.size()) {
    chosen = candidates[occurrence];
  }
  if (chosen == nullptr) return false;
  json::Value* at = follow_pointer(inputs, chosen->pointer);
  if (at == nullptr) return false;
  *at = std::string(new_text);
  return true;
}

std::optional<DrawnComponents> describe_drawn_components(
    std::string_view call_tag, std::span<const ChildDescription> children) {
  auto tag = json::parse(call_tag, {.duplicates = json::Duplicates::keep_last});
  if (!tag || !tag->is_object()) return std::nullopt;
  auto component = tag->find("component");
  if (component == tag->end() || !component->is_string()) return std::nullopt;

  // Without a list of shapes in the tag, the children's own names serve as the record, so that all
  // of them match and none counts as added or deleted.
  std::vector<std::string> recorded;
  if (auto shapes = tag->find("shapes"); shapes != tag->end() && shapes->is_array()) {
    for (const json::Value& name : *shapes) {
      if (name.is_string()) recorded.push_back(name.get<std::string>());
    }
  } else {
    for (const ChildDescription& child : children)
      recorded.push_back(child.name);
  }

  // Counts per name, because names can repeat. With "Bar" recorded twice and three children called
  // "Bar", the first two are drawn and the third was added by hand.
  std::map<std::string, std::size_t, std::less<>> left_to_match;
  for (const std::string& name : recorded)
    ++left_to_match[name];
  std::vector<bool> drawn(children.size(), false);
  std::vector<std::string> added_by_hand;
  for (std::size_t i = 0; i < children.size(); ++i) {
    auto count = left_to_match.find(children[i].name);
    if (count != left_to_match.end() && count->second > 0) {
      --count->second;
      drawn[i] = true;
    } else {
      added_by_hand.push_back(children[i].ref);
    }
  }

  std::vector<std::string> deleted;
  for (const std::string& name : recorded) {
    // The count falls to 0 at the first meeting of a name, so repeats in `recorded` add nothing
    // more: three recorded and one found give two deletions, not more.
    std::size_t& left = left_to_match.find(name)->second;
    for (; left > 0; --left)
      deleted.push_back(name);
  }

  std::vector<SaidChild> said;
  for (std::size_t i = 0; i < children.size(); ++i) {
    if (!drawn[i]) continue;
    if (std::optional<std::string> text = said_text(children[i].look_tag))
      said.push_back({i, std::move(*text)});
  }
  // Two passes are needed: a total is known only after the first has counted the children.
  std::map<std::string, std::size_t, std::less<>> said_seen;
  for (SaidChild& child : said)
    child.occurrence = said_seen[child.said]++;
  for (SaidChild& child : said)
    child.total = said_seen[child.said];

  json::Value inputs = json::Value::object();
  if (auto given = tag->find("inputs"); given != tag->end()) inputs = *given;
  // Taken once from the untouched inputs; retypes go into `working`. Otherwise, after "A" became
  // "B", a child that said "B" could be traced to the wrong leaf.
  const std::vector<TextLeaf> leaves = input_text_leaves(inputs);
  json::Value working = inputs;

  std::vector<std::string> retyped;
  std::vector<std::string> retyped_untraced;
  for (const SaidChild& child : said) {
    // A child without text counts as emptied, which is a retype unless it said nothing.
    const std::string current = normalize_said_text(children[child.child].text.value_or(""));
    if (current == child.said) continue;
    if (trace_retype(working, leaves, child, current)) {
      retyped.push_back(quoted_text(child.said) + " is now " + quoted_text(current));
    } else {
      retyped_untraced.push_back(current);
    }
  }

  // Of ten recorded shapes five must still be there, and no more may have been added than are
  // left. Of four children with recorded text, two untraced retypes pass and three don't.
  const std::size_t matched = recorded.size() - deleted.size();
  const std::size_t texted = std::max<std::size_t>(said.size(), 1);
  if (2 * matched < recorded.size() || added_by_hand.size() > matched ||
      (!retyped_untraced.empty() && 2 * retyped_untraced.size() > texted))
    return std::nullopt;

  json::Value description = json::Value::object();
  description["name"] = component->get<std::string>();
  description["inputs"] = shown_inputs(std::move(working));
  // Each list is written only when it has entries, so its presence tells the agent that something
  // changed.
  if (!retyped.empty()) description["retyped"] = text_array(retyped);
  if (!retyped_untraced.empty()) description["retyped_untraced"] = text_array(retyped_untraced);
  if (!added_by_hand.empty()) description["added_by_hand"] = text_array(added_by_hand);
  if (!deleted.empty()) description["deleted"] = text_array(deleted);
  return DrawnComponents{std::move(description), std::move(drawn)};
}

}  // namespace corvella::agent
