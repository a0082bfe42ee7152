#include "base/notices.h"

#include <utility>

#include <fmt/format.h>

#include "base/addin_log.h"

namespace corvella::windows {
namespace {

// Written and taken between calls into the host, never held across one, so a plain per-thread
// value suffices.
thread_local std::optional<std::string> latest_notice;

}  // namespace

void show_notice(std::string_view text) {
  write_addin_log(fmt::format("notice: {}", text));
  latest_notice = std::string(text);
}

std::optional<std::string> take_latest_notice() {
  return std::exchange(latest_notice, std::nullopt);
}

void clear_latest_notice() {
  latest_notice.reset();
}

}  // namespace corvella::windows
