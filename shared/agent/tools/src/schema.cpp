/*
 * Builds the JSON schema of a tool's arguments from the record table that describes them.
 * argument_schema collects the fields into properties and required names, wraps them in an object
 * schema, then has plain_recursively simplify the whole tree in place. The work has two stages:
 * member schemas are first written in full, with formats, defaults and null alternatives, and
 * plain then strips those details again. A change to a member's schema therefore shows in the
 * result only if plain leaves it standing, as it does with minimum, enum and description.
 */
#include "agent/tools/schema.h"

#include <string>
#include <type_traits>

#include "agent/tools/argument_fields.h"

namespace corvella::agent {
namespace {

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

template <class Names>
json::Value names_array(const Names& names) {
  json::Value out = json::Value::array();
  for (std::string_view name : names)
    out.push_back(std::string(name));
  return out;
}

// The schema of a member's type as a generator writes it, before `plain`.
template <class T>
json::Value type_schema() {
  if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, SlideRef>) {
    return {{"type", "string"}};
  } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
    return {{"type", "array"}, {"items", {{"type", "string"}}}};
  } else if constexpr (std::is_same_v<T, std::vector<double>>) {
    return {{"type", "array"}, {"items", {{"type", "number"}, {"format", "double"}}}};
  } else if constexpr (std::is_same_v<T, float>) {
    return {{"type", "number"}, {"format", "float"}};
  } else if constexpr (std::is_same_v<T, double>) {
    return {{"type", "number"}, {"format", "double"}};
  } else if constexpr (std::is_same_v<T, std::uint32_t>) {
    return {{"type", "integer"}, {"format", "uint32"}, {"minimum", 0}};
  } else if constexpr (std::is_same_v<T, std::size_t>) {
    return {{"type", "integer"}, {"format", "uint"}, {"minimum", 0}};
  } else if constexpr (std::is_same_v<T, bool>) {
    return {{"type", "boolean"}};
  } else if constexpr (std::is_same_v<T, NewKind>) {
    return {{"type", "string"}, {"enum", names_array(new_kind_names)}};
  } else {
    // The last branch takes Bullets alone, so a record member of a type with no branch above stops
    // the build here instead of getting a wrong schema.
    static_assert(std::is_same_v<T, Bullets>);
    return {{"type", "string"}, {"enum", names_array(bullets_names)}};
  }
}

// A member that may be left out (or, for a slide, given as null) admits null in its schema.
void make_nullable(json::Value& schema) {
  // Turns "string" into ["string", "null"]. A list of allowed values needs null as well, because a
  // value must satisfy both type and enum.
  json::Value& type = schema["type"];
  type = json::Value::array({type, "null"});
  if (auto values = schema.find("enum"); values != schema.end()) values->push_back(nullptr);
}

template <class R>
json::Value member_schema(const Field<R>& field) {
  // Only the type of the member pointer matters here. declval stands in for a record in an
  // unevaluated expression, so no R is ever built.
  json::Value schema = std::visit(
      [&](auto slot) -> json::Value {
        using Member = std::remove_cvref_t<decltype(std::declval<R&>().*slot)>;
        // An optional uint32 becomes {"type": ["integer", "null"], "format": "uint32", "minimum":
        // 0}, which plain later reduces to {"type": "integer", "minimum": 0}.
        if constexpr (is_optional<Member>::value) {
          json::Value out = type_schema<typename Member::value_type>();
          // Must come before make_nullable: it replaces the whole enum, so in the other order the
          // null added there would be lost.
          if (!field.choices.empty()) out["enum"] = names_array(field.choices);
          make_nullable(out);
          return out;
        } else if constexpr (std::is_same_v<Member, Look>) {
          return nullptr;  // flattened by the caller
        } else {
          json::Value out = type_schema<Member>();
          if (!field.choices.empty()) out["enum"] = names_array(field.choices);
          if constexpr (std::is_same_v<Member, SlideRef>) make_nullable(out);
          return out;
        }
      },
      field.slot);
  if (!field.description.empty()) schema["description"] = std::string(field.description);
  switch (field.schema_default) {
    case SchemaDefault::none:
      break;
    case SchemaDefault::false_value:
      schema["default"] = false;
      break;
    case SchemaDefault::null_value:
      schema["default"] = nullptr;
      break;
  }
  return schema;
}

template <class R>
void add_members(const RecordTable<R>& table, json::Value& properties, json::Value& required) {
  for (const Field<R>& field : table.fields) {
    // A Look member is spread out: its fields join the same properties and required list as the
    // record's own. The slot's own name, description and need are not used.
    if (std::holds_alternative<Look R::*>(field.slot)) {
      add_members(record_table<Look>(), properties, required);
      continue;
    }
    properties[std::string(field.name)] = member_schema(field);
    // Whether a name is required follows the table's need, not whether the member's type is
    // optional.
    if (field.need == Need::required) required.push_back(std::string(field.name));
  }
}

// Joins hard-wrapped lines with spaces but keeps blank lines as paragraph breaks: "a\nb\n\nc"
// becomes "a b\n\nc".
std::string reflowed(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t start = 0;;) {
    const std::size_t end = text.find("\n\n", start);
    for (const char c : text.substr(start, end == std::string_view::npos ? end : end - start))
      out += c == '\n' ? ' ' : c;
    if (end == std::string_view::npos) return out;
    out += "\n\n";
    start = end + 2;
  }
}

// Matches exactly {"type": "null"}. A second key, even a description, makes it an alternative that
// is kept.
bool is_null_schema(const json::Value& schema) {
  return schema.is_object() && schema.size() == 1 && schema.contains("type") &&
         schema["type"] == "null";
}

