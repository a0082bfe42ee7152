/*
 * Reads, writes, moves and watches over workspace files through plain system calls, and starts
 * commands. `Local` reaches a file in two ways: without a root it uses paths as given, while with
 * one `stat`, `read_bounded`, `write`, `remove` and `rename` hand over to the `confined_*`
 * functions, which open the root and walk down from its descriptor. `read_text`, `replace` and
 * `write_if_unchanged` are built on `read_bounded` and `write`, so that choice reaches them too.
 * Both kinds of write fill a temporary file beside the target and rename it into place. Calls
 * share the write counter and the crypto functions loaded at the first digest.
 */
#include "gantry/tools/workspace/local.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/opensslv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "json/utf8.h"
#include "walk/beneath.h"

namespace gantry_tools::workspace {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view not_regular = "not a regular file";
constexpr std::string_view read_only_refusal =
    "the file is read-only; leave it unchanged or ask the user";
// Bounds `follow_dangling_links`, so that links which keep leading to other links cannot hold it
// in its loop.
constexpr int most_link_hops = 40;

// Taken once per write that reaches its naming, for names two writes never share.
std::atomic<std::uint64_t> write_counter{0};

// The default argument is evaluated at each call, so `system_error()` has to come straight after
// the failed call, before anything else can overwrite `errno`.
std::unexpected<IoError> system_error(int error_number = errno) {
  return std::unexpected(io_error_from_errno(error_number));
}

// For refusals decided here, where no system call failed and `errno` says nothing of use.
std::unexpected<IoError> own_error(IoErrorKind kind, std::string_view text) {
  return std::unexpected(IoError{kind, std::string(text)});
}

// Closes its descriptor when it goes.
struct FileDescriptor {
  int fd = -1;
  explicit FileDescriptor(int value) : fd(value) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() { close(); }
  // Setting `fd` to -1 lets a writer close early and the destructor still run later: a second
  // `::close` could hit a descriptor that another thread has since been given under the same
  // number.
  void close() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

// Seconds and nanoseconds are summed first and then cast, which drops whatever is finer than the
// system clock's tick.
std::chrono::system_clock::time_point modified_time(const struct stat& info) {
  return std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(
          std::chrono::seconds(info.st_mtim.tv_sec) +
          std::chrono::nanoseconds(info.st_mtim.tv_nsec)));
}

// Reads from the descriptor's position until the end or `limit` bytes; the buffer grows with the
// data, never to the size the file claims.
std::expected<std::string, IoError> read_up_to(int fd, std::uint64_t limit) {
  std::string bytes;
  constexpr std::size_t chunk = 64 * 1024;
  // With a limit of 0 the loop does not run and the answer is an empty string. With a limit of
  // 100000 and a longer file whose reads come back full, the requests are for 65536 and then 34464
  // bytes.
  while (bytes.size() < limit) {
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(chunk, limit - bytes.size()));
    const std::size_t at = bytes.size();
    bytes.resize(at + want);
    const ssize_t got = ::read(fd, bytes.data() + at, want);
    if (got < 0) {
      // The buffer was lengthened before the read, so it is cut back here; otherwise a retry would
      // leave `want` zero bytes in the middle of the data.
      bytes.resize(at);
      if (errno == EINTR) continue;
      return system_error();
    }
    // A short read is no sign of the end: the buffer keeps just what came and the loop asks again,
    // until the limit is reached or a read gives 0.
    bytes.resize(at + static_cast<std::size_t>(got));
    if (got == 0) break;
  }
  return bytes;
}

// Goes on after a partial write with the bytes still left, so success means that the system took
// the whole view. After an error, part of it may already be in the file.
std::expected<void, IoError> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t put = ::write(fd, bytes.data(), bytes.size());
    if (put < 0) {
      if (errno == EINTR) continue;
      return system_error();
    }
    // Taken as an error, since a write that makes no progress could repeat for ever.
    if (put == 0) return own_error(IoErrorKind::write_zero, "failed to write whole buffer");
    bytes.remove_prefix(static_cast<std::size_t>(put));
  }
  return {};
}

