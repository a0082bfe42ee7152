/*
 * Prepares the run of a slide code job and words what went wrong with it. runner_arguments and
 * runner_command describe the process, whose output and errors go to files in the job folder;
 * after a failure, runner_failure_text picks the reason to report, reading the errors file if no
 * other reason was given. The other messages each word one limit, with byte counts shown as whole
 * MiB. Errors about unknown icons also get the nearest names from the icon search.
 */
#include "agent/tools/runner.h"

#include <fmt/format.h>

#include <algorithm>

#include "agent/icons/index.h"
#include "agent/icons/search.h"
#include "agent/tools/icon_insertion.h"
#include "json/utf8.h"
#include "sandbox/read_back.h"

namespace corvella::agent {
namespace {

// How many nearest icons an unknown name is answered with.
constexpr std::size_t suggested_icons = 5;

// Whether insert_icon would place an icon for this name.
bool icon_exists(std::string_view name) {
  return find_icon_by_name(name) != nullptr;
}

}  // namespace

std::vector<std::string> runner_arguments(std::span<const std::filesystem::path> site_paths,
                                          const std::filesystem::path& job_folder,
                                          std::string_view job_file) {
  // "-I" starts Python isolated, ignoring PYTHONPATH and the user's site folder, so the site
  // folders are handed to the script as arguments. They come after the job file, and the script
  // sees them from its second argument on.
  std::vector<std::string> arguments{"-I", (job_folder / "slide_code.py").string(),
                                     (job_folder / job_file).string()};
  for (const auto& site : site_paths)
    arguments.push_back(site.string());
  return arguments;
}

RunnerCommand runner_command(const SandboxPython& python, std::vector<std::string> arguments,
                             const std::filesystem::path& job_folder,
                             std::chrono::seconds time_limit) {
  RunnerCommand command;
  command.program = python.base;
  command.arguments = std::move(arguments);
  command.work_dir = job_folder;
  command.python_paths = python.read_paths;
  command.stdout_file = job_folder / "output.txt";
  // runner_failure_text reads the errors back under this same name, so the two must change
  // together.
  command.stderr_file = job_folder / "errors.txt";
  command.time_limit = time_limit;
  return command;
}

// An exit code of 0 is still a code and is shown; the fallback stands in only when there is none.
std::string exit_code_text(std::optional<std::int32_t> exit_code, std::string_view fallback) {
  if (exit_code) return fmt::format("exit code {}", *exit_code);
  return std::string(fallback);
}

// The limit counts code points, not bytes, so no character is split: "héllo" with a limit of 2 is
// cut after three bytes to "hé…". The ellipsis comes on top of the limit.
std::string cut_text(std::string_view text, std::size_t limit) {
  std::size_t at = 0;
  for (std::size_t count = 0; count < limit && at < text.size(); ++count)
    json::utf8::next_code_point(text, at);
  // Text of exactly `limit` characters ends here too and gets no ellipsis.
  if (at >= text.size()) return std::string(text);
  std::string cut(text.substr(0, at));
  cut += "…";
  return cut;
}

std::string timed_out_text(std::chrono::seconds time_limit) {
  return fmt::format("the code ran for more than {} seconds and was stopped", time_limit.count());
}

std::string wrote_too_much_text(std::uint64_t quota_bytes) {
  // The shift divides by 1,048,576 and drops the remainder, so 5.5 MiB is shown as 5.
  return fmt::format("the code wrote more than {} MiB", quota_bytes >> 20);
}

std::string chat_folder_full_text(std::uint64_t quota_bytes) {
  return fmt::format(
      "the chat's folder holds more than {} MiB, all the code may fill it with; remove files "
      "from it first",
      quota_bytes >> 20);
}

std::string unmeasured_folder_text(std::uint64_t quota_bytes, std::string_view reason) {
  return fmt::format(
      "the code left a folder that can't be measured ({}), so what it writes can't be held to "
      "{} MiB; a later call may remove it",
      reason, quota_bytes >> 20);
}

std::string used_too_much_memory_text(std::uint64_t memory_bytes) {
  return fmt::format("the code used more than {} MiB of memory", memory_bytes >> 20);
}

std::string held_too_many_locks_text(std::uint64_t lock_bound) {
  return fmt::format(
      "the code held more than {} record locks at once (fcntl.lockf and F_SETLK ranges, each "
      "range locked apart from its neighbours one lock) and was stopped; lock a whole file, or "
      "fewer ranges",
      lock_bound);
}

std::string mapped_removed_file_text(std::uint64_t quota_bytes) {
  return fmt::format(
      "the code keeps a removed file mapped, whose disk can't be measured here, so what it writes "
      "can't be held to {} MiB; unmap a file before removing it",
      quota_bytes >> 20);
}

// The number of entries is derived from the quota: 64 MiB at 4 KiB each gives 16,384.
// `entry_bytes` must not be 0, since it divides.
std::string made_too_many_entries_text(std::uint64_t quota_bytes, std::uint64_t entry_bytes) {
  return fmt::format(
      "the code made more than {} files and folders, each of which counts {} KiB against the {} "
      "MiB its folders may hold",
      quota_bytes / entry_bytes, entry_bytes >> 10, quota_bytes >> 20);
}

std::string too_many_tasks_text(std::uint64_t task_bound) {
  return fmt::format(
      "the code started more than {} threads and processes together, more than a run may hold, "
      "and was stopped",
      task_bound);
}

std::string runner_errors_text(const std::filesystem::path& errors_file) {
  // The job folder is the sandboxed code's working folder: what it leaves at the name is read
  // back without following a link, nor waiting on a pipe.
  auto copy =
      sandbox::read_back_job_file(errors_file.parent_path(), errors_file.filename().native(),
                                  {.bytes = read_error_bytes, .keep_start = true});
  if (!copy) {
    // A missing file counts as no errors, which runner_failure_text replaces with its own wording.
    // Other faults are returned as the text, so the reader learns why there are no errors to show.
    if (copy.error().fault == sandbox::ReadBackFault::missing) return {};
    return copy.error().text;
  }
  auto bytes = copy->bytes();
  if (!bytes) return bytes.error();
  std::string text;
  // The file holds raw bytes that may not be UTF-8, so they are converted before cut_text steps
  // through them by code point.
  json::utf8::append_lossy(text, *bytes);
  return cut_text(text, shown_error_characters);
}

// A refusal takes the place of the errors file, which then isn't read. An empty refusal counts as
// silence, just like an empty file.
std::string runner_failure_text(std::optional<std::int32_t> exit_code,
                                const std::filesystem::path& job_folder,
                                std::optional<std::string> result_refusal) {
  std::string said =
      result_refusal ? *result_refusal : runner_errors_text(job_folder / "errors.txt");
  // A runner ended before its result without a word (the code called os._exit, or the process
  // was killed) is told so rather than with nothing.
  if (said.empty()) said = silent_runner_end_text;
  return fmt::format("the slide code runner failed ({}): {}",
                     exit_code_text(exit_code, "it stopped"), said);
}

std::string printed_too_much_text(std::uint64_t result_bytes) {
  return fmt::format("the code printed more than {} MiB", result_bytes >> 20);
}

std::string result_error_text(std::optional<std::string_view> error) {
  return icon_not_found_text(error.value_or("the slide code runner failed"));
}

std::string icon_suggestion_text(std::string_view name) {
  const std::vector<const Icon*> near = find_icons(name, suggested_icons);
  // With nothing near, the answer points to the search tool instead of ending in an empty list.
  if (near.empty()) return fmt::format("there is no icon \"{}\"; find one with search_icons", name);
  std::string names;
  for (const Icon* icon : near) {
    if (!names.empty()) names += ", ";
    names += icon->name;
  }
  return fmt::format("there is no icon \"{}\"; near it: {}", name, names);
}

// Adds suggestions to an error that says "no icon 'hose'". The text comes back unchanged when the
// phrase or its closing quote is missing, and only the first such phrase is looked at.
std::string icon_not_found_text(std::string_view text) {
  // Has to match the wording of the incoming error exactly, quote included; otherwise no
  // suggestions are added.
  constexpr std::string_view opening = "no icon '";
  const std::size_t start = text.find(opening);
  if (start == std::string_view::npos) return std::string(text);
  const std::size_t name_start = start + opening.size();
  const std::size_t end = text.find('\'', name_start);
  if (end == std::string_view::npos) return std::string(text);
  const std::string_view name = text.substr(name_start, end - name_start);
  // For a name the index does hold, the suggestion's "there is no icon" would be false.
  if (icon_exists(name)) return std::string(text);
  return fmt::format("{}. {}", text, icon_suggestion_text(name));
}

}  // namespace corvella::agent
