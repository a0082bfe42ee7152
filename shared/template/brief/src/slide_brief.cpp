#include <utility>

#include "agent/tools/template_facts.h"
#include "core/names.h"
#include "json/utf8.h"
#include "template/brief.h"

namespace corvella::templates {
namespace {

char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::optional<LayoutMatch> first_layout_named(std::span<const Master> masters,
                                              std::string_view layout,
                                              std::optional<std::string_view> master) {
  for (const Master& candidate : masters) {
    if (master && !layout_names_match(candidate.name, *master)) continue;
    for (const Layout& named : candidate.layouts) {
      if (layout_names_match(named.name, layout)) return LayoutMatch{&candidate, &named};
    }
  }
  return std::nullopt;
}

}  // namespace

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
    const Placeholder& placeholder = placeholders_[at_++];
    const core::PlaceholderKind role = core::placeholder_kind(placeholder.kind);
    if (core::is_slide_furniture(role)) continue;
    json::Value object = json::Value::object();
    object["name"] = placeholder.name;
    object["kind"] = "placeholder";
    object["role"] = std::string(core::placeholder_role_name(role));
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
  brief["master"] = found->master->name;
  brief["layout"] = found->layout->name;
  json::Value size = json::Value::object();
  size["width"] = agent::point_json(index.slide_size.width);
  size["height"] = agent::point_json(index.slide_size.height);
  brief["size"] = std::move(size);
  json::Value facts = agent::layout_facts(*found->layout);
  for (auto& [key, value] : facts.items())
    brief[key] = std::move(value);
  brief["shapes"] = std::move(shapes);
  return brief;
}

}  // namespace corvella::templates
