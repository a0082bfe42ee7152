/*
 * Lists the regular files below a folder, leaving out what ignore files, git's excludes and the
 * listing mode rule out. list_files compiles the optional glob and starts a Walker, which first
 * stacks one frame of rules for each folder above the root and then recurses, pushing a frame on
 * entering a folder and popping it on leaving. The decision for a path reads that stack from the
 * deepest frame outwards, so frames must stay in folder order. With `Listing::all` no frames are
 * made and no rules are asked. The rest finds repositories and the user's own excludes file.
 */
#include "walk/walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <utility>

namespace walk {

namespace fs = std::filesystem;

namespace {

// The whole content of a small file, or none.
std::optional<std::string> read_small_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string content;
  char buffer[8192];
  while (true) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    // A folder can be opened for reading but fails here with EISDIR, so a folder named like an
    // ignore file counts as having no content.
    if (got < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (got == 0) break;
    content.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return content;
}

// Adds no second slash when the folder is "/" and none when it is empty, so a relative name is not
// turned into an absolute one.
std::string join(const std::string& folder, std::string_view name) {
  std::string path = folder;
  if (!path.empty() && path.back() != '/') path.push_back('/');
  path.append(name);
  return path;
}

// The rules a repository adds beyond its `.gitignore` files, and where its root stands among
// the walk's folders (for the path relative to it).
struct RepositoryRules {
  IgnoreRules exclude;
  IgnoreRules user;
  // The same pair as in Frame: start fills `prefix` for a repository above the root,
  // push_folder_frame fills `skip` for one at or below it.
  std::string prefix;
  std::size_t skip = 0;
};

// One folder whose ignore files are in force: the folders above the root, then the walk's
// current chain of folders. A path below the root (`rel`) is taken relative to the folder as
// `prefix` followed by `rel` without its first `skip` characters.
struct Frame {
  // Holds with or without a repository, whereas `gitignore` is filled only inside one.
  IgnoreRules ignore;
  IgnoreRules gitignore;
  std::string prefix;
  std::size_t skip = 0;
  bool repository_root =
      false;  // `.gitignore` files above this folder belong to another repository
  std::shared_ptr<const RepositoryRules> repository;  // in force here; none outside one
};

// `type` is what readdir reports; some file systems leave it DT_UNKNOWN, and walk_folder then asks
// lstat.
struct Entry {
  std::string name;
  unsigned char type = DT_UNKNOWN;
};

// Serves one walk: `out` and the pattern are borrowed and must outlive it, and start adds to
// `frames_` without clearing it first.
class Walker {
 public:
  Walker(Listing listing, const Pattern* pattern, std::vector<fs::path>& out)
      : listing_(listing), pattern_(pattern), out_(out) {}

  void start(const fs::path& root);

 private:
  void walk_folder(const std::string& folder, const std::string& rel);
  void push_folder_frame(const std::string& folder, const std::string& rel,
                         const std::vector<Entry>& entries);
  Decision decide(const std::string& rel, bool is_folder);
  std::string_view relative_to(const std::string& prefix, std::size_t skip, const std::string& rel);

