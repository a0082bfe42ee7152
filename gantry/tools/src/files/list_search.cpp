// The list and search tools. Both take a folder's files from the backend's ignore-aware glob
// (`candidate_files`); list folds them by depth and sorts them, search reads them in batches and
// matches their lines with RE2.
#include <re2/re2.h>

#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <limits>
#include <utility>

#include "gantry/tools/workspace/local.h"
#include "json/utf8.h"
#include "steps.h"

namespace gantry_tools::files {

namespace {

using serve::ToolErrorKind;
namespace fs = std::filesystem;

// `path` below `base`, compared by whole components; none when it does not lie there.
std::optional<fs::path> below(const fs::path& path, const fs::path& base) {
  // Empty and "." components inside a path name nothing: they are passed over on both sides.
  auto skipped = [](const fs::path& part) { return part.empty() || part == "."; };
  // Both paths are walked together, so "/w/./a/b" below "/w" gives "a/b", while "/work/a" is
  // refused: "work" is compared with "w" as a whole component, not as a text prefix.
  auto at = path.begin();
  for (const auto& part : base) {
    if (skipped(part)) continue;
    while (at != path.end() && skipped(*at))
      ++at;
    if (at == path.end() || *at != part) return std::nullopt;
    ++at;
  }
  fs::path rest;
  for (; at != path.end(); ++at)
    if (!skipped(*at)) rest /= *at;
  return rest;
}

// A relative path whose first component is "~" would read as the home folder: "./" goes first.
std::string relative_text(const fs::path& relative) {
  std::string text = path_text(relative);
  if (!relative.empty() && *relative.begin() == "~") return "./" + text;
  return text;
}

}  // namespace

bool effective_hidden(bool hidden, const std::optional<std::string>& glob) {
  if (hidden) return true;
  if (!glob) return false;
  std::size_t start = 0;
  const std::string& text = *glob;
  while (start <= text.size()) {
    std::size_t end = text.find_first_of("/\\", start);
    if (end == std::string::npos) end = text.size();
    std::string_view piece(text.data() + start, end - start);
    if (piece.starts_with('.') && piece != "." && piece != "..") return true;
    start = end + 1;
  }
  return false;
}

std::expected<std::vector<fs::path>, ToolExecutionError> candidate_files(
    const WorkspaceFs& backend, const fs::path& folder, const std::optional<std::string>& glob,
    bool hidden) {
  const std::string shown = path_text(folder);
  auto no_such = [&] {
    return serve::map_io_error(
        shown, workspace::IoError{workspace::IoErrorKind::not_found, "no such file or directory"});
  };
  auto files = backend.glob(folder, glob, hidden ? walk::Listing::hidden : walk::Listing::visible);
  if (!files) {
    switch (files.error().kind) {
      case workspace::IoErrorKind::invalid_input:
        return std::unexpected(
            serve::file_tool_error(ToolErrorKind::invalid_args, files.error().text, false));
      case workspace::IoErrorKind::not_found:
        return std::unexpected(no_such());
      default:
        return std::unexpected(serve::map_io_error(shown, files.error()));
    }
  }
  // An empty result is ambiguous: the folder may be missing or may hold no match. The stat below
  // tells them apart, and is spent in this case alone.
  if (!files->empty()) return std::move(*files);
  auto stat = backend.stat(folder);
  if (!stat) return std::unexpected(serve::map_io_error(shown, stat.error()));
  if (stat->kind == workspace::FileStat::Kind::missing) return std::unexpected(no_such());
  return std::vector<fs::path>();
}

namespace steps {

namespace {

struct ListOutcome {
  std::string text;
  serve::FilesListed listed;
  std::optional<serve::OutputCut> cut;
};

// Gives the line for one file, or none when it lies outside the folder. With depth 2,
// "/w/a/b/c.txt" in "/w" has three components and folds to "a/b/"; with depth 3 it stays
// "a/b/c.txt". Files that fold to the same folder give equal entries, which list_job removes.
std::optional<std::string> list_entry(const fs::path& file, const fs::path& folder,
                                      std::uint64_t depth) {
  auto relative = below(file, folder);
  if (!relative) return std::nullopt;
  // The folder argument is itself the file, so there is no relative part to show.
  if (relative->empty()) return path_text(file);
  const auto components = std::uint64_t(std::distance(relative->begin(), relative->end()));
  if (components <= depth) return relative_text(*relative);
  fs::path kept;
  auto part = relative->begin();
  for (std::uint64_t n = 0; n < depth; ++n, ++part)
    kept /= *part;
  return relative_text(kept) + "/";
}

std::expected<ListOutcome, ToolExecutionError> list_job(const WorkspaceFs& backend,
                                                        const fs::path& folder,
                                                        const ListArgs& args) {
  auto files =
      candidate_files(backend, folder, args.glob, effective_hidden(args.hidden, args.glob));
  if (!files) return std::unexpected(std::move(files.error()));
  // No depth means no folding; a depth of 0 counts as 1, as an entry needs at least one component.
  const std::uint64_t depth = !args.depth ? std::numeric_limits<std::uint64_t>::max()
                                          : std::max<std::uint64_t>(*args.depth, 1);
  std::vector<std::string> entries;
  for (const fs::path& file : *files)
    if (auto entry = list_entry(file, folder, depth)) entries.push_back(std::move(*entry));
  std::sort(entries.begin(), entries.end());
  entries.erase(std::unique(entries.begin(), entries.end()), entries.end());

  ListOutcome outcome;
  outcome.listed.root = path_text(folder);
  for (const std::string& entry : entries) {
    if (outcome.listed.entries.size() >= list_entries) break;
    // The >= leaves room for the newline: an entry goes in only if text, entry and line feed
    // together stay within the budget. The closing note is added on top of it.
    if (outcome.text.size() + entry.size() >= output_budget) break;
    outcome.text += entry;
    outcome.text += '\n';
    outcome.listed.entries.push_back(entry);
  }
  const std::size_t listed = outcome.listed.entries.size();
  if (listed < entries.size()) {
    outcome.text += fmt::format("[{} more entries; narrow the listing with path, depth or glob]\n",
                                entries.size() - listed);
    outcome.cut =
        serve::OutputCut{serve::OutputCut::Kept::start, listed, entries.size(), std::nullopt};
  } else if (entries.empty()) {
    outcome.text = "No files.\n";
  }
  return outcome;
}

// ---- search ----

struct SearchOutcome {
  std::vector<serve::Hit> hits;
  std::vector<fs::path> names;
  // One record for each file with a match, in both modes; the shortcut for an empty pattern reads
  // nothing and leaves it empty.
  std::vector<serve::FileRead> files;
  bool stopped = false;
};

// Whether the whole-file test may stand in for the line test: not for the anchors of the whole
// text, nor when an inline flag group clears a flag (the file test's multi-line flag included).
bool file_test_allowed(std::string_view pattern) {
  if (pattern.find("\\A") != std::string_view::npos ||
      pattern.find("\\z") != std::string_view::npos)
    return false;
  std::size_t at = pattern.find("(?");
  while (at != std::string_view::npos) {
    const std::size_t start = at + 2;
    const std::size_t next = pattern.find("(?", start);
    std::string_view part =
        pattern.substr(start, (next == std::string_view::npos ? pattern.size() : next) - start);
    // A group's flags end at ':' or ')'. In "(?i-m:^foo)" the part before ':' is "i-m", and its
    // '-' gives false: with multi-line off, ^ would match at the start of the file alone.
    const std::size_t end = part.find_first_of(":)");
    if (part.substr(0, end).find('-') != std::string_view::npos) return false;
    at = next;
  }
  return true;
}

// Drops a leading "." component: "./src/a.cc" shows as "src/a.cc". "./~/x" is kept whole, since
// "~/x" would read as a path in the home folder.
std::string shown_candidate(const fs::path& path) {
  auto part = path.begin();
  if (part == path.end() || *part != ".") return path_text(path);
  fs::path rest;
  for (++part; part != path.end(); ++part)
    rest /= *part;
  if (!rest.empty() && *rest.begin() == "~") return path_text(path);
  return path_text(rest);
}

// Cuts by code points, so a multi-byte character is not split; the content must be valid UTF-8,
// which search_file checks first. The result is a copy because line points into a batch's
// contents, which do not outlive the batch.
std::string first_characters_of(std::string_view line, std::size_t count) {
  std::size_t at = 0;
  for (std::size_t n = 0; n < count && at < line.size(); ++n)
    json::utf8::next_code_point(line, at);
  return std::string(line.substr(0, at));
}

// Drops a CR directly before an LF and keeps the others: "a\r\nb\rc" becomes "a\nb\rc".
std::string lf_only(std::string_view content) {
  std::string out;
  out.reserve(content.size());
  for (std::size_t i = 0; i < content.size(); ++i) {
    if (content[i] == '\r' && i + 1 < content.size() && content[i + 1] == '\n') continue;
    out += content[i];
  }
  return out;
}

// Also true when there is no CR. In "a\r\r\n" the first CR is followed by another CR, so the
// answer is false and search_file goes straight to the lines.
bool every_cr_before_lf(std::string_view content) {
  for (std::size_t at = content.find('\r'); at != std::string_view::npos;
       at = content.find('\r', at + 1))
    if (at + 1 >= content.size() || content[at + 1] != '\n') return false;
  return true;
}

struct SearchRun {
  const WorkspaceFs& backend;
  const SearchArgs& args;
  const RE2& line_test;
  const RE2* file_test;
  SearchOutcome outcome;

