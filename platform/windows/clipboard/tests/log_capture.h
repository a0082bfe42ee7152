// The add-in log of a test: LOCALAPPDATA points at a fresh folder while the fixture lives.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace corvella::windows::testing {

class LogFolder {
 public:
  LogFolder() {
    root_ = std::filesystem::temp_directory_path() /
            ("corvella-log-" + std::to_string(::getpid()) + "-" + std::to_string(++count()));
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_);
    ::setenv("LOCALAPPDATA", root_.c_str(), 1);
  }
  ~LogFolder() {
    ::unsetenv("LOCALAPPDATA");
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  // The log's records without their time stamps.
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    std::ifstream file(root_ / "Corvella" / "addin.log");
    for (std::string line; std::getline(file, line);) {
      auto at = line.find("] ");
      out.push_back(at == std::string::npos ? line : line.substr(at + 2));
    }
    return out;
  }
  const std::filesystem::path& root() const { return root_; }

 private:
  static int& count() {
    static int n = 0;
    return n;
  }
  std::filesystem::path root_;
};

}  // namespace corvella::windows::testing
