#include "agent/jobs/release.h"

#include <charconv>

namespace corvella::agent::jobs {

std::optional<std::vector<std::uint64_t>> read_version(std::string_view text) {
  std::vector<std::uint64_t> numbers;
  for (;;) {
    const auto dot = text.find('.');
    std::string_view digits = text.substr(0, dot);
    if (digits.starts_with('+')) digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    std::uint64_t number = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    // Digits only, and all of them: "1-beta", "v1" and values past 64 bits are no version.
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    numbers.push_back(number);
    if (dot == std::string_view::npos) return numbers;
    text.remove_prefix(dot + 1);
  }
}

std::optional<account::Release> newer_release(std::string_view running) {
  const std::optional<account::Release> kept = account::update_state().latest;
  if (!kept) return std::nullopt;
  // The pane opens this address in the browser to download the add-in: only over https.
  if (!kept->url.starts_with("https://")) return std::nullopt;
  const auto kept_version = read_version(kept->version);
  const auto running_version = read_version(running);
  if (!kept_version || !running_version) return std::nullopt;
  // Number by number from the left; a list that begins the other is the older one.
  if (!std::lexicographical_compare(running_version->begin(), running_version->end(),
                                    kept_version->begin(), kept_version->end()))
    return std::nullopt;
  return kept;
}

}  // namespace corvella::agent::jobs
