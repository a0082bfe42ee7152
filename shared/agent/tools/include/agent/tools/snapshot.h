// One shape of a slide as the agents read it: `slide_snapshot` turns the deck host's description
// of a shape into a JSON object, a group's object holding its shapes' objects. Every answer that
// shows shapes (get_slide, get_selection, add_shape) is built from these objects and written as
// compact JSON, members in the order built here:
//
//   {"id":7,"ref":"s268:7","name":"TextBox 6","kind":"text box","left":10.0,"top":20.3,
//    "width":300.0,"height":40.0,"text":"Goals\n\tGrow\n\tHire",
//    "font":{"name":"Calibri","size":18.0,"bold":true},"outline":"none"}
//
// A fact the deck host could not read leaves its member out; a number that is not finite is
// written as null. A group drawn by one of the library's components gets a `component` member
// (see drawn_components.h), and the shapes the component drew are listed in short form.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/names.h"
#include "json/json.h"
#include "slide_tools/shape_description.h"

namespace corvella::agent {

json::Value slide_snapshot(const windows::ShapeDescription& shape, bool with_refs,
                           std::int32_t slide_id);

// The kind name of an object-model shape type number ("shape", "group", "text box" ...; "other"
// for a number without one).
std::string_view shape_type_name(std::int32_t type);

// The kind of a placeholder from its object-model placeholder type number (1 title, 2 text, 3
// title, 4 subtitle, ... 18 picture; other for a number without one), and its role name.
core::PlaceholderKind placeholder_type_kind(std::int32_t placeholder_type);
std::string_view placeholder_type_role(std::int32_t placeholder_type);

// "none"; a theme colour's label ("Accent 1, lighter 40%"), or "theme color" for a slot without
// one; "#1F4E79" for RGB. A colour that couldn't be read has no text: callers leave it out.
std::string color_text(const windows::ShapeColor& color);

// The paragraphs of a text (split at every carriage return and every line feed, empty ones
// included), each prefixed with one tab per list level beyond the first.
std::vector<std::string> paragraph_lines(std::string_view text,
                                         std::span<const std::int32_t> levels);

// The text itself up to 1000 characters (Unicode scalar values); beyond, its first 1000
// characters and "…".
std::string cut_shape_text(std::string_view text);

}  // namespace corvella::agent
