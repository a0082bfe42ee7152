/*
 * Keeps named files under one folder and derives keys for projects. Reads, writes and removals
 * first turn the name into a path inside the folder, and a name that fails this check never
 * reaches the file system. Both kinds of write share one routine that creates missing parent
 * folders and differs just in truncating or appending. System errors come back as store errors in
 * which a missing file can be told from other failures.
 */
#include "gantry/harness/plugin_data/plugin_data.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ios>

#include "gantry/memory/writer.h"
#include "system/file_read.h"
#include "system/private_files.h"

namespace gantry_harness::plugin_data {

namespace fs = std::filesystem;
using gantry_memory::IoKind;
using gantry_memory::StoreError;
using gantry_memory::StoreResult;

namespace {

// A name is a relative path that stays inside the folder.
StoreResult<fs::path> place_path(const fs::path& folder, std::string_view name) {
  fs::path relative{std::string(name)};
  // An empty name has no parts for the loop to refuse, so it is tested here. "a/b.txt" passes;
  // "/x", "../x" and "a/" do not, the last because its final part is empty.
  bool inside = !name.empty() && relative.is_relative();
  for (const fs::path& part : relative) {
    if (part == ".." || part == "." || part.empty()) inside = false;
  }
  if (!inside)
    return std::unexpected(
        StoreError::io(IoKind::invalid_input, std::string(name) + " is no name in a folder"));
  return folder / relative;
}

StoreError io_error(const std::error_code& error) {
  return StoreError::io(
      error == std::errc::no_such_file_or_directory ? IoKind::not_found : IoKind::other,
      error.message());
}

// Of `mode` the append bit alone matters; without it an existing file is emptied on opening.
StoreResult<void> write_bytes(const fs::path& path, std::string_view bytes,
                              std::ios::openmode mode) {
  std::error_code error = corvella_system::make_private_folders(path.parent_path());
  if (error) return std::unexpected(io_error(error));
  // Made private (a file found keeps its mode) and close-on-exec, so that a child started on
  // another thread meanwhile never holds it.
  const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | ((mode & std::ios::app) ? O_APPEND : O_TRUNC);
  int fd = -1;
  do {
    fd = ::open(path.c_str(), flags, corvella_system::private_file_mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(io_error(std::error_code(errno, std::generic_category())));
  // One write() may take less than it was given: if 4 of 10 bytes go out, the loop continues with
  // the other 6.
  while (!bytes.empty()) {
    const ssize_t wrote = ::write(fd, bytes.data(), bytes.size());
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      // errno is saved before close(), which may overwrite it. A write of zero bytes sets no
      // errno, so it is reported as EIO.
      const int failed = wrote < 0 ? errno : EIO;
      ::close(fd);
      return std::unexpected(io_error(std::error_code(failed, std::generic_category())));
    }
    bytes.remove_prefix(static_cast<std::size_t>(wrote));
  }
  // close() can report a write that failed late, so its result counts. EINTR is let through and
  // not retried, because the descriptor may already be released and its number reused by another
  // thread.
  if (::close(fd) != 0 && errno != EINTR) {
    return std::unexpected(io_error(std::error_code(EIO, std::generic_category())));
  }
  return {};
}

}  // namespace

StoreResult<void> FolderPlace::write_file(std::string_view name, std::string_view bytes,
                                          gantry_memory::Durability) {
  auto path = place_path(folder_, name);
  if (!path) return std::unexpected(path.error());
  return write_bytes(*path, bytes, std::ios::trunc);
}

// A missing file is created, so the first append needs no write_file() before it.
StoreResult<void> FolderPlace::append_file(std::string_view name, std::string_view bytes) {
  auto path = place_path(folder_, name);
  if (!path) return std::unexpected(path.error());
  return write_bytes(*path, bytes, std::ios::app);
}

StoreResult<std::string> FolderPlace::read_file(std::string_view name) {
  auto path = place_path(folder_, name);
  if (!path) return std::unexpected(path.error());
  auto text = corvella_system::read_file(*path);
  if (!text) return std::unexpected(io_error(text.error()));
  return std::move(*text);
}

StoreResult<void> FolderPlace::remove_file(std::string_view name) {
  auto path = place_path(folder_, name);
  if (!path) return std::unexpected(path.error());
  std::error_code error;
  // remove() returns false both on failure and when there was nothing to remove; `error` tells the
  // two apart.
  if (!fs::remove(*path, error)) {
    return std::unexpected(error ? io_error(error)
                                 : StoreError::io(IoKind::not_found, "no such file"));
  }
  return {};
}

// A folder that does not exist yet gives an empty list, not an error. Names are relative to the
// folder with "/" between parts, the form the other methods take.
StoreResult<std::vector<std::string>> FolderPlace::list_files() {
  std::vector<std::string> names;
  std::error_code error;
  fs::recursive_directory_iterator entries(folder_, error);
  if (error) {
    if (error == std::errc::no_such_file_or_directory) return names;
    return std::unexpected(io_error(error));
  }
  for (auto end = fs::recursive_directory_iterator(); entries != end; entries.increment(error)) {
    if (error) return std::unexpected(io_error(error));
    if (entries->is_regular_file(error))
      names.push_back(entries->path().lexically_relative(folder_).generic_string());
  }
  // Directory iteration has no defined order; sorting makes the result repeatable.
  std::sort(names.begin(), names.end());
  return names;
}

// Appends the first 8 hex digits of the hash of `identity`, so projects that share a name get
// different keys unless those digits coincide. A digest starting with 1a2b3c4d turns "app" into
// "app-1a2b3c4d". Changing the length or the hash would change the key of every project.
std::string project_key(std::string_view name, std::string_view identity) {
  return std::string(name) + "-" + gantry_memory::sha256_hex(identity).substr(0, 8);
}

}  // namespace gantry_harness::plugin_data
