// The file tools' answer values: the structured answer a call leaves in its tool context's answer
// map (`ToolContext::second`), beside the text the model is shown.
//
//   | key             | value                    | set by                          |
//   |-----------------|--------------------------|---------------------------------|
//   | `files_changed` | list of `FileChange`     | write, edit, move, delete       |
//   | `files_read`    | list of `FileRead`       | read; search when a file matched|
//   | `output_cut`    | `OutputCut`              | read and list, when cut short   |
//   | `files_listed`  | `FilesListed`            | list                            |
//   | `search_hits`   | `Found`                  | search                          |
//
//   auto earlier = set_answer(context, files_read, std::vector<FileRead>{...});
//
// Each record is written as an object with its fields in declaration order; a field marked
// "left out when absent" (or "when empty") is not written at all then, never as null. Reading
// back takes the object form (fields in any order, unknown ones ignored) or the array form (the
// fields in order, ending early only after the last required one); the optional single values
// also accept null.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "gantry/core/completion/tool_error.h"
#include "gantry/core/serve/tool_context.h"
#include "json/json.h"

namespace gantry_tools::serve {

// A run of lines of one text.
struct Lines {
  std::uint64_t start = 1;  // from 1
  std::uint64_t count = 0;  // 0 for an empty run
  bool operator==(const Lines&) const = default;
};

// One line of a hunk: on which side it stands and its text with its line ending, if any. Written
// as one string: " " (both texts), "-" (earlier text only) or "+" (new text only), then the text.
struct HunkLine {
  enum class Side : std::uint8_t { both, removed, added };
  Side side = Side::both;
  std::string text;
  bool operator==(const HunkLine&) const = default;
};

// One changed region with the unchanged lines around it; written `old`, `new`, `lines`.
struct Hunk {
  Lines old_lines;
  Lines new_lines;
  std::vector<HunkLine> lines;
  bool operator==(const Hunk&) const = default;
};

// What is known of a file's content at one moment.
struct FileState {
  std::uint64_t bytes = 0;
  std::optional<std::uint64_t> lines;  // left out when absent
  std::optional<std::string> hash;     // SHA-256, 64 lowercase hex digits; left out when absent
  bool operator==(const FileState&) const = default;
};

enum class ChangeKind : std::uint8_t { created, modified, deleted };

// The change one call made to one file.
struct FileChange {
  std::string path;
  ChangeKind kind = ChangeKind::modified;
  std::uint64_t added = 0;
  std::uint64_t removed = 0;
  std::vector<Hunk> hunks;                 // left out when empty
  std::optional<std::string> before_text;  // left out when absent
  std::optional<FileState> before;         // left out when absent
  std::optional<FileState> after;          // left out when absent
  bool operator==(const FileChange&) const = default;
};

// A window of a file's lines.
struct LinesShown {
  std::uint64_t first = 1;
  std::uint64_t count = 0;
  std::uint64_t total = 0;
  bool operator==(const LinesShown&) const = default;
};

// A file whose content the call read.
struct FileRead {
  std::string path;
  std::string hash;
  std::optional<LinesShown> lines;  // left out when absent
  bool operator==(const FileRead&) const = default;
};

// The tool's text output was shortened; the file tools keep its start.
struct OutputCut {
  enum class Kept : std::uint8_t { start, ends };
  Kept kept = Kept::start;
  std::uint64_t kept_lines = 0;
  std::uint64_t total_lines = 0;
  std::optional<std::string> spill;  // left out when absent
  bool operator==(const OutputCut&) const = default;
};

// The list tool's answer.
struct FilesListed {
  std::string root;
  std::vector<std::string> entries;
  bool operator==(const FilesListed&) const = default;
};

// One matching line. The path is written with each part that is not UTF-8 as U+FFFD.
struct Hit {
  std::filesystem::path path;
  std::uint64_t line = 1;
  std::string text;
  bool operator==(const Hit&) const = default;
};

// The search tool's answer. A path in `names` that is not UTF-8 cannot be written: setting the
// value fails with "path contains invalid UTF-8 characters".
struct Found {
  std::vector<Hit> hits;
  std::vector<std::filesystem::path> names;  // left out when empty
  bool stopped = false;
  std::vector<FileRead> files;
  bool operator==(const Found&) const = default;
};

// A key of the answer map with the type of the value stored under it.
template <class T>
struct AnswerKey {
  std::string_view name;
};

inline constexpr AnswerKey<std::vector<FileChange>> files_changed{"files_changed"};
inline constexpr AnswerKey<std::vector<FileRead>> files_read{"files_read"};
inline constexpr AnswerKey<OutputCut> output_cut{"output_cut"};
inline constexpr AnswerKey<FilesListed> files_listed{"files_listed"};
inline constexpr AnswerKey<Found> search_hits{"search_hits"};

// The three errors of the tool context, each with its key; Encode and Decode carry the JSON
// layer's error as their cause.
struct ToolContextError {
  enum class Kind : std::uint8_t { missing, encode, decode };
  Kind kind = Kind::missing;
  std::string key;
  std::optional<json::Error> cause;

