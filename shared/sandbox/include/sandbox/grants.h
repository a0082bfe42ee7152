// File-access grants of sandboxed programs, counted per path over all the programs that hold
// them: a path's access is taken back from the sandbox only when the last program holding it
// gives its grant back.
//
//   SandboxGrant grant = sandbox_grants().grant("/home/me/chats/7/workspace");
//   ...
//   release_sandbox_grant(grant);     // the last holder: the access is taken back
//
// Every table keeps its counts under one lock. The process has one table (`sandbox_grants`);
// tests make their own with a take-back that records what it is given.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <utility>

namespace corvella::sandbox {

class SandboxGrants;

// One grant made for one program: the path, and the table that counts it.
struct SandboxGrant {
  std::filesystem::path path;
  SandboxGrants* table = nullptr;
  bool operator==(const SandboxGrant&) const = default;
};

class SandboxGrants {
 public:
  // Takes a path's access back from the sandbox. The sandbox here binds each program's paths
  // into its own namespace, which ends with the program, so the process's table has nothing to
  // take back; the hook is for sandboxes that keep access lists of their own.
  using TakeBack = std::function<void(const std::filesystem::path& path)>;

  explicit SandboxGrants(TakeBack take_back = {}) : take_back_(std::move(take_back)) {}
  SandboxGrants(const SandboxGrants&) = delete;
  SandboxGrants& operator=(const SandboxGrants&) = delete;

  // Counts one more holder of the path.
  SandboxGrant grant(const std::filesystem::path& path);
  // Counts one holder less; at none the access is taken back. A grant of no holder is ignored.
  void release(const SandboxGrant& grant);
  // How many grants of the path are held.
  std::size_t holders(const std::filesystem::path& path) const;

 private:
  mutable std::mutex mutex_;
  std::map<std::filesystem::path, std::size_t> counts_;
  TakeBack take_back_;
};

// The process's table.
SandboxGrants& sandbox_grants();

// Gives the grant back to its table (the process's when it names none).
void release_sandbox_grant(const SandboxGrant& grant);

}  // namespace corvella::sandbox
