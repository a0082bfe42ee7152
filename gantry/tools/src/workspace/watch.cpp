// `Local::watch`: inotify when the path exists, a listing once a second when it does not.
//
// One thread ("gantry-watch") per watch reads the inotify descriptor itself and collects its
// events into batches; the handle's guard holds the write end of a pipe whose closing tells the
// thread that the watch is over (what a dropped notification callback is elsewhere). inotify
// watches single folders, so a recursive watch adds one for every folder of the subtree, and for
// every folder created or moved into it later.
#include <dirent.h>
#include <poll.h>
#include <pthread.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <set>
#include <thread>
#include <unordered_map>

#include "gantry/tools/workspace/local.h"

namespace gantry_tools::workspace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Orders by whole components and not by the bytes of the text, which keeps a folder's contents
// together: `a/b` comes before `a.b`, although `.` is the smaller byte next to `/`.
bool component_less(const fs::path& left, const fs::path& right) {
  return left.compare(right) < 0;
}

namespace {

// The longest a batch collects events, counted from the first one.
constexpr auto batch_window = std::chrono::milliseconds(500);
// A pause of this length between events closes a batch early.
constexpr auto quiet_time = std::chrono::milliseconds(50);
constexpr auto poll_period = std::chrono::seconds(1);
constexpr std::uint32_t event_mask = IN_CREATE | IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE |
                                     IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF |
                                     IN_MOVE_SELF;

// Sorts `PathSet` and `Snapshot` alike. Paths that compare equal are one entry, so a file with
// many events appears once in a batch.
struct ComponentLess {
  bool operator()(const fs::path& left, const fs::path& right) const {
    return component_less(left, right);
  }
};
using PathSet = std::set<fs::path, ComponentLess>;

// Linux takes at most 15 bytes for a thread's name, and the text has to end in a null byte, since
// no length is passed along.
void name_this_thread() {
  ::pthread_setname_np(::pthread_self(), watch_thread_name.data());
}

// Whether `path` lies under `root` (or is it), component by component.
bool lies_under(const fs::path& path, const fs::path& root) {
  // Going by component keeps `/w/ab` from lying under `/w/a`, which a comparison of text prefixes
  // would let through.
  auto p = path.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++p) {
    if (r->empty() && std::next(r) == root.end()) break;  // a trailing slash
    if (p == path.end() || *p != *r) return false;
  }
  return true;
}

// The components of `path` below `root` (which it lies under).
std::vector<fs::path> components_below(const fs::path& path, const fs::path& root) {
  std::vector<fs::path> parts;
  auto p = path.begin();
  for (auto r = root.begin(); r != root.end() && p != path.end(); ++r, ++p) {
    // Stops at the empty last component of a root such as `/w/a/` before `p` moves on, or the
    // first name below would be lost. For the path `/w/a/b/c` both `/w/a` and `/w/a/` give `b` and
    // `c`.
    if (r->empty()) break;
  }
  for (; p != path.end(); ++p)
    if (!p->empty()) parts.push_back(*p);
  return parts;
}

