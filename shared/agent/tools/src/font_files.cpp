/*
 * Lists the installed fonts as a JSON object that maps each lowercased family name to the files
 * and face numbers that provide it. A scan goes through folders, then font files, then the faces
 * in a file, and takes the names from each face's `name` table with bounds-checked reads. The
 * result is cached behind a mutex and reused while the folders' modification times stay the same.
 * sandbox_fonts then turns such a list into one with resolved paths, along with the files that go
 * with it.
 */
#include "agent/tools/font_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>

#include "json/utf8.h"

namespace corvella::agent {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t table_record_bytes = 16;
constexpr std::uint64_t name_record_bytes = 12;
constexpr std::uint16_t family_name_id = 1;
constexpr std::uint16_t typographic_family_name_id = 16;

// Reads big-endian, and the caller must make sure that at + 1 is inside the bytes. The casts keep
// a byte of 0x80 or more from being sign-extended: 0x01 0x80 gives 0x0180, which is 384.
std::uint16_t read_u16(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint16_t>((static_cast<unsigned char>(bytes[at]) << 8) |
                                    static_cast<unsigned char>(bytes[at + 1]));
}

std::uint32_t read_u32(std::string_view bytes, std::size_t at) {
  // The high half is widened before the shift; as a plain uint16_t it would be promoted to int,
  // and a value of 0x8000 or more would overflow there.
  return (std::uint32_t{read_u16(bytes, at)} << 16) | read_u16(bytes, at + 2);
}

// Trims whole code points, so Unicode spaces go as well as ASCII ones. For two spaces, "Ab c" and
// one space, `first` is 2 and `last` is 6, which leaves the four bytes of "Ab c". The result is a
// view into `text` and must not outlive it.
std::string_view trim_font_text(std::string_view text) {
  std::size_t first = text.size();
  std::size_t last = 0;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t start = at;
    if (json::utf8::is_white_space(json::utf8::next_code_point(text, at))) continue;
    if (first == text.size()) first = start;
    last = at;
  }
  return first == text.size() ? std::string_view{} : text.substr(first, last - first);
}

// UTF-16 big-endian; a trailing odd byte is ignored and an unpaired surrogate becomes U+FFFD.
std::string decode_utf16_be(std::string_view bytes) {
  std::string text;
  const std::size_t units = bytes.size() / 2;
  for (std::size_t at = 0; at < units; ++at) {
    const char32_t unit = read_u16(bytes, at * 2);
    if (unit >= 0xD800 && unit <= 0xDBFF && at + 1 < units) {
      const char32_t low = read_u16(bytes, (at + 1) * 2);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200, which is U+1F600.
        json::utf8::append_code_point(text, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
        ++at;
        continue;
      }
    }
    // Only the unpaired unit is replaced. The unit after it has not been consumed, so it is
    // decoded in its own turn.
    json::utf8::append_code_point(text, unit >= 0xD800 && unit <= 0xDFFF ? 0xFFFD : unit);
  }
  return text;
}

std::string decode_latin1(std::string_view bytes) {
  std::string text;
  for (const char byte : bytes)
    json::utf8::append_code_point(text, static_cast<unsigned char>(byte));
  return text;
}

// The family names a `name` table holds, in record order, each once.
std::vector<std::string> names_in_table(std::string_view table) {
  std::vector<std::string> names;
  // The header takes six bytes, and the two reads below rely on them being there. After it come
  // the records, and `storage` is where the strings begin, counted from the start of the table.
  if (table.size() < 6) return names;
  const std::size_t count = read_u16(table, 2);
  const std::size_t storage = read_u16(table, 4);
  for (std::size_t record = 0; record < count; ++record) {
    const std::size_t at = 6 + record * name_record_bytes;
    // Later records lie even further on, so the first one that does not fit ends the loop,
    // whatever the count says.
    if (at + name_record_bytes > table.size()) break;
    const std::uint16_t platform = read_u16(table, at);
    const std::uint16_t name_id = read_u16(table, at + 6);
    const std::size_t length = read_u16(table, at + 8);
    const std::size_t start = storage + read_u16(table, at + 10);
    if (name_id != family_name_id && name_id != typographic_family_name_id) continue;
    // Only this string is out of range, so the other records still get their chance. With storage
    // 30, an offset of 12 and a length of 10, the string ends at byte 52, and the table must have
    // at least that many.
    if (start + length > table.size()) continue;
    const std::string_view stored = table.substr(start, length);
    std::string decoded;
    if (platform == 0 || platform == 3) {
      decoded = decode_utf16_be(stored);
    } else if (platform == 1) {
      decoded = decode_latin1(stored);
    } else {
      continue;
    }
    std::string name(trim_font_text(decoded));
    // The same family name often has a record for more than one platform or language, hence the
    // check for duplicates.
    if (name.empty() || std::ranges::find(names, name) != names.end()) continue;
    names.push_back(std::move(name));
  }
  return names;
}