  Listing listing_;
  // Null when the caller gave no glob.
  const Pattern* pattern_;
  std::vector<fs::path>& out_;
  // A stack with the outermost folder first; the last frame belongs to the folder being listed.
  std::vector<Frame> frames_;
  std::shared_ptr<const RepositoryRules> user_only_;  // the user's excludes, read once
  // Backs the view that relative_to returns, so that view lasts only until the next call.
  std::string scratch_;
};

// Missing files simply give empty rules. The caller still has to set `prefix` or `skip`, because
// the exclude lines are relative to the repository's root.
std::shared_ptr<RepositoryRules> repository_rules(const fs::path& exclude_file) {
  auto rules = std::make_shared<RepositoryRules>();
  rules->exclude = read_ignore_file(exclude_file);
  if (auto user = user_excludes_file()) rules->user = read_ignore_file(*user);
  return rules;
}

std::optional<fs::path> git_folder_of(const fs::path& folder) {
  const fs::path dot_git = folder / ".git";
  struct stat info {};
  // stat follows a link to a git folder kept elsewhere; lstat then tells a dangling link from no
  // entry at all.
  if (::stat(dot_git.c_str(), &info) != 0) {
    if (::lstat(dot_git.c_str(), &info) != 0) return std::nullopt;
    return dot_git;  // a dangling entry still marks the repository
  }
  if (S_ISDIR(info.st_mode)) return dot_git;
  // A worktree's or submodule's ".git" file names its git folder; a linked worktree keeps its
  // excludes in the common folder.
  auto text = read_small_file(dot_git.string());
  // A file that cannot be read or says something else still marks a repository, though no excludes
  // will be found below it.
  if (!text || !text->starts_with("gitdir:")) return dot_git;
  std::string named = text->substr(7);
  while (!named.empty() && (named.front() == ' ' || named.front() == '\t'))
    named.erase(0, 1);
  while (!named.empty() && (named.back() == '\n' || named.back() == '\r' || named.back() == ' '))
    named.pop_back();
  // Joining with an absolute path replaces the left side, so absolute and relative names both
  // work, here and for `commondir`. A git folder "/r/.git/worktrees/w" with "../.." leads to
  // "/r/.git".
  fs::path git_folder = folder / named;
  if (auto common = read_small_file((git_folder / "commondir").string())) {
    while (!common->empty() && (common->back() == '\n' || common->back() == '\r'))
      common->pop_back();
    git_folder = git_folder / *common;
  }
  return git_folder;
}

void Walker::start(const fs::path& root) {
  struct stat info {};
  // stat follows a link given as the root, unlike links met during the walk. A missing root adds
  // nothing and reports no error.
  if (::stat(root.c_str(), &info) != 0) return;
  if (S_ISREG(info.st_mode)) {
    // A root that is itself a file is listed without asking the pattern or the rules.
    out_.push_back(root);
    return;
  }
  if (!S_ISDIR(info.st_mode)) return;

  if (listing_ != Listing::all) {
    const fs::path absolute = absolute_path(root);
    const std::optional<Repository> repository = find_repository(absolute);
    std::vector<fs::path> above;
    // Collects the folders above the root, nearest first; the root is not among them because
    // walk_folder pushes its frame. parent_path of "/" is "/", which ends the loop.
    for (fs::path folder = absolute; folder != folder.parent_path();) {
      folder = folder.parent_path();
      above.push_back(folder);
    }
    std::shared_ptr<const RepositoryRules> rules;
    // Goes backwards so that the outermost folder lands at the bottom of the stack.
    for (auto it = above.rbegin(); it != above.rend(); ++it) {
      Frame frame;
      // Ignore lines are relative to their own folder: for the root "/r/src/lib" and the folder
      // "/r" this is "src/lib/", so "x.c" is tested as "src/lib/x.c".
      frame.prefix = absolute.lexically_relative(*it).generic_string() + "/";
      frame.ignore = read_ignore_file(*it / ".ignore");
      // `rules` stays null above the repository's root, so `.gitignore` files there are not read;
      // from it downwards the frames share one set. A repository starting at the walk's root is
      // handled in push_folder_frame.
      if (repository && repository->root == *it) {
        auto made = repository_rules(repository->exclude_file);
        made->prefix = frame.prefix;
        rules = std::move(made);
        frame.repository_root = true;
      }
      frame.repository = rules;
      if (rules) frame.gitignore = read_ignore_file(*it / ".gitignore");
      frames_.push_back(std::move(frame));
    }
  }
  walk_folder(root.string(), std::string());
}

void Walker::push_folder_frame(const std::string& folder, const std::string& rel,
                               const std::vector<Entry>& entries) {
  Frame frame;
  // Drops the folder and its slash: for "src" it is 4, which turns "src/a.c" into "a.c".
  frame.skip = rel.empty() ? 0 : rel.size() + 1;
  frame.repository = frames_.empty() ? nullptr : frames_.back().repository;
  bool has_ignore = false;
  bool has_gitignore = false;
  bool has_git = false;
  // The names come from the finished listing, so files that are not there cost no attempt to open
  // them.
  for (const Entry& entry : entries) {
    has_ignore = has_ignore || entry.name == ".ignore";
    has_gitignore = has_gitignore || entry.name == ".gitignore";
    has_git = has_git || entry.name == ".git";
  }
  // A nested repository replaces the inherited rules. This comes before the `.gitignore` is read,
  // since that depends on `frame.repository` being set.
  if (has_git) {
    if (auto git_folder = git_folder_of(folder)) {
      auto made = repository_rules(*git_folder / "info" / "exclude");
      made->skip = frame.skip;
      frame.repository = std::move(made);
      frame.repository_root = true;
    }
  }
  if (has_ignore) frame.ignore = read_ignore_file(join(folder, ".ignore"));
  if (has_gitignore && frame.repository)
    frame.gitignore = read_ignore_file(join(folder, ".gitignore"));
  frames_.push_back(std::move(frame));
}

std::string_view Walker::relative_to(const std::string& prefix, std::size_t skip,
                                     const std::string& rel) {
  // The result is a view into `rel` or into `scratch_`, so it must be used before either changes.
  if (prefix.empty()) return std::string_view(rel).substr(skip);
  scratch_.assign(prefix);
  scratch_.append(rel, skip);
  return scratch_;
}

// The first rule with an opinion wins, in this order: `.ignore` files from the deepest folder up,
// `.gitignore` files likewise but no higher than the repository's root, the repository's exclude
// file, the user's excludes. An `.ignore` far up therefore beats a `.gitignore` next to the file.
Decision Walker::decide(const std::string& rel, bool is_folder) {
  // Every frame but the last lies above `rel`'s folder or is it; the last is `rel`'s own folder.
  for (auto it = frames_.rbegin(); it != frames_.rend(); ++it) {
    if (it->ignore.empty()) continue;
    const Decision d = it->ignore.decide(relative_to(it->prefix, it->skip, rel), is_folder);
    if (d != Decision::none) return d;
  }
  if (frames_.empty() || !frames_.back().repository) return Decision::none;
  for (auto it = frames_.rbegin(); it != frames_.rend(); ++it) {
    if (!it->gitignore.empty()) {
      const Decision d = it->gitignore.decide(relative_to(it->prefix, it->skip, rel), is_folder);
      if (d != Decision::none) return d;
    }
    // Tested after this frame's own `.gitignore`, which still belongs to the repository.
    if (it->repository_root) break;
  }
  const RepositoryRules& repository = *frames_.back().repository;
  for (const IgnoreRules* rules : {&repository.exclude, &repository.user}) {
    if (rules->empty()) continue;
    const Decision d =
        rules->decide(relative_to(repository.prefix, repository.skip, rel), is_folder);
    if (d != Decision::none) return d;
  }
  return Decision::none;
}

void Walker::walk_folder(const std::string& folder, const std::string& rel) {
  DIR* listing = ::opendir(folder.c_str());
  // Leaves before a frame is pushed, so a folder that cannot be opened is skipped and the stack
  // stays balanced.
  if (listing == nullptr) return;
  // The listing is read to its end and closed before any recursion: the frame needs the names
  // first, and a deep tree does not hold one open descriptor per level.
  std::vector<Entry> entries;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    entries.push_back({std::string(name), entry->d_type});
  }
  ::closedir(listing);