bool is_folder_following_links(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// A folder that is one itself: a link to a folder is not.
bool is_real_folder(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The regular files below a folder, depth first; links are neither followed nor collected.
void scan_created_folder(const fs::path& folder, std::vector<fs::path>& files) {
  DIR* listing = ::opendir(folder.c_str());
  // A folder that is already gone again, or may not be read, adds nothing.
  if (listing == nullptr) return;
  // The names are gathered and the listing closed before the recursion, so that a deep tree does
  // not hold a descriptor open for each level.
  std::vector<std::pair<std::string, unsigned char>> entries;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") entries.emplace_back(std::string(name), entry->d_type);
  }
  ::closedir(listing);
  for (auto& [name, type] : entries) {
    const fs::path path = folder / name;
    // Some filesystems do not give the type along with the name, so it is asked for here. Whatever
    // is neither a folder nor a regular file is marked `DT_LNK`, which both tests below pass over.
    if (type == DT_UNKNOWN) {
      struct stat info {};
      if (::lstat(path.c_str(), &info) != 0) continue;
      type = S_ISDIR(info.st_mode) ? DT_DIR : S_ISREG(info.st_mode) ? DT_REG : DT_LNK;
    }
    if (type == DT_DIR) scan_created_folder(path, files);
    if (type == DT_REG) files.push_back(path);
  }
}

// Which paths a notification watch reports: the caller's flags, the listing mode's names and
// the ignore files. Owned by the watch's thread alone.
class WatchFilter {
 public:
  WatchFilter(fs::path root, bool recursive, Listing listing, std::optional<fs::path> single_file)
      : root_(std::move(root)),
        recursive_(recursive),
        listing_(listing),
        single_file_(std::move(single_file)) {
    // Ignore rules apply from `base_` down: the watched path itself, or the root of the repository
    // around it. The repository's exclude file goes in before the user's, and `ignored` takes the
    // first decision it meets, so the repository's wins.
    base_ = root_;
    if (auto repository = walk::find_repository(root_)) {
      base_ = repository->root;
      in_repository_ = true;
      global_rules_.push_back(walk::read_ignore_file(repository->exclude_file));
      if (auto user = walk::user_excludes_file())
        global_rules_.push_back(walk::read_ignore_file(*user));
    }
  }

  bool should_report(const fs::path& path) {
    // A watch on one file normally listens to its whole folder, so events of the neighbours are
    // dropped here. Ignore rules have no say over a file that was asked for by name.
    if (single_file_) return path == *single_file_;
    if (!lies_under(path, root_)) return false;
    const fs::path name = path.filename();
    // Comes before the tests below, because a changed ignore file counts even when it is not
    // reported itself; `rules_of` then reads that folder's files afresh.
    if (name == ".gitignore" || name == ".ignore") folder_rules_.erase(path.parent_path().native());
    const std::vector<fs::path> below_root = components_below(path, root_);
    if (below_root.empty()) return false;
    if (!recursive_ && below_root.size() > 1) return false;
    // Folders are not reported, only what is in them. A path that no longer exists is not taken
    // for a folder, so deletions get past this test.
    if (is_folder_following_links(path)) return false;
    if (listing_ == Listing::all) return true;
    // One left-out name anywhere below the root hides the path, so a skipped folder takes its
    // contents with it.
    for (const fs::path& part : below_root)
      if (walk::left_out_by_name(part.native(), listing_)) return false;
    if (!lies_under(path, base_)) return true;
    return !ignored(path);
  }

 private:
  // Goes from the top down, since an ignored folder settles the matter for what is inside it,
  // whatever deeper rules say.
  bool ignored(const fs::path& path) {
    const std::vector<fs::path> parts = components_below(path, base_);
    fs::path prefix = base_;
    std::string relative;
    for (std::size_t i = 0; i < parts.size(); ++i) {
      prefix /= parts[i];
      relative += (i == 0 ? "" : "/") + parts[i].native();
      // The watched folder and those above it are not tested, so a watch set on an ignored folder
      // still reports. With the base `/r`, the root `/r/out` and the path `/r/out/x/y`, the names
      // tested are `out/x` and `out/x/y`.
      if (!lies_under(prefix, root_) || prefix == root_) continue;
      // All components but the last must be folders; the last is treated as a file, since
      // `should_report` has already turned existing folders away.
      const bool is_folder = i + 1 < parts.size();
      walk::Decision decision = decide_by_folders(prefix, is_folder);
      // Rules found in folders come first; the global ones are asked only while nothing is
      // decided.
      for (const walk::IgnoreRules& rules : global_rules_) {
        if (decision != walk::Decision::none) break;
        decision = rules.decide(relative, is_folder);
      }
      if (decision == walk::Decision::ignored) return true;
    }
    return false;
  }

  // The nearest folder is asked first. For `/r/a/b/c` the rules of `/r/a/b` judge `c`, those of
  // `/r/a` judge `b/c` and those of the base `/r` judge `a/b/c`, until one gives a decision.
  walk::Decision decide_by_folders(const fs::path& prefix, bool is_folder) {
    for (fs::path folder = prefix.parent_path(); lies_under(folder, base_);
         folder = folder.parent_path()) {
      const std::string relative = prefix.lexically_relative(folder).generic_string();
      const walk::Decision decision = rules_of(folder).decide(relative, is_folder);
      if (decision != walk::Decision::none) return decision;
      // The second test ends the loop at `/`, which is its own parent.
      if (folder == base_ || folder == folder.parent_path()) break;
    }
    return walk::Decision::none;
  }

  // Reads a folder's ignore files at the first question and keeps the rules until `should_report`
  // erases them. The reference stays good while other folders are added, as an `unordered_map`
  // does not move its elements.
  const walk::IgnoreRules& rules_of(const fs::path& folder) {
    auto found = folder_rules_.find(folder.native());
    if (found != folder_rules_.end()) return found->second;
    walk::IgnoreRules rules;
    if (in_repository_) rules = walk::read_ignore_file(folder / ".gitignore");
    // `.ignore` comes second, so that its patterns decide over those of `.gitignore`.
    rules.append(walk::read_ignore_file(folder / ".ignore"));
    return folder_rules_.emplace(folder.native(), std::move(rules)).first->second;
  }

  fs::path root_;
  fs::path base_;
  bool recursive_;
  Listing listing_;
  std::optional<fs::path> single_file_;
  bool in_repository_ = false;
  std::vector<walk::IgnoreRules> global_rules_;
  std::unordered_map<std::string, walk::IgnoreRules> folder_rules_;
};

struct WatchEvent {
  fs::path path;
  // Set for `IN_CREATE` alone; a path moved in leaves it false.
  bool created = false;
};

// The inotify descriptor with its watches, and the read end of the pipe the guard holds.
class Notifier {
 public:
  // Takes over both descriptors, which the destructor closes.
  Notifier(int inotify, int stop, bool recursive)
      : inotify_(inotify), stop_(stop), recursive_(recursive) {}
  Notifier(const Notifier&) = delete;
  Notifier& operator=(const Notifier&) = delete;
  ~Notifier() {
    ::close(inotify_);
    ::close(stop_);
  }

  // Watches a folder, with every folder below it when the watch is recursive.
  int add(const fs::path& folder, bool subtree) {
    // The two extra flags make the call fail if the name has meanwhile become a file or a link.
    // The watch is set before the folder is listed, so a subfolder made in between shows in the
    // listing, in the events or in both.
    const int wd =
        ::inotify_add_watch(inotify_, folder.c_str(), event_mask | IN_ONLYDIR | IN_DONT_FOLLOW);
    if (wd < 0) return -1;
    // inotify gives the same number for a folder it already watches, so adding one twice only
    // renews its path. This is how a folder moved within the tree gets its new name here.
    folders_[wd] = folder;
    if (subtree) {
      DIR* listing = ::opendir(folder.c_str());
      if (listing == nullptr) return wd;
      std::vector<std::string> names;
      while (const dirent* entry = ::readdir(listing)) {
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        if (entry->d_type == DT_DIR ||
            (entry->d_type == DT_UNKNOWN && is_real_folder(folder / name)))
          names.emplace_back(name);
      }
      ::closedir(listing);
      // A subfolder that cannot be watched is passed over, and the others are still added.
      for (const std::string& name : names)
        add(folder / name, true);
    }
    return wd;
  }

  int add_target(const fs::path& target, bool subtree) {
    // The watched path itself may be a link to a folder: only below it are links not followed.
    const int wd = ::inotify_add_watch(inotify_, target.c_str(), event_mask);
    // Here a failure reaches the caller of `Local::watch`, because without this first watch there
    // is nothing to hear.
    if (wd < 0) return -1;
    folders_[wd] = target;
    if (subtree) {
      DIR* listing = ::opendir(target.c_str());
      if (listing != nullptr) {
        std::vector<std::string> names;
        while (const dirent* entry = ::readdir(listing)) {
          const std::string_view name = entry->d_name;
          if (name != "." && name != ".." && is_real_folder(target / name))
            names.emplace_back(name);
        }
        ::closedir(listing);
        for (const std::string& name : names)
          add(target / name, true);
      }
    }
    return wd;
  }

  enum class Wait : std::uint8_t { events, timeout, ended };

  // Waits for events (at most `timeout`, none: without limit) and appends them to `events`.
  Wait wait(std::optional<std::chrono::milliseconds> timeout, std::vector<WatchEvent>& events) {
    pollfd fds[2] = {{inotify_, POLLIN, 0}, {stop_, POLLIN, 0}};
    // Clamped at 0 because `poll` takes a negative time as no limit.
    const int ms = timeout ? static_cast<int>(std::max<std::int64_t>(timeout->count(), 0)) : -1;
    const int ready = ::poll(fds, 2, ms);
    // An interrupted wait counts as a timeout, so a signal can close a batch early but does not
    // end the watch.
    if (ready < 0) return errno == EINTR ? Wait::timeout : Wait::ended;
    // The pipe carries no data: closing its write end raises `POLLHUP` on this one, which `poll`
    // reports without being asked. It is tested first, so events still unread are left behind once
    // the watch is over.
    if (fds[1].revents != 0) return Wait::ended;
    if (ready == 0) return Wait::timeout;
    if ((fds[0].revents & POLLIN) == 0) return Wait::ended;
    alignas(inotify_event) char buffer[64 * 1024];
    const ssize_t got = ::read(inotify_, buffer, sizeof buffer);
    if (got <= 0) return errno == EAGAIN || errno == EINTR ? Wait::timeout : Wait::ended;
    // One read can bring several events, each followed by `len` bytes of name with its padding, so
    // the step differs from event to event.
    for (ssize_t at = 0; at < got;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      forward_event(*event, events);
    }
    return Wait::events;
  }

 private:
  // One inotify event as the watch thread takes it; reads and openings are not asked for.
  void forward_event(const inotify_event& event, std::vector<WatchEvent>& events) {
    // An overflow is the facility's error: the changes it stands for are not reported.
    if ((event.mask & IN_Q_OVERFLOW) != 0) return;
    auto folder = folders_.find(event.wd);
    // Events still queued for a watch already forgotten have no folder to belong to.
    if (folder == folders_.end()) return;
    // The kernel's last event for a watch, sent for instance when its folder has been deleted; the
    // number is forgotten with it.
    if ((event.mask & IN_IGNORED) != 0) {
      folders_.erase(folder);
      return;
    }
    fs::path path = folder->second;
    // An event about the watched folder itself carries no name and keeps the folder's own path.
    if (event.len > 0 && event.name[0] != '\0') path /= event.name;
    const bool created = (event.mask & IN_CREATE) != 0;
    // New folders get watches of their own, so that what happens inside them is heard too.
    if (recursive_ && (event.mask & IN_ISDIR) != 0 && (event.mask & (IN_CREATE | IN_MOVED_TO)) != 0)
      add(path, true);
    events.push_back({std::move(path), created});
  }

  int inotify_;
  int stop_;
  bool recursive_;
  // Leads from inotify's watch number to the folder's path, since an event carries only the number
  // and a name within the folder.
  std::unordered_map<int, fs::path> folders_;
};

// What the guard of a notification watch owns: the pipe's write end.
struct StopPipe {
  explicit StopPipe(int write_end) : fd(write_end) {}
  StopPipe(const StopPipe&) = delete;
  StopPipe& operator=(const StopPipe&) = delete;
  // Runs when the last copy of the guard goes, and wakes the thread even while it waits without
  // limit.
  ~StopPipe() { ::close(fd); }
  int fd;
};

void watch_files_task(std::unique_ptr<Notifier> notifier, WatchFilter filter, bool recursive,
                      bool single_file, async::Sender<ChangedPaths> batches) {
  name_this_thread();
  std::vector<WatchEvent> events;
  while (true) {
    events.clear();
    if (notifier->wait(std::nullopt, events) == Notifier::Wait::ended) return;
    // The window opens with the first event. Events at 0, 30 and 60 ms go out at about 110 ms,
    // after 50 ms of quiet; events that keep coming every 20 ms go out at about 500 ms, so steady
    // work cannot hold a batch back.
    const Clock::time_point window_end = Clock::now() + batch_window;
    PathSet paths;
    std::vector<fs::path> created_folders;
    bool ended = false;
    while (true) {
      // On the first round these are the events that opened the window.
      for (WatchEvent& event : events) {
        // A created link is tested as a link: it is never taken for a folder to scan.
        if (event.created && recursive && !single_file && is_real_folder(event.path)) {
          created_folders.push_back(std::move(event.path));
        } else if (filter.should_report(event.path)) {
          paths.insert(std::move(event.path));
        }
      }
      events.clear();
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(window_end - Clock::now());
      if (left.count() <= 0) break;
      const Notifier::Wait waited = notifier->wait(
          std::min(left, std::chrono::duration_cast<std::chrono::milliseconds>(quiet_time)),
          events);
      if (waited == Notifier::Wait::timeout && events.empty()) break;
      // What has been gathered so far is still sent before the thread ends.
      if (waited == Notifier::Wait::ended) {
        ended = true;
        break;
      }
    }
    // Files put into a new folder before its watch was set raised no event, so the folder is
    // searched once the window is over; the set merges files that were also heard.
    for (const fs::path& folder : created_folders) {
      std::vector<fs::path> files;
      scan_created_folder(folder, files);
      for (fs::path& file : files)
        if (filter.should_report(file)) paths.insert(std::move(file));
    }
    // A refused send ends the thread, as the batches have nobody left to go to.
    if (!paths.empty() && !batches.send(ChangedPaths(paths.begin(), paths.end()))) return;
    if (ended) return;
  }
}

// What two snapshots compare for a file: its size and its modification time, or a digest in place
// of a time the backend does not give.
struct FileStamp {
  std::uint64_t size = 0;
  std::optional<std::chrono::system_clock::time_point> modified;
  std::optional<std::string> digest;
  bool operator==(const FileStamp&) const = default;
};
using Snapshot = std::map<fs::path, FileStamp, ComponentLess>;

bool direct_child_or_itself(const fs::path& file, const fs::path& watched) {
  return file == watched || file.parent_path() == watched;
}

Snapshot take_snapshot(const WorkspaceFs& fs, const fs::path& path, bool recursive,
                       Listing listing) {
  Snapshot snapshot;
  auto files = fs.glob(path, std::nullopt, listing);
  // A listing that fails counts as one without files.
  if (!files) return snapshot;
  for (const fs::path& file : *files) {
    if (!recursive && !direct_child_or_itself(file, path)) continue;
    auto found = fs.stat(file);
    if (!found || found->kind != FileStat::Kind::file) continue;
    FileStamp stamp{found->size, found->modified, std::nullopt};
    // Hashing reads up to `text_cap` bytes of the file in each round, so it is kept for backends
    // without times. A file that cannot be read is stamped like an empty text.
    if (!stamp.modified) {
      auto read = fs.read_bounded(file, text_cap);
      stamp.digest = sha256_hex(read ? std::string_view(read->bytes) : std::string_view());
    }
    snapshot[file] = std::move(stamp);
  }
  return snapshot;
}

// `previous` was taken before this thread existed, so the first round, after its sleep, already
// finds what has changed since. A closed channel is noticed between rounds, not during the sleep.
void poll_files_task(std::shared_ptr<const WorkspaceFs> fs, fs::path path, bool recursive,
                     Listing listing, Snapshot previous, async::Sender<ChangedPaths> batches) {
  name_this_thread();
  while (!batches.closed()) {
    std::this_thread::sleep_for(poll_period);
    Snapshot next = take_snapshot(*fs, path, recursive, listing);
    PathSet changed;
    for (const auto& [file, stamp] : next) {
      auto found = previous.find(file);
      // Catches new files and those whose stamp differs; the loop after it adds the files that are
      // gone.
      if (found == previous.end() || !(found->second == stamp)) changed.insert(file);
    }
    for (const auto& [file, stamp] : previous)
      if (!next.contains(file)) changed.insert(file);
    previous = std::move(next);
    if (!changed.empty() && !batches.send(ChangedPaths(changed.begin(), changed.end()))) return;
  }
}

// Reads `errno`, so it has to be called before another call can overwrite it.
IoError facility_error(std::string_view what) {
  return IoError{IoErrorKind::other, std::string(what) + ": " + std::strerror(errno), errno};
}

}  // namespace

