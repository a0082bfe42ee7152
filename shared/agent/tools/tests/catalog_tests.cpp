/*
 * Pins the tool catalog that the agent is offered: its order, schemas and descriptions, down to
 * the exact text in many places. The tests read tool_definitions and look entries up by name
 * through tool, then compare keys in order or the written JSON, so a reordered member fails as
 * surely as a changed one. each_schema carries the checks that must hold at any depth of a schema.
 * The last tests cover the file tools' descriptions, which come from a table of their own with its
 * mentions of shell commands taken out.
 */
#include "agent/tools/catalog.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "agent/tools/arrange_commands.h"
#include "agent/tools/file_tools.h"

namespace {

using corvella::agent::AgentToolSpec;
using corvella::agent::tool_definitions;

// Returns a reference into the caller's catalog, so the catalog must outlive its use. An unknown
// name marks the test as failed but still returns the first entry, which lets the remaining checks
// run; the catalog must therefore not be empty.
const AgentToolSpec& tool(const std::vector<AgentToolSpec>& catalog, std::string_view name) {
  for (const AgentToolSpec& entry : catalog)
    if (entry.name == name) return entry;
  ADD_FAILURE() << "no tool " << name;
  return catalog.front();
}

// Keys come in the order the object yields them, so comparing the result with a list checks the
// order of the members as well as their presence.
std::vector<std::string> keys_of(const json::Value& object) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : object.items())
    keys.push_back(key);
  return keys;
}

TEST(Catalog, offers_seventeen_tools_slide_tools_first_in_a_fixed_order) {
  std::vector<std::string_view> names;
  for (const AgentToolSpec& entry : tool_definitions())
    names.push_back(entry.name);
  EXPECT_EQ(names, (std::vector<std::string_view>{
                       "get_slide", "get_selection", "get_layout", "edit_shapes", "add_shape",
                       "arrange", "python", "search_icons", "insert_icon", "check_slide", "read",
                       "write", "edit", "search", "list", "delete", "move"}));
  // Two separate calls must agree in full, descriptions and schemas included, not just in the
  // names compared above.
  EXPECT_EQ(tool_definitions(), tool_definitions());
}

TEST(Catalog, get_slide_and_check_slide_share_one_schema_under_two_descriptions) {
  // One catalog is kept in a local because tool hands out references into it.
  const auto catalog = tool_definitions();
  EXPECT_EQ(tool(catalog, "get_slide").input_schema, tool(catalog, "check_slide").input_schema);
  EXPECT_NE(tool(catalog, "get_slide").description, tool(catalog, "check_slide").description);
}

