/*
 * Rewrites a JSON schema in place into a plainer, closed form: null alternatives, titles, defaults
 * and formats go, and objects with properties refuse extra ones. make_strict changes a single
 * schema; make_strict_tree does that and then walks to the subschemas through the visit helpers,
 * which call back into it. A parent is rewritten before its children are looked up, because
 * folding an anyOf can bring new child keywords up into it.
 */
#include "corvella/web/strict_schema.h"

#include <string>
#include <string_view>

namespace corvella::web {
namespace {

// Compares the whole value, so {"type": "null", "description": "none"} is no null schema and stays
// an alternative.
bool is_null_schema(const json::Value& alternative) {
  static const json::Value null_schema = json::Value{{"type", "null"}};
  return alternative == null_schema;
}

// Drops {"type": "null"} alternatives; a single object left over is merged into the schema.
void fold_any_of(json::Value& schema) {
  auto found = schema.find("anyOf");
  if (found == schema.end() || !found->is_array()) return;
  json::Value& alternatives = *found;
  const std::size_t before = alternatives.size();
  json::Value kept = json::Value::array();
  for (auto& alternative : alternatives)
    if (!is_null_schema(alternative)) kept.push_back(std::move(alternative));
  alternatives = std::move(kept);
  const bool removed = alternatives.size() < before;
  // [string, null] is merged. A lone [string] lost nothing and stays an anyOf, and so does [true,
  // null], whose leftover true has no keys to merge.
  if (removed && before > 1 && alternatives.size() == 1 && alternatives[0].is_object()) {
    // Moved out before the erase, since alternatives refers to the array inside the schema. Merged
    // keys replace the schema's own of the same name.
    json::Value only = std::move(alternatives[0]);
    schema.erase("anyOf");
    for (auto& [key, value] : only.items())
      schema[key] = std::move(value);
  }
}

// Turns single line breaks into spaces and keeps the blank lines between paragraphs. Pairs are
// matched from the left, so "a\n\n\nb" becomes "a\n\n b".
std::string reflow(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find("\n\n", start);
    const std::string_view piece =
        text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    for (const char c : piece)
      out.push_back(c == '\n' ? ' ' : c);
    if (end == std::string_view::npos) break;
    out += "\n\n";
    start = end + 2;
  }
  return out;
}

void drop_null_types(json::Value& schema) {
  auto type = schema.find("type");
  if (type == schema.end() || !type->is_array()) return;
  bool had_null = false;
  json::Value kept = json::Value::array();
  for (auto& entry : *type) {
    if (entry.is_string() && entry.get_ref<const std::string&>() == "null")
      had_null = true;
    else
      kept.push_back(std::move(entry));
  }
  // The entries were moved out above, so the list has to be put back even when nothing was
  // dropped.
  if (!had_null) {
    *type = std::move(kept);
    return;
  }
  // ["string", "null"] becomes the plain "string"; ["null"] becomes an empty list.
  if (kept.size() == 1)
    *type = std::move(kept[0]);
  else
    *type = std::move(kept);
  // Reached only when the type list held null: beside any other type, a null in the enum stays.
  auto values = schema.find("enum");
  if (values != schema.end() && values->is_array()) {
    json::Value without = json::Value::array();
    for (auto& value : *values)
      if (!value.is_null()) without.push_back(std::move(value));
    *values = std::move(without);
  }
}

// The keys of this map are names, not keywords, so only the values are rewritten: a property
// called "title" survives.
void visit_map(json::Value& schema, std::string_view key) {
  auto found = schema.find(std::string(key));
  if (found == schema.end() || !found->is_object()) return;
  for (auto& [name, sub] : found->items())
    make_strict_tree(sub);
}

void visit_one(json::Value& schema, std::string_view key) {
  auto found = schema.find(std::string(key));
  if (found != schema.end()) make_strict_tree(*found);
}

void visit_list(json::Value& schema, std::string_view key) {
  auto found = schema.find(std::string(key));
  if (found == schema.end()) return;
  if (found->is_array())
    for (auto& sub : *found)
      make_strict_tree(sub);
  else
    make_strict_tree(*found);
}

}  // namespace

void make_strict(json::Value& schema) {
  if (!schema.is_object()) return;
  // Folding comes first so that the steps below also treat the merged keys, such as a title or a
  // type list from the remaining alternative.
  fold_any_of(schema);
  auto description = schema.find("description");
  if (description != schema.end() && description->is_string())
    *description = reflow(description->get_ref<const std::string&>());
  schema.erase("title");
  schema.erase("default");
  schema.erase("format");
  if (schema.contains("properties") && !schema.contains("additionalProperties"))
    schema["additionalProperties"] = false;
  drop_null_types(schema);
}

void make_strict_tree(json::Value& schema) {
  if (!schema.is_object()) return;
  make_strict(schema);
  for (const std::string_view key :
       {"properties", "patternProperties", "dependentSchemas", "$defs", "definitions"})
    visit_map(schema, key);
  for (const std::string_view key :
       {"additionalProperties", "contains", "not", "if", "then", "else", "propertyNames"})
    visit_one(schema, key);
  for (const std::string_view key : {"items", "prefixItems", "allOf", "anyOf", "oneOf"})
    visit_list(schema, key);
}

}  // namespace corvella::web