  // Searches one file's content; true once a limit ends the search.
  bool search_file(const std::string& shown, const std::string& content) {
    if (!json::utf8::is_valid(content)) return false;
    // A quick way out for files without a match; a pass proves nothing, as the file test may match
    // across lines, so the lines still decide. CRLF goes to LF first because multi-line $ matches
    // before '\n', not before '\r': "foo$" would miss "foo\r\n" and the file would be lost.
    if (file_test && every_cr_before_lf(content)) {
      const bool crlf = content.find('\r') != std::string::npos;
      if (!RE2::PartialMatch(crlf ? lf_only(content) : content, *file_test)) return false;
    }
    std::vector<std::pair<std::uint64_t, std::string_view>> matching;
    std::size_t start = 0;
    std::uint64_t number = 0;
    const std::string_view text(content);
    // A final line feed opens no further line: "a\nb\n" has two lines, and empty content has none,
    // so even "^$" finds nothing there.
    while (start < text.size()) {
      std::size_t feed = text.find('\n', start);
      std::string_view line =
          text.substr(start, (feed == std::string_view::npos ? text.size() : feed) - start);
      if (feed != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
      ++number;
      if (RE2::PartialMatch(line, line_test)) {
        // An empty matching marks the file's first match, so the file is hashed and recorded once,
        // however many lines match.
        if (matching.empty()) {
          outcome.files.push_back(serve::FileRead{path_text(backend.canonical(fs::path(shown))),
                                                  workspace::sha256_hex(content), std::nullopt});
          if (args.files) {
            outcome.names.emplace_back(shown);
            if (outcome.names.size() >= search_name_limit) return outcome.stopped = true;
            return false;
          }
        }
        matching.emplace_back(number, line);
        outcome.hits.push_back(serve::Hit{fs::path(shown), number, first_characters_of(line, 300)});
        if (outcome.hits.size() >= search_hit_limit) return outcome.stopped = true;
      }
      if (feed == std::string_view::npos) break;
      start = feed + 1;
    }
    return false;
  }
};

std::expected<SearchOutcome, ToolExecutionError> run_search(const WorkspaceFs& backend,
                                                            const fs::path& root,
                                                            const SearchArgs& args) {
  RE2::Options quiet;
  quiet.set_log_errors(false);
  RE2 line_test(args.pattern, quiet);
  if (!line_test.ok()) {
    return std::unexpected(serve::file_tool_error(
        ToolErrorKind::invalid_args, fmt::format("bad pattern: {}", line_test.error()), false));
  }
  std::optional<RE2> file_test;
  if (file_test_allowed(args.pattern)) {
    // (?m) lets ^ and $ match at every line, as they do when the lines are tested one by one. If
    // the longer pattern does not compile, the line test works alone.
    file_test.emplace("(?m)" + args.pattern, quiet);
    if (!file_test->ok()) file_test.reset();
  }
  auto candidates =
      candidate_files(backend, root, args.glob, effective_hidden(args.hidden, args.glob));
  if (!candidates) return std::unexpected(std::move(candidates.error()));

  SearchRun run{backend, args, line_test, file_test ? &*file_test : nullptr, {}};
  // An empty pattern matches any line, so the names are taken without opening a file; files that a
  // read would pass over are named too, such as empty ones or those that are not UTF-8.
  if (args.files && args.pattern.empty()) {
    for (const fs::path& candidate : *candidates) {
      run.outcome.names.emplace_back(shown_candidate(candidate));
      if (run.outcome.names.size() >= search_name_limit) {
        run.outcome.stopped = true;
        break;
      }
    }
    return std::move(run.outcome);
  }
  // A batch ends at 100 files, and before a file whose size would take the batch past 64 MiB
  // (a file of its own is at most 16 MiB): the contents held at once stay bounded, where 100
  // files of up to 16 MiB would be 1.6 GB in the presentation program's process.
  std::size_t next = 0;
  while (next < candidates->size()) {
    std::vector<fs::path> batch;
    std::uint64_t batch_bytes = 0;
    while (next < candidates->size() && batch.size() < search_batch_files) {
      auto stat = backend.stat((*candidates)[next]);
      // Files that are missing, not plain files or above text_cap count as 0 bytes but still take
      // one of the batch's places.
      const std::uint64_t size =
          stat && stat->kind == workspace::FileStat::Kind::file && stat->size <= workspace::text_cap
              ? stat->size
              : 0;
      // The test for an empty batch guarantees progress: the first file goes in whatever its size.
      // After 60 MiB, a file of 5 MiB waits for the next batch.
      if (!batch.empty() && batch_bytes + size > search_batch_bytes) break;
      batch_bytes += size;
      batch.push_back((*candidates)[next++]);
    }
    auto contents = backend.read_files(batch, workspace::text_cap);
    for (std::size_t i = 0; i < batch.size() && i < contents.size(); ++i) {
      if (!contents[i]) continue;
      if (run.search_file(shown_candidate(batch[i]), *contents[i])) return std::move(run.outcome);
    }
  }
  return std::move(run.outcome);
}

std::string search_text(const SearchOutcome& outcome) {
  std::vector<std::string> lines;
  // Names are filled in files mode alone, so their presence picks the form; a files search without
  // a match falls to the other branch and, with no hits, ends as "No matches."
  if (!outcome.names.empty()) {
    for (const fs::path& name : outcome.names)
      lines.push_back(path_text(name));
    if (outcome.stopped)
      lines.push_back(fmt::format("[stopped at {} files; narrow the search with path or glob]",
                                  search_name_limit));
  } else {
    for (const serve::Hit& hit : outcome.hits)
      lines.push_back(fmt::format("{}:{}: {}", path_text(hit.path), hit.line, hit.text));
    if (outcome.stopped) lines.push_back(fmt::format("[stopped at {} matches]", search_hit_limit));
  }
  if (lines.empty()) return "No matches.";
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i)
    text += (i ? "\n" : "") + lines[i];
  return text;
}

}  // namespace

asio::awaitable<FileToolResult> run_list(FileToolCall call, ListArgs args,
                                         std::shared_ptr<KnownFiles>) {
  const serve::FileToolConfig& tool = call.tools[call.tool];
  auto folder = serve::resolve_tool_path(tool, args.path.value_or("."));
  if (!folder) co_return std::unexpected(std::move(folder.error()));
  // The work owns copies and shares the backend, so it holds no reference into this coroutine's
  // call.
  auto work = [backend = tool.fs, folder = *folder, args = std::move(args)] {
    return list_job(*backend, folder, args);
  };
  auto outcome =
      co_await serve::run_tool_work<ListOutcome>(call.tools.start_thread, std::move(work));
  if (!outcome) co_return std::unexpected(std::move(outcome.error()));
  if (auto failed = set_value(call.context, serve::files_listed, outcome->listed))
    co_return std::unexpected(std::move(*failed));
  if (outcome->cut) {
    if (auto failed = set_value(call.context, serve::output_cut, *outcome->cut))
      co_return std::unexpected(std::move(*failed));
  }
  co_return text_content(std::move(outcome->text));
}

asio::awaitable<FileToolResult> run_search_call(FileToolCall call, SearchArgs args,
                                                std::shared_ptr<KnownFiles>) {
  const serve::FileToolConfig& tool = call.tools[call.tool];
  const std::string given = args.path.value_or(".");
  // Resolved for its checks alone; the search starts at root, built below from the given text.
  if (auto checked = serve::resolve_tool_path(tool, given); !checked)
    co_return std::unexpected(std::move(checked.error()));
  const fs::path folder = tool.folder.value_or(fs::path());
  const fs::path root = tool.fs->resolve(folder, fs::path(given));
  const fs::path given_path(given);
  const bool starts_home = given_path.begin() != given_path.end() && *given_path.begin() == "~";
  std::optional<fs::path> shown_base;
  // Results are shortened against the folder when the path was given relative to it. After an
  // absolute path or one starting with "~" the base stays unset and the paths are left as the
  // search gave them.
  if (!folder.empty() && !given_path.is_absolute() && !starts_home) shown_base = folder;

  auto work = [backend = tool.fs, root, args = std::move(args)] {
    return run_search(*backend, root, args);
  };
  auto outcome =
      co_await serve::run_tool_work<SearchOutcome>(call.tools.start_thread, std::move(work));
  if (!outcome) co_return std::unexpected(std::move(outcome.error()));
  // With the folder "/w", a hit in "/w/src/a.cc" becomes "src/a.cc"; one outside the folder keeps
  // its path. A "~" in front gets "./" so that it does not read as the home folder.
  auto relative = [&](fs::path& path) {
    if (!shown_base) return;
    if (auto rest = below(path, *shown_base)) {
      if (!rest->empty() && *rest->begin() == "~") {
        path = fs::path(".") / *rest;
      } else {
        path = *rest;
      }
    }
  };
  // Rewritten before search_text and Found are built, so the text and the answer value show the
  // same paths.
  for (serve::Hit& hit : outcome->hits)
    relative(hit.path);
  for (fs::path& name : outcome->names)
    relative(name);
  if (!outcome->files.empty()) {
    if (auto failed = set_value(call.context, serve::files_read, outcome->files))
      co_return std::unexpected(std::move(*failed));
  }
  std::string text = search_text(*outcome);
  serve::Found found{outcome->hits, outcome->names, outcome->stopped, outcome->files};
  if (auto failed = set_value(call.context, serve::search_hits, found))
    co_return std::unexpected(std::move(*failed));
  co_return text_content(std::move(text));
}

}  // namespace steps
}  // namespace gantry_tools::files