// `face` is the byte offset of the face's table directory in the file, not its index. The sums are
// done in 64 bits so that an offset near the 32-bit maximum cannot wrap and pass the range check
// in read_font_bytes.
std::expected<std::vector<std::string>, std::string> face_family_names(const OpenFontFile& file,
                                                                       std::uint32_t face) {
  auto count_bytes = read_font_bytes(file, std::uint64_t{face} + 4, 2);
  if (!count_bytes) return std::unexpected(count_bytes.error());
  const std::uint64_t tables = read_u16(*count_bytes, 0);
  auto records = read_font_bytes(file, std::uint64_t{face} + 12, tables * table_record_bytes);
  if (!records) return std::unexpected(records.error());
  for (std::uint64_t table = 0; table < tables; ++table) {
    const std::size_t at = static_cast<std::size_t>(table * table_record_bytes);
    if (std::string_view(*records).substr(at, 4) != "name") continue;
    // Table offsets count from the start of the file, also in a collection, so `face` is not
    // added.
    const std::uint32_t offset = read_u32(*records, at + 8);
    // A table longer than the limit is read in part, and names_in_table then skips the names whose
    // text lies beyond the cut.
    const std::uint64_t length =
        std::min<std::uint64_t>(read_u32(*records, at + 12), max_name_table_bytes);
    auto bytes = read_font_bytes(file, offset, length);
    if (!bytes) return std::unexpected(bytes.error());
    return names_in_table(*bytes);
  }
  // A face without a `name` table is not an error; it just has no names.
  return std::vector<std::string>{};
}

// The root locale makes the keys the same on every system. Under a Turkish locale, for example,
// "I" would become a dotless i.
std::string lowercase(std::string_view name) {
  icu::UnicodeString text = icu::UnicodeString::fromUTF8(
      icu::StringPiece(name.data(), static_cast<std::int32_t>(name.size())));
  text.toLower(icu::Locale::getRoot());
  std::string lower;
  text.toUTF8String(lower);
  return lower;
}

bool is_font_file_name(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  // A name such as `.ttf`, whose only dot comes first, has no extension and is refused.
  if (dot == std::string_view::npos || dot == 0 || name == "..") return false;
  std::string extension(name.substr(dot + 1));
  if (!json::utf8::is_valid(extension)) return false;
  std::ranges::transform(extension, extension.begin(), [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  });
  return extension == "ttf" || extension == "otf" || extension == "ttc";
}

// Adds [path, face] under a family, so that one family can gather several files and faces. The
// emplace leaves an existing array alone and returns it. Names that differ only in case, such as
// "Foo" and "FOO" in one face, share a key, and the check keeps their entry from appearing twice.
void add_entry(json::Value& list, const std::string& family, const std::string& path,
               std::size_t face) {
  json::Value entry = json::Value::array({path, face});
  auto [key, added] = list.emplace(family, json::Value::array());
  json::Value& entries = key.value();
  if (std::ranges::find(entries, entry) == entries.end()) entries.push_back(std::move(entry));
}

// A file that can't be opened or parsed is left out without a report, so one damaged font does not
// stop the scan. This goes for the whole file: if one face of a collection fails, its other faces
// are left out too.
void add_font_file(json::Value& list, const fs::path& path) {
  auto file = OpenFontFile::open(path);
  if (!file) return;
  auto faces = font_face_offsets(*file);
  if (!faces) return;
  auto names = font_family_name(*file, *faces);
  if (!names) return;
  std::string shown;
  json::utf8::append_lossy(shown, path.native());
  for (std::size_t face = 0; face < names->size(); ++face) {
    for (const std::string& name : (*names)[face])
      add_entry(list, lowercase(name), shown, face);
  }
}

