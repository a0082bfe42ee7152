// The seven workspace file tools on the serving of serve.h: their argument records (each read
// from its object form or its positional array form, unknown keys refused), their steps, and the
// pieces the tools share or that tests look at on their own.
//
//   FileToolSet tools = file_tools(workspace_folder, std::make_shared<Local>());
//   auto result = drive_to_completion(serve_file_tool_call("edit", args, tools, context));
//
//   | tool     | backend operations                         | known contents         |
//   |----------|--------------------------------------------|------------------------|
//   | `read`   | read_bounded (images), read_text           | remember, note_hash    |
//   | `write`  | replace                                    | remember, forget       |
//   | `edit`   | read_bounded, write_if_unchanged, write    | recall, remember, forget|
//   | `list`   | glob, stat                                 |                        |
//   | `search` | glob, stat, read_files, canonical          |                        |
//   | `move`   | stat, read_bounded, rename                 |                        |
//   | `delete` | stat, read_bounded, remove                 |                        |
//
// A change is described exactly (changes.h); every refusal is a sentence for the model that says
// what to send instead.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gantry/tools/files/changes.h"
#include "gantry/tools/files/known_files.h"
#include "gantry/tools/serve/serve.h"

namespace gantry_tools::files {

using serve::FileToolSet;
using serve::ToolExecutionError;
using workspace::WorkspaceFs;

// ---- limits ----

inline constexpr std::uint64_t image_limit = 3840u << 10;  // largest image `read` returns
inline constexpr std::uint64_t window_lines = 2000;        // most lines `read` shows
inline constexpr std::size_t output_budget = 51200;        // bytes of lines in one answer
inline constexpr std::size_t list_entries = 2000;          // most entries `list` shows
inline constexpr std::size_t search_hit_limit = 200;       // most matching lines
inline constexpr std::size_t search_name_limit = 1000;     // most paths with `files`
inline constexpr std::size_t search_batch_files = 100;     // files per read_files request
// A batch also ends once it holds this much content, so that a search holds at most this much
// (plus one file) at a time, not 100 files of 16 MiB.
inline constexpr std::uint64_t search_batch_bytes = 64u << 20;

// ---- argument records ----

struct ReadArgs {
  std::string path;
  std::optional<std::uint64_t> offset;
  std::optional<std::uint64_t> limit;
  bool operator==(const ReadArgs&) const = default;
};

struct WriteArgs {
  std::string path;
  std::string content;
  bool operator==(const WriteArgs&) const = default;
};

struct Replacement {
  std::string old_text;
  std::string new_text;
  bool replace_all = false;
  bool operator==(const Replacement&) const = default;
};

struct EditArgs {
  std::string path;
  std::vector<Replacement> edits;
  bool operator==(const EditArgs&) const = default;
};

struct ListArgs {
  std::optional<std::string> path;
  std::optional<std::uint64_t> depth;
  std::optional<std::string> glob;
  bool hidden = false;
  bool operator==(const ListArgs&) const = default;
};

struct SearchArgs {
  std::string pattern;
  std::optional<std::string> path;
  std::optional<std::string> glob;
  bool hidden = false;
  bool files = false;
  bool operator==(const SearchArgs&) const = default;
};

struct MoveArgs {
  std::string from;
  std::string to;
  bool overwrite = false;
  bool operator==(const MoveArgs&) const = default;
};

struct DeleteArgs {
  std::string path;
  bool operator==(const DeleteArgs&) const = default;
};

json::Result<ReadArgs> read_read_args(std::string_view text);
json::Result<WriteArgs> read_write_args(std::string_view text);
json::Result<EditArgs> read_edit_args(std::string_view text);
json::Result<ListArgs> read_list_args(std::string_view text);
json::Result<SearchArgs> read_search_args(std::string_view text);
json::Result<MoveArgs> read_move_args(std::string_view text);
json::Result<DeleteArgs> read_delete_args(std::string_view text);

// ---- the tool set ----

// A set whose seven tools share `folder` (confined), `fs` and one `KnownFiles`.
FileToolSet file_tools(std::optional<std::filesystem::path> folder, std::shared_ptr<WorkspaceFs> fs,
                       std::shared_ptr<KnownFiles> known = std::make_shared<KnownFiles>());

// ---- edit ----

// A line evened out for the loose match: trailing white space off, typographic spaces, dashes
// and quotes made ASCII.
std::string even_out_line(std::string_view line);

struct ByteRange {
  std::size_t begin = 0;
  std::size_t end = 0;
  bool operator==(const ByteRange&) const = default;
};

// What `find_old_text` found: places to replace (with the loose note when matched loosely),
// several candidates (their first lines, from 1), or nothing.
struct OldTextMatch {
  enum class Kind : std::uint8_t { places, several, none };
  Kind kind = Kind::none;
  std::vector<ByteRange> places;
  std::vector<std::size_t> lines;
  bool loose = false;
  bool operator==(const OldTextMatch&) const = default;
};

OldTextMatch find_old_text(std::string_view text, std::string_view old_text, bool replace_all);

// The place that comes closest to `old_text` in `text`: "line {s}" or "lines {a}-{b}" and the
// block shown; none below a score of 0.5.
struct ClosestText {
  std::string where;
  std::string block;
  bool operator==(const ClosestText&) const = default;
};
std::optional<ClosestText> closest_text(std::string_view text, std::string_view old_text);

struct EditOutcome {
  FileChange change;
  std::string text;  // the new bytes, CRLF and byte-order mark put back
  std::vector<std::string> notes;
  std::size_t replaced = 0;
};

// Applies the edits to the file's bytes, all or none; `stale` when the disk differs from what
// the agent last saw (only the not-found text tells it).
std::expected<EditOutcome, ToolExecutionError> apply_text_edit(
    std::string_view path, std::string_view bytes, const std::vector<Replacement>& edits,
    bool stale);

// Remembers the written bytes and gives the edit's answer: "Edited {path}: {summary}.", the
// loose-match notes and an excerpt of the changed places.
std::string describe_edit(KnownFiles& known, const std::filesystem::path& resolved,
                          std::string_view path, std::size_t edit_count,
                          const EditOutcome& outcome);

// ---- list and search ----

// Whether hidden entries are wanted: asked for, or named by a piece of the glob.
bool effective_hidden(bool hidden, const std::optional<std::string>& glob);

// The folder's regular files as the backend's glob gives them, with the list tool's refusals.
std::expected<std::vector<std::filesystem::path>, ToolExecutionError> candidate_files(
    const WorkspaceFs& fs, const std::filesystem::path& folder,
    const std::optional<std::string>& glob, bool hidden);

}  // namespace gantry_tools::files
