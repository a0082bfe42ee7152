#include "fs/operations.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "fs/paths.h"
#include "json/base64.h"
#include "json/json.h"
#include "json/utf8.h"
#include "walk/beneath.h"
#include "walk/walk.h"

namespace fs {
namespace {

std::atomic<std::uint64_t> temporary_counter{0};

using Done = std::expected<void, Failure>;

Failure refusal(Kind kind, std::string text) {
  return Failure{kind, std::move(text)};
}

// Paths holding a NUL name nothing the system could open.
Done check_no_nul(const std::string& path) {
  if (path.find('\0') != std::string::npos)
    return std::unexpected(
        refusal(Kind::invalid_input, "file name contained an unexpected NUL byte"));
  return {};
}

std::string json_string(std::string_view text) {
  std::string out;
  json::write_string(out, text);
  return out;
}

// A checked path as the descriptors the operation works on: the workspace root opened, and the
// path relative to it, resolved beneath it without following a link at any step, so a folder
// swapped for a link while the request is served never leads it outside.
struct Beneath {
  walk::Descriptor root;
  std::string relative;
};

Failure outside_failure(const std::string& path) {
  return refusal(Kind::permission_denied, path_text(path) + " is outside the workspace");
}

// A failure on the way beneath the root: a link met (ELOOP) or a way out (EXDEV) is the
// workspace's bound, anything else the system's error.
Failure beneath_failure(const std::string& path, int error) {
  if (error == ELOOP || error == EXDEV) return outside_failure(path);
  return os_failure(error);
}

std::expected<Beneath, Failure> beneath(std::string_view root, const std::string& path) {
  auto opened = walk::open_root(std::string(root));
  if (!opened) return std::unexpected(os_failure(opened.error()));
  std::string_view rest = path;
  std::string_view base = root;
  while (base.size() > 1 && base.back() == '/')
    base.remove_suffix(1);
  if (!inside_root(root, path) || !rest.starts_with(base))
    return std::unexpected(outside_failure(path));
  rest.remove_prefix(base == "/" ? 0 : base.size());
  return Beneath{std::move(*opened), std::string(rest)};
}

std::expected<walk::BeneathPlace, Failure> place_of(const Beneath& at, const std::string& path,
                                                    walk::MakeFolders make) {
  auto place = walk::parent_beneath(at.root.get(), at.relative, make);
  if (!place && place.error() == EINVAL)
    return std::unexpected(refusal(Kind::invalid_input, "names no file"));
  if (!place) return std::unexpected(beneath_failure(path, place.error()));
  return std::move(*place);
}

// A link at the place's last name is refused as the way out it is; a missing name passes.
Done link_at(const walk::BeneathPlace& place, const std::string& path) {
  struct stat entry {};
  if (fstatat(place.folder.get(), place.name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISLNK(entry.st_mode))
    return std::unexpected(outside_failure(path));
  return {};
}

// This helper's own part of its temporary names. Helpers run in process-id namespaces of their
// own, so their process ids repeat: the random part keeps one helper's names from ever being
// another's, and a name some helper left behind from lying in the way of the next one's write.
const std::string& helper_tag() {
  static const std::string tag = [] {
    std::uint64_t value = 0;
    if (getrandom(&value, sizeof value, 0) != static_cast<ssize_t>(sizeof value))
      value = static_cast<std::uint64_t>(std::time(nullptr)) * 0x9e3779b97f4a7c15u ^
              static_cast<std::uint64_t>(getpid());
    return fmt::format("{:016x}", value);
  }();
  return tag;
}

// The temporary name of a write beside its target ".NAME.PID-N-TAG.tmp", the name cut (never
// inside a character) so that the whole stays within NAME_MAX.
std::string temporary_name(const std::string& name, std::uint64_t count) {
  const std::string tail =
      fmt::format(".{}-{}-{}.tmp", static_cast<long>(getpid()), count, helper_tag());
  std::string text = path_text(name);
  const std::size_t room = NAME_MAX - 1 - std::min<std::size_t>(tail.size(), NAME_MAX - 1);
  if (text.size() > room) {
    std::size_t cut = 0;
    for (std::size_t at = 0; at < text.size();) {
      std::size_t next = at;
      json::utf8::next_code_point(text, next);
      if (next > room) break;
      cut = at = next;
    }
    text.resize(cut);
  }
  return "." + text + tail;
}

// Whether a name has the shape of a write's temporary name: "." NAME "." digits "-" digits "-"
// 16 hex digits ".tmp". The shape only spares the look at the mark; it never decides alone.
bool is_temporary_name(std::string_view name) {
  constexpr std::string_view suffix = ".tmp";
  constexpr std::size_t tag_size = 16;
  if (name.size() < 2 || name[0] != '.' || !name.ends_with(suffix)) return false;
  name.remove_suffix(suffix.size());
  if (name.size() < tag_size + 1 ||
      name.substr(name.size() - tag_size).find_first_not_of("0123456789abcdef") !=
          std::string_view::npos ||
      name[name.size() - tag_size - 1] != '-')
    return false;
  name.remove_suffix(tag_size + 1);
  auto digits_before = [&](char mark) {
    const std::size_t at = name.find_last_not_of("0123456789");
    if (at == std::string_view::npos || at + 1 == name.size() || name[at] != mark) return false;
    name.remove_suffix(name.size() - at);
    return true;
  };
  return digits_before('-') && digits_before('.') && name.size() > 1;
}

// Whether the open file carries the mark of a helper's temporary file under `name`: the mark
// holds the name the helper gave the file, so a user's file never passes for one, neither by its
// name alone nor as a copy of a temporary file kept under a name of its own.
bool carries_own_mark(int fd, std::string_view name) {
  char held[NAME_MAX + 1];
  const ssize_t size = fgetxattr(fd, temporary_mark.data(), held, sizeof held);
  return size >= 0 && std::string_view(held, static_cast<std::size_t>(size)) == name;
}

// Removes a helper's temporary file that no helper holds any more: its writer ended before its
// rename. Only a regular file with the helper's own mark under this very name goes; a file its
// writer still holds is locked and stays. Whether the name was removed.
bool remove_if_left(int folder, const char* name) {
  const int fd = openat(folder, name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat opened {};
  struct stat now {};
  // The name is removed only while it still names the file that was looked at.
  const bool left = fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) &&
                    carries_own_mark(fd, name) && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
                    fstatat(folder, name, &now, AT_SYMLINK_NOFOLLOW) == 0 &&
                    now.st_dev == opened.st_dev && now.st_ino == opened.st_ino;
  const bool removed = left && unlinkat(folder, name, 0) == 0;
  close(fd);
  return removed;
}

// Makes a write's temporary file beside its target, open for writing, locked and marked as this
// helper's. A name in the way is a leftover of an ended helper's (removed when it is one) or
// someone's file: the next name is taken either way.
std::expected<std::pair<int, std::string>, Failure> make_temporary(int folder,
                                                                   const std::string& name) {
  constexpr int attempts = 8;
  int error = EEXIST;
  for (int attempt = 0; attempt < attempts && error == EEXIST; ++attempt) {
    std::string temporary = temporary_name(name, temporary_counter.fetch_add(1));
    const int fd = openat(folder, temporary.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
      error = errno;
      if (error == EEXIST) remove_if_left(folder, temporary.c_str());
      continue;
    }
    // Held while the write runs (and gone with the helper, however it ends), so a helper
    // starting meanwhile leaves the file alone; marked only once held, and only where the file
    // system keeps marks: an unmarked leftover stays where it is.
    if (flock(fd, LOCK_EX | LOCK_NB) == 0)
      (void)fsetxattr(fd, temporary_mark.data(), temporary.data(), temporary.size(), 0);
    return std::pair{fd, std::move(temporary)};
  }
  return std::unexpected(os_failure(error));
}

Outcome stat_op(std::string_view root, const Request::Stat& request) {
  auto path = resolve_in_workspace(root, request.path, LinkCheck::by_the_operation);
  if (!path) return std::unexpected(path.error());
  if (auto ok = check_no_nul(*path); !ok) return std::unexpected(ok.error());
  auto at = beneath(root, *path);
  if (!at) return std::unexpected(at.error());
  struct stat entry {};
  auto names = walk::beneath_names(at->relative);
  if (!names) return std::unexpected(beneath_failure(*path, names.error()));
  if (names->empty()) {
    if (fstat(at->root.get(), &entry) != 0) return std::unexpected(os_failure(errno));
  } else {
    auto place = place_of(*at, *path, walk::MakeFolders::no);
    if (!place && place.error().kind == Kind::not_found) return std::string("\"missing\"");
    if (!place) return std::unexpected(place.error());
    if (fstatat(place->folder.get(), place->name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) return std::string("\"missing\"");
      return std::unexpected(os_failure(errno));
    }
    if (S_ISLNK(entry.st_mode)) return std::unexpected(outside_failure(*path));
  }
  if (S_ISDIR(entry.st_mode)) return std::string("\"dir\"");
  if (!S_ISREG(entry.st_mode)) return std::string("\"other\"");
  std::string out = "{\"file\":{\"size\":";
  json::write_u64(out, static_cast<std::uint64_t>(entry.st_size));
  out += (entry.st_mode & S_IWUSR) ? ",\"read_only\":false" : ",\"read_only\":true";
  out += ",\"modified\":";
  if (entry.st_mtim.tv_sec < 0) {
    out += "null";
  } else {
    json::write_u64(out, static_cast<std::uint64_t>(entry.st_mtim.tv_sec) * 1000000000u +
                             static_cast<std::uint64_t>(entry.st_mtim.tv_nsec));
  }
  out += "}}";
  return out;
}

Outcome read_file_op(std::string_view root, const Request::Read& request) {
  auto path = resolve_in_workspace(root, request.path, LinkCheck::by_the_operation);
  if (!path) return std::unexpected(path.error());
  if (auto ok = check_no_nul(*path); !ok) return std::unexpected(ok.error());
  auto at = beneath(root, *path);
  if (!at) return std::unexpected(at.error());
  // Opened without waiting: anything but a regular file is refused, a pipe or a device would
  // never end the read.
  auto file = walk::open_beneath(at->root.get(), at->relative, O_RDONLY | O_NONBLOCK | O_NOCTTY);
  if (!file) return std::unexpected(beneath_failure(*path, file.error()));
  const int fd = file->get();
  struct stat opened {};
  if (fstat(fd, &opened) != 0) return std::unexpected(os_failure(errno));
  if (!S_ISREG(opened.st_mode))
    return std::unexpected(refusal(Kind::invalid_input, "not a regular file"));
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) (void)fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  const auto size = static_cast<std::uint64_t>(opened.st_size);
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(std::min(request.limit, size)));
  char buffer[65536];
  while (bytes.size() < request.limit) {
    const std::uint64_t want = std::min<std::uint64_t>(sizeof buffer, request.limit - bytes.size());
    const ssize_t got = ::read(fd, buffer, static_cast<std::size_t>(want));
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(os_failure(errno));
    }
    if (got == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  std::string out = "{\"bytes\":\"";
  out += json::encode_base64(bytes);
  out += "\",\"size\":";
  json::write_u64(out, size);
  out += '}';
  return out;
}

Outcome write_op(std::string_view root, const Request::Write& request) {
  auto bytes = json::decode_base64_checked(request.bytes);
  if (!bytes) return std::unexpected(refusal(Kind::invalid_input, bytes.error()));
  auto path = resolve_in_workspace(root, request.path, LinkCheck::by_the_operation);
  if (!path) return std::unexpected(path.error());
  if (auto ok = check_no_nul(*path); !ok) return std::unexpected(ok.error());
  auto at = beneath(root, *path);
  if (!at) return std::unexpected(at.error());
  // The workspace itself is a folder.
  if (auto names = walk::beneath_names(at->relative); names && names->empty())
    return std::unexpected(refusal(Kind::invalid_input, "not a regular file"));
  auto place = place_of(*at, *path, walk::MakeFolders::yes);
  if (!place) return std::unexpected(place.error());
  const int folder = place->folder.get();
  std::optional<mode_t> kept_mode;
  struct stat entry {};
  if (fstatat(folder, place->name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISLNK(entry.st_mode)) return std::unexpected(outside_failure(*path));
    if (!S_ISREG(entry.st_mode))
      return std::unexpected(refusal(Kind::invalid_input, "not a regular file"));
    if (!(entry.st_mode & S_IWUSR))
      return std::unexpected(refusal(Kind::permission_denied,
                                     "the file is read-only; leave it unchanged or ask the user"));
    kept_mode = entry.st_mode & 07777;
  } else if (errno != ENOENT) {
    return std::unexpected(os_failure(errno));
  }
  auto made = make_temporary(folder, place->name);
  if (!made) return std::unexpected(made.error());
  const int fd = made->first;
  const std::string& temporary = made->second;
  const auto fail = [&](Failure failure) -> Outcome {
    close(fd);
    unlinkat(folder, temporary.c_str(), 0);
    return std::unexpected(std::move(failure));
  };
  if (kept_mode && fchmod(fd, *kept_mode) != 0) return fail(os_failure(errno));
  std::size_t written = 0;
  while (written < bytes->size()) {
    const ssize_t put = ::write(fd, bytes->data() + written, bytes->size() - written);
    if (put < 0) {
      if (errno == EINTR) continue;
      return fail(os_failure(errno));
    }
    if (put == 0) return fail(refusal(Kind::other, "failed to write whole buffer"));
    written += static_cast<std::size_t>(put);
  }
  if (fsync(fd) != 0) return fail(os_failure(errno));
  // The file the target becomes is no temporary one any more. (A mark left names the temporary
  // name, never the target's, so it could not make the target pass for a leftover either.)
  (void)fremovexattr(fd, temporary_mark.data());
  if (renameat(folder, temporary.c_str(), folder, place->name.c_str()) != 0)
    return fail(os_failure(errno));
  close(fd);
  return std::string("null");
}

Outcome remove_op(std::string_view root, const Request::Remove& request) {
  auto path = resolve_in_workspace(root, request.path, LinkCheck::by_the_operation);
  if (!path) return std::unexpected(path.error());
  if (auto ok = check_no_nul(*path); !ok) return std::unexpected(ok.error());
  auto at = beneath(root, *path);
  if (!at) return std::unexpected(at.error());
  auto place = place_of(*at, *path, walk::MakeFolders::no);
  if (!place) return std::unexpected(place.error());
  if (auto link = link_at(*place, *path); !link) return std::unexpected(link.error());
  if (unlinkat(place->folder.get(), place->name.c_str(), 0) != 0)
    return std::unexpected(os_failure(errno));
  return std::string("null");
}

// Copies a regular file's bytes and mode from one place to another (replacing it), for a move
// across devices.
Done copy_file(const walk::BeneathPlace& from, const walk::BeneathPlace& to) {
  const int in = openat(from.folder.get(), from.name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (in < 0) return std::unexpected(os_failure(errno));
  struct stat entry {};
  if (fstat(in, &entry) != 0 || !S_ISREG(entry.st_mode)) {
    close(in);
    return std::unexpected(os_failure(EXDEV));
  }
  const int out =
      openat(to.folder.get(), to.name.c_str(),
             O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, entry.st_mode & 0777);
  if (out < 0) {
    const int error = errno;
    close(in);
    return std::unexpected(os_failure(error));
  }
  char buffer[65536];
  Done result;
  while (result) {
    const ssize_t got = ::read(in, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) result = std::unexpected(os_failure(errno));
    if (got <= 0) break;
    for (ssize_t put_at = 0; put_at < got && result;) {
      const ssize_t put = ::write(out, buffer + put_at, static_cast<std::size_t>(got - put_at));
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0)
        result = std::unexpected(put < 0 ? os_failure(errno)
                                         : refusal(Kind::other, "failed to write whole buffer"));
      else
        put_at += put;
    }
  }
  close(in);
  if (close(out) != 0 && result) result = std::unexpected(os_failure(errno));
  return result;
}

Outcome rename_op(std::string_view root, const Request::Rename& request) {
  auto from = resolve_in_workspace(root, request.from, LinkCheck::by_the_operation);
  if (!from) return std::unexpected(from.error());
  auto to = resolve_in_workspace(root, request.to, LinkCheck::by_the_operation);
  if (!to) return std::unexpected(to.error());
  if (auto ok = check_no_nul(*from); !ok) return std::unexpected(ok.error());
  if (auto ok = check_no_nul(*to); !ok) return std::unexpected(ok.error());
  auto from_at = beneath(root, *from);
  if (!from_at) return std::unexpected(from_at.error());
  auto to_at = beneath(root, *to);
  if (!to_at) return std::unexpected(to_at.error());
  auto source = place_of(*from_at, *from, walk::MakeFolders::no);
  if (!source) return std::unexpected(source.error());
  auto target = place_of(*to_at, *to, walk::MakeFolders::yes);
  if (!target) return std::unexpected(target.error());
  if (auto link = link_at(*source, *from); !link) return std::unexpected(link.error());
  if (auto link = link_at(*target, *to); !link) return std::unexpected(link.error());
  if (renameat(source->folder.get(), source->name.c_str(), target->folder.get(),
               target->name.c_str()) == 0)
    return std::string("null");
  if (errno != EXDEV) return std::unexpected(os_failure(errno));
  if (auto copied = copy_file(*source, *target); !copied) return std::unexpected(copied.error());
  if (unlinkat(source->folder.get(), source->name.c_str(), 0) != 0)
    return std::unexpected(os_failure(errno));
  return std::string("null");
}

Outcome files_op(std::string_view root, const Request::Files& request) {
  auto folder = resolve_in_workspace(root, request.root);
  if (!folder) return std::unexpected(folder.error());
  if (auto ok = check_no_nul(*folder); !ok) return std::unexpected(ok.error());
  const walk::Listing listing = request.listing == "all"      ? walk::Listing::all
                                : request.listing == "hidden" ? walk::Listing::hidden
                                                              : walk::Listing::visible;
  std::optional<std::string> glob = request.glob;
  if (glob) {
    // An empty, blank or comment pattern adds nothing.
    const bool blank = glob->find_first_not_of(" \t") == std::string::npos;
    if (blank || glob->starts_with('#')) glob.reset();
  }
  auto files = walk::list_files(*folder, glob, listing);
  if (!files) return std::unexpected(refusal(Kind::invalid_input, "bad glob: " + files.error()));
  std::string out = "[";
  bool first = true;
  for (const auto& file : *files) {
    const std::string& text = file.native();
    if (!inside_root(root, text)) continue;
    if (!first) out += ',';
    first = false;
    json::write_string(out, path_text(text));
  }
  out += ']';
  return out;
}

}  // namespace

Outcome handle_request(std::string_view root, const Request& request) {
  return std::visit(
      [&](const auto& op) -> Outcome {
        using Op = std::decay_t<decltype(op)>;
        if constexpr (std::is_same_v<Op, Request::Stat>)
          return stat_op(root, op);
        else if constexpr (std::is_same_v<Op, Request::Read>)
          return read_file_op(root, op);
        else if constexpr (std::is_same_v<Op, Request::Write>)
          return write_op(root, op);
        else if constexpr (std::is_same_v<Op, Request::Remove>)
          return remove_op(root, op);
        else if constexpr (std::is_same_v<Op, Request::Rename>)
          return rename_op(root, op);
        else if constexpr (std::is_same_v<Op, Request::Canonical>) {
          if (auto refused = overlong_path(op.path)) return std::unexpected(std::move(*refused));
          return json_string(path_text(normalize_path(op.path)));
        } else
          return files_op(root, op);
      },
      request.op);
}

void remove_left_temporaries(std::string_view root) {
  // A bounded walk: a workspace is searched to a depth and a number of entries, never beyond its
  // own device or through a link.
  constexpr std::size_t deepest = 32;
  constexpr std::size_t most_entries = 100000;
  const int top = open(std::string(root).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (top < 0) return;
  struct stat top_entry {};
  if (fstat(top, &top_entry) != 0) {
    close(top);
    return;
  }
  std::vector<DIR*> open_folders;
  if (DIR* first = fdopendir(top)) {
    open_folders.push_back(first);
  } else {
    close(top);
    return;
  }
  std::size_t seen = 0;
  while (!open_folders.empty() && seen < most_entries) {
    DIR* folder = open_folders.back();
    const dirent* item = readdir(folder);
    if (item == nullptr) {
      closedir(folder);
      open_folders.pop_back();
      continue;
    }
    ++seen;
    const std::string_view name = item->d_name;
    if (name == "." || name == "..") continue;
    struct stat entry {};
    if (fstatat(dirfd(folder), item->d_name, &entry, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISREG(entry.st_mode)) {
      if (is_temporary_name(name)) remove_if_left(dirfd(folder), item->d_name);
      continue;
    }
    if (!S_ISDIR(entry.st_mode) || entry.st_dev != top_entry.st_dev) continue;
    if (open_folders.size() >= deepest) continue;
    const int below =
        openat(dirfd(folder), item->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (below < 0) continue;
    if (DIR* opened = fdopendir(below)) {
      open_folders.push_back(opened);
    } else {
      close(below);
    }
  }
  for (DIR* folder : open_folders)
    closedir(folder);
}

}  // namespace fs
