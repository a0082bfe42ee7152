// Waiting on a launcher's lock file: a launched process learns that its launcher is gone when the
// exclusive lock the launcher holds on a file can be taken. The file is opened read-only and never
// created, so a watcher leaves nothing behind in the launcher's folder.
#pragma once

#include <expected>
#include <filesystem>
#include <string_view>
#include <system_error>

namespace corvella_system {

// Opens the existing file read-only (close-on-exec), blocks until an exclusive flock(2) lock on
// it is granted, then closes it again. std::errc::no_such_file_or_directory when the file is
// missing; the open or lock error otherwise. EINTR is retried.
std::expected<void, std::error_code> wait_for_lock_release(const std::filesystem::path& path);

// Names the calling thread as the system shows it (cut to the system's 15 bytes).
void name_this_thread(std::string_view name);

}  // namespace corvella_system
