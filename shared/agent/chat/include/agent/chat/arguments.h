// Reading a tool call's JSON arguments into the tool's record, by the record's field table
// (agent/tools/argument_fields.h), with the JSON reader's texts for what does not read:
//
//   "missing field `left`"            "duplicate field `slide`"
//   "invalid type: string \"x\", expected f32"
//   "invalid value: integer `-1`, expected u32"
//   "unknown variant `circle`, expected one of `text box`, `rectangle`, ..."
//   "invalid length 2, expected struct Arrange with 10 elements"
//
// The rules every record follows: null as the whole arguments is an empty object; members come
// in any order and unknown ones are skipped (for EditShapes and AddShape after `Look` has been
// offered them); a member named twice is refused (a value parsed with json::Duplicates::keep_all
// keeps the repeat to be seen); null means "not set" for a member that may be left out. SlideArgs,
// GetLayout, Arrange, Python, SearchIcons and InsertIcon also read from an array of the values in
// field order. Slide members read through `parse_slide_ref` and refuse with its text. InsertIcon's
// `icons`, `lefts` and `tops` each take one bare value as a list of one.
#pragma once

#include <expected>
#include <string>

#include "agent/tools/arguments.h"
#include "json/json.h"

namespace corvella::agent {

// R is one of NoArguments, SlideArgs, GetLayout, EditShapes, AddShape, Arrange, Python,
// SearchIcons and InsertIcon.
template <class R>
std::expected<R, std::string> read_arguments(const json::Value& arguments);

// `Bullets` from its name, or from an object whose one member is the name with null as value.
std::expected<Bullets, std::string> deserialize_bullets(const json::Value& value);

}  // namespace corvella::agent