std::expected<WatchHandle, IoError> polling_watch(std::shared_ptr<const WorkspaceFs> fs,
                                                  const fs::path& path, bool recursive,
                                                  Listing listing) {
  // Taken in the caller's thread, so a change made as soon as this function returns is measured
  // against it.
  Snapshot first = take_snapshot(*fs, path, recursive, listing);
  auto [sender, receiver] = async::channel<ChangedPaths>();
  try {
    std::thread(poll_files_task, std::move(fs), path, recursive, listing, std::move(first),
                std::move(sender))
        .detach();
  } catch (const std::system_error& error) {
    return std::unexpected(io_error_from_errno(error.code().value()));
  }
  // There is no guard to drop: the polling thread learns that the watch is over from the closed
  // channel.
  return WatchHandle{nullptr, std::move(receiver)};
}

std::expected<WatchHandle, IoError> Local::watch(const fs::path& path, bool recursive,
                                                 Listing listing) const {
  struct stat info {};
  // Whatever makes `stat` fail leads to polling, not just a missing path.
  if (::stat(path.c_str(), &info) != 0)
    return polling_watch(std::make_shared<Local>(), path, recursive, listing);

  // Non-blocking, so that the read in `Notifier::wait` gets `EAGAIN` and does not hang if there is
  // nothing to read after all.
  const int inotify = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (inotify < 0) return std::unexpected(facility_error("cannot start watching"));
  int stop[2];
  if (::pipe2(stop, O_CLOEXEC) != 0) {
    // Built before the `close`, which may change `errno`.
    const IoError error = facility_error("cannot start watching");
    ::close(inotify);
    return std::unexpected(error);
  }
  auto guard = std::make_shared<StopPipe>(stop[1]);
  // All three descriptors have owners from here on, so the early returns below close them without
  // further steps.
  auto notifier = std::make_unique<Notifier>(inotify, stop[0], recursive);

  const bool folder = S_ISDIR(info.st_mode);
  std::optional<fs::path> single_file;
  fs::path target = path;
  bool subtree = recursive;
  if (!folder) {
    // Watched through its folder where it has one: a replacement by rename, as `Local::write`
    // makes it, puts a new file under the name, and a watch on the old file would not hear of
    // later changes.
    single_file = path;
    if (path.has_parent_path() && path.parent_path() != path) {
      target = path.parent_path();
      subtree = false;
    }
  }
  if (!target.is_absolute()) target = walk::absolute_path(target);
  // Done before the thread starts, so that a failure reaches the caller and changes made after the
  // return are already queued by the kernel.
  if (notifier->add_target(target, subtree) < 0)
    return std::unexpected(facility_error("cannot watch " + target.string()));

  WatchFilter filter(path, recursive, listing, single_file);
  auto [sender, receiver] = async::channel<ChangedPaths>();
  try {
    std::thread(watch_files_task, std::move(notifier), std::move(filter), recursive,
                single_file.has_value(), std::move(sender))
        .detach();
  } catch (const std::system_error& error) {
    return std::unexpected(io_error_from_errno(error.code().value()));
  }
  // Dropping the guard ends the thread even in a quiet folder; a closed receiver alone would be
  // noticed at the next batch.
  return WatchHandle{std::move(guard), std::move(receiver)};
}

}  // namespace gantry_tools::workspace
