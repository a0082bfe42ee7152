// The stop watch, the end of an agent child and the transport over its standard streams.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include <fmt/format.h>
#include <asio/bind_cancellation_slot.hpp>
#include <asio/co_spawn.hpp>

#include "acp_internal.h"
#include "agent/harness/transport/cli/stderr_relay.h"
#include "async/timer.h"
#include "system/process.h"

namespace corvella::agent::harness::transport::acp::detail {
namespace {

// Takes at most one signal. If the receive yields no value, `stopped` stays false and `on_stop` is
// not called. The flag is set before the callback runs, so whatever the callback sets off already
// finds it true.
asio::awaitable<void> watch_stop(async::Receiver<StopTurn>& stop, std::function<void()> on_stop,
                                 bool& stopped) {
  try {
    std::optional<StopTurn> signal = co_await stop.receive();
    if (signal) {
      stopped = true;
      if (on_stop) on_stop();
    }
  } catch (const std::system_error&) {
    // Cancelled by `finish`: nothing arrived.
  }
}

// Turns the child's line-by-line output into the byte stream a connection reads. `pending_` holds
// one line at a time and `offset_` counts how much of it has been handed out.
class ChildTransport final : public rpc::Transport {
 public:
  ChildTransport(cli::ChildOutput output, cli::ChildInput input)
      : output_(std::move(output)), input_(std::move(input)) {}

  asio::awaitable<std::size_t> read_some(std::span<char> buffer) override {
    while (offset_ >= pending_.size()) {
      if (ended_) co_return 0;
      std::optional<cli::ChildLine> line = co_await output_.read_line();
      if (!line) {
        ended_ = true;
        co_return 0;
      }
      // A line that is not UTF-8 reaches the connection as an empty line: no message.
      pending_ = line->kind == cli::LineKind::text ? std::move(line->text) : std::string();
      // The newline also keeps an empty line from reading as the end: it gives a count of 1, while
      // 0 is returned only once the output has ended (or for an empty buffer).
      pending_ += '\n';
      offset_ = 0;
    }
    // A long line is spread over several calls: 10 characters and the newline make 11 bytes, which
    // a 4-byte buffer takes as 4, 4 and 3. The next call then finds `offset_` at the end and
    // fetches another line.
    std::size_t count = std::min(buffer.size(), pending_.size() - offset_);
    std::memcpy(buffer.data(), pending_.data() + offset_, count);
    offset_ += count;
    co_return count;
  }

  // (The wait is not awaited inside the condition: g++ 12 then hands the coroutine wrong
  // arguments.)
  asio::awaitable<void> write(std::string_view bytes) override {
    auto writing = input_.write_all(bytes);
    const bool written = co_await std::move(writing);
    if (!written) {
      throw std::system_error(std::make_error_code(std::errc::broken_pipe), "the agent's input");
    }
  }

  // Ends the agent's input; its output ends when the agent goes.
  void close() override { input_.close(); }

 private:
  cli::ChildOutput output_;
  cli::ChildInput input_;
  std::string pending_;
  std::size_t offset_ = 0;
  bool ended_ = false;
};

}  // namespace

StopWatch::StopWatch(const asio::any_io_executor& executor, async::Receiver<StopTurn>& stop,
                     std::function<void()> on_stop)
    : state_(std::make_shared<State>()) {
  state_->on_stop = std::move(on_stop);
  // The lambda captures nothing: its arguments live in the coroutine's frame, whereas captures
  // would go with the temporary lambda. The frame and the completion handler each share the state,
  // so it outlives a watch destroyed early. `stop` is held by reference only and must outlive the
  // coroutine.
  asio::co_spawn(
      executor,
      [](std::shared_ptr<State> state, async::Receiver<StopTurn>& stop) -> asio::awaitable<void> {
        co_await watch_stop(stop, state->on_stop, state->stopped);
      }(state_, stop),
      asio::bind_cancellation_slot(state_->cancel.slot(), [state = state_](std::exception_ptr) {
        state->done.sender.send(true);
      }));
}

// A destructor cannot await, so it only asks for the cancellation; call `finish` first where the
// coroutine must have ended.
StopWatch::~StopWatch() {
  if (!finished_) state_->cancel.emit(asio::cancellation_type::terminal);
}

// Once the first call returns, the coroutine no longer uses the receiver and the stopped flag is
// final. The completion handler reports every ending, so the wait also ends when a signal came
// earlier. A repeated call returns at once.
asio::awaitable<void> StopWatch::finish() {
  if (finished_) co_return;
  finished_ = true;
  state_->cancel.emit(asio::cancellation_type::terminal);
  co_await state_->done.receiver.receive();
}

bool agent_exited(const AgentProcess& process) {
  // Without a valid pid there is no child to ask, which counts as exited.
  if (process.child.pid() <= 0) return true;
  return process.child.exited();
}

// With `terminate` false the agent has until `agent_exit_limit` to leave by itself before its
// group is killed.
asio::awaitable<void> end_agent(AgentProcess& process, bool terminate) {
  const pid_t pid = process.child.pid();
  if (pid <= 0) co_return;
  if (terminate && !process.child.exited()) corvella_system::kill_process(pid);
  const auto until = std::chrono::steady_clock::now() + agent_exit_limit;
  while (!process.child.exited() && std::chrono::steady_clock::now() < until) {
    co_await async::sleep_for(std::chrono::milliseconds(10));
  }
  // Whatever the agent started in turn goes with its group, and so does an agent that lingers.
  corvella_system::kill_group(pid);
  // Waits only after the group is killed, since a surviving descendant could hold the error stream
  // open.
  if (process.stderr_tail) {
    co_await cli::await_stderr_end(*process.stderr_tail, std::chrono::milliseconds(500));
  }
}

std::string stderr_tail_of(const AgentProcess& process) {
  if (!process.stderr_tail) return {};
  return cli::stderr_tail_text(*process.stderr_tail);
}

std::unique_ptr<rpc::Transport> child_transport(cli::ChildOutput output, cli::ChildInput input) {
  return std::make_unique<ChildTransport>(std::move(output), std::move(input));
}

std::string agent_gone_text(const AcpAgentSpec& spec, const AgentProcess& process) {
  return fmt::format("{}\n{}", spec.stopped_text, stderr_tail_of(process));
}

// Ends the agent before reading its error output, so that its last words are in the tail. Gives
// nothing when the agent still runs or left no error output; the caller then reports the request's
// own error.
asio::awaitable<std::optional<std::string>> ended_at_start_text(const AcpAgentSpec& spec,
                                                                bool connection_ended,
                                                                AgentProcess& process) {
  if (!connection_ended && !agent_exited(process)) co_return std::nullopt;
  co_await end_agent(process, false);
  if (stderr_tail_of(process).empty()) co_return std::nullopt;
  co_return agent_gone_text(spec, process);
}

}  // namespace corvella::agent::harness::transport::acp::detail

namespace corvella::agent::harness::transport::acp {

std::unique_ptr<rpc::Transport> agent_child_transport(cli::ChildOutput output,
                                                      cli::ChildInput input) {
  return detail::child_transport(std::move(output), std::move(input));
}

}  // namespace corvella::agent::harness::transport::acp