  // "required tool context value `{key}` was not found", "tool context value `{key}` could not
  // be encoded: {error}", "tool context value `{key}` could not be decoded: {error}".
  std::string message() const;
  bool operator==(const ToolContextError&) const = default;
};

// The call's failure for a tool context error: its message, kind other, retryable unset, the
// error attached as the cause.
gantry_core::completion::message::ToolExecutionError tool_context_failure(
    const ToolContextError& error);

// ---- the records as JSON ----

// Each gives the record's JSON value, or the error of a text that cannot be written.
json::Result<json::Value> answer_value(const std::vector<FileChange>& changes);
json::Result<json::Value> answer_value(const std::vector<FileRead>& reads);
json::Result<json::Value> answer_value(const OutputCut& cut);
json::Result<json::Value> answer_value(const FilesListed& listed);
json::Result<json::Value> answer_value(const Found& found);

// Each reads its record from JSON text.
json::Result<Lines> read_lines(std::string_view text);
json::Result<Hunk> read_hunk(std::string_view text);
json::Result<FileState> read_file_state(std::string_view text);
json::Result<FileChange> read_file_change(std::string_view text);
json::Result<LinesShown> read_lines_shown(std::string_view text);
json::Result<FileRead> read_file_read(std::string_view text);
json::Result<OutputCut> read_output_cut(std::string_view text);
json::Result<FilesListed> read_files_listed(std::string_view text);
json::Result<Hit> read_hit(std::string_view text);
json::Result<Found> read_found(std::string_view text);

// The value under a key read back as the key's type.
json::Result<std::vector<FileChange>> read_answer_value(const json::Value& value,
                                                        AnswerKey<std::vector<FileChange>>);
json::Result<std::vector<FileRead>> read_answer_value(const json::Value& value,
                                                      AnswerKey<std::vector<FileRead>>);
json::Result<OutputCut> read_answer_value(const json::Value& value, AnswerKey<OutputCut>);
json::Result<FilesListed> read_answer_value(const json::Value& value, AnswerKey<FilesListed>);
json::Result<Found> read_answer_value(const json::Value& value, AnswerKey<Found>);

// ---- setting and reading a value ----

// Stores the value under the key, replacing an earlier one, and gives that earlier value read
// back (none when there was none or it does not read as the key's type). A value that cannot be
// written fails with Encode and leaves the context as it was.
template <class T>
std::expected<std::optional<T>, ToolContextError> set_answer(
    gantry_core::serve::ToolContext& context, AnswerKey<T> key, const T& value) {
  auto written = answer_value(value);
  if (!written) {
    return std::unexpected(ToolContextError{ToolContextError::Kind::encode, std::string(key.name),
                                            std::move(written.error())});
  }
  auto [slot, inserted] = context.second.try_emplace(std::string(key.name));
  json::Value earlier = std::exchange(slot->second, std::move(*written));
  if (inserted) return std::optional<T>();
  auto read = read_answer_value(earlier, key);
  if (!read) return std::optional<T>();
  return std::optional<T>(std::move(*read));
}

// The value stored under the key: Missing when there is none, Decode when it does not read as
// the key's type.
template <class T>
std::expected<T, ToolContextError> read_answer(const gantry_core::serve::ToolContext& context,
                                               AnswerKey<T> key) {
  auto found = context.second.find(std::string(key.name));
  if (found == context.second.end()) {
    return std::unexpected(
        ToolContextError{ToolContextError::Kind::missing, std::string(key.name), std::nullopt});
  }
  auto read = read_answer_value(found->second, key);
  if (!read) {
    return std::unexpected(ToolContextError{ToolContextError::Kind::decode, std::string(key.name),
                                            std::move(read.error())});
  }
  return std::move(*read);
}

}  // namespace gantry_tools::serve
