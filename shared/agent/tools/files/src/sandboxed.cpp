#include "agent/tools/files/sandboxed.h"

#include <cerrno>

#include "gantry/tools/workspace/local.h"
#include "json/json.h"

namespace corvella::agent {

namespace {

namespace stdfs = std::filesystem;
namespace workspace = gantry_tools::workspace;
using fs_client::FsErrorKind;

fs_client::Listing client_listing(workspace::Listing listing) {
  switch (listing) {
    case workspace::Listing::hidden:
      return fs_client::Listing::hidden;
    case workspace::Listing::all:
      return fs_client::Listing::all;
    default:
      return fs_client::Listing::visible;
  }
}

class CommandsRefused : public std::error_category {
 public:
  const char* name() const noexcept override { return "workspace"; }
  std::string message(int) const override { return "commands can't be run in the workspace"; }
};

}  // namespace

IoError io_error_of(const fs_client::FsError& error) {
  IoErrorKind kind = IoErrorKind::other;
  switch (error.kind) {
    case FsErrorKind::not_found:
      kind = IoErrorKind::not_found;
      break;
    case FsErrorKind::permission_denied:
      kind = IoErrorKind::permission_denied;
      break;
    case FsErrorKind::already_exists:
      kind = IoErrorKind::already_exists;
      break;
    case FsErrorKind::invalid_input:
      kind = IoErrorKind::invalid_input;
      break;
    case FsErrorKind::invalid_data:
      kind = IoErrorKind::invalid_data;
      break;
    case FsErrorKind::is_a_directory:
      kind = IoErrorKind::is_a_directory;
      break;
    case FsErrorKind::not_a_directory:
      kind = IoErrorKind::not_a_directory;
      break;
    case FsErrorKind::directory_not_empty:
      kind = IoErrorKind::directory_not_empty;
      break;
    case FsErrorKind::unsupported:
      kind = IoErrorKind::unsupported;
      break;
    case FsErrorKind::crosses_devices:
      kind = IoErrorKind::crosses_devices;
      break;
    case FsErrorKind::storage_full:
      kind = IoErrorKind::storage_full;
      break;
    case FsErrorKind::broken_pipe:
      kind = IoErrorKind::broken_pipe;
      break;
    case FsErrorKind::other:
      break;
  }
  return IoError{kind, error.message};
}

std::error_code commands_refused() {
  static const CommandsRefused category;
  return std::error_code(ENOTSUP, category);
}

Sandboxed::Sandboxed(stdfs::path root, std::vector<stdfs::path> owned_paths) {
  connection_.root = std::move(root);
  connection_.owned_paths = std::move(owned_paths);
}

void Sandboxed::debug_text(std::string& sink) const {
  sink += "Sandboxed { root: ";
  json::write_string(sink, connection_.root.native());
  sink += " }";
}

std::expected<workspace::FileStat, IoError> Sandboxed::stat(const stdfs::path& path) const {
  auto found = fs_client::fs_stat(connection_, path);
  if (!found) return std::unexpected(io_error_of(found.error()));
  if (const auto* file = std::get_if<fs_client::FsFile>(&*found))
    return FileStat{FileStat::Kind::file, file->size, file->modified, file->read_only};
  if (std::holds_alternative<fs_client::FsDir>(*found)) return FileStat{FileStat::Kind::folder};
  if (std::holds_alternative<fs_client::FsOther>(*found)) return FileStat{FileStat::Kind::other};
  return FileStat{};
}

std::expected<workspace::BoundedRead, IoError> Sandboxed::read_bounded(const stdfs::path& path,
                                                                       std::uint64_t limit) const {
  auto read = fs_client::fs_read(connection_, path, limit);
  if (!read) return std::unexpected(io_error_of(read.error()));
  const std::uint64_t size = read->size.value_or(read->bytes.size());
  return BoundedRead{std::move(read->bytes), size};
}

std::vector<std::optional<std::string>> Sandboxed::read_files(const std::vector<stdfs::path>& paths,
                                                              std::uint64_t limit) const {
  return workspace::read_files_of(*this, paths, limit);
}

std::expected<workspace::TextRead, IoError> Sandboxed::read_text(const stdfs::path& path,
                                                                 std::uint64_t offset,
                                                                 std::uint64_t limit) const {
  auto read = read_bounded(path, workspace::text_cap);
  if (!read) return std::unexpected(read.error());
  return workspace::text_read_of(std::move(*read), offset, limit);
}

std::expected<void, IoError> Sandboxed::write(const stdfs::path& path,
                                              std::string_view bytes) const {
  auto wrote = fs_client::fs_write(connection_, path, bytes);
  if (!wrote) return std::unexpected(io_error_of(wrote.error()));
  return {};
}

std::expected<std::expected<workspace::BoundedRead, IoError>, IoError> Sandboxed::replace(
    const stdfs::path& path, std::string_view bytes, std::uint64_t limit) const {
  auto earlier = read_bounded(path, limit);
  if (auto wrote = write(path, bytes); !wrote) return std::unexpected(wrote.error());
  return earlier;
}

std::expected<workspace::WriteCheck, IoError> Sandboxed::write_if_unchanged(
    const stdfs::path& path, std::string_view bytes, std::string_view expected) const {
  auto read = read_bounded(path, workspace::text_cap);
  if (!read) return std::unexpected(read.error());
  if (read->size > workspace::text_cap || workspace::sha256_hex(read->bytes) != expected)
    return WriteCheck{WriteCheck::Conflict{std::move(read->bytes), read->size}};
  if (auto wrote = write(path, bytes); !wrote) return std::unexpected(wrote.error());
  return WriteCheck{};
}

std::expected<void, IoError> Sandboxed::remove(const stdfs::path& path) const {
  auto removed = fs_client::fs_remove(connection_, path);
  if (!removed) return std::unexpected(io_error_of(removed.error()));
  return {};
}

std::expected<void, IoError> Sandboxed::rename(const stdfs::path& from,
                                               const stdfs::path& to) const {
  auto moved = fs_client::fs_rename(connection_, from, to);
  if (!moved) return std::unexpected(io_error_of(moved.error()));
  return {};
}

stdfs::path Sandboxed::canonical(const stdfs::path& path) const {
  return fs_client::fs_canonical(connection_, path);
}

stdfs::path Sandboxed::resolve(const stdfs::path& folder, const stdfs::path& path) const {
  if (folder.empty()) return path;
  return folder / path;
}

std::expected<std::vector<stdfs::path>, IoError> Sandboxed::glob(
    const stdfs::path& root, const std::optional<std::string>& pattern, Listing listing) const {
  auto files = fs_client::fs_files(connection_, root, pattern, client_listing(listing));
  if (!files) return std::unexpected(io_error_of(files.error()));
  return std::move(*files);
}

std::expected<workspace::RunningCommand, std::error_code> Sandboxed::run_command(
    const workspace::CommandSpec&, const std::optional<stdfs::path>&, const std::string&,
    const std::vector<std::string>&, workspace::RunSettings) const {
  return std::unexpected(commands_refused());
}

std::expected<workspace::WatchHandle, IoError> Sandboxed::watch(const stdfs::path& path,
                                                                bool recursive,
                                                                Listing listing) const {
  return workspace::polling_watch(shared_from_this(), path, recursive, listing);
}

}  // namespace corvella::agent
