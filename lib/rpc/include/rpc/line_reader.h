// Splitting a byte stream into newline-delimited lines, under a cap on one line.
//
// Each line is one message; the cap counts its bytes before the "\n". A "\r" before the "\n" is
// dropped, so peers that write "\r\n" are read alike, and empty lines are skipped. A line that
// grows past the cap stops the reader for good: nothing after it can be framed reliably, so the
// connection has to end.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace rpc {

inline constexpr std::size_t default_max_line = std::size_t{32} << 20;  // 32 MiB

class LineReader {
 public:
  explicit LineReader(std::size_t max_line = default_max_line) : max_line_(max_line) {}

  // Feeds bytes in any split; calls `on_line(std::string_view)` for every complete line. Returns
  // false once a line has passed the cap (then and on every later call).
  template <class OnLine>
  bool feed(std::string_view bytes, OnLine&& on_line) {
    while (!overflowed_ && !bytes.empty()) {
      const auto newline = bytes.find('\n');
      const auto piece = bytes.substr(0, newline);
      if (partial_.size() + piece.size() > max_line_) {
        overflowed_ = true;
        partial_ = std::string();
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
    if (overflowed_ || partial_.empty()) return;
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
  std::string partial_;
  bool overflowed_ = false;
};

}  // namespace rpc
