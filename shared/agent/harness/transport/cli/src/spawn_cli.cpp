// Runs to completion: a program started with an empty input, read to the end of both its output
// streams on the calling thread, under a time limit that ends its whole group.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <fmt/format.h>

#include "agent/harness/transport/cli/check_stop.h"
#include "agent/harness/transport/cli/child.h"
#include "child_start.h"
#include "json/utf8.h"
#include "system/process.h"

namespace corvella::agent::harness::transport::cli {

namespace sys = corvella_system;

namespace {

using RunClock = std::chrono::steady_clock;

// A captured stream of the run. The standard output is kept up to the line cap, the rest of it
// and all of the standard error are read and dropped, so the program never blocks on a pipe.
struct Capture {
  sys::UniqueFd pipe;
  std::string text;
  std::size_t keep = 0;

  bool open() const { return static_cast<bool>(pipe); }

  void read_some() {
    char buffer[child_read_buffer];
    const ssize_t got = ::read(pipe.get(), buffer, sizeof buffer);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) return;
    if (got <= 0) {
      pipe.reset();
      return;
    }
    const std::size_t room = keep - std::min(keep, text.size());
    text.append(buffer, std::min(room, static_cast<std::size_t>(got)));
  }
};

// Reads both streams until they end or the deadline passes; false at the deadline.
bool read_to_end(Capture& output, Capture& error, const RunDeadline& deadline) {
  while (output.open() || error.open()) {
    const auto left = deadline.left();
    if (left.count() <= 0) return false;
    pollfd ready[2];
    nfds_t count = 0;
    Capture* streams[2];
    for (Capture* capture : {&output, &error}) {
      if (!capture->open()) continue;
      ready[count] = {capture->pipe.get(), POLLIN, 0};
      streams[count++] = capture;
    }
    const int timeout = static_cast<int>(std::min<std::int64_t>(left.count() + 1, 1000));
    if (::poll(ready, count, timeout) < 0 && errno != EINTR) return false;
    for (nfds_t k = 0; k < count; ++k) {
      if (ready[k].revents != 0) streams[k]->read_some();
    }
  }
  return true;
}

// Whether the program ends before the deadline passes.
bool ends_in_time(pid_t pid, const RunDeadline& deadline) {
  for (;;) {
    if (start::wait_for_end(pid, std::min(deadline.left(), std::chrono::milliseconds(1000)))) {
      return true;
    }
    if (deadline.passed()) return false;
  }
}

// Unicode white space off both ends.
std::string trim_white_space(std::string_view text) {
  std::size_t first = text.size();
  std::size_t last = 0;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t start = at;
    const char32_t c = json::utf8::next_code_point(text, at);
    if (json::utf8::is_white_space(c)) continue;
    if (first == text.size()) first = start;
    last = at;
  }
  if (first == text.size()) return {};
  return std::string(text.substr(first, last - first));
}

}  // namespace

RunDeadline::RunDeadline(std::chrono::milliseconds limit)
    : start_(RunClock::now()), limit_(limit) {}

void RunDeadline::follow(pid_t group) {
  group_ = group;
  waited_before_ = group > 0 ? sys::group_run_queue_wait(group) : std::chrono::nanoseconds(0);
}

std::chrono::milliseconds RunDeadline::left() const {
  const auto now = RunClock::now();
  auto end = start_ + limit_;
  // The group's wait is read only once the plain limit has passed: most runs end well before.
  if (now >= end && group_ > 0) {
    const std::chrono::nanoseconds waited = sys::group_run_queue_wait(group_);
    // A process of the group that ended takes its wait with it: never less than none.
    if (waited > waited_before_)
      end += std::chrono::ceil<std::chrono::milliseconds>(waited - waited_before_);
    end = std::min(end, start_ + limit_ * run_limit_stretch);
  }
  if (now >= end) return std::chrono::milliseconds(0);
  return std::chrono::ceil<std::chrono::milliseconds>(end - now);
}

namespace detail {

std::expected<std::string, std::string> spawn_cli_within(
    const std::filesystem::path& program, const std::vector<std::string>& arguments,
    std::string_view stopped_text, std::chrono::milliseconds limit,
    const std::optional<std::filesystem::path>& work_folder,
    const std::function<void(pid_t)>& started) {
  auto failure = [&](std::string_view error) {
    return std::unexpected(
        fmt::format("{}\nrunning {}: {}", stopped_text, program.string(), error));
  };
  // A run with no folder of its caller's choosing is a check's: it gets an empty folder of its
  // own, never the add-in's working folder.
  std::optional<CheckFolder> own_folder;
  if (!work_folder) {
    auto made = CheckFolder::make();
    if (!made) return failure(fmt::format("a folder for it: {}", made.error()));
    own_folder.emplace(std::move(*made));
  }
  auto temp = program_temp_folder();
  if (!temp) return failure(fmt::format("a temporary folder for it: {}", temp.error()));
  start::ignore_broken_pipes();
  auto output_pipe = sys::make_pipe();
  if (!output_pipe) return failure(output_pipe.error().message());
  auto error_pipe = sys::make_pipe();
  if (!error_pipe) return failure(error_pipe.error().message());

  sys::SpawnRequest request;
  request.program = program.string();
  request.args = arguments;
  request.env = environment_with_temp(start::child_environment({}), *temp);
  request.work_dir = own_folder ? std::optional(own_folder->path()) : work_folder;
  request.streams = {std::nullopt, output_pipe->write.get(), error_pipe->write.get()};
  request.own_group = true;
  request.end_with_host = true;
  CheckStop* const stop = current_check_stop();
  if (stop && stop->ended())
    return std::unexpected(fmt::format("{}\n{}", stopped_text, check_stopped_detail));
  RunDeadline deadline(limit);
  auto pid = sys::spawn_process(request);
  if (!pid) return failure(pid.error().message());
  deadline.follow(*pid);
  // Until it is reaped, a stop of the check or the process's exit ends it with its group.
  // (A folder of the caller's that is a check's, as OpenCode's models run in, goes with it too.)
  std::filesystem::path check_folder;
  if (own_folder) {
    check_folder = own_folder->path();
  } else if (work_folder && work_folder->filename().string().starts_with("corvella-check-")) {
    check_folder = *work_folder;
  }
  std::optional<CheckProgram> running(std::in_place, *pid, std::move(check_folder));
  if (started) started(*pid);
  output_pipe->write.reset();
  error_pipe->write.reset();

  Capture output{std::move(output_pipe->read), {}, max_child_line};
  Capture error{std::move(error_pipe->read), {}, 0};
  const bool answered = read_to_end(output, error, deadline) && ends_in_time(*pid, deadline);
  if (!answered) {
    // A program that never answers would hold its caller, the check thread, for good.
    sys::kill_group(*pid);
    running.reset();
    (void)sys::wait_child(*pid);
    return std::unexpected(fmt::format("{}\nit didn't answer within 15 seconds", stopped_text));
  }
  running.reset();
  (void)sys::wait_child(*pid);
  if (stop && stop->ended())
    return std::unexpected(fmt::format("{}\n{}", stopped_text, check_stopped_detail));
  std::string decoded;
  json::utf8::append_lossy(decoded, output.text);
  return trim_white_space(decoded);
}

}  // namespace detail

std::expected<std::string, std::string> spawn_cli(const std::filesystem::path& program,
                                                  const std::vector<std::string>& arguments,
                                                  std::string_view stopped_text) {
  return detail::spawn_cli_within(
      program, arguments, stopped_text,
      std::chrono::duration_cast<std::chrono::milliseconds>(cli_time_limit));
}

}  // namespace corvella::agent::harness::transport::cli
