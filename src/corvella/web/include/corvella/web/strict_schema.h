// The strict form of tool argument schemas.
//
// The argument schemas generated for the program's own tools are rewritten before they are
// offered to models: nullable alternatives are folded away, keys models often reject or misread
// ("title", "default", "format") are removed, objects are closed to unknown properties and
// description texts are reflowed (single line breaks inside a paragraph become blanks).
#pragma once

#include "json/json.h"

namespace corvella::web {

// Rewrites one schema object in place; its subschemas are left alone. Anything that is not a
// JSON object (a boolean schema) is left as it is. A schema generator calls this on a schema
// first and then on each of its subschemas, so keys merged in from an "anyOf" alternative are
// visited too.
void make_strict(json::Value& schema);

// Applies make_strict to `schema` and then, recursively, to every subschema held by the standard
// keywords ("properties", "patternProperties", "additionalProperties", "items", "prefixItems",
// "contains", "allOf", "anyOf", "oneOf", "not", "if", "then", "else", "dependentSchemas",
// "propertyNames", "$defs", "definitions").
void make_strict_tree(json::Value& schema);

}  // namespace corvella::web
