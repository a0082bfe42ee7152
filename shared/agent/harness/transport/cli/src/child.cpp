#include "agent/harness/transport/cli/child.h"

#include <fmt/format.h>

#include <asio/buffer.hpp>
#include <asio/error.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include "agent/harness/transport/cli/stderr_relay.h"
#include "async/runtime.h"
#include "async/task.h"
#include "child_start.h"
#include "system/process.h"

namespace corvella::agent::harness::transport::cli {

namespace sys = corvella_system;

namespace {

using Clock = std::chrono::steady_clock;

// The end of a dropped child's group. It travels into the coroutine that carries it out as a
// parameter, so that it also happens when that coroutine is torn down unfinished or before it
// ever ran (its runtime going away): then on the thread that tears it down, with what is left of
// the grace. No agent outlives its chat either way.
class GroupEnd {
 public:
  explicit GroupEnd(pid_t pid) : pid_(pid), grace_end_(Clock::now() + child_exit_grace) {}
  GroupEnd(GroupEnd&& other) noexcept
      : pid_(std::exchange(other.pid_, -1)), grace_end_(other.grace_end_), killed_(other.killed_) {}
  GroupEnd& operator=(GroupEnd&&) = delete;
  ~GroupEnd() {
    if (pid_ <= 0) return;
    if (!killed_) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(grace_end_ - Clock::now());
      start::wait_for_end(pid_, std::max(left, std::chrono::milliseconds(0)));
      kill();
    }
    (void)sys::wait_child(pid_);
  }

  pid_t pid() const { return pid_; }
  Clock::time_point grace_end() const { return grace_end_; }
  // The group is killed before the child is reaped: while the child is a zombie its id, which
  // is the group's, cannot name another process, so the kill reaches only what the agent started.
  void kill() {
    sys::kill_group(pid_);
    killed_ = true;
  }
  void reaped() { pid_ = -1; }

 private:
  pid_t pid_;
  Clock::time_point grace_end_;
  bool killed_ = false;
};

asio::awaitable<void> end_group_after_grace(GroupEnd end) {
  auto graced = start::ended_by(end.pid(), end.grace_end());
  co_await std::move(graced);
  end.kill();
  auto killed = start::ended_by(end.pid(), Clock::time_point::max());
  co_await std::move(killed);
  (void)sys::wait_child(end.pid());
  end.reaped();
}

std::string starting_failure(std::string_view stopped_text, const std::filesystem::path& program,
                             std::string_view error) {
  return fmt::format("{}\nstarting {}: {}", stopped_text, program.string(), error);
}

asio::posix::stream_descriptor pipe_on(const asio::any_io_executor& executor, sys::UniqueFd fd) {
  asio::posix::stream_descriptor pipe(executor, fd.release());
  asio::error_code ignored;
  pipe.non_blocking(true, ignored);
  return pipe;
}

}  // namespace

// ---- the child's pipes ----

asio::awaitable<bool> ChildInput::write_all(std::string_view bytes) {
  if (!pipe_.is_open()) co_return false;
  asio::error_code ec;
  auto op = asio::async_write(pipe_, asio::buffer(bytes.data(), bytes.size()),
                              asio::redirect_error(asio::use_awaitable, ec));
  co_await std::move(op);
  co_return !ec;
}

void ChildInput::close() {
  asio::error_code ignored;
  pipe_.close(ignored);
}

ChildOutput::ChildOutput(asio::posix::stream_descriptor pipe, std::size_t max_line)
    : pipe_(std::move(pipe)), lines_(max_line), buffer_(child_read_buffer) {}

asio::awaitable<std::optional<ChildLine>> ChildOutput::read_line() {
  for (;;) {
    if (auto line = lines_.next()) {
      if (line->kind == LineKind::too_long) break;
      co_return line;
    }
    if (lines_.ended() || ended_ || !pipe_.is_open()) break;
    asio::error_code ec;
    auto op = pipe_.async_read_some(asio::buffer(buffer_.data(), buffer_.size()),
                                    asio::redirect_error(asio::use_awaitable, ec));
    const std::size_t got = co_await std::move(op);
    if (ec == asio::error::eof) {
      lines_.finish();
      continue;
    }
    if (ec) break;
    lines_.feed(std::string_view(buffer_.data(), got));
  }
  ended_ = true;
  co_return std::nullopt;
}

