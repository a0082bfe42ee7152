// What may happen to chats.db beside the store, for the store's tests on real SQLite: another
// process holding it, and a table's root page overwritten in the closed file; and what the
// sqlite3 program reads of a file.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "sqlite/sqlite.h"

namespace corvella::agent::testing {

// The other process's side: the test program started again as that process (its environment
// names the file) holds the lock before `main` runs, says so on its standard output and lets go
// when its standard input ends.
inline int hold_as_other_program() {
  const char* file = std::getenv("CORVELLA_TEST_OTHER_PROGRAM_DB");
  if (file == nullptr) return 0;
  const bool whole_file = std::getenv("CORVELLA_TEST_OTHER_PROGRAM_WHOLE") != nullptr;
  auto db = sqlite::Connection::open(file);
  bool held = db.has_value();
  if (held && whole_file) held = db->execute("PRAGMA locking_mode = EXCLUSIVE").has_value();
  if (held) held = db->execute(whole_file ? "BEGIN EXCLUSIVE" : "BEGIN IMMEDIATE").has_value();
  char said = held ? 'y' : 'n';
  (void)!::write(1, &said, 1);
  (void)!::read(0, &said, 1);
  if (held) (void)db->execute("COMMIT");
  ::_exit(0);
}
inline const int other_program_entry = hold_as_other_program();

// Another process holding chats.db: its write lock (BEGIN IMMEDIATE, readers go on) or, for a
// first opening that must fail, the whole file (exclusive locking mode, BEGIN EXCLUSIVE), until
// `release`. Returns once it holds it. The process is this test program started afresh, so that
// its SQLite shares nothing with this one's (a fork alone would carry this process's view of the
// file's locks, and lose its own when this process closes its last connection to it).
class OtherProgram {
 public:
  OtherProgram(const std::filesystem::path& file, bool whole_file) {
    int ready[2];
    int release[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) return;
    if (::pipe2(release, O_CLOEXEC) != 0) {
      ::close(ready[0]);
      ::close(ready[1]);
      return;
    }
    // Made before the fork: the child only duplicates two descriptors and starts the program.
    std::vector<std::string> variables;
    for (char** at = environ; *at != nullptr; ++at)
      variables.emplace_back(*at);
    variables.push_back("CORVELLA_TEST_OTHER_PROGRAM_DB=" + file.string());
    if (whole_file) variables.emplace_back("CORVELLA_TEST_OTHER_PROGRAM_WHOLE=1");
    std::vector<char*> envp;
    for (std::string& variable : variables)
      envp.push_back(variable.data());
    envp.push_back(nullptr);
    char name[] = "other-program";
    char* argv[] = {name, nullptr};
    pid_ = ::fork();
    if (pid_ == 0) {
      if (::dup2(release[0], 0) < 0 || ::dup2(ready[1], 1) < 0) ::_exit(127);
      ::execve("/proc/self/exe", argv, envp.data());
      ::_exit(127);
    }
    ::close(ready[1]);
    ::close(release[0]);
    release_ = release[1];
    char said = 'n';
    held_ = pid_ > 0 && ::read(ready[0], &said, 1) == 1 && said == 'y';
    ::close(ready[0]);
  }
  OtherProgram(const OtherProgram&) = delete;
  OtherProgram& operator=(const OtherProgram&) = delete;
  ~OtherProgram() { release(); }
  bool held() const { return held_; }
  void release() {
    if (release_ < 0) return;
    ::close(release_);
    release_ = -1;
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }

 private:
  pid_t pid_ = -1;
  int release_ = -1;
  bool held_ = false;
};

// Points `table` of the live chats.db at a page the file doesn't have, as another program's
// damage would: the next statement that reads it finds the file malformed.
inline void damage_live(const std::filesystem::path& file, std::string_view table) {
  auto other = sqlite::Connection::open(file);
  ASSERT_TRUE(other);
  ASSERT_TRUE(other->execute("PRAGMA writable_schema = ON"));
  ASSERT_TRUE(other->execute(
      fmt::format("UPDATE sqlite_schema SET rootpage = 9999 WHERE name = '{}'", table)));
  std::int64_t version = 0;
  {
    auto statement = other->prepare("PRAGMA schema_version");
    ASSERT_TRUE(statement && statement->step().value_or(false));
    version = statement->column_int64(0).value_or(0);
  }
  ASSERT_TRUE(other->execute(fmt::format("PRAGMA schema_version = {}", version + 1)));
}

// Overwrites the root page of `table` in the closed chats.db (of 4 KiB pages).
inline void damage_root_page(const std::filesystem::path& file, std::string_view table) {
  std::int64_t root = 0;
  {
    auto db = sqlite::Connection::open(file);
    ASSERT_TRUE(db);
    auto statement = db->prepare("SELECT rootpage FROM sqlite_schema WHERE name = ?1");
    ASSERT_TRUE(statement);
    ASSERT_TRUE(statement->bind_text(1, table));
    ASSERT_TRUE(statement->step().value_or(false)) << table;
    root = statement->column_int64(0).value_or(0);
  }
  ASSERT_GT(root, 1);
  std::fstream damage(file, std::ios::in | std::ios::out | std::ios::binary);
  damage.seekp((root - 1) * 4096);
  const std::string junk(4096, '\x55');
  damage.write(junk.data(), static_cast<std::streamsize>(junk.size()));
}

// The lines the sqlite3 program prints for `sql` on the file, read only.
inline std::vector<std::string> sqlite3_lines(const std::filesystem::path& file,
                                              const std::string& sql) {
  const std::string command = fmt::format(
      "sqlite3 -readonly -batch -noheader -separator '|' '{}' \"{}\" 2>&1", file.string(), sql);
  std::vector<std::string> lines;
  FILE* out = ::popen(command.c_str(), "r");
  if (out == nullptr) return lines;
  std::string text;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, out)) > 0;)
    text.append(buffer, n);
  ::pclose(out);
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

inline std::vector<std::string> sqlite3_fields(const std::string& line) {
  std::vector<std::string> parts;
  std::size_t at = 0;
  for (std::size_t bar; (bar = line.find('|', at)) != std::string::npos; at = bar + 1)
    parts.push_back(line.substr(at, bar - at));
  parts.push_back(line.substr(at));
  return parts;
}

}  // namespace corvella::agent::testing
