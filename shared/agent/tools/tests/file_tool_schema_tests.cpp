// The seven file tools' argument schemas, compared with the golden copy the agent is offered.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "agent/tools/file_tools.h"
#include "gantry/tools/files/tools.h"

namespace {

using namespace corvella::agent;

// The return type rules out ASSERT, which needs a void function. A failed parse is therefore
// recorded with EXPECT, and a default value is returned so that the failed result is not
// dereferenced.
json::Value golden_schemas() {
  std::ifstream in(CORVELLA_FILE_TOOL_SCHEMAS);
  std::ostringstream text;
  text << in.rdbuf();
  auto value = json::parse(text.str());
  EXPECT_TRUE(value) << CORVELLA_FILE_TOOL_SCHEMAS;
  return value ? *value : json::Value();
}

// CORVELLA_UPDATE_GOLDEN=1 writes the schemas as they are now over the golden copy (to be read
// over before it is committed).
void update_golden(const std::vector<FileToolDefinition>& definitions) {
  json::Value all = json::Value::object();
  for (const FileToolDefinition& definition : definitions)
    all[std::string(definition.name)] = definition.input_schema;
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before golden_schemas() reads it back in the same test.
  std::ofstream(CORVELLA_FILE_TOOL_SCHEMAS) << all.dump(2) << "\n";
}

TEST(FileToolSchemas, are_the_golden_ones_and_the_same_on_every_call) {
  const std::vector<FileToolDefinition> definitions = file_tool_definitions();
  // This has to come before the golden copy is loaded, so that an update run compares against what
  // it has just written. Only the variable's presence counts: a value of 0 updates too.
  if (std::getenv("CORVELLA_UPDATE_GOLDEN") != nullptr) update_golden(definitions);
  const json::Value golden = golden_schemas();
  ASSERT_EQ(definitions.size(), 7u);
  for (const FileToolDefinition& definition : definitions) {
    SCOPED_TRACE(definition.name);
    ASSERT_TRUE(golden.contains(std::string(definition.name)));
    EXPECT_EQ(json::write(definition.input_schema),
              json::write(golden.at(std::string(definition.name))));
  }
  // Two separate calls are compared, so a definition that picked up state from an earlier call
  // would show here.
  EXPECT_EQ(edit_tool_definition(), edit_tool_definition());
}

TEST(FileToolSchemas, no_description_keeps_a_line_feed) {
  for (const FileToolDefinition& definition : file_tool_definitions()) {
    SCOPED_TRACE(definition.name);
    const std::string text = json::write(definition.input_schema);
    // The needle is two characters, a backslash and an n, because that is how JSON text spells a
    // line feed inside a string.
    EXPECT_EQ(text.find("\\n"), std::string::npos) << text;
  }
  EXPECT_EQ(edit_tool_definition()["properties"]["edits"]["description"],
            "The replacements, in order: each matches the text the ones before it left.");
}

// The limits the descriptions state are the ones the tools enforce.
static_assert(file_tool_limits::text_file_bytes == gantry_tools::workspace::text_cap);
static_assert(file_tool_limits::image_file_bytes == gantry_tools::files::image_limit);
// answer_lines is held to two tool constants, here and on the next line, so neither of them can
// change alone.
static_assert(file_tool_limits::answer_lines == gantry_tools::files::window_lines);
static_assert(file_tool_limits::answer_lines == gantry_tools::files::list_entries);
static_assert(file_tool_limits::answer_bytes == gantry_tools::files::output_budget);
static_assert(file_tool_limits::search_matches == gantry_tools::files::search_hit_limit);
static_assert(file_tool_limits::search_files == gantry_tools::files::search_name_limit);

}  // namespace
