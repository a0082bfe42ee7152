// The JSON Schemas (draft 2020-12) of the slide tools' arguments, written from the records'
// field tables, and `plain`, the simplification every tool schema the add-in offers passes
// through (the workspace file tools' too).
//
// A schema is generated the way a schema generator writes a record: nullable types for the
// members that may be left out, each member's description and declared default, the record's
// title and `$schema`. `plain` then folds the nullable forms back, drops `title`, `default` and
// `format`, closes every object and reflows the descriptions; the root keeps `type`,
// `properties`, `required` (when a member is required), `$schema` and `additionalProperties`,
// in that order:
//
//   {"type":"object","properties":{"layout":{"type":"string","description":"..."}},
//    "required":["layout"],"$schema":"https://json-schema.org/draft/2020-12/schema",
//    "additionalProperties":false}
#pragma once

#include <string_view>

#include "agent/tools/arguments.h"
#include "json/json.h"

namespace corvella::agent {

inline constexpr std::string_view draft_2020_12_schema =
    "https://json-schema.org/draft/2020-12/schema";

// One schema object simplified in place; a schema that is not an object is left as it is. In
// order: a {"type":"null"} alternative leaves `anyOf` (a single object left over is merged into
// the schema, whose own keys win); each paragraph of `description` becomes one line; `title`,
// `default` and `format` go; an object with `properties` and no `additionalProperties` gets
// `additionalProperties` false; "null" leaves a `type` list (one type left stands alone) and
// then null leaves `enum`.
void plain(json::Value& schema);

// `plain` on the schema and then on every schema nested in it, each parent before its children.
void plain_recursively(json::Value& schema);

// The finished schema of one argument record: NoArguments, SlideArgs, GetLayout, EditShapes,
// AddShape, Arrange, Python, SearchIcons or InsertIcon.
template <class R>
json::Value argument_schema();

}  // namespace corvella::agent
