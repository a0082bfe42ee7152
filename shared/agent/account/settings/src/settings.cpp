/*
 * Turns the saved account settings into JSON text and back, and keeps them as one file in a folder
 * that belongs to the user. Loading runs from load_settings through read_settings, where a record
 * reader hands each known key's index to a switch that fills one field; a failure on the way ends
 * as default settings. Saving runs the other way: write_settings builds the text, and
 * replace_private_file makes the folder and swaps the new file in by rename. Errors travel as
 * values: reader errors inside the parser, plain text at the public functions.
 */
#include "agent/account/settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <random>

#include <fmt/format.h>

#include "agent/account/models.h"
#include "core/names.h"
#include "json/json.h"
#include "system/file_read.h"

namespace corvella::agent::account {
namespace {

using json::Reader;
using json::Result;

// A key's position is the index that the switch in read_settings receives, so the order here and
// the case numbers must change together. The last key, index 4, lands in the default branch.
constexpr std::array<std::string_view, 5> saved_keys = {"harness", "choices", "favorites", "web",
                                                        "developer"};
// Tied in the same way to the switch in read_choice: index 2 is `compact_at`, and index 3 takes
// the default branch.
constexpr std::array<std::string_view, 4> choice_keys = {"model", "effort", "compact_at",
                                                         "max_steps"};
constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";

// Assigns after a successful read and not before, so a failed read leaves the field as it was.
template <class T>
Result<void> settings_into(Result<T> read, T& field) {
  if (!read) return std::unexpected(read.error());
  field = std::move(*read);
  return {};
}

// A null clears the field and must be consumed here, or the reader would still stand on it. For
// other input `read_value` has to consume the one value; if it fails, the field keeps its old
// content.
template <class T>
Result<void> read_nullable(Reader& reader, std::optional<T>& field, auto&& read_value) {
  if (reader.at_null()) {
    field.reset();
    return reader.read_null();
  }
  auto value = read_value();
  if (!value) return std::unexpected(value.error());
  field = std::move(*value);
  return {};
}

Result<Choice> read_choice(Reader& reader) {
  Choice choice;
  auto read =
      json::read_record(reader, {"Choice", choice_keys, 0}, [&](std::size_t index) -> Result<void> {
        switch (index) {
          case 0:
            return settings_into(reader.read_string(), choice.model);
          case 1:
            return settings_into(reader.read_string(), choice.reasoning_effort);
          case 2:
            return read_nullable(reader, choice.compact_at, [&] { return reader.read_u32(); });
          default:
            return read_nullable(reader, choice.max_steps, [&] { return reader.read_u32(); });
        }
      });
  if (!read) return std::unexpected(read.error());
  return choice;
}

// A harness named twice among the choices keeps its later entry.
Result<void> read_choices(Reader& reader, std::map<std::uint8_t, Choice>& choices) {
  if (auto begun = reader.begin_object(); !begun) return begun;
  for (;;) {
    auto key = reader.next_key();
    if (!key) return std::unexpected(key.error());
    // Two layers of result: the outer one carries a read error, the empty inner one marks the end
    // of the object.
    if (!*key) return {};
    auto kind = core::harness_number(**key);
    if (!kind) {
      return std::unexpected(reader.error(fmt::format("unknown harness `{}`", **key)));
    }
    auto choice = read_choice(reader);
    if (!choice) return std::unexpected(choice.error());
    // The whole choice is replaced, not merged: if the first entry sets a model and the second
    // sets an effort alone, the model ends up empty.
    choices.insert_or_assign(*kind, std::move(*choice));
  }
}

// Unset fields are left out, so a choice with nothing set becomes `{}`. A limit of 0 is still
// written, because the test is whether the optional holds a value.
void write_choice(json::Value& out, const Choice& choice) {
  out = json::Value::object();
  if (!choice.model.empty()) out["model"] = choice.model;
  if (!choice.reasoning_effort.empty()) out["effort"] = choice.reasoning_effort;
  if (choice.compact_at) out["compact_at"] = *choice.compact_at;
  if (choice.max_steps) out["max_steps"] = *choice.max_steps;
}

std::string system_text(int error) {
  return std::strerror(error);
}

std::expected<void, std::string> saving_failure(int error) {
  return std::unexpected(system_text(error));
}

// Creates `folder` and its missing parents, private to the user.
std::expected<void, std::string> make_private_folder(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::path made;
  // Each step extends the path by one part: `/a/b` tries `/`, `/a`, then `/a/b`. Folders that
  // exist keep their mode. EEXIST is accepted because another process may create the folder
  // between the check and the mkdir.
  for (const auto& part : folder) {
    made /= part;
    if (std::filesystem::is_directory(made, error)) continue;
    if (::mkdir(made.c_str(), 0700) != 0 && errno != EEXIST) return saving_failure(errno);
  }
  return {};
}

// Two 32-bit draws give 16 zero-padded hex digits: for name `x`, draws 42 and 255 can give
// `.x.0000002a000000ff.tmp`.
std::string temporary_name(std::string_view name) {
  std::random_device random;
  return fmt::format(".{}.{:08x}{:08x}.tmp", name, random(), random());
}

// Writes the whole text to a new private file beside the target and renames it over it: a
// write that stops halfway leaves the old file as it was.
std::expected<void, std::string> replace_file(const std::filesystem::path& folder,
                                              std::string_view name, std::string_view text) {
  const auto temporary = folder / temporary_name(name);
  // O_EXCL makes the open fail if the name is already taken, so an existing file is not written
  // into. Mode 0600 keeps other users out from the moment the file exists.
  const int file =
      ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (file < 0) return saving_failure(errno);
  // The caller passes errno in as an argument because close and unlink may overwrite it.
  auto fail = [&](int error) {
    ::close(file);
    ::unlink(temporary.c_str());
    return saving_failure(error);
  };
  // A write may take fewer bytes than asked: if 4 of 10 are taken, the next round starts at byte 4
  // with 6 left. Empty text skips the loop and leaves an empty file.
  for (std::size_t written = 0; written < text.size();) {
    const auto count = ::write(file, text.data() + written, text.size() - written);
    if (count < 0) {
      if (errno == EINTR) continue;
      return fail(errno);
    }
    written += static_cast<std::size_t>(count);
  }
  // The data must reach the disk before the rename; otherwise a crash could leave the target name
  // on a file whose content was not stored.
  if (::fsync(file) != 0) return fail(errno);
  // This path does not use `fail`, which would close the descriptor a second time.
  if (::close(file) != 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    return saving_failure(error);
  }
  const auto target = folder / name;
  // The temporary file lies in the target's own folder, so the rename stays within one file system
  // and replaces the old file in one step.
  if (::rename(temporary.c_str(), target.c_str()) != 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    return saving_failure(error);
  }
  return {};
}

}  // namespace

// An unset, empty or relative APPDATA gives an empty path, which load_settings answers with
// defaults and save_settings with an error.
std::filesystem::path roaming_data_folder() {
  const char* appdata = std::getenv("APPDATA");
  if (appdata == nullptr || *appdata == '\0') return {};
  std::filesystem::path folder(appdata);
  if (!folder.is_absolute()) return {};
  return folder / "Corvella";
}

std::expected<Saved, std::string> read_settings(std::string_view bytes) {
  if (bytes.starts_with(byte_order_mark)) bytes.remove_prefix(byte_order_mark.size());
  // Repeated keys inside values that are skipped are no failure; the record reader refuses a
  // known key given twice itself.
  Reader reader(bytes, {.duplicates = json::Duplicates::keep_all});
  Saved saved;
  auto read =
      json::read_record(reader, {"Saved", saved_keys, 0}, [&](std::size_t index) -> Result<void> {
        switch (index) {
          case 0:
            return read_nullable(reader, saved.harness, [&] { return harness_id_of(reader); });
          case 1:
            return read_choices(reader, saved.choices);
          case 2:
            return reader.read_strings(saved.favorites);
          case 3:
            return read_nullable(reader, saved.web, [&] { return reader.read_bool(); });
          default:
            return settings_into(reader.read_bool(), saved.developer);
        }
      });
  if (!read) return std::unexpected(read.error().text());
  if (auto end = reader.finish(); !end) return std::unexpected(end.error().text());
  return saved;
}

// The caller can't tell a missing file from a malformed one. One bad value discards the whole
// file's settings, not just its own field.
Saved load_settings(const std::filesystem::path& folder) {
  if (folder.empty()) return {};
  // Read close-on-exec: a child started on another thread meanwhile never holds the file.
  auto bytes = corvella_system::read_file(folder / settings_file_name);
  if (!bytes) return {};
  auto saved = read_settings(*bytes);
  return saved ? std::move(*saved) : Saved{};
}

// Fields at their default are omitted. `web` keeps three states, absent, true and false, while
// `developer` appears when true and is otherwise absent.
std::string write_settings(const Saved& saved) {
  json::Value out = json::Value::object();
  if (saved.harness) out["harness"] = harness_id_text(*saved.harness);
  if (!saved.choices.empty()) {
    auto& choices = out["choices"];
    choices = json::Value::object();
    for (const auto& [kind, choice] : saved.choices) {
      write_choice(choices[std::string(harness_id_text(kind))], choice);
    }
  }
  if (!saved.favorites.empty()) out["favorites"] = saved.favorites;
  if (saved.web) out["web"] = *saved.web;
  if (saved.developer) out["developer"] = true;
  return json::write(out, {.pretty = true});
}

std::expected<void, std::string> save_settings(const std::filesystem::path& folder,
                                               const Saved& saved) {
  if (folder.empty()) return std::unexpected(std::string(appdata_not_set_text));
  auto written = replace_private_file(folder, settings_file_name, write_settings(saved));
  if (!written) return std::unexpected(fmt::format("saving settings: {}", written.error()));
  return {};
}

// The folder comes first because the open in replace_file creates a file but no folders.
std::expected<void, std::string> replace_private_file(const std::filesystem::path& folder,
                                                      std::string_view name,
                                                      std::string_view text) {
  if (auto made = make_private_folder(folder); !made) return made;
  return replace_file(folder, name, text);
}

}  // namespace corvella::agent::account
