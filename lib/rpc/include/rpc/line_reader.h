// Splitting a byte stream into newline-delimited lines, under a cap on one line.
//
// Each line is one message; the cap counts its bytes before the "\n". A "\r" before the "\n" is
// dropped, so peers that write "\r\n" are read alike, and empty lines are skipped. A line that
// grows past the cap stops the reader for good, unless the reader was made to skip such lines:
// then its bytes are dropped up to the next "\n" and reading goes on with the line after it (a
// JSON text holds no raw newline, so the next line starts there). Such a reader shows the line's
// first bytes (at most `head_limit`, never past the cap) as it drops them, so that the message
// they begin can still be named.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

namespace rpc {

inline constexpr std::size_t default_max_line = std::size_t{32} << 20;  // 32 MiB
// How much of a line past the cap `LineReader::feed` shows to `on_too_long`.
inline constexpr std::size_t head_limit = std::size_t{64} << 10;  // 64 KiB

class LineReader {
 public:
  // skip_answers reads as skip here; the connection on top stops at a long line that begins no
  // answer.
  enum class TooLong { stop, skip, skip_answers };

  explicit LineReader(std::size_t max_line = default_max_line, TooLong too_long = TooLong::stop)
      : max_line_(max_line), skip_long_(too_long != TooLong::stop) {}

  // Feeds bytes in any split; calls `on_line(std::string_view)` for every complete line. Returns
  // false once a line has passed the cap (then and on every later call). A reader that skips long
  // lines calls `on_too_long(std::string_view head)` once for each, as soon as it passes the cap,
  // with the line's first min(cap, `head_limit`) bytes, and returns true.
  template <class OnLine>
  bool feed(std::string_view bytes, OnLine&& on_line) {
    return feed(bytes, on_line, [](std::string_view) {});
  }

  template <class OnLine, class OnTooLong>
  bool feed(std::string_view bytes, OnLine&& on_line, OnTooLong&& on_too_long) {
    while (!overflowed_ && !bytes.empty()) {
      const auto newline = bytes.find('\n');
      if (skipping_) {
        if (newline == bytes.npos) return true;
        bytes.remove_prefix(newline + 1);
        skipping_ = false;
        continue;
      }
      const auto piece = bytes.substr(0, newline);
      if (partial_.size() + piece.size() > max_line_) {
        if (skip_long_) {
          // The head is taken before the line's bytes are let go; the line is longer than it.
          const std::size_t head_size = std::min(max_line_, head_limit);
          std::string head = partial_.substr(0, head_size);
          head.append(piece.substr(0, head_size - head.size()));
          partial_ = std::string();
          skipping_ = true;
          on_too_long(std::string_view(head));
          continue;
        }
        partial_ = std::string();
        overflowed_ = true;
        return false;
      }
      if (newline == bytes.npos) {
        partial_.append(piece);
        return true;
      }
      bytes.remove_prefix(newline + 1);
      if (partial_.empty()) {
        deliver(piece, on_line);
        continue;
      }
      partial_.append(piece);
      std::string line = std::move(partial_);
      partial_.clear();
      deliver(line, on_line);
    }
    return !overflowed_;
  }

  // At the end of the stream: a last line that had no newline, delivered like the others.
  template <class OnLine>
  void finish(OnLine&& on_line) {
    if (overflowed_ || skipping_ || partial_.empty()) return;
    std::string line = std::move(partial_);
    partial_.clear();
    deliver(line, on_line);
  }

  bool overflowed() const { return overflowed_; }
  std::size_t max_line() const { return max_line_; }

 private:
  template <class OnLine>
  static void deliver(std::string_view line, OnLine& on_line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) return;
    on_line(line);
  }

  std::size_t max_line_;
  bool skip_long_;
  std::string partial_;
  bool overflowed_ = false;
  bool skipping_ = false;  // inside a line that passed the cap, until its "\n"
};

}  // namespace rpc
