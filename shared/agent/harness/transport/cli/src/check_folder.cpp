// The folder a check's command runs in, and the version floor of a harness.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "agent/harness/transport/cli/child.h"
#include "json/utf8.h"
#include "system/process.h"

namespace corvella::agent::harness::transport::cli {

namespace {

// The dotted numbers at the start of a version ("v1.2.3-beta" gives 1, 2, 3); none when it does
// not begin with a digit once leading "v"s are passed over.
std::vector<unsigned long> version_numbers(std::string_view version) {
  while (!version.empty() && (version.front() == 'v' || version.front() == 'V'))
    version.remove_prefix(1);
  std::vector<unsigned long> numbers;
  while (!version.empty()) {
    unsigned long number = 0;
    const auto [end, error] =
        std::from_chars(version.data(), version.data() + version.size(), number);
    if (error != std::errc() || end == version.data()) break;
    numbers.push_back(number);
    version.remove_prefix(static_cast<std::size_t>(end - version.data()));
    if (version.size() < 2 || version.front() != '.') break;
    version.remove_prefix(1);
  }
  return numbers;
}

bool version_character(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '.' || c == '-' || c == '+';
}

// Whether `word` begins with at least two dotted numbers ("1.2", "0.177.3-beta").
bool version_shaped(std::string_view word) {
  std::size_t at = 0;
  int numbers = 0;
  for (;;) {
    const std::size_t start = at;
    while (at < word.size() && std::isdigit(static_cast<unsigned char>(word[at])) != 0)
      ++at;
    if (at == start) return false;
    if (++numbers >= 2) return true;
    if (at >= word.size() || word[at] != '.') return false;
    ++at;
  }
}

}  // namespace

namespace {

// A line's first version word, and whether that word is all the line holds.
struct LineVersion {
  std::optional<std::string> version;
  bool alone = false;
};

LineVersion line_version(std::string_view line) {
  LineVersion found;
  int words = 0;
  std::size_t at = 0;
  while (at < line.size()) {
    // The next word: the characters up to the next white space.
    const std::size_t start = at;
    std::size_t end = at;
    while (at < line.size()) {
      if (json::utf8::is_white_space(json::utf8::next_code_point(line, at))) break;
      end = at;
    }
    if (end == start) continue;
    ++words;
    if (found.version) continue;
    std::string_view word = line.substr(start, end - start);
    while (!word.empty() && (word.front() == 'v' || word.front() == 'V'))
      word.remove_prefix(1);
    std::size_t length = 0;
    while (length < word.size() && version_character(word[length]))
      ++length;
    word = word.substr(0, length);
    while (word.ends_with('.'))
      word.remove_suffix(1);
    if (version_shaped(word)) found.version = std::string(word);
  }
  found.alone = found.version && words == 1;
  return found;
}

bool names_any(std::string_view line, std::span<const std::string_view> names) {
  std::string lower(line);
  std::ranges::transform(lower, lower.begin(),
                         [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return std::ranges::any_of(names, [&lower](std::string_view name) {
    std::string wanted(name);
    std::ranges::transform(wanted, wanted.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return !wanted.empty() && lower.find(wanted) != std::string::npos;
  });
}

}  // namespace

std::optional<std::string> version_token(std::string_view output,
                                         std::span<const std::string_view> names) {
  std::optional<std::string> named;
  std::optional<std::string> alone;
  std::optional<std::string> first;
  for (std::size_t at = 0; at <= output.size() && !named;) {
    std::size_t end = output.find('\n', at);
    if (end == std::string_view::npos) end = output.size();
    LineVersion line = line_version(output.substr(at, end - at));
    if (line.version) {
      if (names_any(output.substr(at, end - at), names)) named = line.version;
      if (line.alone && !alone) alone = line.version;
      if (!first) first = line.version;
    }
    at = end + 1;
  }
  if (named) return named;
  if (alone) return alone;
  return first;
}

std::expected<CheckFolder, std::string> CheckFolder::make(const std::filesystem::path& parent,
                                                          std::string_view name) {
  std::error_code error;
  std::filesystem::path under = parent;
  if (under.empty()) under = std::filesystem::temp_directory_path(error);
  if (error) return std::unexpected(error.message());
  std::string pattern = (under / fmt::format("{}-XXXXXX", name)).string();
  // mkdtemp makes the folder 0700.
  if (::mkdtemp(pattern.data()) == nullptr) {
    return std::unexpected(std::error_code(errno, std::generic_category()).message());
  }
  std::filesystem::path folder(pattern);
  corvella_system::UniqueFd removal = corvella_system::remove_folder_with_host(folder);
  return CheckFolder(std::move(folder), removal.release());
}

CheckFolder& CheckFolder::operator=(CheckFolder&& other) noexcept {
  if (this != &other) {
    CheckFolder dropped(std::exchange(path_, std::exchange(other.path_, {})),
                        std::exchange(removal_, std::exchange(other.removal_, -1)));
  }
  return *this;
}

CheckFolder::~CheckFolder() {
  if (path_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
  corvella_system::keep_folder_removed(corvella_system::UniqueFd(removal_));
}

namespace {

constexpr std::string_view temp_folder_prefix = "corvella-tmp-";

std::filesystem::path runtime_folder() {
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) return runtime;
  std::error_code ignored;
  return std::filesystem::temp_directory_path(ignored);
}

// The host's process id in a temporary folder's name ("corvella-tmp-<pid>-XXXXXX"); none for
// another name.
std::optional<pid_t> temp_folder_host(std::string_view name) {
  if (!name.starts_with(temp_folder_prefix)) return std::nullopt;
  name.remove_prefix(temp_folder_prefix.size());
  pid_t pid = 0;
  const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
  if (error != std::errc() || pid <= 0 || end == name.data() + name.size() || *end != '-')
    return std::nullopt;
  return pid;
}

// Removes the temporary folders of this user's hosts that are gone (killed before they could
// remove them): what their programs left there goes with them.
void remove_left_temp_folders(const std::filesystem::path& under) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(under, error)) {
    const std::optional<pid_t> host = temp_folder_host(entry.path().filename().native());
    if (!host || *host == ::getpid()) continue;
    struct stat facts {};
    // Only a folder of this user's own, never what a link names.
    if (::lstat(entry.path().c_str(), &facts) != 0 || !S_ISDIR(facts.st_mode) ||
        facts.st_uid != ::geteuid())
      continue;
    if (::kill(*host, 0) == 0 || errno != ESRCH) continue;
    std::error_code ignored;
    std::filesystem::remove_all(entry.path(), ignored);
  }
}

}  // namespace

std::expected<CheckFolder, std::string> program_temp_folder() {
  const std::filesystem::path under = runtime_folder();
  remove_left_temp_folders(under);
  return CheckFolder::make(under, fmt::format("{}{}", temp_folder_prefix, ::getpid()));
}

std::optional<std::filesystem::path> node_compile_cache_folder() {
  static std::mutex lock;
  static std::optional<CheckFolder> kept;
  const std::lock_guard held(lock);
  // Made again when the runtime folder changed or lost it (a test's runtime folder removed).
  std::error_code error;
  if (kept && (kept->path().parent_path() != runtime_folder() ||
               !std::filesystem::is_directory(kept->path(), error)))
    kept.reset();
  if (!kept) {
    auto made = program_temp_folder();
    if (!made) return std::nullopt;
    kept.emplace(std::move(*made));
  }
  return kept->path();
}

std::vector<std::string> environment_with_temp(std::vector<std::string> entries,
                                               const CheckFolder& temp) {
  // Bun-made programs before Bun 1.2 (OpenCode 1.1) take their temporary folder from BUN_TMPDIR
  // alone, and unpack a 4 MB library into it at each start: without it, one was left in /tmp a
  // start.
  std::erase_if(entries, [](const std::string& entry) {
    return entry.starts_with("TMPDIR=") || entry.starts_with("BUN_TMPDIR=");
  });
  entries.push_back("TMPDIR=" + temp.path().string());
  entries.push_back("BUN_TMPDIR=" + temp.path().string());
  // Node keeps its compile cache under TMPDIR unless told otherwise: in a fresh folder each start
  // compiles the program anew (150 ms of GitHub Copilot's 340 ms start to its first answer).
  const bool chosen = std::ranges::any_of(
      entries, [](const std::string& entry) { return entry.starts_with("NODE_COMPILE_CACHE="); });
  if (!chosen) {
    if (std::optional<std::filesystem::path> cache = node_compile_cache_folder())
      entries.push_back("NODE_COMPILE_CACHE=" + cache->string());
  }
  return entries;
}

bool version_below(std::string_view version, std::string_view floor) {
  const std::vector<unsigned long> have = version_numbers(version);
  if (have.empty()) return false;
  const std::vector<unsigned long> need = version_numbers(floor);
  for (std::size_t k = 0; k < std::max(have.size(), need.size()); ++k) {
    const unsigned long a = k < have.size() ? have[k] : 0;
    const unsigned long b = k < need.size() ? need[k] : 0;
    if (a != b) return a < b;
  }
  return false;
}

std::string too_old_text(std::string_view program, std::string_view version,
                         std::string_view command) {
  return fmt::format("{} {} is too old for Corvella: update it with {}.", program, version,
                     command);
}

}  // namespace corvella::agent::harness::transport::cli
