// Reading back what sandboxed code left in its job folder. The code may leave anything at a
// file's name: a link to a file of the user's, a pipe that never ends a read, a second name of a
// file outside, gigabytes. `read_back_job_file` opens the name in the folder without following a
// link, takes only a regular file of one name within its size limit, and copies it by descriptor
// into a private file of the process's own (0600, under its own name in a fresh 0700 folder of
// the process's temporary folder, which no sandbox sees). Only that copy is read by anything
// outside the sandbox.
//
//   auto result = read_back_job_file(job, "result.json", {.bytes = 16 << 20});
//   if (result) ... result->bytes() ... result->path() ...   // the copy, removed when dropped
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "system/process.h"

namespace corvella::sandbox {

struct ReadBackLimit {
  std::uint64_t bytes = 0;
  // A longer file gives its first `bytes` instead of being refused.
  bool keep_start = false;
};

enum class ReadBackFault : std::uint8_t { missing, link, not_regular, more_names, too_large, io };

struct ReadBackError {
  ReadBackFault fault = ReadBackFault::io;
  // "the code left no {name}", "{name} is a symbolic link", "{name} is not a regular file",
  // "{name} has another name (a hard link)", "{name} is larger than {n} MiB", "reading {name}: ..."
  std::string text;
};

// The private copy of a job file; removed with its folder when dropped.
class JobFileCopy {
 public:
  JobFileCopy() = default;
  JobFileCopy(std::filesystem::path path, corvella_system::UniqueFd file, std::uint64_t size,
              bool cut);
  JobFileCopy(JobFileCopy&& other) noexcept;
  JobFileCopy& operator=(JobFileCopy&& other) noexcept;
  JobFileCopy(const JobFileCopy&) = delete;
  JobFileCopy& operator=(const JobFileCopy&) = delete;
  ~JobFileCopy();

  // Empty for a default-made copy.
  const std::filesystem::path& path() const { return path_; }
  std::uint64_t size() const { return size_; }
  // Whether the file was longer than the limit and only its start was copied.
  bool cut() const { return cut_; }
  // The copy's bytes, read through its own descriptor.
  std::expected<std::string, std::string> bytes() const;

 private:
  std::filesystem::path path_;
  corvella_system::UniqueFd file_;
  std::uint64_t size_ = 0;
  bool cut_ = false;
};

// The file `name` (one name, no "/") of `folder`, checked and copied as above.
std::expected<JobFileCopy, ReadBackError> read_back_job_file(const std::filesystem::path& folder,
                                                             std::string_view name,
                                                             ReadBackLimit limit);

}  // namespace corvella::sandbox
