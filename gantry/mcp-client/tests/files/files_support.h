// A home folder and a project folder in a fresh temporary folder, with file helpers.
#pragma once

#include "scoped_env.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "gantry/mcp_client/files.h"

namespace mcp_files_test {

class Folders {
 public:
  Folders() {
    // `mkdtemp` overwrites the X's in place, so the pattern has to be a writable string rather
    // than a literal.
    std::string pattern = (std::filesystem::temp_directory_path() / "mcp-files-XXXXXX").string();
    base_ = ::mkdtemp(pattern.data());
    std::filesystem::create_directories(home());
    std::filesystem::create_directories(root());
  }
  ~Folders() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(base_, ignored);
  }
  // A copy would remove the same folder a second time, while the other object still uses it.
  Folders(const Folders&) = delete;
  Folders& operator=(const Folders&) = delete;

  std::filesystem::path base() const { return base_; }
  std::filesystem::path home() const { return base_ / "home"; }
  std::filesystem::path root() const { return base_ / "project"; }
  std::filesystem::path user_file() const { return home() / "mcp.json"; }
  std::filesystem::path project_file() const { return root() / ".gantry" / "mcp.json"; }
  // The `false` is `on_other_host`: the project counts as local.
  gantry_mcp_client::McpFolders folders() const { return {home(), root(), false}; }
  gantry_mcp_client::McpPlace user_place() const {
    return {home(), home() / "mcp.lock", gantry_mcp_client::ServerScope::User};
  }
  // Both places share the one lock file in the home folder. The constructor does not create
  // `.gantry`, so a test can check who does.
  gantry_mcp_client::McpPlace project_place() const {
    return {root() / ".gantry", home() / "mcp.lock", gantry_mcp_client::ServerScope::Project};
  }

 private:
  std::filesystem::path base_;
};

inline void write_text(const std::filesystem::path& path, std::string_view text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// Binary mode keeps `\r\n` intact for exact comparisons. A missing file reads as an empty string.
inline std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

using test_support::ScopedEnv;

}  // namespace mcp_files_test
