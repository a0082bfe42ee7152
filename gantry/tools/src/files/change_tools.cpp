// The tools that change files: write, edit, move and delete. Each describes its change exactly
// (changes.h); write and edit also tell the workspace's known contents what the file now holds.
#include <fmt/format.h>

#include <utility>

#include "gantry/tools/workspace/local.h"
#include "json/utf8.h"
#include "steps.h"

namespace gantry_tools::files::steps {

namespace {

using serve::ToolErrorKind;
using workspace::FileStat;
using workspace::text_cap;

using NoteAndChange = std::pair<std::string, FileChange>;
using Changes = std::vector<FileChange>;

// The last step of each tool here: it stores the changes in the call's context and answers with
// the note. It runs after the work on the disk is done, so an error from it does not mean that the
// files were left alone.
asio::awaitable<FileToolResult> answer_changes(FileToolCall call, std::string note,
                                               const Changes& changes) {
  // `set_value` hands back an error when it fails and nothing when it succeeds, so the true branch
  // is the failure.
  if (auto failed = set_value(call.context, serve::files_changed, changes))
    co_return std::unexpected(std::move(*failed));
  co_return text_content(std::move(note));
}

ToolExecutionError refusal(ToolErrorKind kind, std::string message) {
  return serve::file_tool_error(kind, std::move(message), false);
}

// ---- write ----

std::expected<FileChange, ToolExecutionError> write_job(const WorkspaceFs& fs, KnownFiles& known,
                                                        const std::filesystem::path& resolved,
                                                        const std::string& content) {
  // Two results are nested here. The outer one tells whether the write went through; the inner
  // one, given to `prior_state`, tells what the file held before. An inner `not_found` is
  // therefore no failure but makes the change a creation.
  auto replaced = fs.replace(resolved, content, text_cap);
  if (!replaced) {
    // After a failed write the remembered text may no longer match the disk, so it is dropped and
    // a later edit reads the file.
    known.forget(resolved);
    return std::unexpected(serve::map_io_error(path_text(resolved), replaced.error()));
  }
  // Remembered only after the write succeeded, so that a later edit can start from this text
  // without reading the disk.
  known.remember(resolved, content);
  return build_change(prior_state(*replaced), path_text(resolved), content);
}

std::string write_note(const std::string& path, const FileChange& change) {
  if (change.kind == ChangeKind::created) return fmt::format("Created {}.", path);
  // The count is missing when the old file was too large or could not be read; the note then says
  // only that the file was replaced. An empty old file does have a count and gives "which had 0
  // lines".
  if (change.before && change.before->lines) {
    const std::uint64_t lines = *change.before->lines;
    return lines == 1 ? fmt::format("Replaced {}, which had 1 line.", path)
                      : fmt::format("Replaced {}, which had {} lines.", path, lines);
  }
  return fmt::format("Replaced {}.", path);
}

// ---- edit ----

using EditAnswer = std::pair<std::string, FileChange>;

// All that one edit needs, held by value or by shared pointer, because the job is moved into work
// that is handed to `run_tool_work` and must not refer back to the call's arguments.
struct EditJob {
  std::filesystem::path resolved;
  std::string path;  // as the agent wrote it
  std::vector<Replacement> edits;
  std::shared_ptr<WorkspaceFs> fs;
  std::shared_ptr<KnownFiles> known;
  bool offers_shell = false;
};

// The text of a read of at most 16 MiB, or the refusal of a file too large or not UTF-8.
std::expected<std::string, ToolExecutionError> edit_text(const EditJob& job, std::string bytes,
                                                         std::uint64_t size) {
  const std::string shown = path_text(job.resolved);
  // `size` is the size of the whole file, while `bytes` may have been cut at the cap. The size is
  // checked first because a cut can fall inside a UTF-8 sequence, and a large text file would then
  // be refused as invalid UTF-8. The shift turns bytes into MiB: 20971520 >> 20 is 20.
  if (size > text_cap) {
    return std::unexpected(serve::map_read_error(
        shown,
        workspace::IoError{workspace::IoErrorKind::file_too_large,
                           fmt::format("{} MB; the tools open files up to 16 MB", size >> 20)},
        job.offers_shell));
  }
  if (!json::utf8::is_valid(bytes)) {
    return std::unexpected(
        serve::map_read_error(shown,
                              workspace::IoError{workspace::IoErrorKind::invalid_data,
                                                 "stream did not contain valid UTF-8"},
                              job.offers_shell));
  }
  return bytes;
}

EditAnswer answered(const EditJob& job, EditOutcome outcome) {
  // The description is made before `outcome.change` is moved out in the next statement, since it
  // is given the whole outcome.
  std::string text = describe_edit(*job.known, job.resolved, job.path, job.edits.size(), outcome);
  return {std::move(text), std::move(outcome.change)};
}

// Applies the edits to the bytes that the disk held and writes them only while the disk still
// holds those bytes: a change made meanwhile (by the python tool, by the user) is never written
// over. On such a conflict the edits are applied once more to what the disk holds then.
std::expected<EditAnswer, ToolExecutionError> edit_from_disk(const EditJob& job, std::string text) {
  const std::string shown = path_text(job.resolved);
  // There are at most two passes. If the first write conflicts, the text found by it is used for
  // the second; if that one conflicts too, the edit is refused instead of chasing a file that
  // keeps changing.
  for (int attempt = 0;; ++attempt) {
    // The digest must be taken from the very text that the edits are applied to, since
    // `write_if_unchanged` compares the disk with it.
    const std::string digest = workspace::sha256_hex(text);
    auto recalled = job.known->recall(job.resolved);
    // The edit counts as stale when a hash is remembered for this path and the text at hand has
    // another. With no remembered hash there is nothing to compare, so it is not stale.
    const bool stale = recalled.hash && *recalled.hash != digest;
    auto outcome = apply_text_edit(shown, text, job.edits, stale);
    if (!outcome) return std::unexpected(std::move(outcome.error()));
    auto written = job.fs->write_if_unchanged(job.resolved, outcome->text, digest);
    // This is a failure of the write itself. A file that changed meanwhile is no error: it comes
    // back as a result whose `written()` is false and whose `conflict` holds the current bytes.
    if (!written) {
      job.known->forget(job.resolved);
      return std::unexpected(serve::map_io_error(shown, written.error()));
    }
    if (written->written()) return answered(job, std::move(*outcome));
    if (attempt == 1) {
      return std::unexpected(refusal(
          ToolErrorKind::invalid_args,
          fmt::format("`{}` changed since it was last read, so read it again and copy `old_text` "
                      "from what it holds now",
                      shown)));
    }
    // The bytes come from the conflict itself and not from a new read, and they go through the
    // same size and UTF-8 checks as a first read. The next pass takes its digest from them.
    auto again = edit_text(job, std::move(written->conflict->current), written->conflict->size);
    if (!again) return std::unexpected(std::move(again.error()));
    text = std::move(*again);
  }
}

// Tries the remembered text first, which needs no separate read when the disk still matches the
// remembered hash. In every other case that is not an error of the write, `edit_from_disk` takes
// over with text that came from the disk.
std::expected<EditAnswer, ToolExecutionError> edit_job(const EditJob& job) {
  const std::string shown = path_text(job.resolved);
  auto recalled = job.known->recall(job.resolved);
  if (recalled.hash && recalled.content) {
    // An edit that fails on the remembered text is not reported, because that text may be out of
    // date: the error is dropped and the edit is tried again on the disk's bytes below. The last
    // argument is false because the remembered text is itself the known version.
    auto outcome = apply_text_edit(shown, *recalled.content, job.edits, false);
    if (outcome) {
      auto written = job.fs->write_if_unchanged(job.resolved, outcome->text, *recalled.hash);
      if (!written) {
        job.known->forget(job.resolved);
        return std::unexpected(serve::map_read_error(shown, written.error(), job.offers_shell));
      }
      if (written->written()) return answered(job, std::move(*outcome));
      // The conflict already carries the current bytes, so no read is needed. This first write
      // does not count among the passes of `edit_from_disk`, so one edit can try to write three
      // times in all.
      auto text = edit_text(job, std::move(written->conflict->current), written->conflict->size);
      if (!text) return std::unexpected(std::move(text.error()));
      return edit_from_disk(job, std::move(*text));
    }
  }
  auto read = job.fs->read_bounded(job.resolved, text_cap);
  if (!read) return std::unexpected(serve::map_read_error(shown, read.error(), job.offers_shell));
  auto text = edit_text(job, std::move(read->bytes), read->size);
  if (!text) return std::unexpected(std::move(text.error()));
  return edit_from_disk(job, std::move(*text));
}

// ---- move and delete ----

bool same_path(const std::filesystem::path& a, const std::filesystem::path& b) {
  // Compares the paths part by part and skips empty parts, so "a/b/" equals "a/b". It works on the
  // text alone: links and ".." are not resolved.
  auto ai = a.begin(), bi = b.begin();
  for (;;) {
    while (ai != a.end() && ai->empty())
      ++ai;
    while (bi != b.end() && bi->empty())
      ++bi;
    // Both must run out together; "a/b" and "a/b/c" agree on two parts but are different paths.
    if (ai == a.end() || bi == b.end()) return ai == a.end() && bi == b.end();
    if (*ai != *bi) return false;
    ++ai;
    ++bi;
  }
}

std::expected<Changes, ToolExecutionError> move_job(const WorkspaceFs& fs,
                                                    const std::filesystem::path& source,
                                                    const std::filesystem::path& target,
                                                    bool overwrite) {
  const std::string s = path_text(source);
  const std::string t = path_text(target);
  // All checks come before the rename, so a refusal leaves both files as they were.
  auto source_stat = fs.stat(source);
  if (!source_stat) return std::unexpected(serve::map_io_error(s, source_stat.error()));
  switch (source_stat->kind) {
    case FileStat::Kind::folder:
    case FileStat::Kind::other:
      return std::unexpected(
          refusal(ToolErrorKind::invalid_args,
                  fmt::format("{} is not a regular file; `move` moves files only", s)));
    case FileStat::Kind::missing:
      return std::unexpected(refusal(ToolErrorKind::not_found, fmt::format("{}: no such file", s)));
    case FileStat::Kind::file:
      break;
  }
  const std::uint64_t size = source_stat->size;
  // Tested before the target is looked up: the file would otherwise be found as its own target,
  // and the answer would ask for `overwrite`.
  if (same_path(source, target)) {
    return std::unexpected(
        refusal(ToolErrorKind::invalid_args, fmt::format("{} and {} are the same file", s, t)));
  }
  auto target_stat = fs.stat(target);
  if (!target_stat) return std::unexpected(serve::map_io_error(t, target_stat.error()));
  if (target_stat->kind == FileStat::Kind::folder || target_stat->kind == FileStat::Kind::other) {
    return std::unexpected(
        refusal(ToolErrorKind::invalid_args,
                fmt::format("{} is not a regular file; give the file's new path", t)));
  }
  if (target_stat->kind == FileStat::Kind::file && !overwrite) {
    return std::unexpected(
        refusal(ToolErrorKind::invalid_args,
                fmt::format("{} already exists; set `overwrite` to replace it", t)));
  }
  std::optional<std::string> moved;
  // The content has to be read now, because the source path is gone after the rename. A failed
  // read does not stop the move; it only leaves the content out of the description.
  if (size <= text_cap) {
    if (auto read = fs.read_bounded(source, text_cap)) moved = std::move(read->bytes);
  }
  // Also read before the rename, which replaces the target. If there is no target, the state is
  // `absent` and the change becomes a creation.
  const PriorState target_before = prior_state(fs.read_bounded(target, text_cap));
  if (auto renamed = fs.rename(source, target); !renamed)
    return std::unexpected(serve::map_io_error(s, renamed.error()));

  // When the content was not read, an empty text stands in for it, and `build_change` would then
  // report an `after` of 0 bytes. For this reason `after` is set again below from `moved_state`,
  // which still has the size from the stat but no line count or hash.
  FileChange target_change = build_change(target_before, t, moved.value_or(std::string()));
  const FileState moved_state =
      moved ? file_state(*moved) : FileState{size, std::nullopt, std::nullopt};
  target_change.after = moved_state;
  // The source side is filled in by hand and carries no hunks, only the state and the number of
  // lines removed, which is 0 when the count is unknown.
  FileChange source_change;
  source_change.path = s;
  source_change.kind = ChangeKind::deleted;
  source_change.removed = moved_state.lines.value_or(0);
  source_change.before = moved_state;
  return Changes{std::move(source_change), std::move(target_change)};
}

std::expected<FileChange, ToolExecutionError> delete_job(const WorkspaceFs& fs,
                                                         const std::filesystem::path& resolved) {
  const std::string shown = path_text(resolved);
  auto stat = fs.stat(resolved);
  if (!stat) return std::unexpected(serve::map_io_error(shown, stat.error()));
  // A missing file is refused as not found and anything but a regular file as a wrong argument,
  // both before the content is read.
  switch (stat->kind) {
    case FileStat::Kind::folder:
    case FileStat::Kind::other:
      return std::unexpected(
          refusal(ToolErrorKind::invalid_args,
                  fmt::format("{} is not a regular file; `delete` removes files only", shown)));
    case FileStat::Kind::missing:
      return std::unexpected(
          refusal(ToolErrorKind::not_found, fmt::format("{}: no such file", shown)));
    case FileStat::Kind::file:
      break;
  }
  // Read before the removal, as nothing can describe the content afterwards. A failed read does
  // not stop the deletion.
  PriorState before = prior_state(fs.read_bounded(resolved, text_cap));
  // The file was there a moment ago: a read that no longer finds it tells nothing of its content.
  if (before.kind == PriorState::Kind::absent) before.kind = PriorState::Kind::unreadable;
  if (auto removed = fs.remove(resolved); !removed)
    return std::unexpected(serve::map_io_error(shown, removed.error()));
  // No new content is what marks the change as a deletion.
  return build_change(before, shown, std::nullopt);
}

}  // namespace

asio::awaitable<FileToolResult> run_write(FileToolCall call, WriteArgs args,
                                          std::shared_ptr<KnownFiles> known) {
  const serve::FileToolConfig& tool = call.tools[call.tool];
  auto resolved = serve::resolve_tool_path(tool, args.path);
  if (!resolved) co_return std::unexpected(std::move(resolved.error()));
  // The work owns copies of the pointers and the path. Only `content` is moved out of `args`,
  // because `args.path` is still needed for the note.
  auto work = [fs = tool.fs, known, path = *resolved, content = std::move(args.content)] {
    return write_job(*fs, *known, path, content);
  };
  auto change = co_await serve::run_tool_work<FileChange>(call.tools.start_thread, std::move(work));
  if (!change) co_return std::unexpected(std::move(change.error()));
  // The note repeats the path as the agent wrote it, while the change carries the resolved one.
  std::string note = write_note(args.path, *change);
  Changes changes;
  changes.push_back(std::move(*change));
  co_return co_await answer_changes(call, std::move(note), changes);
}

asio::awaitable<FileToolResult> run_edit_call(FileToolCall call, EditArgs args,
                                              std::shared_ptr<KnownFiles> known) {
  const serve::FileToolConfig& tool = call.tools[call.tool];
  auto resolved = serve::resolve_tool_path(tool, args.path);
  if (!resolved) co_return std::unexpected(std::move(resolved.error()));
  // The path is copied and the edits are moved, so `args.edits` is empty from here on; the number
  // of edits is taken from the job.
  EditJob job{*resolved, args.path,        std::move(args.edits),
              tool.fs,   std::move(known), call.tools.offers_shell};
  auto work = [job = std::move(job)] { return edit_job(job); };
  auto answer = co_await serve::run_tool_work<EditAnswer>(call.tools.start_thread, std::move(work));
  if (!answer) co_return std::unexpected(std::move(answer.error()));
  Changes changes;
  changes.push_back(std::move(answer->second));
  co_return co_await answer_changes(call, std::move(answer->first), changes);
}

// The known files are left unnamed: a move neither asks nor updates them.
asio::awaitable<FileToolResult> run_move(FileToolCall call, MoveArgs args,
                                         std::shared_ptr<KnownFiles>) {
  const serve::FileToolConfig& tool = call.tools[call.tool];
  auto source = serve::resolve_tool_path(tool, args.from);
  if (!source) co_return std::unexpected(std::move(source.error()));
  // Both paths are resolved before any work starts, so a bad target is refused before the source
  // is touched.
  auto target = serve::resolve_tool_path(tool, args.to);
  if (!target) co_return std::unexpected(std::move(target.error()));
  auto work = [fs = tool.fs, source = *source, target = *target, overwrite = args.overwrite] {
    return move_job(*fs, source, target, overwrite);
  };
  auto changes = co_await serve::run_tool_work<Changes>(call.tools.start_thread, std::move(work));
  if (!changes) co_return std::unexpected(std::move(changes.error()));
  co_return co_await answer_changes(call, fmt::format("Moved {} to {}.", args.from, args.to),
                                    *changes);
}

// As in `run_move`, the known files are not used.
asio::awaitable<FileToolResult> run_delete(FileToolCall call, DeleteArgs args,
                                           std::shared_ptr<KnownFiles>) {
  const serve::FileToolConfig& tool = call.tools[call.tool];
  auto resolved = serve::resolve_tool_path(tool, args.path);
  if (!resolved) co_return std::unexpected(std::move(resolved.error()));
  auto work = [fs = tool.fs, path = *resolved] { return delete_job(*fs, path); };
  auto change = co_await serve::run_tool_work<FileChange>(call.tools.start_thread, std::move(work));
  if (!change) co_return std::unexpected(std::move(change.error()));
  Changes changes;
  changes.push_back(std::move(*change));
  co_return co_await answer_changes(call, fmt::format("Deleted {}.", args.path), changes);
}

}  // namespace gantry_tools::files::steps
