// Agent programs as child processes of the add-in: finding them on disk, starting them, and what
// a started agent child consists of.
//
// Two ways to start a program:
//
//   // an agent child that stays running, driven on the calling thread's async runtime:
//   auto child = cli::spawn_agent_process(program, {"app-server"}, chat.folder, {}, "Codex",
//                                         log_sink, "Codex stopped unexpectedly.");
//   // a run to completion on a worker thread (never the UI thread), its standard output trimmed:
//   auto version = cli::spawn_cli(program, {"--version"}, "Claude Code stopped unexpectedly.");
//
// Every child starts without `CLAUDECODE` in its environment and as the leader of a process group
// of its own, so that ending the group ends whatever the agent started in turn (the router's
// session processes, the relays they run). Dropping an `AgentProcess` closes the child's standard
// input, allows it `child_exit_grace` to end, then kills its whole group and reaps the child on
// the runtime it was started on (a runtime torn down first does that as it goes). The child's
// pipes belong to that runtime: an `AgentProcess` is dropped before it. A run of `spawn_cli` that
// does not end within 15 seconds has its group killed and fails.
//
// The agent child's standard error goes to its relay (`stderr_relay.h`); the reading and writing
// of messages on it to `json_lines.h`.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/posix/stream_descriptor.hpp>

#include "agent/harness/transport/cli/child_lines.h"

namespace async {
class Runtime;
}

namespace corvella::agent::harness::transport::cli {

struct StderrTail;

// The size of one read from a child's output or error pipe.
inline constexpr std::size_t child_read_buffer = 8192;
// How long a dropped child has, once its input has ended, before its group is killed.
inline constexpr std::chrono::milliseconds child_exit_grace{1000};
// How long a run of `spawn_cli` may take before its group is killed.
inline constexpr std::chrono::seconds cli_time_limit{15};
// How many times its limit a run may last in all on a loaded machine (`RunDeadline`).
inline constexpr int run_limit_stretch = 8;

// The end of a run's time limit: `limit` of the time its program's group could run, what a loaded
// machine kept it waiting for a processor not counted (`corvella_system::group_run_queue_wait`),
// and `limit` times `run_limit_stretch` at most in all. A program that hangs, asleep or spinning,
// reaches it `limit` after its start; one that is only slow to be given a processor is not cut
// off for that. Started when made; `follow` names the run's group once it runs (what the group
// waited before, a program that ran long before it is followed, counts for nothing).
class RunDeadline {
 public:
  explicit RunDeadline(std::chrono::milliseconds limit);
  void follow(pid_t group);
  // How long until the limit passes, were the program to run from now on; zero once it passed.
  std::chrono::milliseconds left() const;
  bool passed() const { return left().count() <= 0; }

 private:
  std::chrono::steady_clock::time_point start_;
  std::chrono::milliseconds limit_;
  pid_t group_ = -1;
  std::chrono::nanoseconds waited_before_{0};
};

// One variable added to a child's environment. A secret value (an API key, a token) is written
// as "[hidden]" wherever the child's output is logged or shown.
struct ChildVariable {
  std::string name;
  std::string value;
  bool secret = false;

  bool operator==(const ChildVariable&) const = default;
};

// Where an agent child's standard-error lines go, one text at a time ("Codex: <line>"). A harness
// loop hands a sink that sends each text as a `Log` event on the chat's event channel; it is
// called on the runtime the child was started on.
using LogSink = std::function<void(std::string text)>;

// The writing side of a child's standard input.
class ChildInput {
 public:
  explicit ChildInput(asio::posix::stream_descriptor pipe) : pipe_(std::move(pipe)) {}
  ChildInput(ChildInput&&) noexcept = default;
  ChildInput& operator=(ChildInput&&) noexcept = default;

  // Writes all of `bytes`; false when the pipe is broken or accepts nothing (the child has gone).
  asio::awaitable<bool> write_all(std::string_view bytes);
  void close();

