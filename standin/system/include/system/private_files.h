// Folders and files only their user may reach: what a program keeps of a user's sessions and
// runs (its home, session folders, logs, run folders, locks and ledgers).
//
// The modes are given at creation, where the umask can only narrow them, so no umask ever makes
// such a file readable by others; what exists already keeps its mode.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string_view>
#include <system_error>

namespace corvella_system {

inline constexpr mode_t private_folder_mode = 0700;
inline constexpr mode_t private_file_mode = 0600;

// Makes `folder` and every missing folder above it, each with mode 0700, as
// std::filesystem::create_directories does otherwise (a link to a folder counts as a folder;
// anything else in the way fails with ENOTDIR). Success when the folder exists already.
std::error_code make_private_folders(const std::filesystem::path& folder);

// Writes `bytes` as the whole content of `path` (created with mode 0600, or truncated).
std::error_code write_private_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace corvella_system
