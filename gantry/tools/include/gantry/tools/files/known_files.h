// `KnownFiles`: what the agent last read or wrote of each file of a workspace, shared by the
// file tools of one tool set. Per path the SHA-256 digest of that content, and within an 8 MiB
// budget the content itself (oldest first out), so that an edit applies to the content the agent
// saw and notices, by the digest, a file changed since.
//
//   known->remember(path, text);                 // read whole, or written
//   known->note_hash(path, digest);              // read in windows: the digest only
//   auto [hash, content] = known->recall(path);  // content only while it has that digest
//
// Every operation takes the store's lock for its own short work; none touches the disk.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace gantry_tools::files {

inline constexpr std::uint64_t known_contents_budget = 8u << 20;

class KnownFiles {
 public:
  struct Recalled {
    std::optional<std::string> hash;
    std::shared_ptr<const std::string> content;  // null when not cached under that hash
  };

  void remember(const std::filesystem::path& path, std::string_view content);
  void note_hash(const std::filesystem::path& path, std::string hash);
  void forget(const std::filesystem::path& path);
  Recalled recall(const std::filesystem::path& path) const;

  // The bytes cached now (for tests and the store's own check).
  std::uint64_t cached_bytes() const;

 private:
  struct Entry {
    std::filesystem::path path;
    std::string hash;
    std::shared_ptr<const std::string> content;
  };
  void drop_cached(const std::filesystem::path& path);

  mutable std::mutex lock_;
  std::map<std::filesystem::path, std::string> hashes_;
  std::deque<Entry> cached_;  // oldest first
  std::uint64_t total_ = 0;
};

}  // namespace gantry_tools::files