// Removes null from anyOf and, if one object is left, merges it into the parent: {"anyOf":
// [{"type": "string"}, {"type": "null"}]} becomes {"type": "string"}. With two or more left, anyOf
// stays without null.
void fold_null_alternative(json::Value& schema) {
  auto any_of = schema.find("anyOf");
  if (any_of == schema.end() || !any_of->is_array()) return;
  json::Value kept = json::Value::array();
  for (json::Value& alternative : *any_of)
    if (!is_null_schema(alternative)) kept.push_back(std::move(alternative));
  // Has to be worked out before kept is moved back, while the old size can still be read.
  const bool removed = kept.size() < any_of->size();
  *any_of = std::move(kept);
  if (!removed || any_of->size() != 1 || !(*any_of)[0].is_object()) return;
  // Moved into a local first, since erasing anyOf destroys the array that holds it. In the merge
  // below, a key already on the parent wins over the alternative's.
  json::Value only = std::move((*any_of)[0]);
  schema.erase("anyOf");
  for (auto& [key, value] : only.items())
    if (!schema.contains(key)) schema[key] = std::move(value);
}

// Reduces ["string", "null"] to "string", while ["string", "integer", "null"] stays a list of two.
// Null leaves enum only when it has also left type.
void drop_null_type(json::Value& schema) {
  auto type = schema.find("type");
  if (type == schema.end() || !type->is_array()) return;
  json::Value kept = json::Value::array();
  for (json::Value& entry : *type)
    if (!(entry.is_string() && entry == "null")) kept.push_back(std::move(entry));
  // Nothing was dropped, but the entries were moved out of the list, so they must be put back
  // before returning.
  if (kept.size() == type->size()) {
    *type = std::move(kept);
    return;
  }
  *type = kept.size() == 1 ? std::move(kept[0]) : std::move(kept);
  auto values = schema.find("enum");
  if (values == schema.end() || !values->is_array()) return;
  json::Value without = json::Value::array();
  for (json::Value& value : *values)
    if (!value.is_null()) without.push_back(std::move(value));
  *values = std::move(without);
}

void nested_one(json::Value& schema, const char* key) {
  if (auto found = schema.find(key); found != schema.end()) plain_recursively(*found);
}

void nested_list(json::Value& schema, const char* key) {
  auto found = schema.find(key);
  if (found == schema.end()) return;
  if (!found->is_array()) {
    plain_recursively(*found);
    return;
  }
  for (json::Value& each : *found)
    plain_recursively(each);
}

// Visits the values and not the map itself. The keys here are names chosen by the schema's writer,
// so a property called "title" or "format" is not erased as a keyword.
void nested_map(json::Value& schema, const char* key) {
  auto found = schema.find(key);
  if (found == schema.end() || !found->is_object()) return;
  for (auto& [name, each] : found->items())
    plain_recursively(each);
}

}  // namespace

// Simplifies one level only; plain_recursively reaches the rest. Folding comes first because the
// merged alternative may bring its own title, format, description or type list, which the later
// steps must still see.
void plain(json::Value& schema) {
  if (!schema.is_object()) return;
  fold_null_alternative(schema);
  if (auto description = schema.find("description");
      description != schema.end() && description->is_string()) {
    *description = reflowed(description->get_ref<const std::string&>());
  }
  schema.erase("title");
  schema.erase("default");
  schema.erase("format");
  // An object that lists properties refuses unknown ones unless it already says otherwise.
  if (schema.contains("properties") && !schema.contains("additionalProperties"))
    schema["additionalProperties"] = false;
  drop_null_type(schema);
}

// The parent goes before its children, since folding anyOf can lift items or properties up to this
// level, where the loops then find them. Booleans such as additionalProperties: false return at
// once.
void plain_recursively(json::Value& schema) {
  if (!schema.is_object()) return;
  plain(schema);
  for (const char* key : {"not", "if", "then", "else", "contains", "propertyNames",
                          "additionalItems", "additionalProperties"})
    nested_one(schema, key);
  // `items` may be one schema or a list of them; the others are lists.
  for (const char* key : {"items", "allOf", "anyOf", "oneOf", "prefixItems"})
    nested_list(schema, key);
  for (const char* key : {"properties", "patternProperties", "$defs", "definitions"})
    nested_map(schema, key);
}

// A record without fields yields an empty properties object closed by additionalProperties: false,
// and no required key.
template <class R>
json::Value argument_schema() {
  const RecordTable<R>& table = record_table<R>();
  json::Value properties = json::Value::object();
  json::Value required = json::Value::array();
  add_members(table, properties, required);
  json::Value schema = {{"type", "object"}, {"properties", std::move(properties)}};
  if (!required.empty()) schema["required"] = std::move(required);
  if (!schema.contains("title")) schema["title"] = std::string(table.name);
  schema["$schema"] = std::string(draft_2020_12_schema);
  plain_recursively(schema);
  // A record's own text is for its readers in code, never for the agent.
  schema.erase("description");
  return schema;
}

// The template is defined in this source file, so a record type used elsewhere needs its
// instantiation here or the program won't link.
template json::Value argument_schema<NoArguments>();
template json::Value argument_schema<SlideArgs>();
template json::Value argument_schema<GetLayout>();
template json::Value argument_schema<EditShapes>();
template json::Value argument_schema<AddShape>();
template json::Value argument_schema<Arrange>();
template json::Value argument_schema<Python>();
template json::Value argument_schema<SearchIcons>();
template json::Value argument_schema<InsertIcon>();

}  // namespace corvella::agent
