/*
 * Rewrites JSON Schemas into the narrower forms that different requests need, along three paths.
 * normalize_tool_schema edits a schema in place, closing objects and requiring their properties.
 * prepare_messages_tool_schema first folds the root's reference and `allOf` into the root, then
 * rebuilds the schema, turning keywords it cannot carry over into description text.
 * simplify_strict_schema and strict_schema_refusal also edit in place, but can give up with a
 * reason; an empty SchemaReason means that the schema passed. All of them recurse, and a schema
 * that is not an object is mostly left as it is.
 */
#include "gantry/core/providers/schema.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <set>
#include <string>

#include "gantry/core/providers/json_support.h"

namespace gantry_core::providers {

namespace {

using json::Value;

// Matches a "type" written as a single string. For ["object", "null"] it gives false, where
// list_names finds "object".
bool type_is(const Value& schema, std::string_view name) {
  auto found = schema.find("type");
  return found != schema.end() && found->is_string() &&
         found->get_ref<const std::string&>() == name;
}

// Takes the value of "type" itself, not the schema, and accepts both a single name and a list.
// Null or any other value names nothing.
bool list_names(const Value& type, std::string_view name) {
  if (type.is_string()) return type.get_ref<const std::string&>() == name;
  if (!type.is_array()) return false;
  return std::ranges::any_of(type, [&](const Value& element) {
    return element.is_string() && element.get_ref<const std::string&>() == name;
  });
}

// Definitions of `base` extended by those of `extra`: same names take `extra`'s value in
// `base`'s place, new names are appended. Anything but two objects gives `extra`.
Value extend_definitions(std::optional<Value> base, Value extra) {
  if (!base || !base->is_object() || !extra.is_object()) return extra;
  for (auto& [name, value] : extra.items())
    (*base)[name] = value;
  return std::move(*base);
}

// The member is a map from names to schemas, so its values are normalized but the map is not: a
// property that happens to be called "items" must not be read as a keyword.
void recurse_values(Value& schema, std::string_view key, const SchemaOptions& options) {
  auto found = schema.find(key);
  if (found == schema.end() || !found->is_object()) return;
  for (auto& [_, value] : found->items())
    normalize_tool_schema(value, options);
}

// For these keys merge_into_root lets the incoming value replace the root's, since they describe a
// schema and do not decide which values it accepts.
constexpr std::string_view root_meta_keys[] = {"$id",        "title",      "$schema",  "default",
                                               "$comment",   "examples",   "readOnly", "writeOnly",
                                               "deprecated", "description"};

constexpr std::string_view kept_messages_formats[] = {
    "date-time", "time", "date", "duration", "email", "hostname", "uri", "ipv4", "ipv6", "uuid"};

constexpr std::string_view kept_strict_formats[] = {"ipv4", "ipv6", "uuid", "hostname", "email"};

// Rows with fewer than six keywords are padded with empty strings, which the loops over them have
// to skip.
struct TypeRow {
  std::string_view type;
  std::array<std::string_view, 6> keywords;
};
constexpr TypeRow type_rows[] = {
    {"object",
     {"properties", "required", "additionalProperties", "patternProperties", "propertyNames", ""}},
    {"array", {"items", "prefixItems", "minItems", "maxItems", "uniqueItems", "contains"}},
    {"string", {"minLength", "maxLength", "pattern", "format", "", ""}},
    {"number",
     {"minimum", "maximum", "exclusiveMinimum", "exclusiveMaximum", "multipleOf", "format"}},
    {"integer",
     {"minimum", "maximum", "exclusiveMinimum", "exclusiveMaximum", "multipleOf", "format"}},
};

// True for the integers 0 and 1. A floating-point 1.0 is refused, as is any negative number.
bool is_small_count(const Value& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>() <= 1;
  if (value.is_number_integer()) {
    auto n = value.get<std::int64_t>();
    return n == 0 || n == 1;
  }
  return false;
}

}  // namespace

// Walks from `root` one segment at a time and returns a pointer into it, valid until `root`
// changes. An empty pointer names the whole document, and any step that fails gives null. For
// "/$defs/a~1b" the lookups are "$defs" and then "a/b".
const Value* resolve_json_pointer(const Value& root, std::string_view pointer) {
  const Value* at = &root;
  if (pointer.empty()) return at;
  if (pointer.front() != '/') return nullptr;
  pointer.remove_prefix(1);
  // Declared outside the loop because `segment` may become a view of it and must stay valid
  // through the lookup.
  std::string unescaped;
  while (true) {
    auto slash = pointer.find('/');
    std::string_view segment = pointer.substr(0, slash);
    // Most segments hold no escape and are looked up where they lie.
    if (segment.find('~') != std::string_view::npos) {
      unescaped.clear();
      for (std::size_t i = 0; i < segment.size(); ++i) {
        if (segment[i] != '~') {
          unescaped.push_back(segment[i]);
          continue;
        }
        // A '~' must be followed by 0 or 1; anything else, including a '~' at the end, makes the
        // pointer invalid.
        if (i + 1 >= segment.size() || (segment[i + 1] != '0' && segment[i + 1] != '1'))
          return nullptr;
        unescaped.push_back(segment[i + 1] == '0' ? '~' : '/');
        ++i;
      }
      segment = unescaped;
    }
    if (at->is_object()) {
      auto found = at->find(segment);
      if (found == at->end()) return nullptr;
      at = &*found;
    } else if (at->is_array()) {
      // Eighteen digits stay below 10^18, so the sum built below cannot overflow 64 bits; longer
      // text is refused before it is converted.
      if (segment.empty() || segment.size() > 18 ||
          !std::ranges::all_of(segment, [](char c) { return c >= '0' && c <= '9'; })) {
        return nullptr;
      }
      std::uint64_t index = 0;
      for (char c : segment)
        index = index * 10 + static_cast<std::uint64_t>(c - '0');
      if (index >= at->size()) return nullptr;
      at = &(*at)[index];
    } else {
      return nullptr;
    }
    // No further slash means that this was the last segment. A pointer ending in a slash gets one
    // more round, with an empty segment.
    if (slash == std::string_view::npos) return at;
    pointer.remove_prefix(slash + 1);
  }
}

void normalize_tool_schema(Value& schema, const SchemaOptions& options) {
  if (!schema.is_object()) return;
  // Drops everything beside the reference. The reference is moved out first because the next
  // assignment destroys the object that holds it.
  if (options.keep_ref_alone && schema.contains("$ref")) {
    Value ref = std::move(schema["$ref"]);
    schema = Value::object();
    schema["$ref"] = std::move(ref);
    return;
  }
  const bool object_schema = type_is(schema, "object") || schema.contains("properties");
  if (object_schema && options.add_empty_properties && !schema.contains("properties")) {
    schema["properties"] = Value::object();
  }
  // An existing value is respected, even `true`; objects that say nothing are closed.
  if (object_schema && !schema.contains("additionalProperties")) {
    schema["additionalProperties"] = false;
  }
  // Replaces any given list, so optional properties become required too: properties "a" and "b"
  // with required ["a"] end with both names listed.
  if (auto props = schema.find("properties"); props != schema.end() && props->is_object()) {
    Value required = Value::array();
    for (auto& [name, _] : props->items())
      required.push_back(name);
    schema["required"] = std::move(required);
  }
  if (options.drop_numeric_bounds && (type_is(schema, "integer") || type_is(schema, "number"))) {
    for (auto key : {"minimum", "maximum", "exclusiveMinimum", "exclusiveMaximum", "multipleOf"}) {
      schema.erase(key);
    }
  }
  recurse_values(schema, "$defs", options);
  recurse_values(schema, "properties", options);
  if (auto items = schema.find("items"); items != schema.end()) {
    normalize_tool_schema(*items, options);
  }
  // Done before the loop over "anyOf" below, so that the moved alternatives are normalized there
  // as well.
  if (auto one_of = take_member(schema, "oneOf")) {
    auto any_of = schema.find("anyOf");
    if (any_of != schema.end() && any_of->is_array()) {
      if (one_of->is_array()) {
        for (auto& element : *one_of)
          any_of->push_back(std::move(element));
      }
    } else {
      schema["anyOf"] = std::move(*one_of);
    }
  }
  for (auto key : {"anyOf", "allOf"}) {
    auto found = schema.find(key);
    if (found == schema.end() || !found->is_array()) continue;
    for (auto& element : *found)
      normalize_tool_schema(element, options);
  }
}

// The title is read before normalizing, because a schema with a "$ref" loses its other members
// there. Without a string title the name stays "response_schema".
std::pair<std::string, Value> output_schema_format(Value schema) {
  std::string name = "response_schema";
  if (schema.is_object()) {
    if (auto title = schema.find("title"); title != schema.end() && title->is_string()) {
      name = title->get<std::string>();
    }
  }
  normalize_tool_schema(schema, {.keep_ref_alone = true, .add_empty_properties = true});
  return {std::move(name), std::move(schema)};
}

// Replaces a root that is a local reference by a copy of what it names, and repeats while the
// result is again a reference. A reference that is not local or does not lead to an object is left
// in place.
void resolve_root_ref(Value& schema) {
  std::set<std::string> followed;
  while (schema.is_object()) {
    auto ref = schema.find("$ref");
    if (ref == schema.end() || !ref->is_string()) return;
    const std::string text = ref->get<std::string>();
    if (text.empty() || text.front() != '#') return;
    const Value* named = resolve_json_pointer(schema, std::string_view(text).substr(1));
    if (!named || !named->is_object()) return;
    // A text seen before means that the references form a circle, such as A to B to A; stopping
    // here keeps the loop finite.
    if (!followed.insert(text).second) return;

    // Both are copies because `named` points into `schema`, which is overwritten at the end of the
    // round.
    Value target = *named;
    Value siblings = schema;
    siblings.erase("$ref");
    for (auto key : {"$defs", "definitions"}) {
      auto theirs = take_member(siblings, key);
      if (!theirs) continue;
      // The definitions are carried over so that references inside the target still resolve from
      // the new root. Where both sides define a name, the old root's definition wins. The right
      // side is evaluated first, so the target's own map is taken before the key is written again.
      target[key] = extend_definitions(take_member(target, key), std::move(*theirs));
    }
    merge_into_root(target, std::move(siblings));
    schema = std::move(target);
  }
}

// Folds the members into `root` in order through merge_into_root, which calls back here for a
// nested `allOf`. What cannot be folded goes into `constraints`, and the caller decides where to
// store it.
void merge_root_all_of(Value& root, Value all_of, Value& constraints) {
  if (!all_of.is_array()) {
    constraints["allOf"] = std::move(all_of);
    return;
  }
  Value aside = Value::array();
  for (auto& member : all_of) {
    if (!member.is_object()) {
      aside.push_back(std::move(member));
      continue;
    }
    if (member.contains("$ref")) {
      for (auto key : {"$defs", "definitions"}) {
        auto roots = root.find(key);
        if (roots == root.end()) continue;
        // resolve_root_ref looks references up in the member itself, so the root's definitions are
        // lent to it first. They are copied, as later members may need them too.
        member[key] = extend_definitions(take_member(member, key), *roots);
      }
      resolve_root_ref(member);
      if (!member.is_object()) continue;
    }
    merge_into_root(root, std::move(member));
  }
  if (!aside.empty()) constraints["allOf"] = std::move(aside);
}

// Adds the sibling's keywords to a root that may already have them. Descriptive keys replace the
// root's, "required" and "properties" are combined, and other keywords are added if new. A keyword
// that differs from the root's goes into `conflicts`, leaving the root's value in force.
void merge_into_root(Value& root, Value sibling) {
  Value conflicts = Value::object();
  for (auto& [key, value] : sibling.items()) {
    if (std::ranges::find(root_meta_keys, key) != std::end(root_meta_keys)) {
      root[key] = std::move(value);
    } else if (key == "anyOf" || key == "oneOf") {
      // Set aside even when the root has no such list.
      conflicts[key] = std::move(value);
    } else if (key == "allOf") {
      merge_root_all_of(root, std::move(value), conflicts);
    } else if (key == "required" && value.is_array()) {
      if (!root.contains("required")) root["required"] = Value::array();
      auto& required = root["required"];
      if (!required.is_array()) continue;
      for (auto& name : value) {
        // Keeps the list free of duplicates: ["a"] joined with ["a", "b"] gives ["a", "b"].
        if (std::ranges::none_of(required, [&](const Value& v) { return same_json(v, name); })) {
          required.push_back(std::move(name));
        }
      }
    } else if (key == "properties" && value.is_object()) {
      if (!root.contains("properties")) root["properties"] = Value::object();
      auto& props = root["properties"];
      if (!props.is_object()) continue;
      for (auto& [name, schema] : value.items()) {
        auto old = take_member(props, name);
        if (!old || same_json(*old, schema)) {
          props[name] = old ? std::move(*old) : std::move(schema);
        } else {
          // Two different schemas for one property must both hold, so they are put under an
          // `allOf`, the root's first. Equal ones are stored once, through the branch above.
          props[name] = Value{{"allOf", Value::array({std::move(*old), std::move(schema)})}};
        }
      }
    } else if (auto found = root.find(key);
               found != root.end() && key != "required" && key != "properties") {
      if (!same_json(*found, value)) conflicts[key] = std::move(value);
    } else {
      root[key] = std::move(value);
    }
  }
  // This is no schema keyword, so strict_messages_schema later finds it among the leftovers and
  // writes it into the description.
  if (!conflicts.empty()) root["rootRefSiblingConstraints"] = std::move(conflicts);
}

// Strings are written bare and other values as JSON, so a pattern reads as pattern: ^a+$ and a
// number as maxLength: 5.
std::string leftover_keyword_text(std::string_view key, const Value& value) {
  std::string out(key);
  out += ": ";
  out += value.is_string() ? value.get<std::string>() : value.dump();
  return out;
}

Value rewrite_schema_map(const Value& map) {
  Value out = Value::object();
  for (const auto& [key, value] : map.items())
    out[key] = strict_messages_schema(value);
  return out;
}

// Works by emptying `rest`: members that can be expressed are taken out and written to `out`, and
// whatever remains at the end becomes text in the description. A keyword that is taken but should
// still be mentioned has to be put back into `rest`.
Value strict_messages_schema(Value schema) {
  if (!schema.is_object()) return schema;
  Value& rest = schema;
  Value out = Value::object();

  // Handled before "$ref" because that branch returns at once, and the definitions beside a root
  // reference would otherwise be lost.
  for (auto key : {"$defs", "definitions"}) {
    auto defs = take_member(rest, key);
    if (!defs) continue;
    if (defs->is_object()) {
      out[key] = rewrite_schema_map(*defs);
    } else {
      rest[key] = std::move(*defs);
    }
  }
  if (auto ref = take_member(rest, "$ref")) {
    out["$ref"] = std::move(*ref);
    return out;
  }

  auto type = take_member(rest, "type");
  auto any_of = take_member(rest, "anyOf");
  auto one_of = take_member(rest, "oneOf");
  auto all_of = take_member(rest, "allOf");
  // The first that is a list is used, in the order anyOf, oneOf, allOf. A oneOf is written out
  // under the name "anyOf".
  std::optional<Value>* combinator = nullptr;
  std::string_view combinator_key;
  if (any_of && any_of->is_array()) {
    combinator = &any_of;
    combinator_key = "anyOf";
  } else if (one_of && one_of->is_array()) {
    combinator = &one_of;
    combinator_key = "anyOf";
  } else if (all_of && all_of->is_array()) {
    combinator = &all_of;
    combinator_key = "allOf";
  }
  // With a combinator present the type is not copied to `out`, though it still steers the object,
  // string and array branches below.
  if (combinator) {
    Value members = Value::array();
    for (auto& member : **combinator)
      members.push_back(strict_messages_schema(std::move(member)));
    out[combinator_key] = std::move(members);
  } else if (type) {
    out["type"] = *type;
  }

  if (auto values = take_member(rest, "enum"); values && values->is_array()) {
    out["enum"] = std::move(*values);
  }
  if (auto constant = take_member(rest, "const")) out["const"] = std::move(*constant);
  for (auto key : {"description", "title"}) {
    if (auto text = take_member(rest, key); text && text->is_string()) out[key] = std::move(*text);
  }

  // A null stands in for a missing type, so that list_names gives false without a separate check
  // at each use.
  const Value no_type;
  const Value& type_value = type ? *type : no_type;
  if (list_names(type_value, "object") || rest.contains("properties")) {
    // Properties without a type imply an object, so the type is spelled out.
    if (!type && rest.contains("properties")) out["type"] = "object";
    auto props = take_member(rest, "properties");
    out["properties"] = props && props->is_object() ? rewrite_schema_map(*props) : Value::object();
    // Erased so that the original value does not turn up in the description beside the fixed
    // `false`.
    rest.erase("additionalProperties");
    out["additionalProperties"] = false;
    // The list is taken over as given, so optional properties stay optional here, unlike in
    // normalize_tool_schema.
    if (auto required = take_member(rest, "required"); required && required->is_array()) {
      out["required"] = std::move(*required);
    }
  }
  if (list_names(type_value, "string")) {
    if (auto format = take_member(rest, "format")) {
      const bool kept = format->is_string() &&
                        std::ranges::find(kept_messages_formats, format->get<std::string>()) !=
                            std::end(kept_messages_formats);
      if (kept) {
        out["format"] = std::move(*format);
      } else {
        // Put back so that an unlisted format still reaches the reader as text in the description.
        rest["format"] = std::move(*format);
      }
    }
  }
  if (list_names(type_value, "array")) {
    if (auto items = take_member(rest, "items")) out["items"] = strict_messages_schema(*items);
    if (auto min_items = take_member(rest, "minItems")) {
      // A minItems of 1 stays a keyword; a minItems of 5 goes back to `rest` and ends as text.
      if (is_small_count(*min_items)) {
        out["minItems"] = std::move(*min_items);
      } else {
        rest["minItems"] = std::move(*min_items);
      }
    }
  }

  // With minItems 5 left over and the description "Tags", the result is "Tags", a blank line and
  // "{minItems: 5}". Without a description the braces stand alone.
  if (!rest.empty()) {
    std::string text = "{";
    bool first = true;
    for (const auto& [key, value] : rest.items()) {
      if (!first) text += ", ";
      first = false;
      text += leftover_keyword_text(key, value);
    }
    text += "}";
    auto description = out.find("description");
    if (description != out.end() && description->is_string()) {
      *description = description->get<std::string>() + "\n\n" + text;
    } else {
      out["description"] = std::move(text);
    }
  }
  return out;
}

// The order matters: following the root reference may bring in an `allOf`, and folding that may
// bring in the properties that the type check looks for.
Value prepare_messages_tool_schema(Value schema) {
  resolve_root_ref(schema);
  if (schema.is_object()) {
    if (auto all_of = take_member(schema, "allOf")) {
      Value constraints = Value::object();
      merge_root_all_of(schema, std::move(*all_of), constraints);
      if (!constraints.empty()) schema["rootAllOfConstraints"] = std::move(constraints);
    }
    if (!schema.contains("type") && (schema.contains("properties") || schema.contains("$ref"))) {
      schema["type"] = "object";
    }
  }
  return strict_messages_schema(std::move(schema));
}

// Splits a type list that names an array or object into one alternative per type. {"type":
// ["array", "null"], "items": X} becomes an anyOf of {"type": "array", "items": X} and {"type":
// "null"}. Lists of plain types such as ["string", "null"] are left alone.
SchemaReason simplify_schema_combinators(Value& node) {
  auto type = node.find("type");
  if (type == node.end() || !type->is_array()) return std::nullopt;
  if (!list_names(*type, "array") && !list_names(*type, "object")) return std::nullopt;
  // The split needs the "anyOf" key for itself, so a schema that already uses it is refused.
  if (node.contains("anyOf")) return "a type list naming an object or array beside an `anyOf`";

  Value list = *take_member(node, "type");
  Value alternatives = Value::array();
  for (const auto& name : list) {
    Value alternative = Value::object();
    alternative["type"] = name;
    for (const auto& row : type_rows) {
      if (!name.is_string() || name.get_ref<const std::string&>() != row.type) continue;
      for (auto keyword : row.keywords) {
        if (keyword.empty()) continue;
        // Copied, not moved, because two types can share a keyword, as "number" and "integer"
        // share "minimum".
        if (auto found = node.find(keyword); found != node.end()) alternative[keyword] = *found;
      }
    }
    alternatives.push_back(std::move(alternative));
  }
  // Runs after all alternatives are built, since they read these keywords from the node. Members
  // in no row, such as "description", stay on the node.
  for (const auto& row : type_rows) {
    for (auto keyword : row.keywords) {
      if (!keyword.empty()) node.erase(std::string(keyword));
    }
  }
  node["anyOf"] = std::move(alternatives);
  return std::nullopt;
}

// Edits from the top down and stops at the first reason, so a refused schema may already be partly
// changed.
SchemaReason simplify_strict_schema(Value& node) {
  if (!node.is_object()) return std::nullopt;
  // Comes first so that the alternatives it creates are visited by the loop over "anyOf" below,
  // where an object among them gets its properties closed.
  if (auto reason = simplify_schema_combinators(node)) return reason;
  if (type_is(node, "object") || node.contains("properties")) {
    if (!node.contains("properties")) node["properties"] = Value::object();
    Value required = Value::array();
    if (const auto& props = node["properties"]; props.is_object()) {
      for (const auto& [name, _] : props.items())
        required.push_back(name);
    }
    node["required"] = std::move(required);
    node["additionalProperties"] = false;
  }
  if (auto one_of = take_member(node, "oneOf")) {
    // The anyOf may also come from the split above, so a list such as ["array", "null"] beside a
    // `oneOf` is refused here.
    if (node.contains("anyOf")) return "a `oneOf` beside an `anyOf`";
    node["anyOf"] = std::move(*one_of);
  }
  for (auto key : {"properties", "$defs", "$def", "definitions"}) {
    auto found = node.find(key);
    if (found == node.end() || !found->is_object()) continue;
    for (auto& [_, value] : found->items()) {
      if (auto reason = simplify_strict_schema(value)) return reason;
    }
  }
  for (auto key : {"anyOf", "allOf"}) {
    auto found = node.find(key);
    if (found == node.end() || !found->is_array()) continue;
    for (auto& element : *found) {
      if (auto reason = simplify_strict_schema(element)) return reason;
    }
  }
  if (auto items = node.find("items"); items != node.end()) return simplify_strict_schema(*items);
  return std::nullopt;
}

// Adds what `node` lacks and accepts equal values. For a differing title, default, examples or
// description the node's own is kept; any other difference is refused, as one schema cannot state
// both. After a refusal some keywords may already have been added.
SchemaReason merge_schema_keywords(Value& node, Value other) {
  for (auto& [key, value] : other.items()) {
    auto found = node.find(key);
    if (found == node.end()) {
      node[key] = std::move(value);
      continue;
    }
    if (same_json(*found, value)) continue;
    if (key == "title" || key == "default" || key == "examples" || key == "description") continue;
    return "a reference or `allOf` that restates a keyword differently";
  }
  return std::nullopt;
}

// Checks and also edits: it unwraps an `allOf` of one schema, drops unlisted string formats and
// inlines references that stand in an `anyOf`. `refs` holds the references inlined on the way down
// to this node, and `top` exempts the outermost schema from the rule against empty objects.
SchemaReason strict_schema_refusal(Value& node, const Value& root, std::vector<std::string>& refs,
                                   bool top) {
  if (!node.is_object()) {
    if (node.is_boolean()) return "an untyped schema";
    return std::nullopt;
  }
  // Repeats because the merged schema may bring an `allOf` of its own. Taking the list out first
  // keeps the two from clashing in the merge.
  while (auto all_of = take_member(node, "allOf")) {
    if (!all_of->is_array()) return "an `allOf` that is not a list";
    if (all_of->size() != 1 || !(*all_of)[0].is_object()) return "an `allOf` of several schemas";
    if (auto reason = merge_schema_keywords(node, std::move((*all_of)[0]))) return reason;
  }

  // Checked after the unwrapping, which may have supplied the type.
  if (!node.contains("type") && !node.contains("anyOf") && !node.contains("$ref")) {
    return "an untyped schema";
  }
  if (auto props = node.find("properties");
      !top && props != node.end() && props->is_object() && props->empty()) {
    return "an object with no properties below the top";
  }
  if (node.contains("prefixItems")) return "a tuple";
  if (auto items = node.find("items"); items != node.end() && items->is_array()) return "a tuple";
  if (node.contains("patternProperties")) return "an object open to further properties";
  // Just a literal `false` passes; `true` or a schema for further properties is refused.
  if (auto extra = node.find("additionalProperties");
      extra != node.end() && !(extra->is_boolean() && !extra->get<bool>())) {
    return "an object open to further properties";
  }

  if (type_is(node, "string")) {
    auto format = node.find("format");
    if (format != node.end() && format->is_string() &&
        std::ranges::find(kept_strict_formats, format->get<std::string>()) ==
            std::end(kept_strict_formats)) {
      node.erase("format");
    }
  }

  if (auto any_of = node.find("anyOf"); any_of != node.end() && any_of->is_array()) {
    for (auto& member : *any_of) {
      // References are undone after each member, so two alternatives may name the same definition;
      // a repeat within one of them means that the type holds itself.
      const auto mark = refs.size();
      // Inlines until the member is no longer a reference, since a definition may itself be
      // another reference.
      while (member.is_object()) {
        if (auto all_of = take_member(member, "allOf")) {
          // Put back so that the recursive call can unwrap it under the usual rules. The member is
          // then looked at again, as the unwrapping may have uncovered a "$ref".
          member["allOf"] = std::move(*all_of);
          if (auto reason = strict_schema_refusal(member, root, refs, false)) return reason;
          continue;
        }
        auto ref = take_member(member, "$ref");
        if (!ref || !ref->is_string()) break;
        std::string text = ref->get<std::string>();
        // For a list node whose "next" is an anyOf of the node and null, the first inlining is
        // recorded and the same "next" inside it is found here. Without this test the inlining
        // would not end.
        if (std::ranges::find(refs, text) != refs.end()) {
          return "a type that holds itself through `anyOf`";
        }
        const Value* named = !text.empty() && text.front() == '#'
                                 ? resolve_json_pointer(root, std::string_view(text).substr(1))
                                 : nullptr;
        if (!named || !named->is_object()) return "a `$ref` that names no definition";
        // The definition is passed by value, so the merge uses up a copy and leaves the one in
        // `root` intact.
        if (auto reason = merge_schema_keywords(member, *named)) return reason;
        refs.push_back(std::move(text));
      }
      if (auto reason = strict_schema_refusal(member, root, refs, false)) return reason;
      refs.resize(mark);
    }
  }

  for (auto key : {"properties", "$defs", "$def", "definitions"}) {
    auto found = node.find(key);
    if (found == node.end() || !found->is_object()) continue;
    for (auto& [_, value] : found->items()) {
      // `refs` goes along so that a type which returns to itself through a property is noticed as
      // well.
      if (auto reason = strict_schema_refusal(value, root, refs, false)) return reason;
    }
  }
  if (auto items = node.find("items"); items != node.end()) {
    return strict_schema_refusal(*items, root, refs, false);
  }
  return std::nullopt;
}

}  // namespace gantry_core::providers
