// Tool parameter schemas as the wires send them.
//
// A tool's schema is written by whoever defined the tool; providers that enforce schemas strictly
// take only part of JSON Schema and want closed objects. Three families live here:
//
// - `normalize_tool_schema`: the in-place tightening of strict function tools and structured
//   output (closed objects, every property required, `oneOf` folded into `anyOf`);
// - `prepare_messages_tool_schema`: the Messages wire's strict rewrite, which keeps a fixed set
//   of keywords and writes everything else into the node's "description";
// - the verified strict path of the Chat Completions builder (`simplify_strict_schema`, then
//   `strict_schema_refusal`), which names the feature that strict mode cannot express.
//
// None of these fails: what a wire cannot take is dropped, folded or described. Objects keep
// their insertion order throughout (a replaced key keeps its place, a new key is appended).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "json/json.h"

namespace gantry_core::providers {

struct SchemaOptions {
  bool keep_ref_alone = false;        // an object holding `$ref` keeps only `$ref`
  bool add_empty_properties = false;  // object schemas without `properties` get an empty one
  bool drop_numeric_bounds = false;   // integer and number schemas lose their bounds
};

void normalize_tool_schema(json::Value& schema, const SchemaOptions& options);

// The name ("title" when it is a string, else "response_schema") and the tightened schema of a
// structured-output request.
std::pair<std::string, json::Value> output_schema_format(json::Value schema);

// The Messages wire's strict `input_schema`.
json::Value prepare_messages_tool_schema(json::Value schema);
void resolve_root_ref(json::Value& schema);
void merge_root_all_of(json::Value& root, json::Value all_of, json::Value& constraints);
void merge_into_root(json::Value& root, json::Value sibling);
json::Value strict_messages_schema(json::Value schema);
json::Value rewrite_schema_map(const json::Value& map);
// "key: value" as a leftover keyword is described: strings bare, other values as compact JSON.
std::string leftover_keyword_text(std::string_view key, const json::Value& value);

// The value a local JSON Pointer (the text after "#") names inside `root`, or null.
const json::Value* resolve_json_pointer(const json::Value& root, std::string_view pointer);

// The verified strict path. Each answers the refused feature as a reason that fits "its schema
// holds ...", or nothing when the schema is accepted.
using SchemaReason = std::optional<std::string_view>;
SchemaReason simplify_schema_combinators(json::Value& node);
SchemaReason simplify_strict_schema(json::Value& node);
SchemaReason strict_schema_refusal(json::Value& node, const json::Value& root,
                                   std::vector<std::string>& refs, bool top);
SchemaReason merge_schema_keywords(json::Value& node, json::Value other);

}  // namespace gantry_core::providers
