// A copied chart's zip archive (the clipboard package or its embedded workbook), opened read-only
// over bytes in memory.
#pragma once

#include <zip.h>

#include <optional>
#include <string>
#include <string_view>

namespace chart::copied_detail {

struct Archive {
  zip_t* zip = nullptr;
  Archive() = default;
  Archive(const Archive&) = delete;
  Archive& operator=(const Archive&) = delete;
  ~Archive() {
    if (zip != nullptr) zip_discard(zip);
  }
};

// Opens `bytes` (which must outlive the archive) into `archive`; libzip's error text when they
// are not a zip archive.
inline std::optional<std::string> open_archive(Archive& archive, std::string_view bytes) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  if (source != nullptr) {
    archive.zip = zip_open_from_source(source, ZIP_RDONLY, &error);
    if (archive.zip == nullptr) zip_source_free(source);
  }
  std::optional<std::string> failure;
  if (archive.zip == nullptr) failure = zip_error_strerror(&error);
  zip_error_fini(&error);
  return failure;
}

}  // namespace chart::copied_detail
