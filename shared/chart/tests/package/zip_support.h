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

// The entries zipped by libzip as the package writer asks for them: each added in order with
// UTF-8 names, deflated at level 6 (or stored, `method` ZIP_CM_STORE) and dated 1980-01-01
// 00:00:00. Empty when libzip refuses them.
inline std::string libzip_archive(const std::vector<std::pair<std::string, std::string>>& entries,
                                  zip_int32_t method = ZIP_CM_DEFLATE) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  zip_error_fini(&error);
  if (buffer == nullptr) return {};
  zip_source_keep(buffer);
  std::unique_ptr<zip_source_t, decltype(&zip_source_free)> keep(buffer, zip_source_free);
  zip_t* archive = zip_open_from_source(buffer, ZIP_TRUNCATE, nullptr);
  if (archive == nullptr) return {};
  for (const auto& [name, data] : entries) {
    zip_source_t* source = zip_source_buffer(archive, data.data(), data.size(), 0);
    const zip_int64_t index = zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0 ||
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), method, 6) != 0 ||
        zip_file_set_dostime(archive, static_cast<zip_uint64_t>(index), 0, 0x0021, 0) != 0) {
      if (index < 0) zip_source_free(source);
      zip_discard(archive);
      return {};
    }
  }
  if (zip_close(archive) != 0 || zip_source_open(buffer) != 0) return {};
  std::string out;
  char chunk[16384];
  for (zip_int64_t n; (n = zip_source_read(buffer, chunk, sizeof chunk)) > 0;) {
    out.append(chunk, static_cast<std::size_t>(n));
  }
  zip_source_close(buffer);
  return out;
}

inline std::string entry_data(const std::vector<UnzippedEntry>& entries, std::string_view name) {
  for (const auto& e : entries)
    if (e.name == name) return e.data;
  return "<missing>";
}

}  // namespace chart::testing
