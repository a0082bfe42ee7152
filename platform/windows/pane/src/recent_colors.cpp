// The recent colours file: where it is, reading it back, writing it, and adding a colour.
#include <cstdlib>
#include <sstream>
#include <system_error>

#include <fmt/format.h>

#include <unistd.h>

#include "core/theme_colors.h"
#include "pane/pane_window.h"
#include "recent_colors_file.h"
#include "system/file_read.h"
#include "system/private_files.h"

namespace corvella::windows {

std::optional<std::filesystem::path> recent_colors_path() {
  const char* folder = std::getenv("APPDATA");
  if (folder == nullptr) return std::nullopt;
  return std::filesystem::path(folder) / "Corvella" / "recent-colors.txt";
}

std::vector<QColor> read_recent_colors(const std::filesystem::path& path) {
  std::vector<QColor> colors;
  // Read and written close-on-exec: a child started on another thread meanwhile never holds it.
  auto text = corvella_system::read_file(path);
  // A missing or unreadable file reads as an empty list, so a first start needs no case of its
  // own.
  if (!text) return colors;
  std::istringstream file(std::move(*text));
  std::string line;
  // The limit counts colours, not lines: a line that doesn't parse is skipped and takes none of
  // the ten places.
  while (colors.size() < 10 && std::getline(file, line)) {
    // getline keeps the carriage return of a CRLF line, which would otherwise reach the parser as
    // a seventh character.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (std::optional<core::Rgb> rgb = core::parse_hex_color(line)) {
      colors.emplace_back(rgb->red, rgb->green, rgb->blue);
    }
  }
  return colors;
}

std::string recent_colors_text(const std::vector<pane_ui::Rgb>& colors) {
  std::string text;
  // Two padded digits a channel keep each line at six: 0, 120, 212 gives 0078D4.
  for (const pane_ui::Rgb& rgb : colors)
    text += fmt::format("{:02X}{:02X}{:02X}\n", rgb[0], rgb[1], rgb[2]);
  return text;
}

std::expected<void, std::string> write_recent_colors(const std::filesystem::path& path,
                                                     const std::vector<pane_ui::Rgb>& colors) {
  std::error_code error;
  if (path.has_parent_path()) {
    std::filesystem::create_directories(path.parent_path(), error);
    if (error) return std::unexpected(error.message());
  }
  const std::string text = recent_colors_text(colors);
  std::filesystem::path temporary = path;
  // The process number keeps two running programs off each other's temporary file.
  temporary += fmt::format(".{}.tmp", ::getpid());
  // A true result here means the write failed.
  if (corvella_system::write_private_file(temporary, text)) {
    std::filesystem::remove(temporary, error);
    return std::unexpected(fmt::format("{} cannot be written", temporary.string()));
  }
  std::filesystem::rename(temporary, path, error);
  if (error) {
    // The clean-up has its own error code, so the rename's error is still there to report.
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
    return std::unexpected(error.message());
  }
  return {};
}

}  // namespace corvella::windows
