#include "fs/operations.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <string>

#include <fmt/format.h>

#include "fs/paths.h"
#include "json/base64.h"
#include "json/json.h"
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

std::string parent_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  return path.substr(0, slash == 0 ? 1 : slash);
}

std::string name_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The folder and every missing ancestor, each made 0700; an existing folder is accepted.
Done make_folders(const std::string& folder) {
  if (folder.empty()) return {};
  struct stat entry {};
  if (stat(folder.c_str(), &entry) == 0) {
    if (S_ISDIR(entry.st_mode)) return {};
    return std::unexpected(os_failure(EEXIST));
  }
  if (errno != ENOENT) return std::unexpected(os_failure(errno));
  if (auto up = make_folders(parent_of(folder)); !up) return up;
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    return std::unexpected(os_failure(errno));
  return {};
}

Outcome stat_op(std::string_view root, const Request::Stat& request) {
  auto path = resolve_in_workspace(root, request.path);
  if (!path) return std::unexpected(path.error());
  if (auto ok = check_no_nul(*path); !ok) return std::unexpected(ok.error());
  struct stat entry {};
  if (stat(path->c_str(), &entry) != 0) {
    if (errno == ENOENT) return std::string("\"missing\"");
    return std::unexpected(os_failure(errno));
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

Outcome read_op(std::string_view root, const Request::Read& request) {
  auto path = resolve_in_workspace(root, request.path);
  if (!path) return std::unexpected(path.error());
  if (auto ok = check_no_nul(*path); !ok) return std::unexpected(ok.error());
  struct stat entry {};
  if (stat(path->c_str(), &entry) != 0) return std::unexpected(os_failure(errno));
  // Anything but a regular file is refused: a pipe or a device would never end the read.
  if (!S_ISREG(entry.st_mode))
    return std::unexpected(refusal(Kind::invalid_input, "not a regular file"));
  const int fd = open(path->c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return std::unexpected(os_failure(errno));
  struct stat opened {};
  if (fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
    const int error = errno;
    close(fd);
    if (!S_ISREG(opened.st_mode))
      return std::unexpected(refusal(Kind::invalid_input, "not a regular file"));
    return std::unexpected(os_failure(error));
  }
  const auto size = static_cast<std::uint64_t>(opened.st_size);
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(std::min(request.limit, size)));
  char buffer[65536];
  while (bytes.size() < request.limit) {
    const std::uint64_t want = std::min<std::uint64_t>(sizeof buffer, request.limit - bytes.size());
    const ssize_t got = ::read(fd, buffer, static_cast<std::size_t>(want));
    if (got < 0) {
      if (errno == EINTR) continue;
      const int error = errno;
      close(fd);
      return std::unexpected(os_failure(error));
    }
    if (got == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  close(fd);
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
  auto path = resolve_in_workspace(root, request.path);
  if (!path) return std::unexpected(path.error());
  if (auto ok = check_no_nul(*path); !ok) return std::unexpected(ok.error());
  std::string target = *path;
  std::optional<mode_t> kept_mode;
  struct stat entry {};
  if (stat(target.c_str(), &entry) == 0) {
    if (!S_ISREG(entry.st_mode))
      return std::unexpected(refusal(Kind::invalid_input, "not a regular file"));
    if (!(entry.st_mode & S_IWUSR))
      return std::unexpected(refusal(Kind::permission_denied,
                                     "the file is read-only; leave it unchanged or ask the user"));
    target = normalize_path(target);
    kept_mode = entry.st_mode & 07777;
  } else if (errno != ENOENT) {
    return std::unexpected(os_failure(errno));
  }
  // resolve_in_workspace refuses every link below the root, so a new target is never one.
  if (auto made = make_folders(parent_of(target)); !made) return std::unexpected(made.error());
  const std::string name = name_of(target);
  if (name.empty() || name == "." || name == "..")
    return std::unexpected(refusal(Kind::invalid_input, "names no file"));
  const std::uint64_t count = temporary_counter.fetch_add(1);
  const std::string temporary = fmt::format("{}/.{}.{}-{}.tmp", parent_of(target), path_text(name),
                                            static_cast<long>(getpid()), count);
  const int fd =
      open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return std::unexpected(os_failure(errno));
  const auto fail = [&](Failure failure) -> Outcome {
    close(fd);
    unlink(temporary.c_str());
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
  if (rename(temporary.c_str(), target.c_str()) != 0) return fail(os_failure(errno));
  close(fd);
  return std::string("null");
}

Outcome remove_op(std::string_view root, const Request::Remove& request) {
  auto path = resolve_in_workspace(root, request.path);
  if (!path) return std::unexpected(path.error());
  if (auto ok = check_no_nul(*path); !ok) return std::unexpected(ok.error());
  if (unlink(path->c_str()) != 0) return std::unexpected(os_failure(errno));
  return std::string("null");
}

// Copies a regular file's bytes and mode to `to` (replacing it), for a move across devices.
Done copy_file(const std::string& from, const std::string& to) {
  const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (in < 0) return std::unexpected(os_failure(errno));
  struct stat entry {};
  if (fstat(in, &entry) != 0 || !S_ISREG(entry.st_mode)) {
    close(in);
    return std::unexpected(os_failure(EXDEV));
  }
  const int out =
      open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, entry.st_mode & 0777);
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
  auto from = resolve_in_workspace(root, request.from);
  if (!from) return std::unexpected(from.error());
  auto to = resolve_in_workspace(root, request.to);
  if (!to) return std::unexpected(to.error());
  if (auto ok = check_no_nul(*from); !ok) return std::unexpected(ok.error());
  if (auto ok = check_no_nul(*to); !ok) return std::unexpected(ok.error());
  if (auto made = make_folders(parent_of(*to)); !made) return std::unexpected(made.error());
  if (rename(from->c_str(), to->c_str()) == 0) return std::string("null");
  if (errno != EXDEV) return std::unexpected(os_failure(errno));
  if (auto copied = copy_file(*from, *to); !copied) return std::unexpected(copied.error());
  if (unlink(from->c_str()) != 0) return std::unexpected(os_failure(errno));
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
          return read_op(root, op);
        else if constexpr (std::is_same_v<Op, Request::Write>)
          return write_op(root, op);
        else if constexpr (std::is_same_v<Op, Request::Remove>)
          return remove_op(root, op);
        else if constexpr (std::is_same_v<Op, Request::Rename>)
          return rename_op(root, op);
        else if constexpr (std::is_same_v<Op, Request::Canonical>)
          return json_string(path_text(normalize_path(op.path)));
        else
          return files_op(root, op);
      },
      request.op);
}

}  // namespace fs
