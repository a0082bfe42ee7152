/*
 * Keeps, for each path, the last hash it was given and, within one byte budget, the contents of
 * files remembered lately. remember stores both; note_hash replaces the hash alone, and recall
 * compares the two, so content cached under another hash is no longer given out. One mutex guards
 * the hashes, the entries and their byte total; drop_cached does not take it, so its caller must
 * hold it.
 */
#include "gantry/tools/files/known_files.h"

#include <algorithm>
#include <utility>

#include "gantry/tools/workspace/local.h"

namespace gantry_tools::files {

void KnownFiles::drop_cached(const std::filesystem::path& path) {
  auto found = std::find_if(cached_.begin(), cached_.end(),
                            [&](const Entry& entry) { return entry.path == path; });
  if (found == cached_.end()) return;
  total_ -= found->content->size();
  cached_.erase(found);
}

void KnownFiles::remember(const std::filesystem::path& path, std::string_view content) {
  // The digest of up to 16 MiB is the slow part: it is taken before the lock.
  std::string hash = workspace::sha256_hex(content);
  auto shared = content.size() <= known_contents_budget
                    ? std::make_shared<const std::string>(content)
                    : std::shared_ptr<const std::string>();
  std::lock_guard guard(lock_);
  hashes_[path] = hash;
  // Dropped before the budget loop, so the old copy's bytes do not push out other files.
  drop_cached(path);
  // For content above the budget, the hash alone is kept.
  if (!shared) return;
  while (!cached_.empty() && total_ + shared->size() > known_contents_budget) {
    total_ -= cached_.front().content->size();
    cached_.pop_front();
  }
  total_ += shared->size();
  cached_.push_back(Entry{path, std::move(hash), std::move(shared)});
}

void KnownFiles::note_hash(const std::filesystem::path& path, std::string hash) {
  std::lock_guard guard(lock_);
  hashes_[path] = std::move(hash);
}

void KnownFiles::forget(const std::filesystem::path& path) {
  std::lock_guard guard(lock_);
  hashes_.erase(path);
  drop_cached(path);
}

KnownFiles::Recalled KnownFiles::recall(const std::filesystem::path& path) const {
  std::lock_guard guard(lock_);
  Recalled recalled;
  auto hash = hashes_.find(path);
  if (hash == hashes_.end()) return recalled;
  recalled.hash = hash->second;
  for (const Entry& entry : cached_) {
    if (entry.path == path && entry.hash == hash->second) recalled.content = entry.content;
  }
  return recalled;
}

std::uint64_t KnownFiles::cached_bytes() const {
  std::lock_guard guard(lock_);
  return total_;
}

}  // namespace gantry_tools::files
