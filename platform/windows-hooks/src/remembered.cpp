// office-hooks.json: where each hooked function was found in each build of each library.
#include <cstdlib>
#include <mutex>

#include "hook_targets/table.h"
#include "system/file_lock.h"
#include "system/file_read.h"
#include "system/private_files.h"

namespace corvella::hooks {
namespace {

// Held from re-reading the file to the rename, so two finds made at once keep each other's
// entries; the file lock beside the file does the same between processes.
std::mutex& remembered_file_lock() {
  static std::mutex lock;
  return lock;
}

}  // namespace

std::optional<std::filesystem::path> remembered_hooks_path() {
  const char* local_app_data = std::getenv("LOCALAPPDATA");
  if (local_app_data == nullptr || *local_app_data == '\0') return std::nullopt;
  return std::filesystem::path(local_app_data) / "Corvella" / "office-hooks.json";
}

namespace {

// The file's text when it is no larger than the limit; a larger one is damaged and read as empty.
std::optional<std::string> read_capped(const std::filesystem::path& path) {
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  if (error || size > remembered_hooks_limit) return std::nullopt;
  auto text = corvella_system::read_file(path);
  if (!text || text->size() > remembered_hooks_limit) return std::nullopt;
  return std::move(*text);
}

}  // namespace

std::string read_remembered_hooks() {
  auto path = remembered_hooks_path();
  if (!path) return {};
  return read_capped(*path).value_or(std::string());
}

void remember_hook_find(std::string_view library, std::string_view key, std::string_view function,
                        std::uint32_t rva, std::string_view bytes_hex) {
  try {
    std::lock_guard guard(remembered_file_lock());
    auto path = remembered_hooks_path();
    if (!path) return;
    if (corvella_system::make_private_folders(path->parent_path())) return;
    auto file_lock = corvella_system::lock_file(std::filesystem::path(*path).concat(".lock"));
    if (!file_lock) return;

    json::Value document = json::Value::object();
    if (auto text = read_capped(*path)) {
      if (auto parsed = json::parse(*text); parsed && parsed->is_object()) {
        document = std::move(*parsed);
      }
    }
    json::Value& builds = document[std::string(library)];
    if (!builds.is_object()) builds = json::Value::object();
    // Only the build loaded now is kept: the others are no longer on this machine.
    for (auto at = builds.begin(); at != builds.end();) {
      if (at.key() == key)
        ++at;
      else
        at = builds.erase(at);
    }
    json::Value& functions = builds[std::string(key)];
    if (!functions.is_object()) functions = json::Value::object();
    json::Value find = json::Value::object();
    find["rva"] = rva;
    find["bytes"] = std::string(bytes_hex);
    functions[std::string(function)] = std::move(find);

    auto staged = *path;
    staged.replace_extension("json.new");
    // A file or link left there by an earlier run is replaced, never written through.
    std::error_code removed;
    std::filesystem::remove(staged, removed);
    if (corvella_system::write_private_file(staged, json::write(document, {.pretty = true}))) {
      return;
    }
    std::error_code renamed;
    std::filesystem::rename(staged, *path, renamed);
    if (renamed) std::filesystem::remove(staged, renamed);
  } catch (...) {
    // Remembering is a saving of time only: a find is answered whatever happens here.
  }
}

}  // namespace corvella::hooks
