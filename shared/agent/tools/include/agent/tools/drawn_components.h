// A graphic drawn by one of the slide library's components, compared with what the component
// drew. The drawing code tags the group with `CORVELLA.CALL` ({"component", "inputs", "shapes":
// the names of the shapes it drew}) and each drawn shape with `CORVELLA.LOOK` (whose `said` is
// the text it wrote there). `describe_drawn_components` tells the agent which component drew
// the group, its inputs with the texts the user retyped written back into them (so that a redraw
// keeps the user's edits), and what was retyped, added or deleted by hand:
//
//   {"name":"process","inputs":{"title":"Q2"},"retyped":["\"Q1\" is now \"Q2\""],
//    "added_by_hand":["s268:9"],"deleted":["Step 3"]}
//
// A group that drifted too far from its component (most of it deleted, more added by hand than
// kept, most retypes untraceable) gets no description and is shown as an ordinary group.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.h"

namespace corvella::agent {

// One shape of the group, in the group's order.
struct ChildDescription {
  std::string ref;  // its shape ref, or its id in decimal in an answer without refs
  std::string name;
  std::optional<std::string> text;      // as read
  std::optional<std::string> look_tag;  // `CORVELLA.LOOK`
  bool operator==(const ChildDescription&) const = default;
};

struct DrawnComponents {
  json::Value description;
  std::vector<bool> drawn;  // one per child: whether the component drew it
};

std::optional<DrawnComponents> describe_drawn_components(
    std::string_view call_tag, std::span<const ChildDescription> children);

// A text of the inputs: where it sits (a JSON Pointer) and the text there.
struct TextLeaf {
  std::string pointer;
  std::string text;
  bool operator==(const TextLeaf&) const = default;
};

// The texts that are not blank, in order, below `pointer`; members named kind, icon, icons,
// side, curve, style and better are passed over with everything under them.
std::vector<TextLeaf> input_text_leaves(const json::Value& value, const std::string& pointer = {});

// Replaces the text of the one leaf whose text is `target` (or, with several, the one at the
// child's `occurrence` when their number is the child's `total`) by `new_text`. False when no
// leaf is chosen or its pointer leads nowhere in `inputs`.
bool set_input_text(json::Value& inputs, std::span<const TextLeaf> leaves, std::string_view target,
                    std::string_view new_text, std::size_t occurrence, std::size_t total);

// CR LF and then lone CR become LF; vertical tabs (line breaks inside a paragraph) go.
std::string normalize_said_text(std::string_view text);

// The text between double quotes with backslash escapes: \" \\ \n \r \t \0, and \u{…} in
// lower-case hexadecimal for other control and non-printable characters.
std::string quoted_text(std::string_view text);

}  // namespace corvella::agent
