// The process's own temporary folder, for the files the add-in hands to the presentation program
// and takes back (slide pictures, copies of decks).
//
// The system's temporary folder is shared by every user of the machine, so a fixed name in it
// ("slide-<pid>.png") can be planted beforehand as a link by someone else and the program would
// write through it. Instead each process makes one folder of its own there with mkdtemp (mode
// 0700, a name nobody can guess ahead), and every file in it is made with mkostemps
// (close-on-exec), so no name is ever taken over from someone else. Later code that needs a
// scratch file uses the same folder.
//
//   auto file = corvella_system::make_process_temp_file("slide", ".png");
//   ... the program writes *file; read it; std::filesystem::remove(*file) ...
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

namespace corvella_system {

// "corvella-{pid}-{start time}-XXXXXX" in the system's temporary folder (`TMPDIR`, else /tmp),
// made on the first call and the same for the rest of the process (its name names the process:
// its id and its start time in clock ticks after boot). The folder is removed with everything in it at exit, and its making
// removes the folders of this user's processes that are gone (`remove_stale_process_folders`).
// A failure to make it is answered and tried again on the next call.
std::expected<std::filesystem::path, std::error_code> process_temp_folder();

// Removes from `temp_folder` each process folder of this user (mode 0700, never through a
// link) but `own` whose name names a process that no longer runs (an id taken by another
// process since counts as gone), and an older program's "corvella-XXXXXX" that has not changed
// for 24 hours.
void remove_stale_process_folders(const std::filesystem::path& temp_folder,
                                  const std::optional<std::filesystem::path>& own);

// A new empty file "{stem}-XXXXXX{suffix}" in the process's folder, mode 0600; the descriptor is
// closed again, the caller writes or hands on the path and removes the file after use. A stem or
// suffix holding a "/" or a NUL is refused with EINVAL.
std::expected<std::filesystem::path, std::error_code> make_process_temp_file(
    std::string_view stem, std::string_view suffix);

}  // namespace corvella_system
