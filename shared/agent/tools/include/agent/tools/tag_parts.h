// The tag parts of a deck package: the ZIP entries under "ppt/tags/", found in the archive's
// order over libzip.
//
//   zip_t* archive = zip_open(path, ZIP_RDONLY, &error);
//   PackageEntries entries(archive);
//   while (auto part = next_tag_part(entries)) ... read *part ...
//
// An entry's name is its stored bytes as UTF-8 when they are valid, else as code page 437 (the
// ZIP format's default).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct zip;

namespace corvella::agent {

// A walk over the entries of an open archive, which it does not own and which must outlive it.
class PackageEntries {
 public:
  explicit PackageEntries(struct zip* archive);
  // The next entry's name; an entry whose name cannot be read is passed over. None at the end.
  std::optional<std::string> next_name();

 private:
  struct zip* archive_;
  std::int64_t next_ = 0;
  std::int64_t count_ = 0;
};

// An entry name from its stored bytes: UTF-8 when valid, else code page 437.
std::optional<std::string> zip_entry_name(std::string_view stored);

// Whether a name is that of a tag part: longer than 8 bytes, "ppt/tags" and then "/".
bool is_tag_part_name(std::string_view name);

// The name of the next entry that is a tag part, or none when the entries are used up.
std::optional<std::string> next_tag_part(PackageEntries& entries);

}  // namespace corvella::agent