// Covers the slide tools through a table of cases and the file tools through a rule, since the two
// groups order their root keys differently.
TEST(Catalog, each_schema_has_its_members_and_root_keys_in_order) {
  struct Case {
    std::string_view tool;
    std::vector<std::string> properties;
    std::vector<std::string> required;  // empty: no `required` key
  };
  const Case cases[] = {
      {"get_slide", {"slide"}, {}},
      {"get_selection", {}, {}},
      {"get_layout", {"layout"}, {"layout"}},
      {"edit_shapes",
       {"shapes", "left", "top", "width", "height", "text", "fill", "outline", "text_color",
        "font_size", "bold", "bullets", "delete"},
       {"shapes"}},
      {"add_shape",
       {"kind", "name", "slide", "left", "top", "width", "height", "text", "fill", "outline",
        "text_color", "font_size", "bold", "bullets"},
       {"kind", "left", "top", "width", "height"}},
      {"arrange",
       {"command", "shapes", "gap", "rows", "columns", "row_gap", "column_gap", "equal", "radius",
        "angle"},
       {"command", "shapes"}},
      {"python", {"code", "layout", "after", "slide"}, {"code"}},
      {"search_icons", {"query", "top"}, {"query"}},
      {"insert_icon",
       {"icons", "lefts", "tops", "size", "style", "color", "slide"},
       {"icons", "lefts", "tops"}},
      {"check_slide", {"slide"}, {}},
  };
  const auto catalog = tool_definitions();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tool);
    const json::Value& schema = tool(catalog, c.tool).input_schema;
    // A tool without required members has no `required` key at all, rather than an empty list;
    // otherwise the key stands between `properties` and `$schema`.
    const std::vector<std::string> root =
        c.required.empty()
            ? std::vector<std::string>{"type", "properties", "$schema", "additionalProperties"}
            : std::vector<std::string>{"type", "properties", "required", "$schema",
                                       "additionalProperties"};
    EXPECT_EQ(keys_of(schema), root);
    EXPECT_EQ(schema["type"], "object");
    EXPECT_EQ(schema["$schema"], "https://json-schema.org/draft/2020-12/schema");
    EXPECT_EQ(schema["additionalProperties"], false);
    EXPECT_EQ(keys_of(schema["properties"]), c.properties);
    if (!c.required.empty()) {
      // The names are compared as a JSON array, so their order counts too.
      EXPECT_EQ(schema["required"], json::Value(c.required));
    }
  }
  for (std::string_view name : corvella::agent::file_tool_names) {
    SCOPED_TRACE(name);
    // File tool schemas put `additionalProperties` before `properties`. `list` requires nothing
    // and so lacks `required`, and `edit` alone ends with `$defs`. For `edit` the full order is
    // type, additionalProperties, properties, required, $schema, $defs.
    std::vector<std::string> root = {"type", "additionalProperties", "properties"};
    if (name != "list") root.push_back("required");
    root.push_back("$schema");
    if (name == "edit") root.push_back("$defs");
    EXPECT_EQ(keys_of(tool(catalog, name).input_schema), root);
  }
}

TEST(Catalog, search_icons_schema_is_written_exactly) {
  // Comparing the whole written text also fixes the order of keys inside each property and the
  // escaping of quotes, which the key lists above do not reach. The temporary catalog lives until
  // the full expression ends, so the reference from tool is still valid while it is written.
  EXPECT_EQ(
      json::write(tool(tool_definitions(), "search_icons").input_schema),
      R"({"type":"object","properties":{"query":{"type":"string","description":"A few words for )"
      R"(what the icon shows or stands for: \"rocket\", \"team\", \"growth\"."},"top":{"type":)"
      R"("integer","minimum":0,"description":"How many icons, best first. Default 10, at most )"
      R"(20."}},"required":["query"],"$schema":"https://json-schema.org/draft/2020-12/schema",)"
      R"("additionalProperties":false})");
}

