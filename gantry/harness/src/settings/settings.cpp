#include "gantry/harness/settings/settings.h"

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <sstream>
#include <system_error>

#include <fmt/format.h>
#include <toml++/toml.h>

#include "gantry/harness/services/services.h"
#include "json/utf8.h"
#include "system/file_read.h"
#include "trace/subscriber.h"

namespace gantry_harness::settings {

namespace {

std::optional<std::string> non_empty_variable(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value) return std::nullopt;
  return std::string(value);
}

std::optional<std::filesystem::path> user_home_folder() {
  if (auto home = non_empty_variable("HOME")) return std::filesystem::path(*home);
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found ||
      !found->pw_dir || !*found->pw_dir) {
    return std::nullopt;
  }
  return std::filesystem::path(found->pw_dir);
}

// Absolute by text: "." and ".." resolved without looking at the disk; kept as it is when the
// current folder cannot be read.
std::filesystem::path absolute_by_text(const std::filesystem::path& path) {
  std::filesystem::path absolute = path;
  if (path.is_relative()) {
    std::error_code error;
    auto current = std::filesystem::current_path(error);
    if (error) return path;
    absolute = current / path;
  }
  absolute = absolute.lexically_normal();
  if (!absolute.has_filename() && absolute != absolute.root_path())
    absolute = absolute.parent_path();
  return absolute;
}

enum class ReadFailure { missing, other };

struct ReadError {
  ReadFailure failure;
  std::string text;
};

std::expected<std::string, ReadError> read_whole_file(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    int error = errno;
    ReadFailure failure =
        (error == ENOENT || error == ENOTDIR) ? ReadFailure::missing : ReadFailure::other;
    return std::unexpected(ReadError{failure, std::generic_category().message(error)});
  }
  auto read = corvella_system::read_all(fd);
  ::close(fd);
  if (!read) return std::unexpected(ReadError{ReadFailure::other, read.error().message()});
  return std::move(*read);
}

json::Value json_of(const toml::node& node);

// Keys in the order the file wrote them (toml++ keeps a table sorted by key).
json::Value json_of_table(const toml::table& table) {
  std::vector<std::pair<const toml::key*, const toml::node*>> members;
  members.reserve(table.size());
  for (const auto& [key, value] : table)
    members.emplace_back(&key, &value);
  std::stable_sort(members.begin(), members.end(), [](const auto& a, const auto& b) {
    const auto& pa = a.first->source().begin;
    const auto& pb = b.first->source().begin;
    return pa.line != pb.line ? pa.line < pb.line : pa.column < pb.column;
  });
  json::Value object = json::Value::object();
  for (const auto& [key, value] : members)
    object[std::string(key->str())] = json_of(*value);
  return object;
}

template <class T>
json::Value datetime_value(const T& value) {
  std::ostringstream text;
  text << value;
  json::Value object = json::Value::object();
  object[std::string(datetime_key)] = text.str();
  return object;
}

json::Value json_of(const toml::node& node) {
  switch (node.type()) {
    case toml::node_type::table:
      return json_of_table(*node.as_table());
    case toml::node_type::array: {
      json::Value array = json::Value::array();
      for (const toml::node& element : *node.as_array())
        array.push_back(json_of(element));
      return array;
    }
    case toml::node_type::string:
      return json::Value(node.as_string()->get());
    case toml::node_type::integer:
      return json::Value(node.as_integer()->get());
    case toml::node_type::floating_point:
      return json::Value(node.as_floating_point()->get());
    case toml::node_type::boolean:
      return json::Value(node.as_boolean()->get());
    case toml::node_type::date:
      return datetime_value(node.as_date()->get());
    case toml::node_type::time:
      return datetime_value(node.as_time()->get());
    case toml::node_type::date_time:
      return datetime_value(node.as_date_time()->get());
    case toml::node_type::none:
      break;
  }
  return json::Value();
}

std::string parse_error_text(const toml::parse_error& error) {
  const auto& begin = error.source().begin;
  if (begin.line == 0) return std::string(error.description());
  return fmt::format("{} at line {} column {}", error.description(), begin.line, begin.column);
}

}  // namespace

std::filesystem::path resolve_gantry_home() {
  std::filesystem::path path;
  if (auto home = non_empty_variable("GANTRY_HOME")) {
    path = *home;
  } else if (auto user = user_home_folder()) {
    path = *user / ".gantry";
  } else {
    path = ".gantry";
  }
  return absolute_by_text(path);
}

Settings read_settings_file(const std::filesystem::path& path) {
  Settings settings;
  settings.path = path.string();
  auto text = read_whole_file(path);
  if (!text) {
    if (text.error().failure == ReadFailure::missing) return settings;
    settings.problems.push_back(
        fmt::format("{}: could not read: {}", settings.path, text.error().text));
    return settings;
  }
  return settings_from_text(std::move(settings.path), *text);
}

Settings settings_from_text(std::string path, std::string_view bytes) {
  Settings settings;
  settings.path = std::move(path);
  // Invalid UTF-8 is a failure to read the file as text, not a TOML error.
  if (!json::utf8::is_valid(bytes)) {
    settings.problems.push_back(
        fmt::format("{}: could not read: stream did not contain valid UTF-8", settings.path));
    return settings;
  }
  try {
    toml::table table = toml::parse(bytes, std::string_view(settings.path));
    settings.table = json_of_table(table);
  } catch (const toml::parse_error& error) {
    settings.problems.push_back(
        fmt::format("{}: not TOML: {}", settings.path, parse_error_text(error)));
  }
  return settings;
}

namespace detail {

std::optional<std::string> section_text(ecs::World& world, std::string_view section) {
  if (!world.get_resource<Settings>()) {
    auto path = services::gantry_home_of_world(world) / settings_file_name;
    world.insert_resource(read_settings_file(path));
  }
  const Settings& settings = *world.get_resource<Settings>();
  if (!settings.table.is_object()) return std::nullopt;
  auto found = settings.table.find(std::string(section));
  if (found == settings.table.end()) return std::nullopt;
  return json::write(*found);
}

void report_section_problem(ecs::World& world, std::string_view section, const json::Error& error) {
  auto settings = world.get_resource_mut<Settings>();
  if (!settings) return;
  // The text without a position: it points into the section's JSON form, not into the file.
  std::string problem = fmt::format("{} [{}]: {}", settings->path, section, error.message);
  trace::event(trace::Level::warn, log_target, problem);
  settings->problems.push_back(std::move(problem));
}

}  // namespace detail

}  // namespace gantry_harness::settings
