/*
 * Checks the schema rewrite by comparing whole JSON values. One test runs make_strict over a table
 * of small schemas, a rule or an edge case in each; the other runs make_strict_tree over a nested
 * schema to show that the walk reaches the subschemas. Inputs and expected results both go through
 * the same parse helper.
 */
#include "corvella/web/strict_schema.h"

#include <gtest/gtest.h>

namespace {

// Text that doesn't parse is reported with the text itself, and a default value is returned so
// that the test goes on to its next case.
json::Value parse(const char* text) {
  auto value = json::parse(text);
  EXPECT_TRUE(value.has_value()) << text;
  return value ? *value : json::Value{};
}

// A row of the table: the name appears in the failure message, and both schemas are JSON text.
struct Case {
  const char* name;
  const char* input;
  const char* expected;
};

TEST(StrictSchema, OneSchemaRewrittenAsTheRulesSay) {
  // Many rows come in pairs that show a rule and its limit. An enum loses its null beside
  // ["string", "null"], for example, but keeps it beside ["string"] or a plain "string".
  const Case cases[] = {
      {"nullable field folded, other keys kept",
       R"({"description":"d","anyOf":[{"type":"string"},{"type":"null"}]})",
       R"({"description":"d","type":"string"})"},
      {"merged key replaces the schema's own",
       R"({"type":"x","anyOf":[{"type":"integer","minimum":0},{"type":"null"}]})",
       R"({"type":"integer","minimum":0})"},
      {"single alternative without null left alone", R"({"anyOf":[{"type":"string"}]})",
       R"({"anyOf":[{"type":"string"}]})"},
      {"only a null alternative: shortened, not merged", R"({"anyOf":[{"type":"null"}]})",
       R"({"anyOf":[]})"},
      {"two left after removing null stay an anyOf",
       R"({"anyOf":[{"type":"string"},{"type":"null"},{"type":"integer"}]})",
       R"({"anyOf":[{"type":"string"},{"type":"integer"}]})"},
      {"non-object leftover stays", R"({"anyOf":[true,{"type":"null"}]})", R"({"anyOf":[true]})"},
      {"null type with extra key is no null schema",
       R"({"anyOf":[{"type":"string"},{"type":"null","description":"none"}]})",
       R"({"anyOf":[{"type":"string"},{"type":"null","description":"none"}]})"},
      {"type and enum lose null", R"({"type":["string","null"],"enum":["a","b",null]})",
       R"({"type":"string","enum":["a","b"]})"},
      {"only null type gives an empty list", R"({"type":["null"]})", R"({"type":[]})"},
      {"several types stay a list", R"({"type":["string","integer","null"]})",
       R"({"type":["string","integer"]})"},
      {"enum kept when type holds no null", R"({"type":["string"],"enum":["a",null]})",
       R"({"type":["string"],"enum":["a",null]})"},
      {"enum kept beside a plain type", R"({"type":"string","enum":["a",null]})",
       R"({"type":"string","enum":["a",null]})"},
      {"title, default and format removed",
       R"({"title":"T","default":3,"format":"uint32","type":"integer"})", R"({"type":"integer"})"},
      {"object closed", R"({"type":"object","properties":{}})",
       R"({"type":"object","properties":{},"additionalProperties":false})"},
      {"own additionalProperties kept",
       R"({"properties":{},"additionalProperties":{"type":"string"}})",
       R"({"properties":{},"additionalProperties":{"type":"string"}})"},
      {"description reflowed",
       R"({"description":"First line\nsame paragraph.\n\nSecond paragraph."})",
       R"({"description":"First line same paragraph.\n\nSecond paragraph."})"},
      {"three line breaks", R"({"description":"a\n\n\nb"})", R"({"description":"a\n\n b"})"},
      {"non-string description kept", R"({"description":5})", R"({"description":5})"},
      {"boolean schema left alone", "true", "true"},
  };
  for (const auto& c : cases) {
    // Parsed anew for each row, because the rewrite changes the value in place.
    json::Value schema = parse(c.input);
    // Calls the version for a single schema, so a row can't depend on the walk into subschemas.
    corvella::web::make_strict(schema);
    // EXPECT, not ASSERT, so one wrong row doesn't hide the others. The rewritten schema is
    // printed beside the row's name.
    EXPECT_EQ(schema, parse(c.expected)) << c.name << ": " << schema.dump();
  }
}

TEST(StrictSchema, TreeVisitsSubschemasAndMergedKeys) {
  // The property named "title" must survive while the "title" keyword inside it goes. "limit"
  // loses its null alternative and its default, which leaves only the reference.
  json::Value schema = parse(R"({
    "title": "Args", "type": "object",
    "properties": {
      "title": {"type": "string", "title": "Title"},
      "limit": {"anyOf": [{"$ref": "#/$defs/Limit"}, {"type": "null"}], "default": null},
      "tags": {"type": ["array", "null"], "items": {"type": "string", "format": "x"}},
      "nested": {"anyOf": [{"type": "object", "properties": {"a": {"title": "A"}}},
                           {"type": "null"}]}
    },
    "$defs": {"Limit": {"type": "object", "properties": {"n": {"type": "integer",
              "format": "uint32"}}}}
  })");
  // "nested" shows why a parent is rewritten before its children: its properties move up out of
  // the anyOf, and only then can the walk find "a" and drop its title.
  corvella::web::make_strict_tree(schema);
  // The definition under "$defs" is closed and loses its format as well, though the reference to
  // it is never followed: the walk reaches it by its keyword.
  EXPECT_EQ(schema, parse(R"({
    "type": "object",
    "properties": {
      "title": {"type": "string"},
      "limit": {"$ref": "#/$defs/Limit"},
      "tags": {"type": "array", "items": {"type": "string"}},
      "nested": {"type": "object", "properties": {"a": {}}, "additionalProperties": false}
    },
    "$defs": {"Limit": {"type": "object", "properties": {"n": {"type": "integer"}},
              "additionalProperties": false}},
    "additionalProperties": false
  })"))
      << schema.dump(2);
}

}  // namespace