// Compares single properties as written JSON, so an extra key such as a title or a default would
// show up as a difference.
TEST(Catalog, property_schemas_carry_their_types_and_texts_only) {
  std::string command_names;
  // Builds the inside of the expected enum from the command table, with a comma before each name
  // but the first: rows a and b would give "a","b". The enum must list the commands in table
  // order.
  for (const auto& row : corvella::agent::ARRANGE_COMMANDS)
    command_names += (command_names.empty() ? "\"" : ",\"") + std::string(row.command) + "\"";
  // Shared by fill, outline and text_color, which must all describe colors in the same words.
  const std::string color =
      R"({"type":"string","description":"A theme color by name, with its tint or shade as in the )"
      R"(slide snapshot (\"Accent 2\", \"Accent 1, lighter 40%\", \"Dark 1\"), or \"none\". )"
      R"(Exact #RRGGBB colors are off-template; use them only when the user asks."})";
  struct Case {
    std::string_view tool;
    std::string_view property;
    std::string schema;
  };
  const Case cases[] = {
      {"edit_shapes", "delete", R"({"type":"boolean","description":"Deletes the shapes."})"},
      {"edit_shapes", "left", R"({"type":"number"})"},
      {"edit_shapes", "fill", color},
      {"edit_shapes", "outline", color},
      {"add_shape", "text_color", color},
      {"edit_shapes", "bullets", R"({"type":"string","enum":["none","bulleted","numbered"]})"},
      {"add_shape", "kind",
       R"({"type":"string","enum":["text box","rectangle","rounded rectangle","oval","line"]})"},
      {"add_shape", "name", R"({"type":"string"})"},
      {"arrange", "command", R"({"type":"string","enum":[)" + command_names + "]}"},
      {"arrange", "rows", R"({"type":"integer","minimum":0})"},
      {"arrange", "gap", R"({"type":"number","description":"Points between shapes."})"},
      {"insert_icon", "style",
       R"({"type":"string","enum":["regular","light","bold","fill","duotone"],)"
       R"("description":"Default regular."})"},
      {"insert_icon", "lefts",
       R"({"type":"array","items":{"type":"number"},"description":"Each icon's left edge, in )"
       R"(points, in the order of `icons`."})"},
      {"get_slide", "slide",
       R"({"type":"string","description":"The slide: its number (\"3\") or its id from )"
       R"(get_slide (\"s268\"). Default: the current slide."})"},
  };
  const auto catalog = tool_definitions();
  // The expected enum is built from this same table, so a row lost from it would go unnoticed in
  // the comparison below; the fixed count catches that.
  EXPECT_EQ(corvella::agent::ARRANGE_COMMANDS.size(), 39u);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tool) + "." + std::string(c.property));
    EXPECT_EQ(json::write(
                  tool(catalog, c.tool).input_schema.at("properties").at(std::string(c.property))),
              c.schema);
  }
  // Counts the description after JSON parsing, where an escaped quote is one character instead of
  // two.
  EXPECT_EQ(json::parse(color)->at("description").get<std::string>().size(), 203u);
}

// Walks every schema in a value (members, array elements, alternatives...) with `visit`.
void each_schema(const json::Value& schema, const std::function<void(const json::Value&)>& visit) {
  // Boolean schemas, such as `additionalProperties` set to false, end the walk here without a
  // visit.
  if (!schema.is_object()) return;
  visit(schema);
  for (const auto& [key, value] : schema.items()) {
    // The keys inside these objects are names, not schema keywords, so only their values are
    // walked. Visiting the object itself would mistake a property called "title" for the keyword
    // `title`.
    if (key == "properties" || key == "$defs" || key == "patternProperties") {
      for (const auto& [name, each] : value.items())
        each_schema(each, visit);
    } else if (key == "items" || key == "anyOf" || key == "allOf" || key == "oneOf" ||
               key == "prefixItems") {
      // `items` holds a single schema while `anyOf` and its like hold a list, so both shapes are
      // accepted under these keys.
      if (value.is_array()) {
        for (const json::Value& each : value)
          each_schema(each, visit);
      } else {
        each_schema(value, visit);
      }
    } else if (key == "not" || key == "additionalProperties" || key == "if" || key == "then" ||
               key == "else" || key == "contains") {
      // Each of these keys holds one schema directly, and the recursive call deals with a boolean.
      each_schema(value, visit);
    }
  }
}

// Looks at nested schemas as well as the root, since a leftover keyword could sit inside an array
// element or an alternative.
TEST(Catalog, no_schema_keeps_what_plain_removes) {
  for (const AgentToolSpec& entry : tool_definitions()) {
    SCOPED_TRACE(entry.name);
    EXPECT_TRUE(entry.input_schema.is_object());
    // The edit tool's replacements are one shared subschema, referred to under `$defs`.
    const bool shares_subschemas = entry.name == "edit";
    each_schema(entry.input_schema, [shares_subschemas](const json::Value& schema) {
      for (const char* key : {"title", "default", "format", "$ref", "$defs"}) {
        // Only the keys that start with a dollar sign are excused for `edit`; `title`, `default`
        // and `format` are still refused there.
        if (shares_subschemas && std::string_view(key).starts_with('$')) continue;
        EXPECT_FALSE(schema.contains(key)) << key << " in " << json::write(schema);
      }
      if (schema.contains("type")) {
        // A type must be one name, not a list such as ["string","null"].
        EXPECT_TRUE(schema["type"].is_string()) << json::write(schema);
      }
      if (schema.contains("enum")) {
        // The same rule for enums: null may not be offered as one of the choices.
        for (const json::Value& value : schema["enum"])
          EXPECT_FALSE(value.is_null()) << json::write(schema);
      }
    });
  }
}