asio::awaitable<std::size_t> ChildOutput::read_some(std::span<char> buffer) {
  if (ended_ || !pipe_.is_open() || buffer.empty()) co_return 0;
  asio::error_code ec;
  auto op = pipe_.async_read_some(asio::buffer(buffer.data(), buffer.size()),
                                  asio::redirect_error(asio::use_awaitable, ec));
  const std::size_t got = co_await std::move(op);
  if (ec) {
    ended_ = true;
    co_return 0;
  }
  co_return got;
}

// ---- the child itself ----

ChildHandle::ChildHandle(ChildHandle&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), runtime_(std::move(other.runtime_)) {}

ChildHandle& ChildHandle::operator=(ChildHandle&& other) noexcept {
  if (this != &other) {
    release();
    pid_ = std::exchange(other.pid_, -1);
    runtime_ = std::move(other.runtime_);
  }
  return *this;
}

bool ChildHandle::exited() const {
  return pid_ <= 0 || start::child_ended(pid_);
}

void ChildHandle::release() {
  if (pid_ <= 0) return;
  GroupEnd end(std::exchange(pid_, -1));
  // The grace is waited for on the runtime, so that a loop dropping its agent goes on at once.
  // The task does not keep the runtime: a runtime torn down meanwhile ends the group as it goes.
  if (auto runtime = runtime_.lock()) {
    async::spawn(asio::any_io_executor(runtime->executor()), end_group_after_grace(std::move(end)))
        .detach();
  }
}

// ---- starting ----

std::expected<AgentProcess, std::string> spawn_agent_process(
    const std::filesystem::path& program, const std::vector<std::string>& arguments,
    const std::filesystem::path& working_folder, const std::vector<ChildVariable>& variables,
    std::string_view display_name, LogSink log, std::string_view stopped_text) {
  async::RuntimeHandle runtime = async::current_runtime();
  if (!runtime) {
    return std::unexpected(
        starting_failure(stopped_text, program, "no async runtime on this thread"));
  }
  start::ignore_broken_pipes();
  auto input = sys::make_pipe();
  if (!input)
    return std::unexpected(starting_failure(stopped_text, program, input.error().message()));
  auto output = sys::make_pipe();
  if (!output) {
    return std::unexpected(starting_failure(stopped_text, program, output.error().message()));
  }
  auto error = sys::make_pipe();
  if (!error)
    return std::unexpected(starting_failure(stopped_text, program, error.error().message()));

  auto temp = program_temp_folder();
  if (!temp) {
    return std::unexpected(
        starting_failure(stopped_text, program, "a temporary folder for it: " + temp.error()));
  }
  // Windows starts the child with CREATE_NO_WINDOW; here a child never gets a console of its own.
  sys::SpawnRequest request;
  request.program = program.string();
  request.args = arguments;
  request.env = environment_with_temp(start::child_environment(variables), *temp);
  if (!working_folder.empty()) request.work_dir = working_folder;
  request.streams = {input->read.get(), output->write.get(), error->write.get()};
  request.own_group = true;
  // A host that goes, however it goes, takes its agents with it.
  request.end_with_host = true;
  auto pid = sys::spawn_process(request);
  if (!pid) return std::unexpected(starting_failure(stopped_text, program, pid.error().message()));
  // The child's ends are closed here, so that the parent sees the end of its output when it exits.
  input->read.reset();
  output->write.reset();
  error->write.reset();

  AgentProcess process;
  process.temp.emplace(std::move(*temp));
  process.child = ChildHandle(*pid, runtime);
  const asio::any_io_executor executor = runtime->executor();
  process.input.emplace(pipe_on(executor, std::move(input->write)));
  process.output.emplace(pipe_on(executor, std::move(output->read)));
  auto tail = std::make_shared<StderrTail>();
  for (const ChildVariable& variable : variables) {
    if (variable.secret && !variable.value.empty()) tail->secrets.push_back(variable.value);
  }
  process.stderr_tail = tail;
  // Neither this task nor a dropped child's end keeps the runtime up: the loop that owns the
  // child decides when the runtime ends.
  async::spawn(executor,
               relay_agent_stderr(pipe_on(executor, std::move(error->read)),
                                  std::string(display_name), std::move(log), std::move(tail)))
      .detach();
  return process;
}

std::expected<AgentProcess, std::string> spawn_cli_async(
    const std::filesystem::path& program, std::vector<std::string> arguments,
    const std::filesystem::path& working_folder, std::vector<ChildVariable> variables,
    std::string display_name, LogSink log, std::string stopped_text) {
  return spawn_agent_process(program, arguments, working_folder, variables, display_name,
                             std::move(log), stopped_text);
}

}  // namespace corvella::agent::harness::transport::cli