 private:
  asio::posix::stream_descriptor pipe_;
};

// A buffered line reader over a child's standard output (8192 bytes a read), each line capped at
// `max_child_line` bytes.
class ChildOutput {
 public:
  explicit ChildOutput(asio::posix::stream_descriptor pipe, std::size_t max_line = max_child_line);
  ChildOutput(ChildOutput&&) noexcept = default;
  ChildOutput& operator=(ChildOutput&&) noexcept = default;

  // The next line, or none once the output has ended: at its end, after a read failure, or once a
  // line has grown past the cap (nothing after it can be framed, so the output counts as ended).
  asio::awaitable<std::optional<ChildLine>> read_line();
  // The output's bytes as they come, for a program whose output is not lines (a reader uses one
  // of the two, never both): at least one byte, 0 once the output has ended or reading failed.
  asio::awaitable<std::size_t> read_some(std::span<char> buffer);
  // The pipe's descriptor, for asking how many bytes wait unread in it; owned by the reader.
  int native_handle() { return pipe_.native_handle(); }

 private:
  asio::posix::stream_descriptor pipe_;
  ChildLineSplitter lines_;
  std::vector<char> buffer_;
  bool ended_ = false;
};

// The started child itself: its process id and the runtime that reaps it.
class ChildHandle {
 public:
  ChildHandle() = default;
  ChildHandle(pid_t pid, std::weak_ptr<async::Runtime> runtime)
      : pid_(pid), runtime_(std::move(runtime)) {}
  ChildHandle(ChildHandle&& other) noexcept;
  ChildHandle& operator=(ChildHandle&& other) noexcept;
  ChildHandle(const ChildHandle&) = delete;
  ChildHandle& operator=(const ChildHandle&) = delete;
  // Ends the child's group (after the grace when the child still runs) and reaps the child.
  ~ChildHandle() { release(); }

  pid_t pid() const { return pid_; }
  // Whether the child has ended. An ended child stays unreaped until the handle goes, so that its
  // process id, which is also its group's, names no other process before the group is killed.
  bool exited() const;

 private:
  void release();

  pid_t pid_ = -1;
  std::weak_ptr<async::Runtime> runtime_;
};

// An empty folder made for one run of a check's command, private (0700) and of that run alone,
// removed with whatever the program left in it when dropped. A check never runs a program in the
// add-in's own working folder: a program that takes an argument it does not know for a prompt
// works on the folder it runs in. A host that ends without dropping it (killed) has it removed
// all the same (`corvella_system::remove_folder_with_host`).
class CheckFolder {
 public:
  // A new folder "{name}-XXXXXX" under `parent` (the system's temporary folder when empty); a
  // failure is the system's error text.
  static std::expected<CheckFolder, std::string> make(const std::filesystem::path& parent = {},
                                                      std::string_view name = "corvella-check");

  CheckFolder(CheckFolder&& other) noexcept
      : path_(std::exchange(other.path_, {})), removal_(std::exchange(other.removal_, -1)) {}
  CheckFolder& operator=(CheckFolder&& other) noexcept;
  CheckFolder(const CheckFolder&) = delete;
  CheckFolder& operator=(const CheckFolder&) = delete;
  ~CheckFolder();

  const std::filesystem::path& path() const { return path_; }

 private:
  CheckFolder(std::filesystem::path path, int removal)
      : path_(std::move(path)), removal_(removal) {}
  std::filesystem::path path_;
  int removal_ = -1;  // the handle of the folder's remover for a host that is killed; -1: none
};

// One started agent child, owned by the harness code that started it. Dropping it closes the
// child's standard input (unless its owner took it), drops the reader, and ends the child's
// process group as `ChildHandle` does.
struct AgentProcess {
  // The child's temporary folder (TMPDIR), removed after the child's end is begun.
  std::optional<CheckFolder> temp;
  // Before the rest, so that it goes after them: the input is closed before the grace begins.
  ChildHandle child;
  std::optional<ChildInput> input;    // absent once taken
  std::optional<ChildOutput> output;  // absent once taken
  std::shared_ptr<StderrTail> stderr_tail;
};

// An agent child spoken to with JSON-RPC requests (`json_lines.h`).
struct JsonRpcChild {
  AgentProcess process;
  std::string stopped_text;   // such as "Codex stopped unexpectedly."
  std::uint64_t last_id = 0;  // the id of the last request sent; 0 before the first
};

// One model an agent program offers, as the model picker shows it.
struct AgentModel {
  std::string id;  // what the program is given; empty for the program's own choice
  std::string name;
  std::string note;                     // the short text shown beside the name
  bool images = false;                  // the model accepts images
  std::vector<std::string> efforts;     // the reasoning efforts it supports, in the program's order
  std::string maker;                    // who makes the model, as the picker names it
  std::optional<std::uint32_t> window;  // context window in tokens, when the program says

