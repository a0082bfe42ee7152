#include "sandbox/grants.h"

namespace corvella::sandbox {

SandboxGrant SandboxGrants::grant(const std::filesystem::path& path) {
  std::lock_guard lock(mutex_);
  ++counts_[path];
  return SandboxGrant{path, this};
}

void SandboxGrants::release(const SandboxGrant& grant) {
  {
    std::lock_guard lock(mutex_);
    auto found = counts_.find(grant.path);
    if (found == counts_.end()) return;
    if (--found->second > 0) return;
    counts_.erase(found);
    // Taken back under the lock, so that a grant of the same path made meanwhile cannot be
    // undone by this take-back.
    if (take_back_) take_back_(grant.path);
  }
}

std::size_t SandboxGrants::holders(const std::filesystem::path& path) const {
  std::lock_guard lock(mutex_);
  auto found = counts_.find(path);
  return found == counts_.end() ? 0 : found->second;
}

SandboxGrants& sandbox_grants() {
  static SandboxGrants table;
  return table;
}

void release_sandbox_grant(const SandboxGrant& grant) {
  (grant.table ? *grant.table : sandbox_grants()).release(grant);
}

}  // namespace corvella::sandbox
