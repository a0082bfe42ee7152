// Reading a package back in tests: every entry in archive order with its method and DOS stamp.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <zip.h>

namespace chart::testing {

struct UnzippedEntry {
  std::string name;
  std::string data;
  std::uint16_t method = 0;
  std::uint32_t crc = 0;
  time_t mtime = 0;
};

inline std::vector<UnzippedEntry> unzip_all(std::string_view bytes) {
  std::vector<UnzippedEntry> out;
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  zip_t* archive = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
  zip_error_fini(&error);
  if (archive == nullptr) {
    if (source) zip_source_free(source);
    return out;
  }
  const zip_int64_t count = zip_get_num_entries(archive, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t stat;
    zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &stat);
    UnzippedEntry entry{stat.name, {}, stat.comp_method, stat.crc, stat.mtime};
    zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
    char chunk[4096];
    for (zip_int64_t n; file && (n = zip_fread(file, chunk, sizeof chunk)) > 0;) {
      entry.data.append(chunk, static_cast<std::size_t>(n));
    }
    if (file) zip_fclose(file);
    out.push_back(std::move(entry));
  }
  zip_discard(archive);
  return out;
}

inline std::string entry_data(const std::vector<UnzippedEntry>& entries, std::string_view name) {
  for (const auto& e : entries)
    if (e.name == name) return e.data;
  return "<missing>";
}

}  // namespace chart::testing
