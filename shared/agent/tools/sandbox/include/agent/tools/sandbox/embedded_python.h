// The Python files the add-in ships for the agents' code (the runner, the helpers module and the
// packages), carried byte for byte by the program.
#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace corvella::sandbox {

struct EmbeddedPythonFile {
  std::string_view path;  // relative to the modules' folder, "/" between folders
  std::string_view text;
};

// Every file, by path.
std::span<const EmbeddedPythonFile> embedded_python_files();

// The text of the file at `path`; none when the program carries no such file.
std::optional<std::string_view> embedded_python(std::string_view path);

}  // namespace corvella::sandbox
