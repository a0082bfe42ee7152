// One run of an agent's Python: a job folder with the runner, the helpers module and the packages,
// the job record, the slide code runner under the sandbox's Python inside bubblewrap, and the
// runner's `result.json` read back.
//
//   auto run = run_python_code(deck, RunTarget{"layout", "slideLayouts/slideLayout2.xml"},
//                              code, OwnWorkspace{}, styles, std::nullopt);
//   if (run) ... run->job_folder / "slide.pptx" ...     // the caller inserts it and removes the folder
//
// Starting Python with the packages takes seconds, so while the library window is open one runner
// waits ahead of its job (`open_waiting_runner_slot`): started in a job folder of its own, it has
// imported what a call needs and waits for one line on its standard input. A run with its own
// workspace takes it and has the next one started on "corvella-runner-start"; every other run
// starts a runner of its own. Every failure is a text for the agent; nothing throws.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "agent/tools/sandbox/sandbox_python.h"
#include "json/json.h"
#include "template/styles.h"

namespace corvella::sandbox {

// Where the code runs: no workspace, the chat's workspace (a folder prepared for the run), or a
// folder "workspace" of its own made inside the job folder. Only the last can use the waiting
// runner.
struct NoWorkspace {
  bool operator==(const NoWorkspace&) const = default;
};
struct ChatWorkspace {
  std::filesystem::path folder;
  // Set when the chat's answer is stopped: the run is ended (`SandboxJob::stop`).
  std::shared_ptr<const std::atomic<bool>> stop;
  bool operator==(const ChatWorkspace&) const = default;
};
struct OwnWorkspace {
  bool operator==(const OwnWorkspace&) const = default;
};
using WorkspaceChoice = std::variant<NoWorkspace, ChatWorkspace, OwnWorkspace>;

// The job record's target: "layout" (a layout part's name), "slide" or "read" (a slide number
// from 1), with its value as the caller gives it. A "layout" target may also list the layouts
// the code is tried on in order ("layouts": [{"layout": part name, "title": bool}], the first
// the target's), the runner keeping the first where what the code draws fits (the result's
// "layout" and "fits" say where it went). `refuse_unfit` ("refuse_unfit": true, the agent's own
// code) keeps the target's layout unless the runner would refuse the drawing there, and refuses it
// where it fits on none of the tries, rather than keeping the last.
struct RunTarget {
  std::string key;
  json::Value value;
  std::optional<json::Value> layouts;
  bool refuse_unfit = false;
};

// What building a job folder gives.
struct RunnerBuild {
  SandboxPython python;
  std::filesystem::path job_folder;
  std::optional<std::filesystem::path> workspace;
  // The workspace's six owned paths, read-only for the code.
  std::vector<std::filesystem::path> readonly_paths;
};

// A run that succeeded. The job folder stays on disk for the caller, who reads "slide.pptx" from
// it and removes it.
struct RunOutput {
  std::filesystem::path job_folder;
  std::string printed;  // the result's "printed", empty when missing
  json::Value result;   // the whole result.json object ("changed", "notes", ...)
  bool waiting_runner = false;
};

// How long a run may take, how large a file its code may write, how many bytes it may add to
// its job folder (and the chat's workspace) together and how much memory each of its processes
// may map. The process uses one set; tests make them small.
struct RunLimits {
  std::chrono::seconds time{60};
  std::uint64_t file_bytes = 512ull << 20;
  std::uint64_t folder_bytes = 1024ull << 20;
  std::uint64_t memory_bytes = 2048ull << 20;
  bool operator==(const RunLimits&) const = default;
};
RunLimits run_limits();
void set_run_limits(RunLimits limits);

// The most the code may print, in UTF-8 bytes (the runner stops it there); more is "the code
// printed more than 16 MiB".
inline constexpr std::size_t printed_limit = 16u << 20;
// The most of result.json that is read: the printed text at its limit with each of its bytes a
// six-byte JSON escape (a control character is written "\u0001"), and 1 MiB for the rest; a
// longer file is no usable result.
inline constexpr std::size_t result_file_limit = 6 * printed_limit + (1u << 20);
// What a job folder the kernel holds to the quota may take past it: the result, and 64 MiB for
// the deck's copy a waiting runner's job brings after its folder was made.
inline constexpr std::uint64_t kernel_quota_room = result_file_limit + (64u << 20);

// The icon-name walk over the workspace's modules stops at this many bytes of module text or
// this many entries seen, whichever comes first.
inline constexpr std::size_t icon_walk_byte_limit = 2u << 20;
inline constexpr std::size_t icon_walk_entry_limit = 20'000;

// Runs `code` on a copy of `deck` (none: without a deck) with the target, the workspace, the
// deck's styles and insert_icon's icons; blocks its thread for the whole run.
std::expected<RunOutput, std::string> run_python_code(std::optional<std::filesystem::path> deck,
                                                      std::optional<RunTarget> target,
                                                      std::string code, WorkspaceChoice workspace,
                                                      std::optional<templates::Styles> styles,
                                                      std::optional<json::Value> icons);

// The chat's run without a deck: `run_python_code` with no deck, no target, the chat's
// workspace (with its stop), no styles and no icons, as a worker thread's body.
std::expected<RunOutput, std::string> python_run_thread_main(
    std::string code, std::filesystem::path workspace,
    std::shared_ptr<const std::atomic<bool>> stop = nullptr);

// A new job folder "build-{pid}-{n}" with the runner, the helpers module, the workspace when the
// choice has one (prepared) and the three packages. Removed again on a failure.
std::expected<RunnerBuild, std::string> write_runner_modules(const WorkspaceChoice& workspace);

// The waiting-runner slot. Opening it (the library window shown) lets `runner_thread` prepare a
// runner; closing it (the window gone) drops the runner it holds, and a start that ends after the
// closing drops its runner too.
void open_waiting_runner_slot();
void close_waiting_runner_slot();
// Starts "corvella-runner-start" when a runner is wanted (the slot open, empty, not starting);
// returns at once.
void runner_thread();

struct WaitingRunnerState {
  bool open = false;
  bool holding = false;
  bool starting = false;
  std::uint32_t generation = 0;  // counts the starts that ended
  bool operator==(const WaitingRunnerState&) const = default;
};
WaitingRunnerState waiting_runner_state();
// Waits until no start is under way, at most `limit`; whether none is.
bool wait_for_runner_start(std::chrono::milliseconds limit);

// The object result.json holds, from its bytes: none when they are longer than
// `result_file_limit`, not JSON or not an object.
std::optional<json::Value> read_run_result(std::string_view bytes);

// The icon names quoted in a text: runs of 2 to 40 lower-case ASCII letters, digits and hyphens
// with a single or double quote right before and right after, each once, in order of first
// appearance (whether they are icons is not checked).
std::vector<std::string> quoted_icon_candidates(std::string_view text);

// The workspace's Python module texts for the icon-name search: a depth-first walk that skips,
// directly in the workspace, "marks", "skills", "design", "components", "attachments" and
// "corvella.py", follows no link, and ends before a file that would bring the text past
// `byte_limit` bytes or once `entry_limit` entries were seen.
std::vector<std::string> workspace_module_texts(const std::filesystem::path& workspace,
                                                std::size_t byte_limit = icon_walk_byte_limit,
                                                std::size_t entry_limit = icon_walk_entry_limit);

// The texts of the deck package's tag parts ("ppt/tags/..."), character entities decoded; none
// when the package can't be opened.
std::vector<std::string> deck_tag_texts(const std::filesystem::path& deck);

// The job's "outlines" for the icons the texts name: {"grid": n, "icons": {name: {"regular":
// [...], "light": [...], "bold": [...], "fill": [...], "duotone": [back, front]}}}; none when no
// name is an icon.
std::optional<json::Value> icon_outlines(const std::vector<std::string>& texts);

// The part name ("ppt/slideLayouts/slideLayout2.xml") of the deck's layout whose name is `name`,
// as a "layout" target gives it; a name that holds a "/" is taken as a part name already. None
// when the deck has no such layout or can't be read.
std::optional<std::string> deck_layout_part(const std::filesystem::path& deck,
                                            const std::string& name);

// Removes a job folder and everything in it. A sandboxed program killed a moment ago may still
// finish the call it was in and create a file after the folder was listed, so that the folder
// itself cannot go: the removal is taken again until the folder is gone, for at most `limit`.
// Whether it is gone.
bool remove_job_folder(const std::filesystem::path& folder,
                       std::chrono::milliseconds limit = std::chrono::milliseconds(2000));

// The first n characters (Unicode scalar values, never cut) and "…" when the text was longer.
std::string clip_chars(std::string_view text, std::size_t n);

}  // namespace corvella::sandbox