// The target of a write to a path that does not exist: the path itself, or, while it is a
// dangling link, where the link points (at most 40 hops).
fs::path follow_dangling_links(fs::path target) {
  for (int hop = 0; hop < most_link_hops; ++hop) {
    char buffer[PATH_MAX];
    const ssize_t length = ::readlink(target.c_str(), buffer, sizeof buffer);
    // `readlink` fails for a path that is not a link or is not there, and that ends the walk. A
    // result that fills the buffer may have been cut short, so it is not followed either.
    if (length < 0 || static_cast<std::size_t>(length) >= sizeof buffer) break;
    const fs::path destination(std::string(buffer, static_cast<std::size_t>(length)));
    // A relative link counts from the folder that holds it: `/w/a` pointing to `b/c` gives
    // `/w/b/c`.
    target = destination.is_absolute() ? destination : target.parent_path() / destination;
  }
  return target;
}

// The missing folders above `target`, each made for its owner alone (0700): what the agent's
// tools make in a workspace is nobody else's to read until the user says so.
std::expected<void, IoError> make_parent_folders(const fs::path& target) {
  const fs::path parent = target.parent_path();
  // A bare file name has no parent part; it lies in the current folder, which needs no making.
  if (parent.empty()) return {};
  fs::path at;
  for (const auto& part : parent) {
    at /= part;
    // `EEXIST` covers folders already there, but also a plain file of that name, which is why the
    // whole parent is checked with `stat` after the loop.
    if (::mkdir(at.c_str(), 0700) == 0 || errno == EEXIST) continue;
    return system_error();
  }
  struct stat info {};
  if (::stat(parent.c_str(), &info) != 0) return system_error();
  if (!S_ISDIR(info.st_mode)) return system_error(ENOTDIR);
  return {};
}

// The view borrows from `bytes`, which has to outlive it.
std::string_view view_of(const std::string& bytes) {
  return bytes;
}

// The crypto library's digest, opened when a file is first hashed: a process that never hashes a
// file (the ACP router) never maps the library, nor keeps its relocated pages resident. The
// library's name changes with its major version, which its headers give.
#define GANTRY_TOOLS_TEXT(value) #value
// Two macros are needed because `#` takes its argument unexpanded: this one lets
// `OPENSSL_VERSION_MAJOR` expand first, so that a major version of 3 gives `libcrypto.so.3` and
// not the macro's own name.
#define GANTRY_TOOLS_NUMBER(value) GANTRY_TOOLS_TEXT(value)
constexpr const char* crypto_library_name =
    "libcrypto.so." GANTRY_TOOLS_NUMBER(OPENSSL_VERSION_MAJOR);
#undef GANTRY_TOOLS_NUMBER
#undef GANTRY_TOOLS_TEXT

// The types have to match the library's own declarations of `EVP_Digest` and `EVP_sha256`: the
// pointers come from `dlsym` as `void*`, so the compiler cannot notice a difference.
struct CryptoDigest {
  int (*digest)(const void*, std::size_t, unsigned char*, unsigned int*, const EVP_MD*, ENGINE*);
  const EVP_MD* (*sha256)();
};

// Ends the process, because `sha256_hex` returns a plain string and has no way to report a
// failure. `dlerror` describes the latest failed `dl` call, so it is read before anything else.
[[noreturn]] void crypto_missing(const char* what) {
  const char* reason = ::dlerror();
  std::fprintf(stderr, "corvella_gantry: cannot load %s from %s: %s\n", what, crypto_library_name,
               reason ? reason : "not found");
  std::abort();
}

