// Framing a child's output into lines, under a cap on one line.
//
//   ChildLineSplitter lines;
//   lines.feed(bytes);                        // in any split
//   while (auto line = lines.next()) ...      // each complete line
//   lines.finish();                           // at the end: a last line without a line feed counts
//
// A line ends at a line feed; neither the line feed nor a carriage return right before it
// belongs to it. Empty lines are lines too. A line that is not valid UTF-8 is given as such,
// without its text. A line that grows past the cap is given once as too long and ends the
// framing for good: nothing after it can be framed reliably, so the rest of the output is dropped
// as it comes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace corvella::agent::harness::transport::cli {

// The longest line read from a child (as lib/rpc caps an ACP connection's lines).
inline constexpr std::size_t max_child_line = std::size_t{32} << 20;  // 32 MiB

enum class LineKind : std::uint8_t { text, not_utf8, too_long };

struct ChildLine {
  LineKind kind = LineKind::text;
  std::string text;  // empty unless the kind is `text`

  bool operator==(const ChildLine&) const = default;
};

class ChildLineSplitter {
 public:
  explicit ChildLineSplitter(std::size_t max_line = max_child_line) : max_line_(max_line) {}

  void feed(std::string_view bytes);
  // The output has ended: what follows the last line feed becomes the last line.
  void finish();
  // The next line, or none until more is fed (or at all, after the end or a too-long line).
  std::optional<ChildLine> next();
  // True once nothing more can come: after a too-long line, or after `finish` once every line
  // has been taken.
  bool ended() const;

 private:
  std::size_t max_line_;
  std::string pending_;
  std::size_t head_ = 0;     // where the next line starts in `pending_`
  std::size_t scanned_ = 0;  // bytes after `head_` known to hold no line feed
  bool finished_ = false;
  bool overflowed_ = false;
  bool overflow_reported_ = false;
};

}  // namespace corvella::agent::harness::transport::cli
