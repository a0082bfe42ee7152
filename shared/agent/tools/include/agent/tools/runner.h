// The slide code runner's command line, the description of its sandboxed run and the texts a run
// that went wrong is reported with.
//
// The runner is the sandbox's Python on `slide_code.py` in a job folder; what it prints goes to
// two files of that folder, never to the add-in:
//
//   auto arguments = runner_arguments(python.site_paths, job, "job.json");
//   RunnerCommand command = runner_command(python, arguments, job, code_run_time_limit);
//   ... the sandbox runs it ...
//   failure = runner_failure_text(exit_code, job);   // "the slide code runner failed (exit code 1): ..."
//
// A failure that the runner itself reports in `result.json` goes through `result_error_text`,
// which adds the nearest icons when the code named one the index lacks.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvella::agent {

// The sandbox's Python as its probe finds it: the executable to start, the folders its packages
// lie in and every folder it must read. Only what the runner's command needs of it is declared
// here; the probe fills it.
struct SandboxPython {
  std::filesystem::path base;
  std::vector<std::filesystem::path> site_paths;
  std::vector<std::filesystem::path> read_paths;
  bool operator==(const SandboxPython&) const = default;
};

// One sandboxed run of the runner. The three lists after `python_paths` start empty: a code run
// adds the chat's workspace to `write_paths`.
struct RunnerCommand {
  std::filesystem::path program;
  std::vector<std::string> arguments;
  std::filesystem::path work_dir;
  std::vector<std::filesystem::path> python_paths;
  std::vector<std::filesystem::path> read_paths;
  std::vector<std::filesystem::path> write_paths;
  std::vector<std::filesystem::path> readonly_paths;
  std::filesystem::path stdout_file;
  std::filesystem::path stderr_file;
  std::chrono::seconds time_limit{0};
  bool operator==(const RunnerCommand&) const = default;
};

// A code run is stopped after this long.
inline constexpr std::chrono::seconds code_run_time_limit{60};

// The characters of `errors.txt` a failure shows, and the bytes read to find them: the agent's
// code may print gigabytes to standard error, and 2,000 characters never take more than 8,000
// bytes.
inline constexpr std::size_t shown_error_characters = 2000;
inline constexpr std::size_t read_error_bytes = 8192;

// "-I", the job folder's "slide_code.py", the job folder's `job_file` ("job.json" for a run,
// "wait.json" for a runner started ahead of its job), then each site folder.
std::vector<std::string> runner_arguments(std::span<const std::filesystem::path> site_paths,
                                          const std::filesystem::path& job_folder,
                                          std::string_view job_file);

// The run of `arguments` by the sandbox's Python in the job folder, its output and errors sent
// to the folder's "output.txt" and "errors.txt".
RunnerCommand runner_command(const SandboxPython& python, std::vector<std::string> arguments,
                             const std::filesystem::path& job_folder,
                             std::chrono::seconds time_limit);

// "exit code 1" when there is a code, else the fallback unchanged.
std::string exit_code_text(std::optional<std::int32_t> exit_code, std::string_view fallback);

// The text when it has at most `limit` characters (Unicode scalar values), else its first
// `limit` characters and "…".
std::string cut_text(std::string_view text, std::size_t limit);

// "the code ran for more than 60 seconds and was stopped".
std::string timed_out_text(std::chrono::seconds time_limit);

// "the code wrote more than 1024 MiB": the run's folders grew past their quota.
std::string wrote_too_much_text(std::uint64_t quota_bytes);

// "the chat's folder holds more than 1024 MiB, all the code may fill it with; remove files from
// it first": a chat's folder is bounded as a whole, across its runs.
std::string chat_folder_full_text(std::uint64_t quota_bytes);

// "the code left a folder that can't be measured (Permission denied), so what it writes can't be
// held to 1024 MiB; a later call may remove it": the run was stopped for it (the next run, which
// starts with it, is let run).
std::string unmeasured_folder_text(std::uint64_t quota_bytes, std::string_view reason);

// "the code used more than 2048 MiB of memory": an allocation failed at the run's bound.
std::string used_too_much_memory_text(std::uint64_t memory_bytes);

// "the code held more than 65536 record locks at once (...) and was stopped; ...": a run past the
// count of POSIX record locks it may hold.
std::string held_too_many_locks_text(std::uint64_t lock_bound);

// "the code keeps a removed file mapped, whose disk can't be measured here, so what it writes
// can't be held to 1024 MiB; unmap a file before removing it": a mapping of a removed file where
// this process may not look at what it maps.
std::string mapped_removed_file_text(std::uint64_t quota_bytes);

// "the code made more than 262144 files and folders, each of which counts 4 KiB against the
// 1024 MiB its folders may hold": the entries alone passed the quota.
std::string made_too_many_entries_text(std::uint64_t quota_bytes, std::uint64_t entry_bytes);

// "the code started more than 512 threads and processes together, more than a run may hold, and
// was stopped": the kernel refused it one past its bound.
std::string too_many_tasks_text(std::uint64_t task_bound);

// "the code printed more than 16 MiB": its result, which holds what it printed, is past what is
// read of it.
std::string printed_too_much_text(std::uint64_t result_bytes);

// What `errors.txt` shows: its first 8 KiB read as text (invalid UTF-8 replaced), cut to 2,000
// characters; empty when there is no such file; the refusal ("errors.txt is a symbolic link")
// when it is not a regular file of one name (a link the run left there is not followed).
std::string runner_errors_text(const std::filesystem::path& errors_file);

// What a run that ended without a result and without error output is told instead of its errors.
inline constexpr std::string_view silent_runner_end_text =
    "it ended before it wrote a result, and left no error output";

// A run that ended without a readable `result.json`: "the slide code runner failed (exit code
// 1): " or "... (it stopped): " and the job folder's errors (`silent_runner_end_text` when there
// are none), or, when the run left something other than a regular file at `result.json`, the
// refusal that names it (`result_refusal`, "result.json is a symbolic link").
std::string runner_failure_text(std::optional<std::int32_t> exit_code,
                                const std::filesystem::path& job_folder,
                                std::optional<std::string> result_refusal = std::nullopt);

// A run that `result.json` says failed: its error ("the slide code runner failed" without one)
// through `icon_not_found_text`.
std::string result_error_text(std::optional<std::string_view> error);

// The answer for an icon name the index lacks, as insert_icon gives it: "there is no icon
// "{name}"; near it: a, b" with up to five nearest icons, or "...; find one with search_icons".
std::string icon_suggestion_text(std::string_view name);

// The failure text, followed by ". " and the suggestion text when it names, after its first
// "no icon '", an icon (up to the closing "'") that the index does not have.
std::string icon_not_found_text(std::string_view text);

}  // namespace corvella::agent
