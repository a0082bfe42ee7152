/*
 * Learns where a Python installation and its modules live by running the interpreter with a short
 * script and reading the JSON it prints. A lookup takes the interpreter from CORVELLA_PYTHON or,
 * without it, from the path recorded earlier, so that path must be set before such a lookup. The
 * reply becomes canonical paths, cached for the whole process and handed out again only while they
 * still exist. Failures come back as text and aren't cached, so the next lookup probes afresh. The
 * cache and the recorded path have separate locks.
 */
#include "agent/tools/sandbox/sandbox_python.h"

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <system_error>
#include <utility>

#include "json/json.h"
#include "json/utf8.h"
#include "sandbox/sandbox.h"
#include "system/process.h"

namespace corvella::sandbox {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Importing pptx and lxml is the test itself: if either is missing, the script ends with an error
// and prints no JSON.
constexpr std::string_view probe_script =
    "import json, sys, pptx, lxml\n"
    "print(json.dumps({'base': getattr(sys, '_base_executable', sys.executable), 'prefix': "
    "sys.base_prefix, 'path': sys.path}))";
// An edit that changes the script's length stops the build until this number is changed too.
static_assert(probe_script.size() == 151);

constexpr std::chrono::milliseconds probe_limit{30'000};
// Counted in code points, not bytes.
constexpr std::size_t probe_error_characters = 2000;
// What is kept of each stream: far more than an honest probe says.
constexpr std::size_t probe_stream_limit = 4u << 20;

struct PythonCache {
  std::mutex lock;
  std::optional<SandboxPython> answer;
};
// Never freed: the warm-up thread may still probe while the process exits.
PythonCache& python_cache() {
  static auto* cache = new PythonCache();
  return *cache;
}

struct DefaultPython {
  std::mutex lock;
  std::optional<fs::path> path;
};
DefaultPython& default_python_cell() {
  static auto* cell = new DefaultPython();
  return *cell;
}

// Doesn't follow links: the stored base is canonical, so a link found there now means the
// installation has changed.
bool is_plain_file(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(fs::symlink_status(path, error)) && !error;
}

bool answer_still_holds(const SandboxPython& answer) {
  if (!is_plain_file(answer.base)) return false;
  for (const fs::path& path : answer.read_paths) {
    std::error_code error;
    if (!fs::exists(fs::symlink_status(path, error)) || error) return false;
  }
  return true;
}

std::optional<fs::path> canonical_of(std::string_view text) {
  if (text.empty()) return std::nullopt;
  auto canonical = canonical_path(fs::path(text));
  if (!canonical) return std::nullopt;
  return std::move(*canonical);
}

std::string lower_ascii(std::string text) {
  for (char& c : text)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Whether `path` is `prefix` or lies inside it, comparing components with letters in any case.
bool lies_inside(const fs::path& path, const fs::path& prefix) {
  auto p = path.begin();
  for (const fs::path& component : prefix) {
    // The path ran out first, so it is a parent of the prefix. Whole components are compared:
    // "/usr/lib64" is not inside "/usr/lib".
    if (p == path.end()) return false;
    if (lower_ascii(p->string()) != lower_ascii(component.string())) return false;
    ++p;
  }
  return true;
}

struct ProbeOutput {
  std::string output;
  std::string error;
  // The raw wait status, to be taken apart with WIFEXITED and its relatives.
  int status = 0;
};

// Both streams read to their ends, or the limit: then the group is killed.
std::expected<ProbeOutput, std::string> run_probe(const fs::path& interpreter,
                                                  std::chrono::milliseconds limit) {
  auto out_pipe = corvella_system::make_pipe();
  if (!out_pipe) return std::unexpected("starting Python: " + out_pipe.error().message());
  auto err_pipe = corvella_system::make_pipe();
  if (!err_pipe) return std::unexpected("starting Python: " + err_pipe.error().message());
  corvella_system::SpawnRequest request;
  request.program = interpreter.string();
  // -I keeps PYTHON* variables, the user's site folder and the current folder out of sys.path,
  // though the environment is passed on whole.
  request.args = {"-I", "-c", std::string(probe_script)};
  request.env = corvella_system::environment_entries();
  request.streams.output = out_pipe->write.get();
  request.streams.error = err_pipe->write.get();
  // With a group of its own, the probe can be killed together with the processes it started there.
  request.own_group = true;
  auto pid = corvella_system::spawn_process(request);
  // While this process holds the write ends, the reads below would never see end of file, and each
  // probe would run into its deadline.
  out_pipe->write.reset();
  err_pipe->write.reset();
  if (!pid) return std::unexpected("starting Python: " + pid.error().message());

  ProbeOutput result;
  std::array<pollfd, 2> fds{pollfd{out_pipe->read.get(), POLLIN, 0},
                            pollfd{err_pipe->read.get(), POLLIN, 0}};
  std::array<std::string*, 2> sinks{&result.output, &result.error};
  // One deadline for the whole exchange: each poll gets only the time left, so output that
  // trickles in can't extend it.
  const auto deadline = Clock::now() + limit;
  std::size_t open = 2;
  bool timed_out = false;
  std::array<char, 65536> buffer{};
  while (open > 0) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // Less than a millisecond left rounds to 0 and counts as timed out. A negative value must not
    // reach poll, which would wait without end.
    if (left.count() <= 0) {
      timed_out = true;
      break;
    }
    const int ready = ::poll(fds.data(), fds.size(), static_cast<int>(left.count()));
    if (ready < 0) {
      if (errno == EINTR) continue;
      timed_out = true;  // cannot wait any more: end it as if it hung
      break;
    }
    for (std::size_t i = 0; i < fds.size(); ++i) {
      // Any event leads to a read, not just POLLIN: a closed pipe may report only POLLHUP, and the
      // read then returns 0.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t got = ::read(fds[i].fd, buffer.data(), buffer.size());
      if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (got <= 0) {
        // poll skips negative descriptors, so the other stream can go on alone.
        fds[i].fd = -1;
        --open;
        continue;
      }
      std::string& sink = *sinks[i];
      // Beyond the limit, output is still read but dropped, so the child doesn't block on a full
      // pipe. With 10 bytes of room, a read of 100 keeps 10.
      const std::size_t room = probe_stream_limit - std::min(probe_stream_limit, sink.size());
      sink.append(buffer.data(), std::min(room, static_cast<std::size_t>(got)));
    }
  }
  // Kill before waiting: waiting first for a hung process would block here.
  if (timed_out) {
    (void)corvella_system::kill_group(*pid);
    (void)corvella_system::wait_child(*pid);
    return std::unexpected(std::string("starting Python: it didn't answer within ") +
                           std::to_string(limit.count() / 1000) + " seconds");
  }
  // The streams are closed; whatever still runs in the group goes with the probe.
  auto status = corvella_system::wait_child(*pid);
  (void)corvella_system::kill_group(*pid);
  if (!status) return std::unexpected("starting Python: " + status.error().message());
  result.status = *status;
  return result;
}

}  // namespace

// The first path recorded wins and later calls change nothing. The file isn't checked until a
// lookup needs it.
void set_default_python(const fs::path& python) {
  DefaultPython& cell = default_python_cell();
  std::lock_guard guard(cell.lock);
  if (!cell.path) cell.path = python;
}

// Invalid UTF-8 is replaced first, so the cut falls between whole characters. Of 2500 characters,
// 2000 stay and an ellipsis follows; a text of exactly 2000 gets none.
std::string clip_probe_error(std::string_view error_output) {
  std::string text;
  json::utf8::append_lossy(text, error_output);
  const std::string_view trimmed = json::utf8::trim_white_space(text);
  std::size_t at = 0;
  std::size_t characters = 0;
  while (at < trimmed.size() && characters < probe_error_characters) {
    (void)json::utf8::next_code_point(trimmed, at);
    ++characters;
  }
  std::string clipped(trimmed.substr(0, at));
  if (at < trimmed.size()) clipped += "\u2026";
  return clipped;
}

// Runs the probe without touching the cache. A bad base or prefix fails the whole answer, while
// unusable search path entries are merely left out.
std::expected<SandboxPython, std::string> probe_python(const fs::path& interpreter,
                                                       std::chrono::milliseconds limit) {
  auto ran = run_probe(interpreter, limit);
  if (!ran) return std::unexpected(std::move(ran.error()));
  if (!WIFEXITED(ran->status) || WEXITSTATUS(ran->status) != 0) {
    std::string reason = clip_probe_error(ran->error);
    // Silent, it still ends with why: how it ended.
    if (reason.empty())
      reason = WIFEXITED(ran->status)
                   ? "it ended with exit status " + std::to_string(WEXITSTATUS(ran->status)) +
                         " without saying why"
                   : "it was stopped by signal " + std::to_string(WTERMSIG(ran->status));
    return std::unexpected("Python with python-pptx couldn't be started: " + reason);
  }
  auto said = json::parse(ran->output);
  if (!said) return std::unexpected("reading what Python said: " + said.error().text());
  constexpr std::string_view unsaid = "Python didn't say where it is";
  if (!said->is_object()) return std::unexpected(std::string(unsaid));
  // A member that is absent, not a string, empty or without a canonical path gives nothing.
  auto text_member = [&](const char* key) -> std::optional<fs::path> {
    auto found = said->find(key);
    if (found == said->end() || !found->is_string()) return std::nullopt;
    return canonical_of(found->get_ref<const std::string&>());
  };
  std::optional<fs::path> base = text_member("base");
  std::optional<fs::path> prefix = text_member("prefix");
  auto path = said->find("path");
  if (!base || !prefix || path == said->end() || !path->is_array()) {
    return std::unexpected(std::string(unsaid));
  }
  SandboxPython answer;
  answer.base = std::move(*base);
  for (const json::Value& entry : *path) {
    if (!entry.is_string()) continue;
    std::optional<fs::path> folder = canonical_of(entry.get_ref<const std::string&>());
    if (!folder) continue;
    std::error_code error;
    // Drops search path entries that aren't folders, such as the zipped standard library Python
    // lists.
    if (!fs::is_directory(fs::symlink_status(*folder, error)) || error) continue;
    // The prefix is itself a read path and covers these. With prefix "/opt/py", "/opt/py/lib" is
    // dropped and "/srv/extra" kept, giving read paths "/opt/py" and "/srv/extra".
    if (lies_inside(*folder, *prefix)) continue;
    // Compared after resolving, so two spellings of one folder count once; the order of sys.path
    // is kept.
    if (std::find(answer.site_paths.begin(), answer.site_paths.end(), *folder) !=
        answer.site_paths.end()) {
      continue;
    }
    answer.site_paths.push_back(std::move(*folder));
  }
  answer.read_paths.push_back(*prefix);
  answer.read_paths.insert(answer.read_paths.end(), answer.site_paths.begin(),
                           answer.site_paths.end());
  return answer;
}

std::expected<SandboxPython, std::string> find_sandbox_python() {
  PythonCache& cache = python_cache();
  // Held through the probe: callers arriving meanwhile wait and then share its answer instead of
  // starting their own.
  std::lock_guard guard(cache.lock);
  if (cache.answer && answer_still_holds(*cache.answer)) return *cache.answer;
  fs::path interpreter;
  // Read only when no cached answer holds, so a later change to the variable goes unnoticed until
  // then.
  if (const char* chosen = std::getenv("CORVELLA_PYTHON")) {
    interpreter = chosen;
  } else {
    std::optional<fs::path> recorded;
    {
      // Copied out under its own lock, so recording a path never waits for a running probe.
      DefaultPython& cell = default_python_cell();
      std::lock_guard default_guard(cell.lock);
      recorded = cell.path;
    }
    if (!recorded) return std::unexpected("Corvella's Python wasn't found; reinstall Corvella.");
    std::error_code error;
    // Follows links, unlike the check on a cached base: the recorded interpreter may be a symlink.
    if (!fs::is_regular_file(*recorded, error)) {
      return std::unexpected("Corvella's Python is missing (" + recorded->string() +
                             "); reinstall Corvella.");
    }
    interpreter = *recorded;
  }
  auto answer = probe_python(interpreter, probe_limit);
  if (!answer) return answer;
  cache.answer = *answer;
  return answer;
}

}  // namespace corvella::sandbox
