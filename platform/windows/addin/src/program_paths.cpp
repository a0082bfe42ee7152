// The paths of the programs shipped beside the library, kept in set-once cells.
#include "addin/program_paths.h"

#include "agent/tools/sandbox/sandbox_python.h"

#include <dlfcn.h>

#include <array>
#include <atomic>
#include <string>
#include <system_error>

#include "system/process.h"

namespace corvella::windows {
namespace {

namespace fs = std::filesystem;
using corvella_system::executable_suffix;

// A process-wide cell written once: a reader on any thread sees nothing or the final value.
class SetOncePath {
 public:
  void set_if_empty(fs::path value) {
    auto* fresh = new fs::path(std::move(value));
    const fs::path* expected = nullptr;
    if (!value_.compare_exchange_strong(expected, fresh)) delete fresh;
  }
  std::optional<fs::path> get() const {
    const fs::path* value = value_.load();
    if (value == nullptr) return std::nullopt;
    return *value;
  }

 private:
  // Never freed: the cells live as long as the process, like the library.
  std::atomic<const fs::path*> value_{nullptr};
};

SetOncePath python_cell;
std::array<SetOncePath, 3> program_cells;

constexpr std::array<ShippedProgram, 3> programs_in_order = {
    ShippedProgram::mcp_relay, ShippedProgram::fs, ShippedProgram::gantry};

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// A file that may be a program: with no executable suffix, a folder of the same name (".."
// beside the library, say) must not count.
bool is_program_file(const fs::path& path) {
  std::error_code error;
  fs::file_status status = fs::status(path, error);
  return !error && status.type() != fs::file_type::not_found &&
         status.type() != fs::file_type::directory;
}

}  // namespace

std::string_view shipped_program_name(ShippedProgram program) {
  switch (program) {
    case ShippedProgram::mcp_relay:
      return "corvella_mcp_relay";
    case ShippedProgram::fs:
      return "corvella_fs";
    case ShippedProgram::gantry:
      return "corvella_gantry";
  }
  return {};
}

fs::path program_path_for(std::string_view program_name, const fs::path& library_path) {
  const std::string file_name = std::string(program_name) + std::string(executable_suffix);
  fs::path plain = fs::path(library_path).replace_filename(file_name);
  if (!library_path.has_filename()) return plain;
  // `stem` keeps ".." and a name whose only dot leads as they are, as the rule wants.
  std::string stem = library_path.stem().string();
  fs::path candidate = fs::path(library_path)
                           .replace_filename(replace_all(stem, "corvella_addin", program_name) +
                                             std::string(executable_suffix));
  if (is_program_file(candidate)) return candidate;
  return plain;
}

fs::path sandbox_python_for(const fs::path& library_path) {
  // The build makes `python` a virtual environment, whose interpreter is `bin/python3` here
  // (`python.exe` in the folder itself on Windows).
  return fs::path(library_path).replace_filename("python") / "bin" / "python3";
}

std::optional<fs::path> addin_module_path() {
  // The library's own file, found from an address inside it (GetModuleHandleEx with
  // FROM_ADDRESS, then GetModuleFileName, on Windows).
  Dl_info info{};
  if (::dladdr(reinterpret_cast<const void*>(&addin_module_path), &info) == 0 ||
      info.dli_fname == nullptr || *info.dli_fname == '\0') {
    return std::nullopt;
  }
  std::error_code error;
  fs::path path = fs::absolute(info.dli_fname, error);
  if (error) return std::nullopt;
  return path;
}

void record_program_paths(const std::optional<fs::path>& library_path) {
  if (!library_path) return;
  python_cell.set_if_empty(sandbox_python_for(*library_path));
  if (std::optional<fs::path> python = python_cell.get()) sandbox::set_default_python(*python);
  for (ShippedProgram program : programs_in_order) {
    program_cells[static_cast<std::size_t>(program)].set_if_empty(
        program_path_for(shipped_program_name(program), *library_path));
  }
}

std::optional<fs::path> program_path(ShippedProgram program) {
  return program_cells[static_cast<std::size_t>(program)].get();
}

std::optional<fs::path> sandbox_python_path() {
  return python_cell.get();
}

}  // namespace corvella::windows