// Looks at the folder's direct entries only, not into its subfolders. If the listing fails midway,
// the fonts added so far stay in the list.
void add_font_folder(json::Value& list, const fs::path& folder) {
  std::error_code error;
  fs::directory_iterator entries(folder, error);
  if (error) return;
  for (auto end = fs::directory_iterator(); entries != end; entries.increment(error)) {
    if (error) return;
    const fs::path& path = entries->path();
    if (is_font_file_name(path.filename().native())) add_font_file(list, path);
  }
}

struct FolderStamp {
  fs::path folder;
  std::optional<std::pair<std::int64_t, std::int64_t>> modified;
  bool operator==(const FolderStamp&) const = default;
};

// `lock` guards both other members. An unset `folders` means nothing has been scanned yet, which
// differs from an empty vector, the state after a scan that found no folder. Only the last set of
// folders is remembered.
struct FontCache {
  std::mutex lock;
  std::optional<std::vector<FolderStamp>> folders;
  json::Value list = json::Value::object();
};

// Never freed: the add-in's warm-up thread may still list the fonts while the process exits.
FontCache& font_cache() {
  static auto* cache = new FontCache();
  return *cache;
}

// Folders that don't exist are left out, so one that appears later changes the result and leads to
// a new scan. A directory's modification time changes when an entry is added, removed or renamed.
std::vector<FolderStamp> stamp_folders(std::span<const fs::path> folders) {
  std::vector<FolderStamp> stamps;
  for (const fs::path& folder : folders) {
    struct stat st;
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
    stamps.push_back({folder, std::pair{static_cast<std::int64_t>(st.st_mtim.tv_sec),
                                        static_cast<std::int64_t>(st.st_mtim.tv_nsec)}});
  }
  return stamps;
}

}  // namespace

OpenFontFile::OpenFontFile(int fd) : fd_(fd) {
  struct stat st;
  if (fd_ >= 0 && ::fstat(fd_, &st) == 0 && st.st_size > 0)
    size_ = static_cast<std::uint64_t>(st.st_size);
}

// The source is left with -1, so its destructor does not close the descriptor that now belongs to
// this object.
OpenFontFile::OpenFontFile(OpenFontFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), size_(other.size_) {}

OpenFontFile::~OpenFontFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::expected<OpenFontFile, std::string> OpenFontFile::open(const fs::path& path) {
  // Not blocking: a pipe planted under a font's name must not hold the scan.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::unexpected(std::error_code(errno, std::generic_category()).message());
  // From here on `file` owns the descriptor, and the error return below closes it.
  OpenFontFile file(fd);
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::unexpected("not a regular file");
  return file;
}

std::expected<std::string, std::string> read_font_bytes(const OpenFontFile& file,
                                                        std::uint64_t offset,
                                                        std::uint64_t length) {
  // Subtracting instead of adding offset and length avoids overflow. In a file of 100 bytes, 20
  // bytes at 90 are refused because only 10 are left. As this comes before the allocation, a wrong
  // length in a font can't ask for more memory than the file's size.
  if (offset > file.size() || length > file.size() - offset) {
    return std::unexpected(fmt::format("{} bytes at {} lie outside the file of {} bytes", length,
                                       offset, file.size()));
  }
  std::string bytes(static_cast<std::size_t>(length), '\0');
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    // pread may return fewer bytes than asked for, so the loop goes on from what it has. It also
    // leaves the descriptor's file position alone.
    const ssize_t got = ::pread(file.fd(), bytes.data() + filled, bytes.size() - filled,
                                static_cast<off_t>(offset + filled));
    if (got < 0 && errno == EINTR) continue;
    // Zero here means the file became shorter after its size was taken.
    if (got <= 0)
      return std::unexpected(fmt::format("the file ended before byte {}", offset + filled));
    filled += static_cast<std::size_t>(got);
  }
  return bytes;
}

std::expected<std::vector<std::uint32_t>, std::string> font_face_offsets(const OpenFontFile& file) {
  auto tag = read_font_bytes(file, 0, 4);
  if (!tag) return std::unexpected(tag.error());
  // Anything but a collection counts as a single face whose directory starts at byte 0. That it
  // really is a font is not checked here.
  if (*tag != "ttcf") return std::vector<std::uint32_t>{0};
  auto count = read_font_bytes(file, 8, 4);
  if (!count) return std::unexpected(count.error());
  const std::uint64_t faces = std::min<std::uint64_t>(read_u32(*count, 0), max_collection_faces);
  auto offsets = read_font_bytes(file, 12, faces * 4);
  if (!offsets) return std::unexpected(offsets.error());
  std::vector<std::uint32_t> found;
  for (std::uint64_t face = 0; face < faces; ++face)
    found.push_back(read_u32(*offsets, static_cast<std::size_t>(face * 4)));
  return found;
}

