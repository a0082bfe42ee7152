// Whether the maker's service announced a release newer than the running add-in.
//
// The update check (agent/account/update.h) keeps the latest `Release` it learned; the pane asks
// `newer_release` for its update notice and its download command (the `pending_update` slot of
// the pane's account operations).
//
//   if (auto release = newer_release()) offer(release->version, release->url);
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "agent/account/update.h"

namespace corvella::agent::jobs {

// A version as numbers: dot-separated unsigned decimals (digits only, one leading "+" allowed)
// that fit in 64 bits; none for anything else.
std::optional<std::vector<std::uint64_t>> read_version(std::string_view text);

// The kept release when its version is newer than `running` and its address is https; none
// otherwise, before any successful check, or when either version cannot be read.
std::optional<account::Release> newer_release(std::string_view running = account::addin_version);

}  // namespace corvella::agent::jobs
