// Small helpers of the services tests: a temporary folder, a scoped environment variable and a
// scoped current folder.
#pragma once

#include "scoped_env.h"

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace services_test {

// Owns a new folder and removes it with all its contents at the end. Copying is deleted, as two
// owners would remove the same folder.
class TempDir {
 public:
  TempDir() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "gantry-services-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's, so it needs the string's own writable buffer.
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempDir() {
    // With an error code the removal does not throw from the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

using test_support::ScopedEnv;

// The current folder belongs to the whole process, so other threads see the change too.
class ScopedCwd {
 public:
  explicit ScopedCwd(const std::filesystem::path& to) : old_(std::filesystem::current_path()) {
    std::filesystem::current_path(to);
  }
  ~ScopedCwd() {
    std::error_code ignored;
    std::filesystem::current_path(old_, ignored);
  }
  ScopedCwd(const ScopedCwd&) = delete;
  ScopedCwd& operator=(const ScopedCwd&) = delete;

 private:
  std::filesystem::path old_;
};

inline void write_file(const std::filesystem::path& path, const std::string& bytes) {
  // Earlier content is replaced, and the stream closes on return, so a reader then finds the
  // bytes.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

}  // namespace services_test
