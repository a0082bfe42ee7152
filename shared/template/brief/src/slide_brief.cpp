/*
 * Finds a layout by the name the agent gives and answers with a JSON object of its master, slide
 * size, facts and shapes. A query is tried as a whole layout name before it is split into a master
 * and a layout. Masters that share a name get numbered labels, and the lookup and the answer take
 * them from the same function, so a numbered label in an answer leads back to the same master. A
 * match holds pointers into the caller's masters, which must stay in place while it is used.
 */
#include <set>
#include <utility>

#include "agent/tools/template_facts.h"
#include "core/names.h"
#include "json/utf8.h"
#include "template/brief.h"

namespace corvella::templates {
namespace {

// Folds A to Z only, whatever the locale, so the bytes of multi-byte UTF-8 characters pass
// unchanged.
char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// A plain master name is only a filter: of several masters with that name, the first that also has
// the layout wins.
std::optional<LayoutMatch> first_layout_named(std::span<const Master> masters,
                                              std::string_view layout,
                                              std::optional<std::string_view> master) {
  if (master) {
    // A numbered label names one master of a shared name.
    const std::vector<std::string> labels = master_labels(masters);
    for (std::size_t at = 0; at < masters.size(); ++at) {
      // A label equal to the master's own name carries no number and is left to the loop below,
      // which can go on to a later master of that name.
      if (labels[at] == brief_name(masters[at].name) || !layout_names_match(labels[at], *master))
        continue;
      for (const Layout& named : masters[at].layouts)
        if (layout_names_match(named.name, layout)) return LayoutMatch{&masters[at], &named};
      // The label stood for this master alone, so a missing layout ends the search here.
      return std::nullopt;
    }
  }
  for (const Master& candidate : masters) {
    if (master && !layout_names_match(candidate.name, *master)) continue;
    for (const Layout& named : candidate.layouts) {
      if (layout_names_match(named.name, layout)) return LayoutMatch{&candidate, &named};
    }
  }
  return std::nullopt;
}

}  // namespace

std::string brief_name(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (std::size_t at = 0; at < name.size();) {
    const std::size_t start = at;
    const char32_t code = json::utf8::next_code_point(name, at);
    // Tested on the decoded character, not on its bytes: É is C3 89, and the byte 89 alone would
    // fall into the 7F to 9F range. Line breaks count as controls because a name has to stay on
    // its line of the brief.
    const bool control =
        code < 0x20 || (code >= 0x7F && code <= 0x9F) || code == 0x2028 || code == 0x2029;
    if (control)
      out += "\xEF\xBF\xBD";
    else
      out.append(name.substr(start, at - start));
  }
  return out;
}

// Gives one label per master, in the same order, no two alike when ASCII case is ignored. Callers
// rely on the shared order to index labels by a master's position.
std::vector<std::string> master_labels(std::span<const Master> masters) {
  auto folded = [](std::string_view text) {
    std::string out(text);
    for (char& c : out)
      c = ascii_lower(c);
    return out;
  };
  std::vector<std::string> names;
  std::set<std::string> taken;  // every master's own name, then every label given
  for (const Master& master : masters) {
    names.push_back(brief_name(master.name));
    taken.insert(folded(names.back()));
  }
  // Kept apart from `taken` so that the first master of a name keeps it bare: `taken` holds every
  // own name from the start and would number them all.
  std::set<std::string> given;
  std::vector<std::string> labels;
  for (const std::string& name : names) {
    std::string label = name;
    for (int number = 2; given.contains(folded(label)); ++number) {
      label = name + " (" + std::to_string(number) + ")";
      // The bare name is in `given`, so going back to it keeps the loop running to the next
      // number. With Twin (2), Twin and twin, the third tries twin (2), finds it taken and ends as
      // twin (3).
      if (taken.contains(folded(label))) label = name;
    }
    given.insert(folded(label));
    taken.insert(folded(label));
    labels.push_back(std::move(label));
  }
  return labels;
}

bool layout_names_match(std::string_view left, std::string_view right) {
  if (left.size() != right.size()) return false;
  for (std::size_t i = 0; i < left.size(); ++i) {
    if (ascii_lower(left[i]) != ascii_lower(right[i])) return false;
  }
  return true;
}

std::optional<LayoutMatch> find_layout_in_master(std::span<const Master> masters,
                                                 std::string_view layout,
                                                 std::optional<std::string_view> master) {
  return first_layout_named(masters, layout, master);
}

std::optional<LayoutMatch> find_layout(std::span<const Master> masters, std::string_view query) {
  if (auto whole =
          find_layout_in_master(masters, json::utf8::trim_white_space(query), std::nullopt)) {
    return whole;
  }
  // A layout whose own name holds " / " was found whole above; only then is the query split.
  constexpr std::string_view separator = " / ";
  // Splits are tried from left to right, so "A / B / C" is read as layout "B / C" of A, then as
  // layout "C" of "A / B". Searching on from at + 1 also finds a separator that shares its space
  // with the one before.
  for (std::size_t at = query.find(separator); at != std::string_view::npos;
       at = query.find(separator, at + 1)) {
    const std::string_view master = json::utf8::trim_white_space(query.substr(0, at));
    const std::string_view layout =
        json::utf8::trim_white_space(query.substr(at + separator.size()));
    if (auto found = find_layout_in_master(masters, layout, master)) return found;
  }
  return std::nullopt;
}

std::optional<json::Value> PlaceholderRoles::next() {
  while (at_ < placeholders_.size()) {
    // The cursor moves before the furniture test, so a skipped placeholder isn't met again and
    // calls after the end keep returning nothing.
    const Placeholder& placeholder = placeholders_[at_++];
    const core::PlaceholderKind role = core::placeholder_kind(placeholder.kind);
    if (core::is_slide_furniture(role)) continue;
    json::Value object = json::Value::object();
    object["name"] = brief_name(placeholder.name);
    object["kind"] = "placeholder";
    object["role"] = std::string(core::placeholder_role_name(role));
    // A placeholder without a frame gets no position keys at all, not null ones.
    if (placeholder.frame) {
      const Frame& frame = *placeholder.frame;
      json::Value box = agent::box_json(frame.left, frame.top, frame.width, frame.height);
      for (auto& [key, value] : box.items())
        object[key] = std::move(value);
    }
    return object;
  }
  return std::nullopt;
}

PlaceholderRoles placeholder_roles(std::span<const Placeholder> placeholders) {
  return PlaceholderRoles(placeholders);
}

std::optional<json::Value> slide_brief(const TemplateIndex& index, std::string_view query) {
  const std::optional<LayoutMatch> found = find_layout(index.masters, query);
  if (!found) return std::nullopt;
  json::Value shapes = json::Value::array();
  PlaceholderRoles roles = placeholder_roles(found->layout->placeholders);
  while (auto object = roles.next())
    shapes.push_back(std::move(*object));

  json::Value brief = json::Value::object();
  // The match points into index.masters, so its distance from the start is the master's index, and
  // labels come in that order.
  brief["master"] =
      master_labels(index.masters)[static_cast<std::size_t>(found->master - index.masters.data())];
  brief["layout"] = brief_name(found->layout->name);
  json::Value size = json::Value::object();
  size["width"] = agent::point_json(index.slide_size.width);
  size["height"] = agent::point_json(index.slide_size.height);
  brief["size"] = std::move(size);
  // The facts become keys of the brief itself, between the size and the shapes, not a nested
  // object.
  json::Value facts = agent::layout_facts(*found->layout);
  for (auto& [key, value] : facts.items())
    brief[key] = std::move(value);
  brief["shapes"] = std::move(shapes);
  return brief;
}

}  // namespace corvella::templates
