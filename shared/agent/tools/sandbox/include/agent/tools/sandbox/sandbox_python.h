// The interpreter the agents' Python runs with, found and checked once and kept for the process.
//
// The interpreter is started once outside the sandbox with a short probe, which says which
// executable really runs (a virtual environment's base interpreter), where its base installation
// is and which folders its import path holds; the python tool's run starts `base` in the
// sandbox, hands the runner `site_paths` and lets it read `read_paths`.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace corvella::sandbox {

struct SandboxPython {
  std::filesystem::path base;                     // the executable to start, canonical
  std::vector<std::filesystem::path> site_paths;  // import folders outside `prefix`, canonical
  std::vector<std::filesystem::path> read_paths;  // `prefix`, then every site path
  bool operator==(const SandboxPython&) const = default;
};

// The Python shipped beside the add-in: recorded once when the add-in connects; later calls
// are dropped.
void set_default_python(const std::filesystem::path& python);

// The cached answer when it still holds (its `base` a file, every read path there), else a new
// probe of `CORVELLA_PYTHON` (when set, unchecked) or of the default Python. Blocks while a
// probe runs; any thread may call it, and concurrent callers wait for one probe.
std::expected<SandboxPython, std::string> find_sandbox_python();

// The probe of one interpreter, without the cache; `limit` bounds its run (30 s for
// `find_sandbox_python`).
std::expected<SandboxPython, std::string> probe_python(const std::filesystem::path& interpreter,
                                                       std::chrono::milliseconds limit);

// The probe's standard error as the failure tells it: trimmed, cut to 2000 characters with
// "…" after a longer text.
std::string clip_probe_error(std::string_view error_output);

}  // namespace corvella::sandbox