// `RTLD_NOW` resolves the library's symbols at once, so a library that cannot be used shows here
// and not in the middle of a digest.
CryptoDigest load_crypto_digest() {
  // Kept for the life of the process.
  void* library = ::dlopen(crypto_library_name, RTLD_NOW | RTLD_LOCAL);
  if (!library) crypto_missing("the crypto library");
  void* digest = ::dlsym(library, "EVP_Digest");
  if (!digest) crypto_missing("EVP_Digest");
  void* sha256 = ::dlsym(library, "EVP_sha256");
  if (!sha256) crypto_missing("EVP_sha256");
  return CryptoDigest{reinterpret_cast<decltype(CryptoDigest::digest)>(digest),
                      reinterpret_cast<decltype(CryptoDigest::sha256)>(sha256)};
}

// The static is built once, at the first call, even when several threads arrive together; after
// that they share one table.
const CryptoDigest& crypto_digest() {
  static const CryptoDigest functions = load_crypto_digest();
  return functions;
}

// The confined backend's view of a path: the root's descriptor and the path relative to it.
struct Confined {
  // Owned here, so the root stays open for as long as the `Confined` that `confine` returned.
  walk::Descriptor root;
  std::string relative;
};

std::unexpected<IoError> outside_refusal(const fs::path& path) {
  return own_error(IoErrorKind::permission_denied,
                   fmt::format("{} is outside the workspace", path.string()));
}

// A failure on the way beneath the root: a link met (ELOOP, or ENOTDIR where a folder was
// expected) or a way out (EXDEV) is the workspace's bound, anything else the system's error.
std::unexpected<IoError> beneath_error(const fs::path& path, int error) {
  if (error == ELOOP || error == EXDEV) return outside_refusal(path);
  return system_error(error);
}

// The path relative to the root when it lies inside it (compared by the bytes of its names,
// "." skipped; a ".." is refused later), else the refusal. Over PATH_MAX it is refused at once.
std::expected<Confined, IoError> confine(const fs::path& root, const fs::path& path) {
  if (path.native().size() > PATH_MAX) return system_error(ENAMETOOLONG);
  std::string_view rest = path.native();
  // A relative path skips the comparison and is taken as lying below the root already.
  if (path.is_absolute()) {
    const std::string& base = root.native();
    std::string_view trimmed = base;
    // Trailing slashes go, but a root of `/` keeps its one character.
    while (trimmed.size() > 1 && trimmed.back() == '/')
      trimmed.remove_suffix(1);
    if (!rest.starts_with(trimmed)) return outside_refusal(path);
    rest.remove_prefix(trimmed.size());
    // A matching prefix of bytes is not enough: with the root `/w`, the path `/wx/a` leaves `x/a`
    // and is refused, while `/w/x/a` leaves `/x/a`. With the root `/` the prefix has taken the
    // slash itself, so the rest may start with a name.
    if (!rest.empty() && rest.front() != '/' && trimmed != "/") return outside_refusal(path);
  }
  auto opened = walk::open_root(root.native());
  if (!opened) return system_error(opened.error());
  return Confined{std::move(*opened), std::string(rest)};
}

// Finds the folder that holds the path's last name and keeps it open. Callers then act on `folder`
// and `name` with the `*at` calls, so the folders above are not looked up by path a second time.
// `make` says whether folders missing on the way are created.
std::expected<walk::BeneathPlace, IoError> place_of(const Confined& confined, const fs::path& path,
                                                    walk::MakeFolders make) {
  auto place = walk::parent_beneath(confined.root.get(), confined.relative, make);
  if (!place && place.error() == EINVAL)
    return own_error(IoErrorKind::invalid_input, "names no file");
  if (!place) return beneath_error(path, place.error());
  return std::move(*place);
}

// Size, time and the read-only flag are filled in for regular files alone. Read-only means that
// the owner's write bit is missing, whoever asks: 0444 is read-only, 0644 is not.
FileStat file_stat_of(const struct stat& info) {
  if (S_ISDIR(info.st_mode)) return FileStat{FileStat::Kind::folder};
  if (!S_ISREG(info.st_mode)) return FileStat{FileStat::Kind::other};
  return FileStat{FileStat::Kind::file, static_cast<std::uint64_t>(info.st_size),
                  modified_time(info), (info.st_mode & S_IWUSR) == 0};
}