  bool operator==(const AgentModel&) const = default;
};

// What a successful check of an external agent program yields.
struct AgentProgram {
  std::filesystem::path path;
  std::string version;
  std::vector<AgentModel> models;  // the Claude Code check leaves it empty
  std::string status;              // the model picker's line, from `agent_status_line`

  bool operator==(const AgentProgram&) const = default;
};

// Starts an agent child: three pipes, `working_folder` as its folder, the inherited environment
// without `CLAUDECODE` and with `variables` added in order (a given variable replaces an inherited
// one of its name), the leader of its own process group. Its standard error is relayed to `log`
// under `display_name` by a task on the calling thread's async runtime, which it must be called
// on. A failure is "{stopped_text}\nstarting {program}: {the system's error}".
std::expected<AgentProcess, std::string> spawn_agent_process(
    const std::filesystem::path& program, const std::vector<std::string>& arguments,
    const std::filesystem::path& working_folder, const std::vector<ChildVariable>& variables,
    std::string_view display_name, LogSink log, std::string_view stopped_text);

// The same start with the arguments given as owned texts.
std::expected<AgentProcess, std::string> spawn_cli_async(
    const std::filesystem::path& program, std::vector<std::string> arguments,
    const std::filesystem::path& working_folder, std::vector<ChildVariable> variables,
    std::string display_name, LogSink log, std::string stopped_text);

// Runs a program to its end with an empty standard input, in a `CheckFolder` of its own, and gives
// its standard output (invalid UTF-8 replaced, Unicode white space trimmed from both ends); its
// exit status and standard error are not used. Blocks the calling thread (a worker, never the UI
// thread). A program that cannot be started (or whose folder cannot be made) fails with
// "{stopped_text}\nrunning {program}: {the system's error}"; one that has not
// ended within `cli_time_limit` (a `RunDeadline`: a loaded machine's wait for a processor not
// counted) has its group killed and fails with
// "{stopped_text}\nit didn't answer within 15 seconds".
std::expected<std::string, std::string> spawn_cli(const std::filesystem::path& program,
                                                  const std::vector<std::string>& arguments,
                                                  std::string_view stopped_text);

// The temporary folder of one start of an agent program (its session, a check, an export): a
// `CheckFolder` "corvella-tmp-<host's pid>-XXXXXX" under the runtime folder ($XDG_RUNTIME_DIR,
// else the system's temporary folder), which the program is given as TMPDIR, so that what it
// writes there (OpenCode leaves a 4 MiB library at each start) goes when the run's owner drops it,
// or with a killed host. Each call first removes such folders of this user's hosts that are gone
// (killed before they could).
std::expected<CheckFolder, std::string> program_temp_folder();
// The folder the agent programs' Node keeps its compile cache in for as long as the host runs:
// one `program_temp_folder()` made at the first call and kept to the host's end, so that it goes
// as every temporary folder of the host goes (at its end, or with a killed host); none when it
// can't be made.
std::optional<std::filesystem::path> node_compile_cache_folder();
// `entries` ("NAME=value") with TMPDIR and BUN_TMPDIR naming `temp` instead of what they said,
// and, unless they
// name one, NODE_COMPILE_CACHE naming `node_compile_cache_folder()` (when there is one), so that
// a fresh TMPDIR does not make Node compile the program anew at each start.
std::vector<std::string> environment_with_temp(std::vector<std::string> entries,
                                               const CheckFolder& temp);

// Whether `version` ("2.0.0", "v1.0.0", "0.0.382 (commit)") is older than `floor` ("2.1.40"):
// their dotted numbers compared one by one, a missing one counting as 0. A version that does not
// begin with a number is never older: nothing is known of it.
bool version_below(std::string_view version, std::string_view floor);

// The version in a program's `--version` output: a white-space-separated word that is a version
// ("2.0.0 (Claude Code)" and "codex-cli 0.46.0" alike): leading "v"s dropped, the dotted numbers
// (at least two) with what follows them up to a character other than a letter, digit, ".", "-"
// or "+", full stops at its end dropped. The version of the first line that names the program
// (any of `names`, without regard to ASCII case) comes first, then that of the first line that is
// a version alone, then the first version anywhere: a launcher's line before the program's own
// ("Now using node v18.17.0 (npm v9.6.7)") is passed over. None when no word is one: such a
// program is refused (`unreadable_version_text`), never taken for new.
std::optional<std::string> version_token(std::string_view output,
                                         std::span<const std::string_view> names = {});
// "{stopped_text}\nits version couldn't be read: {first line of output}" (at most 200 bytes of the
// line, "(nothing)" for an empty output).
std::string unreadable_version_text(std::string_view stopped_text, std::string_view output);

// "{program} {version} is too old for Corvella: update it with {command}."
std::string too_old_text(std::string_view program, std::string_view version,
                         std::string_view command);

// Each folder of PATH joined with `name`, in PATH order, without looking at the disk; empty when
// PATH is not set. Empty entries of PATH are passed over.
std::vector<std::filesystem::path> find_program_on_path(std::string_view name);
// The first of `find_program_on_path(name)`, then `fixed_candidates`, that exists and is a file
// (links followed); entries that cannot be read are passed over.
std::optional<std::filesystem::path> find_program_in(
    std::string_view name, const std::vector<std::filesystem::path>& fixed_candidates);
// Every existing file "{name}.cmd" in the folders of PATH, in PATH order. It only tells a missing
// program from one installed as a batch file: a ".cmd" file is never started.
std::vector<std::filesystem::path> find_cmd_on_path(std::string_view name);

// The oldest Claude Code the harness drives: the first that knows every option of its command
// line ("--thinking-display" came last, in 2.1.94; before 2.1.40 there is no "auth status", and
// 2.0.0 takes it for a prompt and runs an agent turn); and how the user updates it.
inline constexpr std::string_view claude_code_floor = "2.1.94";
inline constexpr std::string_view claude_code_update = "claude update";

// The check of the Claude Code harness: finds `claude` (PATH first, then
// $USERPROFILE/.local/bin/claude and $LOCALAPPDATA/Microsoft/WinGet/Links/claude), reads its
// version (one below `claude_code_floor` is refused as too old before anything else runs) and its
// sign-in state. Only an answer of "auth status" that says so ({"loggedIn": false}) reads as
// signed out; an answer that cannot be read fails as "Claude Code stopped unexpectedly." with the
// answer's first line. Blocks its thread for as long as the program runs.
std::expected<AgentProgram, std::string> find_claude_code();

// "Found {name} {version}, signed in{ as address}{ (Plan)}.", the plan's first letter upper-cased.
std::string agent_status_line(std::string_view display_name, std::string_view version,
                              std::string_view email, std::string_view plan);

namespace detail {
// `spawn_cli` and `find_claude_code` with another time limit (tests); with `work_folder` the
// program runs there (a program that reads the configuration of the folder it runs in), else in a
// `CheckFolder` of its own, and
// `started` is given the program's process (its group's leader) once it runs, until it is reaped
// before the call returns (a caller that may end the run early).
std::expected<std::string, std::string> spawn_cli_within(
    const std::filesystem::path& program, const std::vector<std::string>& arguments,
    std::string_view stopped_text, std::chrono::milliseconds limit,
    const std::optional<std::filesystem::path>& work_folder = std::nullopt,
    const std::function<void(pid_t)>& started = {});
std::expected<AgentProgram, std::string> find_claude_code_within(std::chrono::milliseconds limit);
}  // namespace detail

}  // namespace corvella::agent::harness::transport::cli