TEST(Catalog, descriptions_reach_the_agent_as_written) {
  const auto catalog = tool_definitions();
  for (const AgentToolSpec& entry : catalog) {
    SCOPED_TRACE(entry.name);
    EXPECT_FALSE(entry.description.empty());
    // A trailing newline is easily left behind by a multi-line literal or a text file.
    EXPECT_FALSE(entry.description.ends_with('\n'));
  }
  const std::string_view python = tool(catalog, "python").description;
  // Finding the newlines and the code fence together shows that the line structure of the
  // description survives, not just its words.
  EXPECT_NE(python.find("\n```python\nplaceholder(role, n=0)       # the n-th"), python.npos);
  EXPECT_TRUE(
      python.ends_with("the code fails, the answer gives the line (in the code, or in "
                       "your module) and the error, and\n  nothing changes."));
  const std::string_view insert_icon = tool(catalog, "insert_icon").description;
  // Compares the first line alone, so the later lines can change without touching this test.
  EXPECT_EQ(insert_icon.substr(0, insert_icon.find('\n')),
            "Puts icons from search_icons on a slide (default: the current one), as shapes in a "
            "theme color that the user can resize and");
  EXPECT_TRUE(tool(catalog, "read").description.starts_with("Read a regular text file"));
}

TEST(FileToolDescriptions, are_seven_in_order_with_the_limits_the_tools_enforce) {
  const auto& table = corvella::agent::file_tool_descriptions();
  // Equal addresses mean that both calls return the same stored table and not a fresh copy.
  EXPECT_EQ(&table, &corvella::agent::file_tool_descriptions());
  // The limits are part of the compared text, so changing a size or a line count in a description
  // means changing it here as well.
  const std::pair<std::string_view, std::string_view> expected[] = {
      {"read",
       "Read a regular text file of at most 16 MB, or a PNG, JPEG, GIF or WebP image of at most "
       "3840 KB, which comes back as the image. Returns a text file's lines as they are, at most "
       "2000 lines or 50 KB (lines too long for that are cut shorter, and a note says so; the "
       "python tool reads them whole), then the offset to read on from if it stopped early; use "
       "offset (from 1) and limit for part of a file. Read several files at once by calling "
       "`read` several times in one reply."},
      {"write",
       "Write a file with the given content, replacing it if it exists and creating parent "
       "directories. Use it for new files and complete rewrites only; change part of a file with "
       "`edit`."},
      {"edit",
       "Replace text in one file. Each entry of `edits` replaces `old_text` with `new_text`. Copy "
       "each `old_text` from the file as `read` showed it, with just enough lines around the "
       "change to match one place, or set `replace_all` to replace every exact match. Text with "
       "no exact match still matches line by line once trailing whitespace and typographic "
       "quotes, dashes and spaces are evened out, but only where exactly one place matches that "
       "way, and the result says so. Make all changes to one file in one call, one entry per "
       "change: the entries apply in order, each to the text the ones before it left, and all of "
       "them or none. Returns the lines that now hold the changed text, and those lines and a "
       "few around each as the file now holds them, so there is no need to read it again."},
      {"search",
       "Search file contents with a regular expression (RE2 syntax). Skips files ignored by git, "
       "target directories and, unless hidden is set or the glob names one, hidden files. "
       "Returns `path:line: text`, at most 200 matches; with files, only the paths of the files "
       "with a match, one per line, at most 1000, and with files and an empty pattern every "
       "file. Each path is one `read` takes: relative to the current directory when path is "
       "relative or not given, absolute when path is absolute or starts with `~`. Use it to find "
       "code, and with files and an empty pattern to list files."},
      {"list",
       "List the files under a directory, sorted, one path per line below it. Skips files "
       "ignored by git, target directories and, unless hidden is set or the glob names one, "
       "hidden files. With depth, directories below that depth are listed once as `dir/`. At "
       "most 2000 lines or 50 KB. Use it to see what files a directory holds."},
      {"delete", "Delete a file. Directories are refused."},
      {"move",
       "Move or rename a file, creating the new path's directory. Refuses directories, and an "
       "existing file at `to` unless `overwrite` is true."},
  };
  // Stops the test on a difference in size, because the loop below uses the table's index to read
  // `expected` and would run past its end if the table were longer.
  ASSERT_EQ(table.size(), std::size(expected));
  for (std::size_t i = 0; i < table.size(); ++i) {
    SCOPED_TRACE(expected[i].first);
    EXPECT_EQ(table[i].name, expected[i].first);
    EXPECT_EQ(table[i].description, expected[i].second);
    // Guards against a mention of the shell that the removal step no longer recognizes after a
    // rewording.
    EXPECT_EQ(table[i].description.find("shell"), std::string::npos);
  }
}

