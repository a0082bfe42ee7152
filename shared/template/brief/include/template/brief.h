// What agents are told of a deck's template: the layout and slide briefs the slide tools answer
// with (JSON), and the template brief that opens a chat's talk about a deck (plain text).
//
//   auto answer = slide_brief(*index, "Brand Master / Title Slide");  // the get_layout answer
//   std::string text = template_brief(*index);                         // told once per deck
//
// Nothing here fails or changes the index; the JSON is built fresh on every call. Lengths in the
// JSON are points to a tenth, halves away from zero, null when not finite (`agent::box_json`).
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.h"
#include "template/template_index.h"

namespace corvella::templates {

// A layout found by name, with the master that holds it.
struct LayoutMatch {
  const Master* master = nullptr;
  const Layout* layout = nullptr;
  bool operator==(const LayoutMatch&) const = default;
};

// A name from the template as the briefs write it: each control character (U+0000 to U+001F,
// U+007F to U+009F) and line or paragraph separator (U+2028, U+2029) replaced by U+FFFD, so that
// no name starts a line of its own in the agent's brief.
std::string brief_name(std::string_view name);

// The masters' names as the brief and get_layout tell them apart: each `brief_name`d, and one
// that an earlier master's label already has (letter case aside) followed by " (2)", " (3)", ...
// (the first number no master is named or labelled with).
std::vector<std::string> master_labels(std::span<const Master> masters);

// Whether two names are equal with the letters A to Z taken as a to z and every other byte exact.
bool layout_names_match(std::string_view left, std::string_view right);

// The first layout, masters in order and layouts in order, whose name matches the trimmed query;
// else the first "MASTER / LAYOUT" split of the query, at each " / " from the left, that
// `find_layout_in_master` finds; else none.
std::optional<LayoutMatch> find_layout(std::span<const Master> masters, std::string_view query);

// The first layout named `layout` over all masters, or with a master name only over the masters
// of that name (the next one of that name is tried when one lacks the layout); a master name
// that is one master's label with its number (`master_labels`) looks in that master alone.
std::optional<LayoutMatch> find_layout_in_master(std::span<const Master> masters,
                                                 std::string_view layout,
                                                 std::optional<std::string_view> master);

// The placeholder objects of a layout one at a time, in order: {"name", "kind": "placeholder",
// "role", then the frame's "left", "top", "width", "height" when it has one}. Date, footer,
// slide number and header placeholders are passed over: agents never place content in them.
class PlaceholderRoles {
 public:
  explicit PlaceholderRoles(std::span<const Placeholder> placeholders)
      : placeholders_(placeholders) {}
  // The next object, or none once the list has ended.
  std::optional<json::Value> next();

 private:
  std::span<const Placeholder> placeholders_;
  std::size_t at_ = 0;
};

PlaceholderRoles placeholder_roles(std::span<const Placeholder> placeholders);

// The get_layout answer for a layout query: {"master", "layout", "size": {"width", "height"},
// "content_area", "guides", "decorations" (as `agent::layout_facts`), "shapes": the
// `placeholder_roles` objects}; none when `find_layout` finds no layout.
std::optional<json::Value> slide_brief(const TemplateIndex& index, std::string_view query);

// The label the presentation program's colour picker gives a theme colour ("dk1" is "Dark 1",
// "accent3" "Accent 3", "hlink" "Hyperlink"); any other name is its own label.
std::string theme_color_label(std::string_view name);

// The template brief: the slide size, the guides, and per master its colours, fonts, title and
// body sizes and layouts, saying "same as" where an earlier master said it already. Every line
// ends with a line feed.
std::string template_brief(const TemplateIndex& index);

}  // namespace corvella::templates
