// The tool worker: the blocking file work of one call, run on a thread of its own.
//
//   auto outcome = co_await run_tool_work<ReadOutcome>(tools.start_thread, [=] { return ...; });
//
// Every call starts a new thread named "gantry-tool" (stack 2 MiB), which is never joined and
// ends with its work. The work's one outcome comes back over a one-shot channel whose receiving
// end the waiting call holds; sending wakes the call on its own executor. A work that throws is
// contained on its thread: the channel closes without a value, and the call fails with "the tool
// crashed before it answered". If the waiting call is gone when the work answers, the outcome is
// dropped; what the work did on disk stays done.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include <asio/awaitable.hpp>

#include "async/oneshot.h"
#include "gantry/core/completion/tool_error.h"

namespace gantry_tools::serve {

using gantry_core::completion::message::ToolExecutionError;

inline constexpr std::string_view tool_thread_name = "gantry-tool";
inline constexpr std::size_t tool_thread_stack_bytes = 2u << 20;

inline constexpr std::string_view tool_crashed_message = "the tool crashed before it answered";

// Starts `body` on a new thread of its own, or gives the system's error text when the thread
// cannot be made (the body is then dropped without running).
using ToolThreadBody = std::move_only_function<void()>;
using ToolThreadStart = std::function<std::expected<void, std::string>(ToolThreadBody body)>;

// The real start: a detached thread named "gantry-tool" with a 2 MiB stack. A throw out of the
// body is caught and logged on that thread.
std::expected<void, std::string> start_tool_thread(ToolThreadBody body);

// "could not start the tool: {err}", kind other, retryable unset.
ToolExecutionError tool_start_error(std::string_view error);
// "the tool crashed before it answered", kind other, retryable unset.
ToolExecutionError tool_crashed_error();

template <class T>
using ToolOutcome = std::expected<T, ToolExecutionError>;

// Runs `work` (giving a ToolOutcome<T>) on a worker thread and waits for its outcome.
template <class T, class Work>
asio::awaitable<ToolOutcome<T>> run_tool_work(const ToolThreadStart& start, Work work) {
  auto channel = async::oneshot<ToolOutcome<T>>();
  // The body owns the sending end: a work that throws drops it unsent, which closes the channel,
  // and so does a body that is dropped because its thread could not start.
  auto started = start([sender = std::move(channel.sender), work = std::move(work)]() mutable {
    std::move(sender).send(ToolOutcome<T>(work()));
  });
  if (!started) co_return std::unexpected(tool_start_error(started.error()));
  auto outcome = co_await channel.receiver.receive();
  if (!outcome) co_return std::unexpected(tool_crashed_error());
  co_return std::move(*outcome);
}

}  // namespace gantry_tools::serve
