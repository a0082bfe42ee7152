// How the file tools describe a change: a file's state from its bytes, the prior state from a
// bounded read of its old content, and the `FileChange` of one change with its line diff.
//
//   PriorState before = prior_state(fs.read_bounded(path, text_cap));
//   FileChange change = build_change(before, path.string(), new_content);   // a write
//   FileChange gone = build_change(before, path.string(), std::nullopt);    // a removal
//
// The diff is Myers' (the linear-space form that bisects at the middle snake) over lines that
// keep their endings ("\n", "\r\n" or a lone "\r"), grouped into hunks with 3 lines of context.
// It has a deadline (100 ms unless told otherwise): what is not refined by then is reported as
// removed and added whole, so the change stays correct, only coarser. All of these are pure
// computations; none touches a file.
#pragma once

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "gantry/tools/serve/answers.h"
#include "gantry/tools/workspace/workspace_fs.h"

namespace gantry_tools::files {

using serve::ChangeKind;
using serve::FileChange;
using serve::FileState;
using serve::Hunk;
using serve::HunkLine;
using serve::Lines;

inline constexpr std::chrono::milliseconds diff_deadline{100};

// Newline bytes, plus one when the bytes do not end with one (empty bytes have 0 lines).
std::uint64_t line_count(std::string_view bytes);

// The bytes' size, line count and SHA-256 digest.
FileState file_state(std::string_view bytes);

// What a change knows of the file before it.
struct PriorState {
  enum class Kind : std::uint8_t { absent, unreadable, too_large, known };
  Kind kind = Kind::absent;
  std::optional<FileState> state;  // too_large: bytes only; known: bytes, lines and hash
  std::string old_text;            // known: the bytes read, invalid UTF-8 replaced by U+FFFD
  bool valid_utf8 = false;         // known: whether the bytes read were UTF-8 as they were
  bool operator==(const PriorState&) const = default;
};

// The prior state from a read of at most 16 MiB: absent when not found, unreadable for any
// other failure, too large past 16 MiB.
PriorState prior_state(const std::expected<workspace::BoundedRead, workspace::IoError>& read);

// The diff part of a change: path, kind (deleted without `new_text`, created without
// `old_text`, else modified), hunks, added and removed. `before`, `after` and `before_text` stay
// empty.
FileChange diff_change(std::string_view path, const std::optional<std::string_view>& old_text,
                       const std::optional<std::string_view>& new_text,
                       std::chrono::steady_clock::duration deadline = diff_deadline);

// The whole change of a write (`new_content` given) or a removal (none).
FileChange build_change(const PriorState& prior, std::string_view path,
                        const std::optional<std::string_view>& new_content);

// Text of a path: each part that is not UTF-8 replaced by U+FFFD.
std::string path_text(const std::filesystem::path& path);

}  // namespace gantry_tools::files
