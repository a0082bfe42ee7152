/*
 * Builds what an agent gets to know about the file tools: description texts and the JSON Schemas
 * of their arguments. The descriptions are made once, with the limits formatted in, sent through
 * without_shell_mentions and then shared by every caller. The schemas are made afresh on each
 * call: small helpers write one field's subschema, object_schema gathers the fields of a tool, and
 * finished adds the top-level keys and runs plain_recursively. file_tool_definitions pairs each
 * name in file_tool_names with its schema.
 */
#include "agent/tools/file_tools.h"

#include <fmt/format.h>

#include "agent/tools/schema.h"

namespace corvella::agent {
namespace {

namespace limits = file_tool_limits;

// One wording to take out of a description. An entry applies only to the tool it names, and its
// text must match the description character for character, spaces and backticks included, or it
// changes nothing.
struct ShellMention {
  std::string_view tool;
  std::string_view text;
  std::string_view replacement;
};

// In the order they are applied; each replaces its text's first occurrence only.
constexpr ShellMention shell_mentions[] = {
    {"read", ", and `rg -n` in `shell` to find a line", ""},
    {"read", "and a note says so and how to read on)",
     "and a note says so; the python tool reads them whole)"},
    {"read",
     "Use `read` to look at a file, not `cat`, `head` or `sed` in `shell` (but for the command a "
     "cut line's note gives), and read",
     "Read"},
    {"search", ", not `grep` or `rg` in `shell`,", ","},
    {"search", " to list files, not `ls` or `find`.", " to list files."},
    {"list", ", not `ls` or `find` in `shell`.", "."},
    {"delete", ", not with `rm` in `shell`.", "."},
    {"move", ", not with `mv` in `shell`,", ","},
};

// Every file tool description, with its limits filled in from the values the tools enforce. The
// file tools also serve agents that have a shell; this table is the add-in's own wording, which
// points to the file tools and the python tool instead.
std::vector<FileToolDescription> build_file_tool_descriptions() {
  // The names pushed below are written out by hand. file_tool_names only sets the reserved
  // capacity, so a tool added there gets no description until an entry is pushed here too.
  std::vector<FileToolDescription> table;
  table.reserve(std::size(file_tool_names));
  // The arguments fill the `{}` places in order, so moving a sentence with a limit means moving
  // its argument too. The shifts turn bytes into MB and KB and round down: a limit of 3 << 19
  // bytes, one and a half MB, would be shown as 1.
  table.push_back(
      {"read",
       fmt::format(
           "Read a regular text file of at most {} MB, or a PNG, JPEG, GIF or WebP image of at "
           "most {} KB, which comes back as the image. Returns a text file's lines as they are, "
           "at most {} lines or {} KB (lines too long for that are cut shorter, and a note says "
           "so; the python tool reads them whole), then the offset to read on from if it stopped "
           "early; use offset (from 1) and limit for part of a file. Read several files at once "
           "by calling `read` several times in one reply.",
           limits::text_file_bytes >> 20, limits::image_file_bytes >> 10, limits::answer_lines,
           limits::answer_bytes >> 10)});
  table.push_back(
      {"write",
       "Write a file with the given content, replacing it if it exists and creating parent "
       "directories. Use it for new files and complete rewrites only; change part of a file with "
       "`edit`."});
  // This text does not go through fmt::format, so a brace in it would be shown as it is. In the
  // entries that are formatted, a literal brace has to be doubled.
  table.push_back(
      {"edit",
       "Replace text in one file. Each entry of `edits` replaces `old_text` with `new_text`. Copy "
       "each `old_text` from the file as `read` showed it, with just enough lines around the "
       "change to match one place, or set `replace_all` to replace every exact match. Text with "
       "no exact match still matches line by line once trailing whitespace and typographic "
       "quotes, dashes and spaces are evened out, but only where exactly one place matches that "
       "way, and the result says so. Make all changes to one file in one call, one entry per "
       "change: the entries apply in order, each to the text the ones before it left, and all "
       "of them or none. Returns the lines that now hold the changed text, and those lines and a "
       "few around each as the file now holds them, so there is no need to read it again."});
  // Two separate limits appear here: the first counts matching lines, the second counts paths when
  // `files` is set. The pattern syntax is also an argument, so the text follows the constant.
  table.push_back(
      {"search",
       fmt::format(
           "Search file contents with a regular expression ({} syntax). Skips files ignored by "
           "git, target directories and, unless hidden is set or the glob names one, hidden "
           "files. Returns `path:line: text`, at most {} matches; with files, only the paths of "
           "the files with a match, one per line, at most {}, and with files and an empty "
           "pattern every file. Each path is one `read` takes: relative to the current directory "
           "when path is relative or not given, absolute when path is absolute or starts with "
           "`~`. Use it to find code, and with files and an empty pattern to list files.",
           search_pattern_syntax, limits::search_matches, limits::search_files)});
  table.push_back(
      {"list",
       fmt::format(
           "List the files under a directory, sorted, one path per line below it. Skips files "
           "ignored by git, target directories and, unless hidden is set or the glob names one, "
           "hidden files. With depth, directories below that depth are listed once as `dir/`. At "
           "most {} lines or {} KB. Use it to see what files a directory holds.",
           limits::answer_lines, limits::answer_bytes >> 10)});
  table.push_back({"delete", "Delete a file. Directories are refused."});
  table.push_back(
      {"move",
       "Move or rename a file, creating the new path's directory. Refuses directories, and an "
       "existing file at `to` unless `overwrite` is true."});
  // The file tools' own texts mention shell commands; until the tools hand theirs over, these
  // are already in the add-in's words and pass through unchanged.
  for (FileToolDescription& entry : table)
    entry.description = without_shell_mentions(entry.name, std::move(entry.description));
  return table;
}

}  // namespace

// Takes the text by value, so the table builder can move a description in and assign the result
// back to the same entry. For `delete`, "Delete a file, not with `rm` in `shell`. Directories are
// refused." becomes "Delete a file. Directories are refused."
std::string without_shell_mentions(std::string_view name, std::string text) {
  for (const ShellMention& mention : shell_mentions) {
    if (mention.tool != name) continue;
    // Each search runs on the text as the earlier entries left it, so an entry must match the
    // wording after those replacements. A mention that isn't found is passed over, which is why
    // text already reworded comes back unchanged.
    const std::size_t at = text.find(mention.text);
    if (at != std::string::npos) text.replace(at, mention.text.size(), mention.replacement);
  }
  return text;
}

const std::vector<FileToolDescription>& file_tool_descriptions() {
  // A function-local static is initialized on the first call, and the language makes concurrent
  // first calls wait for it. The table is const from then on, so callers can share the reference
  // without a lock.
  static const std::vector<FileToolDescription> table = build_file_tool_descriptions();
  return table;
}

namespace {

// The subschemas of the field kinds as a schema generator writes them, before `plain`: optional
// fields admit null, counts carry their format, flags their default.
json::Value text_field(std::string_view description) {
  return {{"type", "string"}, {"description", std::string(description)}};
}
json::Value optional_text_field(std::string_view description) {
  return {{"type", json::Value::array({"string", "null"})},
          {"description", std::string(description)}};
}
// The minimum of 0 applies to integers only, so null still validates.
json::Value optional_count_field(std::string_view description) {
  return {{"type", json::Value::array({"integer", "null"})},
          {"format", "uint"},
          {"minimum", 0},
          {"description", std::string(description)}};
}
// Unlike the optional kinds, a flag does not admit null: it is either left out, which stands for
// false, or given as a boolean.
json::Value flag_field(std::string_view description) {
  return {{"type", "boolean"}, {"default", false}, {"description", std::string(description)}};
}

// One argument of a tool. Whether the key may be left out is set by `required`, and whether its
// value may be null is set by the schema; nothing ties the two together, so an optional field
// needs both set to agree.
struct Field {
  std::string_view name;
  json::Value schema;
  bool required;
};

// Assembles the schema of one tool's arguments: `record` becomes the title, and `type` only shows
// up in the description, which finished erases again. The fields are taken by value so that their
// schemas can be moved into place.
json::Value object_schema(std::string_view record, std::string_view type,
                          std::vector<Field> fields) {
  json::Value properties = json::Value::object();
  json::Value required = json::Value::array();
  // A name given twice would leave one property, holding the later schema, but could appear twice
  // in `required`.
  for (Field& field : fields) {
    properties[std::string(field.name)] = std::move(field.schema);
    if (field.required) required.push_back(std::string(field.name));
  }
  json::Value schema = {
      {"type", "object"}, {"additionalProperties", false}, {"properties", std::move(properties)}};
  // With no required field the key is left out instead of holding an empty array. The list tool is
  // such a case, as all four of its fields are optional.
  if (!required.empty()) schema["required"] = std::move(required);
  schema["description"] = fmt::format("Arguments of [`{}`].", type);
  if (!schema.contains("title")) schema["title"] = std::string(record);
  return schema;
}

// Last step for each tool's schema. The default `defs` is null, which means no `$defs` key. The
// description erased at the end is the top-level one; those of the fields lie deeper, under
// `properties`, and stay.
json::Value finished(json::Value schema, json::Value defs = json::Value()) {
  schema["$schema"] = std::string(draft_2020_12_schema);
  if (!defs.is_null()) schema["$defs"] = std::move(defs);
  // Runs after `$defs` is attached, so the definitions are part of what it is given.
  plain_recursively(schema);
  // A record's own text is for its readers in code, never for the agent.
  schema.erase("description");
  return schema;
}

constexpr std::string_view glob_description = "Only files matching this glob, such as `*.rs`.";
// Shared by the list and search tools, so a change of wording reaches both.
constexpr std::string_view hidden_description =
    "Also hidden files and directories (named with a leading `.`), such\n"
    "as `.github/`; files git ignores stay out.";

}  // namespace

json::Value read_tool_definition() {
  return finished(
      object_schema("ReadArgs", "Read",
                    {{"path", text_field("The file to read."), true},
                     {"offset", optional_count_field("The first line to read, from 1."), false},
                     {"limit", optional_count_field("How many lines to read."), false}}));
}

json::Value write_tool_definition() {
  return finished(object_schema("WriteArgs", "Write",
                                {{"path", text_field("The file to write."), true},
                                 {"content", text_field("The whole new content."), true}}));
}

// Schema of one entry of `edits`. It is returned without `$schema` and before plain_recursively;
// both come from finished when edit_tool_definition attaches this under `$defs`. `replace_all` is
// not in `required`, so leaving it out means exactly one match is replaced.
json::Value replacement_schema() {
  json::Value schema = {{"type", "object"}, {"additionalProperties", false}};
  schema["properties"] = {
      {"old_text", text_field("The text to replace, copied from the file.")},
      {"new_text", text_field("The replacement.")},
      {"replace_all", flag_field("Replace every match instead of exactly one.")}};
  schema["required"] = json::Value::array({"old_text", "new_text"});
  schema["title"] = "Replacement";
  return schema;
}

json::Value edit_tool_definition() {
  // The `$ref` has to name the key used in `defs` below; renaming only one of them leaves a
  // reference that resolves to nothing. `minItems` makes a call with an empty list of edits
  // invalid.
  json::Value edits = {{"type", "array"},
                       {"items", {{"$ref", "#/$defs/Replacement"}}},
                       {"minItems", 1},
                       {"description",
                        "The replacements, in order: each matches the text the ones before\n"
                        "it left."}};
  json::Value defs = {{"Replacement", replacement_schema()}};
  return finished(object_schema("EditArgs", "Edit",
                                {{"path", text_field("The file to edit."), true},
                                 {"edits", std::move(edits), true}}),
                  std::move(defs));
}

json::Value list_tool_definition() {
  return finished(object_schema(
      "ListArgs", "List",
      {{"path", optional_text_field("The directory to list; default the current directory."),
        false},
       {"depth",
        optional_count_field("How many levels down to list: 1 lists the directory's own entries;\n"
                             "default every level."),
        false},
       {"glob", optional_text_field(glob_description), false},
       {"hidden", flag_field(hidden_description), false}}));
}

// `pattern` is required even when only listing files. A call that lists everything passes an empty
// string together with `files` set to true.
json::Value search_tool_definition() {
  return finished(object_schema(
      "SearchArgs", "Search",
      {{"pattern", text_field("The regular expression; with `files`, empty lists every file."),
        true},
       {"path",
        optional_text_field("The directory or file to search; default the current directory."),
        false},
       {"glob", optional_text_field(glob_description), false},
       {"hidden", flag_field(hidden_description), false},
       {"files", flag_field("Only the paths of the files with a match, one per line."), false}}));
}

json::Value move_file_tool_definition() {
  return finished(
      object_schema("MoveArgs", "Move",
                    {{"from", text_field("The file to move."), true},
                     {"to", text_field("Its new path."), true},
                     {"overwrite", flag_field("Replace a file already at `to`."), false}}));
}

json::Value delete_tool_definition() {
  return finished(
      object_schema("DeleteArgs", "Delete", {{"path", text_field("The file to delete."), true}}));
}

std::vector<FileToolDefinition> file_tool_definitions() {
  std::vector<FileToolDefinition> definitions;
  for (std::string_view name : file_tool_names) {
    // The last branch takes whatever name the tests above it did not match, so a name added to
    // file_tool_names needs its own test, or it would be given the delete tool's schema.
    json::Value schema = name == "read"     ? read_tool_definition()
                         : name == "write"  ? write_tool_definition()
                         : name == "edit"   ? edit_tool_definition()
                         : name == "list"   ? list_tool_definition()
                         : name == "search" ? search_tool_definition()
                         : name == "move"   ? move_file_tool_definition()
                                            : delete_tool_definition();
    definitions.push_back({name, std::move(schema)});
  }
  return definitions;
}

}  // namespace corvella::agent