  const bool honour_ignores = listing_ != Listing::all;
  if (honour_ignores) push_folder_frame(folder, rel, entries);
  for (Entry& entry : entries) {
    if (honour_ignores && left_out_by_name(entry.name, listing_)) continue;
    const std::string path = join(folder, entry.name);
    if (entry.type == DT_UNKNOWN) {
      struct stat info {};
      if (::lstat(path.c_str(), &info) != 0) continue;
      // Whatever is neither folder nor regular file is filed as DT_LNK, which the next check
      // drops, sockets and devices included.
      entry.type = S_ISDIR(info.st_mode) ? DT_DIR : S_ISREG(info.st_mode) ? DT_REG : DT_LNK;
    }
    // Links are not followed, so a link to a folder above cannot make the walk go round.
    if (entry.type != DT_DIR && entry.type != DT_REG) continue;
    const std::string child = rel.empty() ? entry.name : rel + "/" + entry.name;
    if (entry.type == DT_DIR) {
      // An ignored folder is not entered, so a `!` line for something inside it has no effect. The
      // glob is not asked about folders.
      if (honour_ignores && decide(child, true) == Decision::ignored) continue;
      walk_folder(path, child);
      continue;
    }
    if (pattern_ != nullptr) {
      const bool matched = pattern_->matches(child, false);
      if (!pattern_->negated() && !matched) continue;
      if (pattern_->negated() && matched) continue;
      // A file that a plain glob matches is listed even if a rule ignores it: "*.log" brings in an
      // ignored "debug.log", provided its folder was entered. With "!*.log" the matching files are
      // dropped and the others still face the rules.
      if (!pattern_->negated()) {
        out_.push_back(path);
        continue;
      }
    }
    if (honour_ignores && decide(child, false) == Decision::ignored) continue;
    out_.push_back(path);
  }
  // Pairs with the push above; nothing between them may return early, or the folders visited next
  // would be judged by the wrong frames.
  if (honour_ignores) frames_.pop_back();
}

}  // namespace

// Goes by the bare name, for files and folders alike, so a file called "target" is left out of a
// visible listing too.
bool left_out_by_name(std::string_view name, Listing listing) {
  switch (listing) {
    case Listing::visible:
      return name.starts_with('.') || name == "target";
    case Listing::hidden:
      return name == ".git";
    case Listing::all:
      return false;
  }
  return false;
}

