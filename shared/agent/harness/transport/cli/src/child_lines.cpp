/*
 * Cuts a child's output stream into lines: feed adds raw bytes, next hands out one line per call,
 * and finish releases a last line that has no line feed. They share pending_, where head_ marks
 * the first byte not yet handed out and scanned_ counts the bytes after it known to hold no line
 * feed.
 */
#include "agent/harness/transport/cli/child_lines.h"

#include "json/utf8.h"

namespace corvella::agent::harness::transport::cli {

void ChildLineSplitter::feed(std::string_view bytes) {
  if (overflowed_ || finished_ || bytes.empty()) return;
  // Lines taken from the front are dropped once they make up half the buffer, so that a stream
  // of short lines costs a copy of each byte at most twice.
  if (head_ > 0 && head_ >= pending_.size() / 2) {
    pending_.erase(0, head_);
    head_ = 0;
  }
  pending_.append(bytes);
}

void ChildLineSplitter::finish() {
  finished_ = true;
}

std::optional<ChildLine> ChildLineSplitter::next() {
  if (overflowed_) {
    if (overflow_reported_) return std::nullopt;
    overflow_reported_ = true;
    return ChildLine{LineKind::too_long, {}};
  }
  // Starting after scanned_ keeps a long line that arrives in many pieces from being searched
  // again from its start.
  const std::size_t newline = pending_.find('\n', head_ + scanned_);
  std::size_t end = newline;
  if (newline == std::string::npos) {
    scanned_ = pending_.size() - head_;
    // A line of exactly max_line_ bytes still passes; one byte more ends the stream for good.
    if (scanned_ > max_line_) {
      overflowed_ = true;
      pending_ = std::string();
      return next();
    }
    if (!finished_ || scanned_ == 0) return std::nullopt;
    end = pending_.size();
  } else if (newline - head_ > max_line_) {
    overflowed_ = true;
    pending_ = std::string();
    return next();
  }

  std::string_view line(pending_.data() + head_, end - head_);
  head_ = newline == std::string::npos ? end : end + 1;
  scanned_ = 0;
  if (newline != std::string::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (!json::utf8::is_valid(line)) return ChildLine{LineKind::not_utf8, {}};
  return ChildLine{LineKind::text, std::string(line)};
}

bool ChildLineSplitter::ended() const {
  return overflowed_ || (finished_ && head_ >= pending_.size());
}

}  // namespace corvella::agent::harness::transport::cli
