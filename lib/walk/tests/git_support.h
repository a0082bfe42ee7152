// Helpers of the walk's tests: files made in a scratch folder, and git run on it with the user's
// own configuration kept out (HOME and XDG_CONFIG_HOME point into the scratch folder).
#pragma once

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace walk_test {

inline void make_file(const std::filesystem::path& path, std::string_view content = "x") {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

// What the shell command printed on its standard output, run in `folder`.
inline std::string run_in(const std::filesystem::path& folder, const std::string& command) {
  const std::string line = "cd '" + folder.string() + "' && " + command;
  std::string out;
  if (FILE* pipe = ::popen(line.c_str(), "r")) {
    char buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
      out.append(buffer, got);
    ::pclose(pipe);
  }
  return out;
}

}  // namespace walk_test
