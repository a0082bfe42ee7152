// What the add-in leaves in the chat's folder (the agent process's current folder) to steer each
// model call: the limits file `.corvella/limits.json` and the web switch `.corvella/web`. Both
// are looked at anew on every call, so a change applies from the next model call on; nothing is
// reported when they are missing or unreadable.
#pragma once

#include <filesystem>
#include <optional>

#include "json/json.h"

namespace corvella_gantry::corvella::web {

// `.corvella/limits.json` in `folder` as one JSON document (of any kind); none when it is
// missing, unreadable, not UTF-8 or not one JSON document.
std::optional<json::Value> read_limits_in(const std::filesystem::path& folder);
// The same in the process's current folder; none when that folder cannot be found.
std::optional<json::Value> read_limits();

// Whether something exists under `.corvella/web` in `folder`, a file or a folder, links
// followed (a broken link is off).
bool web_turned_on_in(const std::filesystem::path& folder);
// The same in the process's current folder; off when that folder cannot be found.
bool web_turned_on();

// A key of the limits object that counts only as a JSON integer of 1 or more (a fraction, also
// one written as 30.0, zero, a negative number, a string or null count as absent).
std::optional<std::uint64_t> positive_limit(const json::Value& limits, std::string_view key);

}  // namespace corvella_gantry::corvella::web