fs::path absolute_path(const fs::path& path) {
  // Works on the text alone: "a/../b" becomes "b" without looking at the disk, even if "a" is a
  // link. If the working folder cannot be found, the path stays relative.
  if (path.is_absolute()) return path.lexically_normal();
  std::error_code error;
  const fs::path here = fs::current_path(error);
  if (error) return path.lexically_normal();
  fs::path absolute = (here / path).lexically_normal();
  // "a/b/" normalises to "a/b/": the trailing empty name is not a folder of its own.
  if (!absolute.has_filename() && absolute.has_relative_path()) absolute = absolute.parent_path();
  return absolute;
}

std::optional<Repository> find_repository(const fs::path& absolute_folder) {
  // Starts with the folder itself and climbs, so the nearest repository wins; a parent equal to
  // the folder means the top was reached.
  for (fs::path folder = absolute_folder;; folder = folder.parent_path()) {
    if (auto git_folder = git_folder_of(folder))
      return Repository{folder, *git_folder / "info" / "exclude"};
    if (folder == folder.parent_path()) return std::nullopt;
  }
}

namespace {

// Changes ASCII letters only, so the result does not depend on the locale. Section and key names
// in git's configuration ignore case.
std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
    text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
    text.remove_suffix(1);
  return std::string(text);
}

// `core.excludesFile` of one configuration file, when it sets it.
std::optional<std::string> configured_excludes(const fs::path& file) {
  auto text = read_small_file(file.string());
  if (!text) return std::nullopt;
  std::optional<std::string> found;
  bool in_core = false;
  std::string_view rest = *text;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    const std::string line = trimmed(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (line.empty() || line.front() == '#' || line.front() == ';') continue;
    if (line.front() == '[') {
      const std::size_t close = line.find(']');
      // A header with a subsection, such as `[core "x"]`, does not compare equal to "core" and
      // switches the section off.
      in_core = close != std::string::npos && lower(trimmed(line.substr(1, close - 1))) == "core";
      continue;
    }
    if (!in_core) continue;
    // Splits at the first `=`, so a path may contain others.
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos || lower(trimmed(line.substr(0, equals))) != "excludesfile")
      continue;
    std::string value = trimmed(line.substr(equals + 1));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
      value = value.substr(1, value.size() - 2);
    // Reading goes on, so the last setting in the file wins.
    found = value;
  }
  return found;
}

std::optional<fs::path> environment_path(const char* name) {
  const char* value = std::getenv(name);
  // A variable set to nothing counts as unset; it would otherwise yield paths relative to the
  // working folder.
  if (value == nullptr || *value == '\0') return std::nullopt;
  return fs::path(value);
}

}  // namespace

std::optional<fs::path> user_excludes_file() {
  const std::optional<fs::path> home = environment_path("HOME");
  std::optional<fs::path> config = environment_path("XDG_CONFIG_HOME");
  if (!config && home) config = *home / ".config";
  std::optional<std::string> named;
  if (config)
    if (auto value = configured_excludes(*config / "git" / "config")) named = value;
  // Read second so that `~/.gitconfig` overrides the file in the configuration folder.
  if (home)
    if (auto value = configured_excludes(*home / ".gitconfig")) named = value;
  if (named && !named->empty()) {
    // "~/x" becomes "x" below HOME; without HOME the text is kept as it stands. An empty setting
    // skips this block and falls back to the default file, which need not exist.
    if (named->starts_with("~/") && home) return *home / named->substr(2);
    return fs::path(*named);
  }
  if (config) return *config / "git" / "ignore";
  return std::nullopt;
}

IgnoreRules read_ignore_file(const fs::path& file) {
  IgnoreRules rules;
  if (auto text = read_small_file(file.string())) rules.add_file(*text);
  return rules;
}

std::expected<std::vector<fs::path>, std::string> list_files(
    const fs::path& root, const std::optional<std::string>& pattern, Listing listing) {
  std::optional<Pattern> compiled;
  if (pattern) {
    std::string_view text = *pattern;
    if (text.starts_with("./")) text.remove_prefix(2);
    auto made = compile_glob(text);
    if (!made) return std::unexpected(made.error());
    compiled = std::move(*made);
  }
  std::vector<fs::path> files;
  // The walker points into `compiled` and `files`, so both are declared before it. The files come
  // in the order the folders report them, unsorted, with `root` in front as it was given.
  Walker walker(listing, compiled ? &*compiled : nullptr, files);
  walker.start(root);
  return files;
}

}  // namespace walk
