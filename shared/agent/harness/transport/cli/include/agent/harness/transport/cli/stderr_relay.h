// An agent child's standard error: relayed line by line to the chat's log, the last 20 lines kept.
//
// The agent child start (`child.h`) pipes the child's standard error and starts
// `relay_agent_stderr` on its runtime. Each line goes to the log sink as "{display name}: {line}",
// without its terminal colour codes (`strip_terminal_codes`),
// and into the child's `StderrTail`, whose lines the reader of the child's output adds to its
// failure text when the agent stops (`stderr_tail_text`). Reading the stream without pause also
// keeps the child from blocking on a full error pipe.
//
// The values the add-in handed to a child as secrets (its secret variables, an MCP token given
// later through `hide_in_output`) never reach the log or a failure text: each is written as
// "[hidden]".
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>
#include <asio/posix/stream_descriptor.hpp>

#include "agent/harness/transport/cli/child.h"

namespace corvella::agent::harness::transport::cli {

inline constexpr std::size_t stderr_tail_lines = 20;
inline constexpr std::string_view hidden_text = "[hidden]";

// The recent standard-error lines of one child, shared by its relay and its handle.
struct StderrTail {
  mutable std::mutex lock;
  std::deque<std::string> lines;     // oldest first, without their line ends; at most 20
  std::vector<std::string> secrets;  // values written as "[hidden]"
  bool ended = false;                // the relay has stopped reading lines
};

// `text` without the terminal's control sequences a program colours its lines with (CSI such as
// "\x1b[2m", OSC up to its BEL or "\x1b\\", any other escape and its next character) and without
// the other control characters but tab; the log shows what is left.
std::string strip_terminal_codes(std::string_view text);

// `text` with every occurrence of each non-empty secret replaced by "[hidden]" (longer secrets
// first, so that one that holds another is hidden whole).
std::string hide_secrets(std::string_view text, const std::vector<std::string>& secrets);

// Adds a value to hide in the child's relayed lines and in its tail text from now on.
void hide_in_output(StderrTail& tail, std::string secret);

// The kept lines, oldest first, joined with line feeds; empty for an empty tail.
std::string stderr_tail_text(const StderrTail& tail);

// Waits until the relay has read the child's standard error to its end (a child that has exited
// has written all it will), or for `limit` at most.
asio::awaitable<void> await_stderr_end(const StderrTail& tail, std::chrono::milliseconds limit);

// Relays until the stream ends. A line that is not valid UTF-8, or one past `max_child_line`,
// ends the relaying; the rest of the stream is still read and dropped, so that the child never
// blocks on the pipe nor dies writing to a closed one.
asio::awaitable<void> relay_agent_stderr(asio::posix::stream_descriptor pipe,
                                         std::string display_name, LogSink log,
                                         std::shared_ptr<StderrTail> tail);

}  // namespace corvella::agent::harness::transport::cli