std::expected<FileStat, IoError> confined_stat(const fs::path& root, const fs::path& path) {
  auto confined = confine(root, path);
  if (!confined) return std::unexpected(confined.error());
  auto names = walk::beneath_names(confined->relative);
  if (!names) return beneath_error(path, names.error());
  struct stat info {};
  // The root has no name inside itself that `fstatat` could take, so its own descriptor is asked.
  if (names->empty()) {
    if (::fstat(confined->root.get(), &info) != 0) return system_error();
    return file_stat_of(info);
  }
  auto place = place_of(*confined, path, walk::MakeFolders::no);
  // A folder missing on the way means that the file is missing too, which is an answer (a default
  // `FileStat`) and not an error.
  if (!place && place.error().kind == IoErrorKind::not_found) return FileStat{};
  if (!place) return std::unexpected(place.error());
  // A link as the last name is not followed, so it is reported as `other` even when it points to a
  // regular file.
  if (::fstatat(place->folder.get(), place->name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
    if (io_error_kind(errno) == IoErrorKind::not_found) return FileStat{};
    return system_error();
  }
  return file_stat_of(info);
}

std::expected<BoundedRead, IoError> confined_read(const fs::path& root, const fs::path& path,
                                                  std::uint64_t limit) {
  auto confined = confine(root, path);
  if (!confined) return std::unexpected(confined.error());
  // Opened without waiting: a named pipe is refused by its kind, never read.
  auto file = walk::open_beneath(confined->root.get(), confined->relative,
                                 O_RDONLY | O_NOCTTY | O_NONBLOCK);
  if (!file) return beneath_error(path, file.error());
  struct stat info {};
  if (::fstat(file->get(), &info) != 0) return system_error();
  if (!S_ISREG(info.st_mode)) return own_error(IoErrorKind::invalid_input, not_regular);
  const int flags = ::fcntl(file->get(), F_GETFL);
  // The file is known to be regular by now, so the flag that kept the opening from waiting is
  // taken off before the read. If that fails, the read goes ahead all the same.
  if (flags >= 0) (void)::fcntl(file->get(), F_SETFL, flags & ~O_NONBLOCK);
  auto bytes = read_up_to(file->get(), limit);
  if (!bytes) return std::unexpected(bytes.error());
  // The size is the file's own, not that of the bytes: a 10 MB file read with a limit of 1 MB
  // still reports 10 MB, which tells the caller that the data was cut.
  return BoundedRead{std::move(*bytes), static_cast<std::uint64_t>(info.st_size)};
}

std::expected<void, IoError> confined_write(const fs::path& root, const fs::path& path,
                                            std::string_view bytes) {
  auto confined = confine(root, path);
  if (!confined) return std::unexpected(confined.error());
  // The workspace itself is a folder.
  if (auto names = walk::beneath_names(confined->relative); names && names->empty())
    return own_error(IoErrorKind::invalid_input, not_regular);
  auto place = place_of(*confined, path, walk::MakeFolders::yes);
  if (!place) return std::unexpected(place.error());
  const int folder = place->folder.get();
  // Stays empty for a new file, which then keeps the mode its temporary file was made with; an
  // existing file's mode is carried over to its replacement.
  std::optional<mode_t> mode;
  struct stat info {};
  if (::fstatat(folder, place->name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
    if (!S_ISREG(info.st_mode)) return own_error(IoErrorKind::invalid_input, not_regular);
    // A rename over a file asks for write permission on the folder and not on the file, so the
    // file's own read-only mode has to be checked here.
    if ((info.st_mode & S_IWUSR) == 0)
      return own_error(IoErrorKind::permission_denied, read_only_refusal);
    mode = info.st_mode & 07777;
  } else if (io_error_kind(errno) != IoErrorKind::not_found) {
    return system_error();
  }
  const std::string temporary =
      temporary_name(place->name, static_cast<long>(::getpid()), write_counter.fetch_add(1));
  // `O_EXCL` turns a name already taken into an error instead of a file to write into. The
  // temporary file lies in the target's folder, so the rename does not have to cross filesystems.
  FileDescriptor file(::openat(folder, temporary.c_str(),
                               O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (file.fd < 0) return system_error();
  auto finish = [&]() -> std::expected<void, IoError> {
    // Set on the descriptor, since the umask narrows the mode given to `openat` but not this one.
    if (mode && ::fchmod(file.fd, *mode) != 0) return system_error();
    if (auto written = write_all(file.fd, bytes); !written) return written;
    // The bytes have to reach the disk before the name does, or a crash could leave the name on a
    // file without its contents.
    if (::fsync(file.fd) != 0) return system_error();
    if (::renameat(folder, temporary.c_str(), folder, place->name.c_str()) != 0)
      return system_error();
    return {};
  };
  auto done = finish();
  file.close();
  // After a success the rename has used up the temporary name; after a failure the half-made file
  // would be left lying in the folder.
  if (!done) ::unlinkat(folder, temporary.c_str(), 0);
  return done;
}

std::expected<void, IoError> confined_remove(const fs::path& root, const fs::path& path) {
  auto confined = confine(root, path);
  if (!confined) return std::unexpected(confined.error());
  auto place = place_of(*confined, path, walk::MakeFolders::no);
  if (!place) return std::unexpected(place.error());
  // Without flags `unlinkat` refuses folders, and a link is removed itself, not what it points to.
  if (::unlinkat(place->folder.get(), place->name.c_str(), 0) != 0) return system_error();
  return {};
}

// A regular file's bytes and mode copied from one place to another (replacing it), for a move
// across devices; the source is then removed.
std::expected<void, IoError> move_across(const walk::BeneathPlace& from,
                                         const walk::BeneathPlace& to) {
  FileDescriptor in(
      ::openat(from.folder.get(), from.name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (in.fd < 0) return system_error();
  struct stat info {};
  if (::fstat(in.fd, &info) != 0) return system_error();
  // A folder gets the same cross-device error that `renameat` gave, since only the bytes of one
  // file can be copied here.
  if (!S_ISREG(info.st_mode)) return system_error(EXDEV);
  FileDescriptor out(::openat(to.folder.get(), to.name.c_str(),
                              O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW,
                              info.st_mode & 0777));
  if (out.fd < 0) return system_error();
  for (;;) {
    // Each call goes on from where the descriptor stands, so the file passes through in pieces of
    // 64 KiB; an empty piece is its end.
    auto chunk = read_up_to(in.fd, 64 * 1024);
    if (!chunk) return std::unexpected(chunk.error());
    if (chunk->empty()) break;
    if (auto written = write_all(out.fd, *chunk); !written) return written;
  }
  // The source goes last, so an error during the copy leaves it in place.
  if (::unlinkat(from.folder.get(), from.name.c_str(), 0) != 0) return system_error();
  return {};
}

std::expected<void, IoError> confined_rename(const fs::path& root, const fs::path& from,
                                             const fs::path& to) {
  // Both paths have to pass `confine`, and the source's folder has to be found, before any folder
  // is made for the target. A move that fails one of these tests makes none.
  auto source_root = confine(root, from);
  if (!source_root) return std::unexpected(source_root.error());
  auto target_root = confine(root, to);
  if (!target_root) return std::unexpected(target_root.error());
  auto source = place_of(*source_root, from, walk::MakeFolders::no);
  if (!source) return std::unexpected(source.error());
  auto target = place_of(*target_root, to, walk::MakeFolders::yes);
  if (!target) return std::unexpected(target.error());
  if (::renameat(source->folder.get(), source->name.c_str(), target->folder.get(),
                 target->name.c_str()) == 0)
    return {};
  if (errno != EXDEV) return system_error();
  return move_across(*source, *target);
}

}  // namespace

// Writes two lower-case digits for each byte, so the 32 bytes of SHA-256 give 64 characters.
// `write_if_unchanged` compares this text as it stands, so the case of the digits matters.
std::string sha256_hex(std::string_view bytes) {
  const CryptoDigest& crypto = crypto_digest();
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  crypto.digest(bytes.data(), bytes.size(), digest, &length, crypto.sha256(), nullptr);
  static constexpr char hex[] = "0123456789abcdef";
  std::string text;
  text.reserve(length * 2);
  for (unsigned int i = 0; i < length; ++i) {
    // High half first: the byte 0xA5 becomes `a5`.
    text.push_back(hex[digest[i] >> 4]);
    text.push_back(hex[digest[i] & 0x0F]);
  }
  return text;
}

// The process id keeps writers in different processes apart, the counter those within this one. A
// name that is not UTF-8 may be altered by the conversion, which does not matter to the result:
// the rename uses the real name.
std::string temporary_name(std::string_view name, long process_id, std::uint64_t counter) {
  std::string text;
  json::utf8::append_lossy(text, name);
  const std::string tail = fmt::format(".{}-{}.tmp", process_id, counter);
  // With process 1234 and counter 7 the tail `.1234-7.tmp` takes 11 bytes; out of a `NAME_MAX` of
  // 255, the leading dot and the tail leave 243 for the name.
  const std::size_t room = NAME_MAX - 1 - std::min<std::size_t>(tail.size(), NAME_MAX - 1);
  if (text.size() > room) {
    std::size_t cut = 0;
    // Steps by whole code points, so that the cut does not fall inside one: with room for 243
    // bytes, a three-byte character starting at byte 242 would end at 245, so it is left out and
    // the name ends at 242.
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

Local::Local(fs::path root) : root_(std::move(root)) {}

void Local::debug_text(std::string& sink) const {
  sink += "Local";
}

// Without a root links are followed, unlike in `confined_stat`: a link to a file is described as
// that file, and a dangling one counts as missing.
std::expected<FileStat, IoError> Local::stat(const fs::path& path) const {
  if (root_) return confined_stat(*root_, path);
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    if (io_error_kind(errno) == IoErrorKind::not_found) return FileStat{};
    return system_error();
  }
  if (S_ISDIR(info.st_mode)) return FileStat{FileStat::Kind::folder};
  if (!S_ISREG(info.st_mode)) return FileStat{FileStat::Kind::other};
  return FileStat{FileStat::Kind::file, static_cast<std::uint64_t>(info.st_size),
                  modified_time(info), (info.st_mode & S_IWUSR) == 0};
}

std::expected<BoundedRead, IoError> Local::read_bounded(const fs::path& path,
                                                        std::uint64_t limit) const {
  if (root_) return confined_read(*root_, path, limit);
  // Only regular files are opened: a named pipe or a device would block the reader or never end.
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return system_error();
  if (!S_ISREG(info.st_mode)) return own_error(IoErrorKind::invalid_input, not_regular);
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (file.fd < 0) return system_error();
  // Asked again of the open descriptor, because the path may name another file by now; the kind
  // and the size then belong to the very file that is read.
  if (::fstat(file.fd, &info) != 0) return system_error();
  if (!S_ISREG(info.st_mode)) return own_error(IoErrorKind::invalid_input, not_regular);
  auto bytes = read_up_to(file.fd, limit);
  if (!bytes) return std::unexpected(bytes.error());
  return BoundedRead{std::move(*bytes), static_cast<std::uint64_t>(info.st_size)};
}

std::vector<std::optional<std::string>> Local::read_files(const std::vector<fs::path>& paths,
                                                          std::uint64_t limit) const {
  return read_files_of(*this, paths, limit);
}

// Gives one entry per path in the order of `paths`, so callers can match them by position. A file
// that is missing, not regular, too large or unreadable leaves an empty entry and does not stop
// the others.
std::vector<std::optional<std::string>> read_files_of(const WorkspaceFs& fs,
                                                      const std::vector<fs::path>& paths,
                                                      std::uint64_t limit) {
  std::vector<std::optional<std::string>> entries;
  entries.reserve(paths.size());
  for (const fs::path& path : paths) {
    // The size from `stat` alone decides, so that a file too large is never opened.
    auto found = fs.stat(path);
    if (!found || found->kind != FileStat::Kind::file || found->size > limit) {
      entries.emplace_back();
      continue;
    }
    auto read = fs.read_bounded(path, limit);
    entries.push_back(read ? std::optional<std::string>(std::move(read->bytes)) : std::nullopt);
  }
  return entries;
}

std::expected<TextRead, IoError> Local::read_text(const fs::path& path, std::uint64_t offset,
                                                  std::uint64_t limit) const {
  // At most `text_cap` bytes are read even of a larger file, which `text_read_of` then refuses by
  // its reported size.
  auto read = read_bounded(path, text_cap);
  if (!read) return std::unexpected(read.error());
  return text_read_of(std::move(*read), offset, limit);
}

std::expected<TextRead, IoError> text_read_of(BoundedRead read, std::uint64_t offset,
                                              std::uint64_t limit) {
  if (read.size > text_cap)
    return std::unexpected(
        IoError{IoErrorKind::file_too_large,
                fmt::format("{} MB; the tools open files up to {} MB", read.size / (1024 * 1024),
                            text_cap / (1024 * 1024))});
  const std::string& text = read.bytes;
  if (!json::utf8::is_valid(text))
    return own_error(IoErrorKind::invalid_data, "stream did not contain valid UTF-8");

  TextRead answer;
  // Lines count from 1, and an offset of 0 means the same as 1.
  const std::uint64_t first = offset == 0 ? 1 : offset;
  std::size_t window_start = std::string::npos;
  std::size_t window_end = std::string::npos;
  std::size_t at = 0;
  while (at < text.size()) {
    // A line includes its feed, and a last line without one still counts: `a\nb\nc` has three
    // lines, `a\nb\n` has two.
    const std::size_t feed = text.find('\n', at);
    const std::size_t end = feed == std::string::npos ? text.size() : feed + 1;
    ++answer.lines;
    if (limit > 0 && answer.lines == first) window_start = at;
    // Subtracting after the first comparison avoids `first + limit`, which could overflow for a
    // very large limit. For `a\nb\nc` with offset 2 and limit 1 the window runs from byte 2 to
    // byte 4 and is `b\n`.
    if (limit > 0 && answer.lines >= first && answer.lines - first < limit) window_end = end;
    at = end;
  }
  // No start was found when the offset lies past the last line or the limit is 0; the line count
  // and the digest are given all the same.
  if (window_start != std::string::npos)
    answer.window = text.substr(window_start, window_end - window_start);
  // Covers the whole text and not just the window, so it can serve later as the `expected` of
  // `write_if_unchanged`.
  answer.digest = sha256_hex(view_of(text));
  if (text.size() <= whole_text_limit) answer.whole = text;
  return answer;
}

std::expected<void, IoError> Local::write(const fs::path& path, std::string_view bytes) const {
  if (root_) return confined_write(*root_, path, bytes);
  fs::path target;
  std::optional<mode_t> mode;
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) {
    if (!S_ISREG(info.st_mode)) return own_error(IoErrorKind::invalid_input, not_regular);
    if ((info.st_mode & S_IWUSR) == 0)
      return own_error(IoErrorKind::permission_denied, read_only_refusal);
    // A link is resolved to the file it leads to, so the rename below replaces that file and the
    // link itself stays.
    char* real = ::realpath(path.c_str(), nullptr);
    if (real == nullptr) return system_error();
    target = real;
    std::free(real);
    mode = info.st_mode & 07777;
  } else if (io_error_kind(errno) == IoErrorKind::not_found) {
    target = follow_dangling_links(path);
  } else {
    return system_error();
  }

  if (auto made = make_parent_folders(target); !made) return made;
  const fs::path name = target.filename();
  if (name.empty() || name == "." || name == "..")
    return own_error(IoErrorKind::invalid_input, "names no file");

  const fs::path temporary =
      target.parent_path() /
      temporary_name(name.native(), static_cast<long>(::getpid()), write_counter.fetch_add(1));
  FileDescriptor file(
      ::open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (file.fd < 0) return system_error();

  // Keeps the order of `confined_write`: mode, bytes, `fsync`, then the rename, so that whoever
  // opens the target gets the old contents or the new, not a mixture.
  auto finish = [&]() -> std::expected<void, IoError> {
    if (mode && ::fchmod(file.fd, *mode) != 0) return system_error();
    if (auto written = write_all(file.fd, bytes); !written) return written;
    if (::fsync(file.fd) != 0) return system_error();
    if (::rename(temporary.c_str(), target.c_str()) != 0) return system_error();
    return {};
  };
  auto done = finish();
  file.close();
  if (!done) ::unlink(temporary.c_str());
  return done;
}

// Holds two results: the outer error is the write's, while the inner value is the earlier contents
// or the reason they could not be read. A failed read does not stop the write, since a new file
// has nothing to read.
std::expected<std::expected<BoundedRead, IoError>, IoError> Local::replace(
    const fs::path& path, std::string_view bytes, std::uint64_t limit) const {
  auto earlier = read_bounded(path, limit);
  if (auto written = write(path, bytes); !written) return std::unexpected(written.error());
  return earlier;
}

// A mismatch is an answer and not an error: the `Conflict` carries the bytes found and the file's
// size. A file over `text_cap` is a conflict whatever its digest, as only its start was read.
std::expected<WriteCheck, IoError> Local::write_if_unchanged(const fs::path& path,
                                                             std::string_view bytes,
                                                             std::string_view expected) const {
  auto read = read_bounded(path, text_cap);
  if (!read) return std::unexpected(read.error());
  if (read->size > text_cap || sha256_hex(view_of(read->bytes)) != expected)
    return WriteCheck{WriteCheck::Conflict{std::move(read->bytes), read->size}};
  if (auto written = write(path, bytes); !written) return std::unexpected(written.error());
  return WriteCheck{};
}

std::expected<void, IoError> Local::remove(const fs::path& path) const {
  // A file without write permission is removed all the same: only the folder's permission
  // counts, as on the system whose read-only flag this stands for.
  if (root_) return confined_remove(*root_, path);
  if (::unlink(path.c_str()) != 0) return system_error();
  return {};
}

std::expected<void, IoError> Local::rename(const fs::path& from, const fs::path& to) const {
  if (root_) return confined_rename(*root_, from, to);
  if (auto made = make_parent_folders(to); !made) return made;
  if (::rename(from.c_str(), to.c_str()) == 0) return {};
  if (errno != EXDEV) return system_error();
  std::error_code error;
  // A plain rename cannot cross filesystems, so the contents are copied, and the source is removed
  // once the copy has succeeded.
  fs::copy_file(from, to, fs::copy_options::overwrite_existing, error);
  if (error) return system_error(error.value());
  return remove(from);
}

std::expected<std::vector<fs::path>, IoError> Local::glob(const fs::path& root,
                                                          const std::optional<std::string>& pattern,
                                                          Listing listing) const {
  auto files = walk::list_files(root, pattern, listing);
  if (!files)
    return std::unexpected(IoError{IoErrorKind::invalid_input, "bad glob: " + files.error()});
  return std::move(*files);
}

std::expected<RunningCommand, std::error_code> Local::run_command(
    const CommandSpec& spec, const std::optional<fs::path>& folder, const std::string& command,
    const std::vector<std::string>& arguments, RunSettings settings) const {
  if (!folder)
    return gantry_harness::processes::spawn_ledgered_process(spec, command, arguments,
                                                             std::move(settings));
  // `spec` belongs to the caller and is const, so the folder goes into a copy; without a folder
  // the spec's own `work_dir` stands.
  CommandSpec in_folder = spec;
  in_folder.work_dir = *folder;
  return gantry_harness::processes::spawn_ledgered_process(in_folder, command, arguments,
                                                           std::move(settings));
}

}  // namespace gantry_tools::workspace
