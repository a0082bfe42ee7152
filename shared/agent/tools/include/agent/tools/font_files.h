// The installed font families, for the slide code runner: the sandbox cannot look at the font
// folders itself, so each job carries a map from every family (lowercase) to the files and faces
// that carry it:
//
//   {"carlito":[["C:\Windows\Fonts\Carlito-Regular.ttf",0],...],"noto sans":[...]}
//
// Each TrueType, OpenType and collection file's family names are read from its `name` table,
// here rather than through a font library. Font files are outside input: every count, offset and
// length is checked against the file's size before anything is read, a `name` table is read up
// to 1 MiB and a collection up to 64 faces. The list is built once a process and again only when
// a folder's modification time changes (adding or removing a font changes it).
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "json/json.h"

namespace corvella::agent {

// The faces a collection file keeps, and the bytes of a `name` table read.
inline constexpr std::size_t max_collection_faces = 64;
inline constexpr std::size_t max_name_table_bytes = 1024 * 1024;

// A font file open for reading, with the size it had when opened.
class OpenFontFile {
 public:
  // Takes ownership of an open descriptor.
  explicit OpenFontFile(int fd);
  OpenFontFile(OpenFontFile&& other) noexcept;
  OpenFontFile& operator=(OpenFontFile&&) = delete;
  ~OpenFontFile();
  // The regular file at `path` (links followed: a Fonts folder may link to its faces); the
  // reason when it cannot be opened or is not a regular file.
  static std::expected<OpenFontFile, std::string> open(const std::filesystem::path& path);
  int fd() const { return fd_; }
  std::uint64_t size() const { return size_; }

 private:
  int fd_;
  std::uint64_t size_ = 0;
};

// Exactly `length` bytes from `offset`; fails, reading nothing, when they do not lie inside the
// file, and when the read comes up short.
std::expected<std::string, std::string> read_font_bytes(const OpenFontFile& file,
                                                        std::uint64_t offset, std::uint64_t length);

// The offsets of the file's faces: those a "ttcf" header lists (the first 64), else one at 0.
std::expected<std::vector<std::uint32_t>, std::string> font_face_offsets(const OpenFontFile& file);

// Each face's family names (name ids 1 and 16, Unicode, Windows and Macintosh records), trimmed,
// each once and in record order; a face without a `name` table has none. Fails on the first read
// outside the file.
std::expected<std::vector<std::vector<std::string>>, std::string> font_family_name(
    const OpenFontFile& file, std::span<const std::uint32_t> face_offsets);

// The font folders the environment names, in order: WINDIR's Fonts ("C:\Windows" when WINDIR is
// not set), LOCALAPPDATA's Microsoft/Windows/Fonts, and the Mac font folders.
std::vector<std::filesystem::path> font_folders();

// The font list of those of these folders that exist and are folders, from the cache when they
// are the cached ones with the same modification times. Callers during a scan wait for it.
json::Value find_font_files(std::span<const std::filesystem::path> folders);

// The font list of `font_folders()`. Never fails: what cannot be read is left out.
json::Value find_font_files();

// A font list as the sandbox sees it: each file under its real path (a Fonts folder may link to
// its faces), the files that are gone left out, and those real paths, each once, to be bound
// read-only into the sandbox at the same place (those under /usr, which the sandbox binds
// whole, left out).
struct SandboxFonts {
  json::Value list = json::Value::object();
  std::vector<std::filesystem::path> paths;
};
SandboxFonts sandbox_fonts(const json::Value& list);

}  // namespace corvella::agent
