// The home folder and the settings file `settings.toml` in it.
//
// Each plugin with settings owns one top-level section (a TOML table) of the file and reads it
// once while it builds, through `settings_section`. The file is read at most once per process,
// by the first plugin that asks, into the resource `Settings`; a change to the file takes effect
// in the next process. A missing file means defaults and no problem; an unreadable file or one
// that is not TOML is one problem and defaults everywhere; a section that does not read into its
// record is one warning, one problem and that plugin's defaults, whole.
//
// Sections are read with the JSON record readers (`json::read_record` and the typed reads of
// `json::Reader`): the section's value is handed to a record's reader in its JSON form, so the
// error texts are the record readers' own ("unknown field `x`, expected one of `a`, `b`, `c`",
// "invalid type: string \"a\", expected u64", ...). Keys keep the order of the file. A TOML date
// or time reaches a record as a map with the one key `datetime_key`, holding its TOML text.
#pragma once

#include <concepts>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "ecs/ecs.h"
#include "json/json.h"

namespace gantry_harness::settings {

inline constexpr std::string_view log_target = "gantry_harness::settings";
inline constexpr std::string_view settings_file_name = "settings.toml";
inline constexpr std::string_view datetime_key = "$__gantry_datetime";

// The record readers' text for a key without a value.
inline constexpr std::string_view value_missing_text = "value is missing";

// Resource: the settings file as read.
struct Settings {
  static constexpr std::string_view type_path = "gantry_harness::settings::Settings";
  std::string path;                   // the file's path as shown to the user
  std::vector<std::string> problems;  // the loader's problem first, then one per failed section
  json::Value table = json::Value::object();  // section name to value, in the file's order

  bool operator==(const Settings&) const = default;
};

// The home folder: `GANTRY_HOME` when set and not empty, else the user's home folder joined with
// ".gantry", else ".gantry"; made absolute against the current folder by its text alone.
std::filesystem::path resolve_gantry_home();

// Reads the settings file; never fails (what went wrong is in `problems`).
Settings read_settings_file(const std::filesystem::path& path);
// The settings of a file's bytes, `path` being the file's path as shown.
Settings settings_from_text(std::string path, std::string_view bytes);

// A section's reader: reads the record from the section's value.
template <class R>
using SectionReader = std::function<json::Result<R>(json::Reader&)>;

namespace detail {
// Creates `Settings` when missing; the section's value in JSON text, or none when absent.
std::optional<std::string> section_text(ecs::World& world, std::string_view section);
// Logs the problem and appends it to `Settings::problems`.
void report_section_problem(ecs::World& world, std::string_view section, const json::Error& error);
}  // namespace detail

// Reads the section `section` into a record R: R's default when the section is absent or fails to
// read (the failure logged and added to `problems`). Creates `Settings` on first use. Only while
// the application is built, on the main thread.
template <class R>
requires std::default_initializable<R> R settings_section(ecs::World& world,
                                                          std::string_view section,
                                                          const SectionReader<R>& read) {
  auto text = detail::section_text(world, section);
  if (!text) return R{};
  json::Reader reader(*text);
  auto record = read(reader);
  if (record) return std::move(*record);
  detail::report_section_problem(world, section, record.error());
  return R{};
}

// The same with the record's own reader, `static json::Result<R> read(json::Reader&)`.
template <class R>
requires std::default_initializable<R> && requires(json::Reader& reader) {
  { R::read(reader) } -> std::same_as<json::Result<R>>;
}
R settings_section(ecs::World& world, std::string_view section) {
  return settings_section<R>(
      world, section, SectionReader<R>([](json::Reader& reader) { return R::read(reader); }));
}

}  // namespace gantry_harness::settings
