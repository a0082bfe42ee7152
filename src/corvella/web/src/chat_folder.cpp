/*
 * Looks up the limits file and the web switch on disk at each call and keeps nothing between
 * calls. Trouble with the file system or the content becomes an empty or false result, so callers
 * can't tell a missing file from a broken one.
 */
#include "corvella/web/chat_folder.h"

#include <string>
#include <system_error>

#include "json/utf8.h"
#include "system/file_read.h"

namespace corvella_gantry::corvella::web {

std::optional<json::Value> read_limits_in(const std::filesystem::path& folder) {
  auto text = corvella_system::read_file(folder / ".corvella" / "limits.json");
  if (!text) return std::nullopt;
  if (!json::utf8::is_valid(*text)) return std::nullopt;
  auto parsed = json::parse(*text);
  if (!parsed) return std::nullopt;
  return std::move(*parsed);
}

std::optional<json::Value> read_limits() {
  std::error_code error;
  const std::filesystem::path folder = std::filesystem::current_path(error);
  if (error) return std::nullopt;
  return read_limits_in(folder);
}

bool web_turned_on_in(const std::filesystem::path& folder) {
  // Passing an error code keeps a denied or broken path from throwing; it then counts as off.
  std::error_code error;
  const auto status = std::filesystem::status(folder / ".corvella" / "web", error);
  return !error && std::filesystem::exists(status);
}

bool web_turned_on() {
  std::error_code error;
  const std::filesystem::path folder = std::filesystem::current_path(error);
  if (error) return false;
  return web_turned_on_in(folder);
}

std::optional<std::uint64_t> positive_limit(const json::Value& limits, std::string_view key) {
  if (!limits.is_object()) return std::nullopt;
  const auto found = limits.find(key);
  if (found == limits.end()) return std::nullopt;
  // Unsigned values are read first at full width, so a limit above 2^63-1 doesn't pass through the
  // signed read below. 30.0 matches neither branch and ends as absent.
  if (found->is_number_unsigned()) {
    const auto value = found->get<std::uint64_t>();
    if (value >= 1) return value;
    return std::nullopt;
  }
  if (found->is_number_integer()) {
    const auto value = found->get<std::int64_t>();
    if (value >= 1) return static_cast<std::uint64_t>(value);
  }
  return std::nullopt;
}

}  // namespace corvella_gantry::corvella::web