// Feeds made-up sentences to the removal step, so its rules are tested apart from the real
// descriptions.
TEST(FileToolDescriptions, lose_their_mentions_of_shell_commands) {
  struct Case {
    std::string_view tool;
    std::string_view own;
    std::string_view offered;
  };
  // A removed mention takes its leading comma with it and leaves the punctuation after it: "a
  // file, not with `rm` in `shell`." becomes "a file." `search` loses two different mentions in
  // one pass, and `read` has its advice on cut lines replaced by a pointer to the python tool.
  // `write` has no mention of its own, so its text comes back unchanged.
  const Case cases[] = {
      {"delete", "Delete a file, not with `rm` in `shell`. Directories are refused.",
       "Delete a file. Directories are refused."},
      {"move", "Move or rename a file, not with `mv` in `shell`, creating it.",
       "Move or rename a file, creating it."},
      {"list", "At most 2000 lines, not `ls` or `find` in `shell`.", "At most 2000 lines."},
      {"search",
       "Use it, not `grep` or `rg` in `shell`, to find code, and to list files, not "
       "`ls` or `find`.",
       "Use it, to find code, and to list files."},
      {"read",
       "Lines are cut (and a note says so and how to read on), and `rg -n` in `shell` to find a "
       "line. Use `read` to look at a file, not `cat`, `head` or `sed` in `shell` (but for the "
       "command a cut line's note gives), and read several files at once.",
       "Lines are cut (and a note says so; the python tool reads them whole). Read several files "
       "at once."},
      // only the first occurrence, and only the tool's own mentions
      {"delete", "a, not with `rm` in `shell`. b, not with `rm` in `shell`.",
       "a. b, not with `rm` in `shell`."},
      {"write", "Write, not with `rm` in `shell`.", "Write, not with `rm` in `shell`."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.own);
    EXPECT_EQ(corvella::agent::without_shell_mentions(c.tool, std::string(c.own)), c.offered);
  }
}

// Two threads may ask for the table at the same moment, and both must get the one object. When
// this test runs alone, they also compete to build it.
TEST(FileToolDescriptions, are_built_once_for_every_thread) {
  const void* seen[2] = {};
  std::thread first([&] { seen[0] = &corvella::agent::file_tool_descriptions(); });
  std::thread second([&] { seen[1] = &corvella::agent::file_tool_descriptions(); });
  // Both joins come before the comparison: they make the threads' writes visible here, and each
  // thread has its own slot, so the writes do not race.
  first.join();
  second.join();
  EXPECT_EQ(seen[0], seen[1]);
  // The main thread must see that same table too.
  EXPECT_EQ(seen[0], &corvella::agent::file_tool_descriptions());
}

}  // namespace
