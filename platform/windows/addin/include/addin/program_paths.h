// Where the programs shipped beside the add-in library are: the MCP relay, the file helper, the
// agent process and the sandbox's Python. `OnConnection` records them once per process from the
// library's own path; the parts that start these programs read them and report a missing file
// themselves.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace corvella::windows {

enum class ShippedProgram { mcp_relay, fs, gantry };

// The program's file name without extension: "corvella_mcp_relay", "corvella_fs",
// "corvella_gantry".
std::string_view shipped_program_name(ShippedProgram program);

// The program beside the library: the library's file stem with "corvella_addin" replaced by the
// program's name, + the system's executable suffix (none here, ".exe" on Windows), when that file
// exists (a library renamed by a suffix finds programs renamed by the same suffix); otherwise the
// program's plain name + that suffix beside the library. The build puts the programs there.
std::filesystem::path program_path_for(std::string_view program_name,
                                       const std::filesystem::path& library_path);

// The sandbox's Python: the folder `python` beside the library (a virtual environment the build
// makes), file `bin/python3`.
std::filesystem::path sandbox_python_for(const std::filesystem::path& library_path);

// The full path of the add-in library itself, found from an address inside it.
std::optional<std::filesystem::path> addin_module_path();

// Sets each still-empty cell from the library path; a later connection's paths are dropped.
// Without a library path the cells stay empty.
void record_program_paths(const std::optional<std::filesystem::path>& library_path);

std::optional<std::filesystem::path> program_path(ShippedProgram program);
std::optional<std::filesystem::path> sandbox_python_path();

}  // namespace corvella::windows
