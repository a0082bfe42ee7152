// What the connection and the turn share inside the ACP client: the stop watch, blocking
// workers, the end of an agent child, and the transport over a child's standard streams.
#pragma once

#include <chrono>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/cancellation_signal.hpp>

#include "agent/harness/transport/acp/acp_client.h"
#include "agent/harness/unsaved_mark.h"
#include "async/channel.h"
#include "async/oneshot.h"
#include "async/timer.h"
#include "gantry/acp/protocol/records.h"
#include "rpc/transport.h"

namespace corvella::agent::harness::transport::acp::detail {

// How long an agent that was told to end, or whose connection ended, may take to exit before
// its process group is killed.
inline constexpr std::chrono::milliseconds agent_exit_limit{2000};
// How long an agent has to answer a prompt it was told to cancel before its process group is
// ended.
inline constexpr std::chrono::milliseconds cancel_answer_limit{5000};

// Watches the chat's stop channel while a turn's set-up or prompt runs, on the loop's runtime:
// the first signal runs `on_stop` and ends the watch; a closed channel ends it quietly. `finish`
// lets go of the channel again; a signal that arrives while it does still counts.
class StopWatch {
 public:
  StopWatch(const asio::any_io_executor& executor, async::Receiver<StopTurn>& stop,
            std::function<void()> on_stop);
  StopWatch(const StopWatch&) = delete;
  StopWatch& operator=(const StopWatch&) = delete;
  // Unfinished (the turn was torn down): the watch lets go of the channel at once.
  ~StopWatch();

  bool stopped() const { return state_->stopped; }
  asio::awaitable<void> finish();

 private:
  struct State {
    std::function<void()> on_stop;
    bool stopped = false;
    asio::cancellation_signal cancel;
    async::Channel<bool> done = async::channel<bool>();
  };
  std::shared_ptr<State> state_;
  bool finished_ = false;
};

// What `work` answers, or the text of what it threw.
template <class T>
std::expected<T, std::string> worker_result(std::function<std::expected<T, std::string>()>& work) {
  try {
    return work();
  } catch (const std::exception& error) {
    return std::unexpected(std::string("the worker failed: ") + error.what());
  } catch (...) {
    return std::unexpected(std::string("the worker failed"));
  }
}

// Runs `work` on a thread of its own and waits for it without holding the loop's runtime; an
// exception in it becomes the worker's failure text.
template <class T>
asio::awaitable<std::expected<T, std::string>> run_blocking(
    std::function<std::expected<T, std::string>()> work) {
  auto [sender, receiver] = async::oneshot<std::expected<T, std::string>>();
  std::thread([work = std::move(work), sender = std::move(sender)]() mutable {
    std::move(sender).send(worker_result<T>(work));
  }).detach();
  std::optional<std::expected<T, std::string>> result = co_await receiver.receive();
  if (!result) co_return std::unexpected(std::string("the worker stopped"));
  co_return std::move(*result);
}

// How often `run_blocking_unless_stopped` looks at its worker and at the stop.
inline constexpr std::chrono::milliseconds blocking_poll_interval{5};

// `run_blocking`, but waited for only until `was_stopped` says so: then the answer is
// `worker_left_text` at once and the worker finishes on its own (it owns what it works on), so
// that a stop during a slow step (a program asked for its version or its configuration) answers
// without waiting for it.
inline constexpr std::string_view worker_left_text = "the worker was left to finish alone";
template <class T>
asio::awaitable<std::expected<T, std::string>> run_blocking_unless_stopped(
    std::function<std::expected<T, std::string>()> work, std::function<bool()> was_stopped) {
  struct Slot {
    std::mutex lock;
    std::optional<std::expected<T, std::string>> result;
  };
  auto slot = std::make_shared<Slot>();
  std::thread([work = std::move(work), slot]() mutable {
    std::expected<T, std::string> result = worker_result<T>(work);
    std::lock_guard hold(slot->lock);
    slot->result = std::move(result);
  }).detach();
  for (;;) {
    std::optional<std::expected<T, std::string>> taken;
    {
      std::lock_guard hold(slot->lock);
      taken = std::exchange(slot->result, std::nullopt);
    }
    if (taken) co_return std::move(*taken);
    if (was_stopped()) co_return std::unexpected(std::string(worker_left_text));
    auto pause = async::sleep_for(blocking_poll_interval);
    co_await std::move(pause);
  }
}

// `text` without the white space at its ends.
inline std::string trim_blanks(std::string_view text) {
  constexpr std::string_view blanks = " \t\r\n\f\v";
  const auto first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(blanks);
  return std::string(text.substr(first, last - first + 1));
}

// `text` with the letters A to Z lowered.
inline std::string lower_ascii(std::string_view text) {
  std::string lowered(text);
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lowered;
}

// Whether the agent child has exited; a child that cannot be asked counts as exited.
bool agent_exited(const AgentProcess& process);
// Waits until the child has exited, at most `agent_exit_limit`, then kills its process group;
// with `terminate`, first kills the child itself (the end of "terminate with exit code 1").
// Then waits briefly for its standard error to be read to the end.
asio::awaitable<void> end_agent(AgentProcess& process, bool terminate);
// The child's last standard-error lines, joined with line feeds, secrets hidden.
std::string stderr_tail_of(const AgentProcess& process);

// The byte streams of a JSON-RPC connection over a child's standard output and input.
std::unique_ptr<rpc::Transport> child_transport(cli::ChildOutput output, cli::ChildInput input);

// The failure text the turn shows for a lost agent: the agent record's stopped text and the tail.
std::string agent_gone_text(const AcpAgentSpec& spec, const AgentProcess& process);
// The failure text of an agent that ended while it was being started (its connection ended or
// the child exited before the handshake or its session answered): the agent record's stopped
// text and the child's own last standard-error lines, once it has exited; none while it runs or
// when it wrote nothing there.
asio::awaitable<std::optional<std::string>> ended_at_start_text(const AcpAgentSpec& spec,
                                                                bool connection_ended,
                                                                AgentProcess& process);

// The agent's word, when it resumes a session whose log lost the answer to the request it ends
// with, on which request that was (the program's own agent process says so): shown in the chat,
// after `lost_turns_text`, as the one notice of the load that reaches it (its others, of turns
// lost without naming them or of a log mended, stay in the log: the chat's own `lost_turns_text`
// tells the loss).
inline constexpr std::string_view lost_answer_notice_start =
    "While resuming the session: the answer to ";

// The longest the connect waits for the last of an opening's updates (its usage) from an agent
// that sends it (`AcpAgentSpec::opening_ends_with_usage`).
inline constexpr std::chrono::seconds opening_tail_wait{2};

// The one place of what the chat shows of the agent's notices, in a turn, between turns or with
// a load: its session no longer saved and saved again (the chat folder's mark set or removed)
// and its word at a load on the answer it lost; whether it was shown. The agent's other notices
// stay in the log.
bool show_agent_notice(LoopContext& context, const gantry_acp::protocol::Notice& notice);

// The connection's next wake, or `until` if it comes first (`time_point::max()`: the wake alone).
// False once the wake is gone (the connection ended).
asio::awaitable<bool> wake_or_until(AcpConnection& connection,
                                    std::chrono::steady_clock::time_point until);

}  // namespace corvella::agent::harness::transport::acp::detail
