// The workspace file system of a chat in the add-in: every disk operation of the file tools is
// one request to the chat's file helper (`corvella_fs` in the sandbox, fs/client.h), which sees
// the workspace and nothing else and may only read the parts the add-in owns.
//
//   auto fs = std::make_shared<Sandboxed>(root, owned);
//   fs->write(root / "notes.md", "# Notes\n");      // the helper starts on the first call
//   auto seen = fs->read_text(root / "notes.md", 1, 50);
//
// Commands are never run here ("commands can't be run in the workspace"); the watch polls the
// helper once a second on a "gantry-watch" thread that keeps the value alive.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "fs/client.h"
#include "gantry/tools/workspace/workspace_fs.h"

namespace corvella::agent {

using gantry_tools::workspace::IoError;
using gantry_tools::workspace::IoErrorKind;

// The client's error as the file tools' error.
IoError io_error_of(const fs_client::FsError& error);

class Sandboxed : public gantry_tools::workspace::WorkspaceFs,
                  public std::enable_shared_from_this<Sandboxed> {
 public:
  using FileStat = gantry_tools::workspace::FileStat;
  using BoundedRead = gantry_tools::workspace::BoundedRead;
  using TextRead = gantry_tools::workspace::TextRead;
  using WriteCheck = gantry_tools::workspace::WriteCheck;
  using Listing = gantry_tools::workspace::Listing;

  // `root` in canonical form; `owned_paths` inside it, read-only to the helper.
  Sandboxed(std::filesystem::path root, std::vector<std::filesystem::path> owned_paths);

  const std::filesystem::path& root() const { return connection_.root; }
  // The helper's connection (tests look at its state).
  fs_client::HelperConnection& connection() const { return connection_; }

  void debug_text(std::string& sink) const override;
  std::expected<FileStat, IoError> stat(const std::filesystem::path& path) const override;
  std::expected<BoundedRead, IoError> read_bounded(const std::filesystem::path& path,
                                                   std::uint64_t limit) const override;
  std::vector<std::optional<std::string>> read_files(
      const std::vector<std::filesystem::path>& paths, std::uint64_t limit) const override;
  std::expected<TextRead, IoError> read_text(const std::filesystem::path& path,
                                             std::uint64_t offset,
                                             std::uint64_t limit) const override;
  std::expected<void, IoError> write(const std::filesystem::path& path,
                                     std::string_view bytes) const override;
  std::expected<std::expected<BoundedRead, IoError>, IoError> replace(
      const std::filesystem::path& path, std::string_view bytes,
      std::uint64_t limit) const override;
  std::expected<WriteCheck, IoError> write_if_unchanged(const std::filesystem::path& path,
                                                        std::string_view bytes,
                                                        std::string_view expected) const override;
  std::expected<void, IoError> remove(const std::filesystem::path& path) const override;
  std::expected<void, IoError> rename(const std::filesystem::path& from,
                                      const std::filesystem::path& to) const override;
  std::filesystem::path canonical(const std::filesystem::path& path) const override;
  // The folder joined with the path, without a call; a leading "~" is an ordinary name here.
  std::filesystem::path resolve(const std::filesystem::path& folder,
                                const std::filesystem::path& path) const override;
  std::expected<std::vector<std::filesystem::path>, IoError> glob(
      const std::filesystem::path& root, const std::optional<std::string>& pattern,
      Listing listing) const override;
  std::expected<gantry_tools::workspace::RunningCommand, std::error_code> run_command(
      const gantry_tools::workspace::CommandSpec& spec,
      const std::optional<std::filesystem::path>& folder, const std::string& command,
      const std::vector<std::string>& arguments,
      gantry_tools::workspace::RunSettings settings) const override;
  std::expected<gantry_tools::workspace::WatchHandle, IoError> watch(
      const std::filesystem::path& path, bool recursive, Listing listing) const override;

 private:
  mutable fs_client::HelperConnection connection_;
};

// The error `run_command` answers with; its message is "commands can't be run in the workspace".
std::error_code commands_refused();

}  // namespace corvella::agent
