/*
 * Checks how a JSON schema is cut down to a plainer one: plain works on one schema in place, and
 * plain_recursively does the same for the schemas nested in it. Each case parses a schema,
 * simplifies it and compares the written JSON, so the order of the keys is tested along with their
 * values.
 */
#include "agent/tools/schema.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using corvella::agent::plain;
using corvella::agent::plain_recursively;

// A text that doesn't parse fails the test and gives an empty value, so the remaining cases still
// run.
json::Value parsed(std::string_view text) {
  auto value = json::parse(text);
  EXPECT_TRUE(value) << text;
  return value ? *value : json::Value();
}

// Two rules reach across keys. Dropping null from a type list also drops it from enum, so
// ["a",null,"b"] becomes ["a","b"]; with no null in the type list the enum keeps its own. A merged
// alternative adds only the keys the schema lacks, so "own" stays and "type" is appended after it.
TEST(Plain, simplifies_one_schema_by_each_rule_in_turn) {
  struct Case {
    std::string_view rule;
    std::string_view schema;
    std::string_view plained;
  };
  const Case cases[] = {
      {"a null alternative goes and a single object left is merged, the schema's keys winning",
       R"({"description":"own","anyOf":[{"type":"string","description":"theirs"},{"type":"null"}]})",
       R"({"description":"own","type":"string"})"},
      {"without a null alternative anyOf stays",
       R"({"anyOf":[{"type":"string"},{"type":"integer"}]})",
       R"({"anyOf":[{"type":"string"},{"type":"integer"}]})"},
      {"two alternatives left stay under anyOf",
       R"({"anyOf":[{"type":"string"},{"type":"null"},{"type":"integer"}]})",
       R"({"anyOf":[{"type":"string"},{"type":"integer"}]})"},
      {"a single alternative that is not an object stays", R"({"anyOf":[true,{"type":"null"}]})",
       R"({"anyOf":[true]})"},
      {"a null alternative with more keys is not the null schema",
       R"({"anyOf":[{"type":"string"},{"type":"null","description":"x"}]})",
       R"({"anyOf":[{"type":"string"},{"type":"null","description":"x"}]})"},
      {"line breaks inside a paragraph become spaces, blank lines stay",
       R"({"description":"one\ntwo\n\nthree\nfour"})",
       R"({"description":"one two\n\nthree four"})"},
      {"title, default and format go, the other keys keep their order",
       R"({"title":"T","type":"integer","format":"uint32","minimum":0,"default":3})",
       R"({"type":"integer","minimum":0})"},
      {"an object with properties is closed at its end",
       R"({"type":"object","properties":{},"$schema":"s"})",
       R"({"type":"object","properties":{},"$schema":"s","additionalProperties":false})"},
      {"an object that says otherwise keeps its say",
       R"({"properties":{},"additionalProperties":true})",
       R"({"properties":{},"additionalProperties":true})"},
      {"null leaves a type list and a single type stands alone in its place",
       R"({"type":["string","null"],"enum":["a",null,"b"],"description":"d"})",
       R"({"type":"string","enum":["a","b"],"description":"d"})"},
      {"a type list of several keeps a list", R"({"type":["string","integer","null"]})",
       R"({"type":["string","integer"]})"},
      {"without null in the type list the enum keeps its null",
       R"({"type":["string","integer"],"enum":[null]})",
       R"({"type":["string","integer"],"enum":[null]})"},
      {"a boolean schema is left as it is", "true", "true"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    json::Value schema = parsed(c.schema);
    plain(schema);
    // Compared as text because the place of a key counts: additionalProperties has to come last
    // and a single type has to stand where its list stood.
    EXPECT_EQ(json::write(schema), c.plained);
  }
}

// Parents go first because a merge can bring in new children and new keys. The items schema here
// has properties only once its anyOf is merged, and only then can it be closed with
// additionalProperties false.
TEST(Plain, reaches_every_nested_schema_after_its_parent) {
  // Schemas are placed under a map of names (properties, $defs), in a list (prefixItems, allOf)
  // and directly under a key (items, not, if, additionalProperties), so each way of nesting is
  // walked.
  json::Value schema = parsed(R"({
    "type":"object",
    "properties":{"a":{"title":"A","type":["array","null"],
                       "items":{"anyOf":[{"type":"object","properties":{}},{"type":"null"}]}}},
    "$defs":{"D":{"format":"x","prefixItems":[{"default":1}],"not":{"title":"n"}}},
    "allOf":[{"title":"x"}],"if":{"title":"i"},"additionalProperties":{"default":0}
  })");
  plain_recursively(schema);
  // The root has properties too but isn't closed with false: it already has an
  // additionalProperties schema, which is kept and only loses its default.
  EXPECT_EQ(json::write(schema),
            R"({"type":"object","properties":{"a":{"type":"array","items":{"type":"object",)"
            R"("properties":{},"additionalProperties":false}}},"$defs":{"D":{"prefixItems":[{}],)"
            R"("not":{}}},"allOf":[{}],"if":{},"additionalProperties":{}})");
}

}  // namespace