// The result has one element per offset, in the same order, even for a face without names.
// add_font_file relies on this when it stores the position as the face number.
std::expected<std::vector<std::vector<std::string>>, std::string> font_family_name(
    const OpenFontFile& file, std::span<const std::uint32_t> face_offsets) {
  std::vector<std::vector<std::string>> faces;
  for (const std::uint32_t face : face_offsets) {
    auto names = face_family_names(file, face);
    if (!names) return std::unexpected(names.error());
    faces.push_back(std::move(*names));
  }
  return faces;
}

// Collects candidates for Windows and macOS without testing the platform; stamp_folders drops
// those that are not there. Supplemental has its own entry because subfolders are not scanned.
std::vector<fs::path> font_folders() {
  std::vector<fs::path> folders;
  const char* windows = std::getenv("WINDIR");
  folders.push_back(fs::path(windows != nullptr ? windows : "C:\\Windows") / "Fonts");
  if (const char* local = std::getenv("LOCALAPPDATA"))
    folders.push_back(fs::path(local) / "Microsoft" / "Windows" / "Fonts");
  folders.emplace_back("/System/Library/Fonts");
  folders.emplace_back("/System/Library/Fonts/Supplemental");
  folders.emplace_back("/Library/Fonts");
  if (const char* home = std::getenv("HOME")) folders.push_back(fs::path(home) / "Library/Fonts");
  return folders;
}

json::Value find_font_files(std::span<const fs::path> folders) {
  // Taken before the scan on purpose: if a folder changes while it is being read, the older time
  // is stored and the next call scans again.
  std::vector<FolderStamp> stamps = stamp_folders(folders);
  FontCache& cache = font_cache();
  // Held during the whole scan, so a second caller waits and then uses the finished list. The list
  // is returned as a copy, made while the lock is still held.
  const std::lock_guard held(cache.lock);
  if (cache.folders == stamps) return cache.list;
  json::Value list = json::Value::object();
  for (const FolderStamp& stamp : stamps)
    add_font_folder(list, stamp.folder);
  cache.folders = std::move(stamps);
  cache.list = std::move(list);
  return cache.list;
}

json::Value find_font_files() {
  const std::vector<fs::path> folders = font_folders();
  return find_font_files(folders);
}

// Resolves each listed path and drops the faces whose file is gone or is not a regular file.
// Values that don't have the shape find_font_files produces are skipped.
SandboxFonts sandbox_fonts(const json::Value& list) {
  SandboxFonts fonts;
  if (!list.is_object()) return fonts;
  // Remembers the outcome per listed path, with an unset value for one that can't be used, so a
  // collection with many faces is resolved only once.
  std::map<std::string, std::optional<std::string>> real_paths;
  for (const auto& [family, faces] : list.items()) {
    if (!faces.is_array()) continue;
    json::Value kept = json::Value::array();
    for (const json::Value& face : faces) {
      if (!face.is_array() || face.empty() || !face[0].is_string()) continue;
      const std::string listed = face[0].get<std::string>();
      auto [known, fresh] = real_paths.try_emplace(listed);
      if (fresh) {
        std::error_code error;
        const fs::path real = fs::canonical(listed, error);
        if (!error && fs::is_regular_file(real, error)) {
          known->second = real.string();
          // Files under /usr/ keep their entries in the list but are not added to `paths`.
          if (!real.native().starts_with("/usr/")) fonts.paths.push_back(real);
        }
      }
      if (!known->second) continue;
      json::Value entry = face;
      // Only the path is replaced; the face number and anything after it stay as listed.
      entry[0] = *known->second;
      kept.push_back(std::move(entry));
    }
    if (!kept.empty()) fonts.list[family] = std::move(kept);
  }
  // Different listed paths, such as symbolic links, can resolve to the same file. std::unique only
  // removes neighbours, so the sort has to come first.
  std::sort(fonts.paths.begin(), fonts.paths.end());
  fonts.paths.erase(std::unique(fonts.paths.begin(), fonts.paths.end()), fonts.paths.end());
  return fonts;
}

}  // namespace corvella::agent
