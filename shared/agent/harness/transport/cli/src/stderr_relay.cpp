/*
 * Reads a child's standard error from a pipe, cuts it into lines, cleans each one, passes it to
 * the log and keeps the newest in a StderrTail. relay_agent_stderr fills the tail, hide_in_output
 * adds secrets to it, and await_stderr_end and stderr_tail_text read it, all meeting under the
 * tail's lock. Secrets are masked once before a line is logged and again when the tail is read, so
 * one registered late is still hidden in the tail text. A caller that wants the last lines awaits
 * the end first, then takes the text.
 */
#include "agent/harness/transport/cli/stderr_relay.h"

#include <algorithm>

#include <fmt/format.h>

#include <asio/buffer.hpp>
#include <asio/error.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>

#include "async/timer.h"

namespace corvella::agent::harness::transport::cli {

namespace {

// Gives a copy, so that masking and logging run without the lock; it is taken afresh for each
// line, so a new secret counts from the next line on.
std::vector<std::string> secrets_of(const StderrTail& tail) {
  std::lock_guard guard(tail.lock);
  return tail.secrets;
}

// Marks the tail complete however the relay ends, its runtime's teardown included.
struct RelayEnd {
  StderrTail& tail;
  ~RelayEnd() {
    std::lock_guard guard(tail.lock);
    tail.ended = true;
  }
};

}  // namespace

// Works in one pass on bytes: "\x1b[31mred\x1b[0m" gives "red". A sequence cut off by the end of
// the text is dropped as far as it goes.
std::string strip_terminal_codes(std::string_view text) {
  std::string kept;
  kept.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    // Unsigned, because where char is signed the UTF-8 bytes from 0x80 up would compare as below
    // 0x20 and be dropped as control characters.
    const unsigned char c = static_cast<unsigned char>(text[at]);
    if (c == 0x1b) {
      ++at;
      if (at >= text.size()) break;
      const char kind = text[at++];
      if (kind == '[') {
        // Parameters and intermediates up to the final byte.
        while (at < text.size() && !(text[at] >= 0x40 && text[at] <= 0x7e))
          ++at;
        if (at < text.size()) ++at;
      } else if (kind == ']') {
        // This kind carries free text and ends at a BEL or at ESC and a backslash; without either,
        // the rest of the text goes with it.
        while (at < text.size()) {
          if (text[at] == '\a') {
            ++at;
            break;
          }
          if (text[at] == 0x1b && at + 1 < text.size() && text[at + 1] == '\\') {
            at += 2;
            break;
          }
          ++at;
        }
      } else if (kind >= 0x20 && kind <= 0x2f) {
        // Intermediates, then one final byte ("\x1b(B").
        while (at < text.size() && text[at] >= 0x20 && text[at] <= 0x2f)
          ++at;
        if (at < text.size()) ++at;
      }
      continue;
    }
    if ((c < 0x20 && c != '\t') || c == 0x7f) {
      ++at;
      continue;
    }
    kept.push_back(text[at++]);
  }
  return kept;
}

std::string hide_secrets(std::string_view text, const std::vector<std::string>& secrets) {
  std::vector<std::string_view> longest_first;
  for (const std::string& secret : secrets) {
    // An empty secret would match at every position and move `at` by nothing, so the loop below
    // would never end.
    if (!secret.empty()) longest_first.emplace_back(secret);
  }
  if (longest_first.empty()) return std::string(text);
  // With the secrets "abc" and "abcdef", trying the shorter first would leave "def" of the longer
  // one readable.
  std::ranges::sort(longest_first, std::ranges::greater{}, &std::string_view::size);
  // One pass, so that "[hidden]" itself is never searched for a shorter secret.
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    const std::string_view rest = text.substr(at);
    auto match = std::ranges::find_if(
        longest_first, [&](std::string_view secret) { return rest.starts_with(secret); });
    if (match != longest_first.end()) {
      out.append(hidden_text);
      at += match->size();
      continue;
    }
    out.push_back(text[at++]);
  }
  return out;
}

void hide_in_output(StderrTail& tail, std::string secret) {
  if (secret.empty()) return;
  std::lock_guard guard(tail.lock);
  tail.secrets.push_back(std::move(secret));
}

std::string stderr_tail_text(const StderrTail& tail) {
  std::deque<std::string> lines;
  std::vector<std::string> secrets;
  {
    // Lines and secrets are copied together, and the masking then runs without holding up the
    // relay.
    std::lock_guard guard(tail.lock);
    lines = tail.lines;
    secrets = tail.secrets;
  }
  std::string text;
  bool first = true;
  for (const std::string& line : lines) {
    if (!first) text.push_back('\n');
    first = false;
    text.append(hide_secrets(line, secrets));
  }
  return text;
}

// Polls the flag every 5 ms and returns the same way whether the relay ended or the limit passed.
// The caller must keep `tail` alive until this completes. The flag is looked at before the clock,
// so even a limit of zero sees a relay that has ended.
asio::awaitable<void> await_stderr_end(const StderrTail& tail, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    {
      // The guard's scope closes before the co_await: a lock held over a suspension would block
      // the relay and might be released on another thread.
      std::lock_guard guard(tail.lock);
      if (tail.ended) co_return;
    }
    if (std::chrono::steady_clock::now() >= deadline) co_return;
    auto pause = async::sleep_for(std::chrono::milliseconds(5));
    co_await std::move(pause);
  }
}

asio::awaitable<void> relay_agent_stderr(asio::posix::stream_descriptor pipe,
                                         std::string display_name, LogSink log,
                                         std::shared_ptr<StderrTail> tail) {
  // The first local, so destroyed after the others, while the `tail` parameter still holds the
  // object it refers to.
  RelayEnd end{*tail};
  ChildLineSplitter lines;
  std::vector<char> buffer(child_read_buffer);
  bool relaying = true;

  // False once the stream can no longer be relayed.
  auto relay = [&](const ChildLine& line) {
    if (line.kind != LineKind::text) return false;
    // Codes go first: a secret with a colour change in its middle only matches once its parts are
    // joined.
    std::string kept = hide_secrets(strip_terminal_codes(line.text), secrets_of(*tail));
    if (log) log(fmt::format("{}: {}", display_name, kept));
    std::lock_guard guard(tail->lock);
    tail->lines.push_back(std::move(kept));
    if (tail->lines.size() > stderr_tail_lines) tail->lines.pop_front();
    return true;
  };
  auto relay_ready_lines = [&] {
    while (relaying) {
      auto line = lines.next();
      if (!line) break;
      relaying = relay(*line);
    }
    // Nothing more will be added after a line that can't be relayed, so waiters are let go now and
    // not when the child closes its pipe.
    if (relaying) return;
    std::lock_guard guard(tail->lock);
    tail->ended = true;
  };

  for (;;) {
    asio::error_code ec;
    auto op = pipe.async_read_some(asio::buffer(buffer.data(), buffer.size()),
                                   asio::redirect_error(asio::use_awaitable, ec));
    const std::size_t got = co_await std::move(op);
    if (ec == asio::error::eof) {
      // Makes a last line without a line feed available to the pass that follows.
      lines.finish();
      relay_ready_lines();
      break;
    }
    if (ec) break;
    // Past a line that cannot be relayed the stream is still drained: a closed pipe would make
    // the child's next write to its standard error end it.
    if (!relaying) continue;
    lines.feed(std::string_view(buffer.data(), got));
    relay_ready_lines();
  }
}

}  // namespace corvella::agent::harness::transport::cli
