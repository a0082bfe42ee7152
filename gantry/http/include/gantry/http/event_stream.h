// Reply bodies cut into records: server-sent events, newline-delimited lines, or the whole body.
//
// A model call's reply framing is one byte: 0 server-sent events, 1 newline-delimited lines,
// any other value the whole body as one record. The same decoders serve a streamed body (chunk
// by chunk, as it arrives) and a whole body (`split_body_records`), so both give the same
// records. A record is the bytes of one event's data or one line and whether they are valid
// UTF-8; event data is always text (lines are read with U+FFFD for invalid bytes).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace gantry_http {

// A block of a long unfinished line: pages of its own, mapped when it is made and given back to
// the system when it goes, so that joining a line's blocks into one buffer holds the line about
// once (blocks freed to the heap would stay resident beside the joined line).
class LineBlock {
 public:
  explicit LineBlock(std::size_t capacity);
  LineBlock(LineBlock&& other) noexcept;
  LineBlock& operator=(LineBlock&& other) noexcept;
  LineBlock(const LineBlock&) = delete;
  LineBlock& operator=(const LineBlock&) = delete;
  ~LineBlock();

  // Appends what fits of `piece`; answers how many bytes it took.
  std::size_t append(std::string_view piece);
  std::string_view view() const { return {data_, size_}; }
  std::size_t size() const { return size_; }
  bool full() const { return size_ == capacity_; }

 private:
  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

struct BodyRecord {
  std::string bytes;
  bool text = true;  // the bytes are valid UTF-8

  bool operator==(const BodyRecord&) const = default;
};

struct SseEvent {
  std::string data;
  std::string event;  // "message" when the stream named none
  std::string id;     // the last event id, which persists across events
  std::optional<std::uint64_t> retry;

  bool operator==(const SseEvent&) const = default;
};

// The server-sent events reader of the HTML standard, fed chunk by chunk. A byte order mark at
// the very start is skipped even when split across chunks; a CR ending one chunk and an LF
// starting the next are one line end. Bytes after the last dispatched event never make one.
class EventStreamDecoder {
 public:
  // An unfinished line longer than this goes on in blocks of this size.
  static constexpr std::size_t line_block = std::size_t{1} << 20;

  void feed(std::string_view chunk, std::vector<SseEvent>& events);

  // Bytes taken in since the last dispatched event, and the bytes of an unfinished line.
  std::uint64_t bytes_since_event() const { return since_event_; }
  std::uint64_t bytes_total() const { return total_; }
  // Bytes of lines other than comments (a line that starts with ':', such as a keep-alive) and
  // blank lines: what a stream sent of its events, whole or in part.
  std::uint64_t bytes_of_content() const { return content_; }
  std::size_t bytes_buffered() const { return held_bytes() + bom_seen_; }

 private:
  void take_line(std::string_view line, std::vector<SseEvent>& events);
  void take_held_line(std::vector<SseEvent>& events);
  void feed_lines(std::string_view chunk, std::vector<SseEvent>& events);
  void hold(std::string_view piece);
  void join_held_line();
  std::size_t held_bytes() const { return line_.size() + blocks_bytes_; }

  std::uint8_t bom_seen_ = 0;  // bytes of a leading byte order mark matched so far
  bool bom_done_ = false;
  bool after_cr_ = false;  // the last line ended with CR: a following LF belongs to it
  bool cr_line_dispatched_ = false;
  // The capacity of `line_` kept between lines (a large line's buffer is given back).
  static constexpr std::size_t kept_line_capacity = 64 * 1024;
  std::string line_;                    // an unfinished line, or its first block
  std::vector<LineBlock> line_blocks_;  // the rest of a long unfinished line
  std::size_t blocks_bytes_ = 0;
  std::string data_;
  std::string event_;
  std::string last_id_;
  std::optional<std::uint64_t> retry_;
  std::uint64_t since_event_ = 0;
  std::uint64_t total_ = 0;
  std::uint64_t content_ = 0;
  std::string scratch_;
};

// Newline-delimited lines: LF ends a line, one CR before it is dropped, empty lines give
// nothing; what follows the last LF waits for more bytes or the end.
class LineSplitter {
 public:
  void feed(std::string_view chunk, std::vector<BodyRecord>& records);
  // The end of the body: the unterminated tail, less one final CR, is the last line.
  void finish(std::vector<BodyRecord>& records);
  std::size_t tail_size() const { return tail_.size() + blocks_bytes_; }

 private:
  void take_line(std::string_view line, std::vector<BodyRecord>& records);
  void take_held_line(std::vector<BodyRecord>& records);
  // The unterminated tail, held as `EventStreamDecoder` holds a long line: up to a block in
  // `tail_`, past that in blocks that are never grown.
  std::string tail_;
  std::vector<LineBlock> tail_blocks_;
  std::size_t blocks_bytes_ = 0;
};

// The decoder of a streamed reply's framing: events become records of their data (events whose
// data is empty or only white space give none); lines become records.
class FrameDecoder {
 public:
  // Server-sent events for framing 0, lines for framing 1, no decoder otherwise.
  static std::optional<FrameDecoder> for_framing(std::uint8_t framing);

  std::uint8_t framing() const { return framing_; }
  void feed(std::string_view chunk, std::vector<BodyRecord>& records);
  void finish(std::vector<BodyRecord>& records);
  // At the end of the body: the bytes that never became a record (events: taken in since the
  // last event plus buffered; lines: the unterminated tail before `finish`).
  std::uint64_t leftover_bytes() const;
  // Bytes fed that belong to records (events: `bytes_of_content`; lines: every byte), so that a
  // stream that sends only comments is seen to send nothing.
  std::uint64_t content_bytes() const;

 private:
  explicit FrameDecoder(std::uint8_t framing);
  std::uint8_t framing_;
  std::uint64_t lines_fed_ = 0;
  std::variant<EventStreamDecoder, LineSplitter> decoder_;
  std::vector<SseEvent> events_;
};

// A whole body cut by framing: each event's data, each line, or one record of the whole body
// (none for an empty body).
std::vector<BodyRecord> split_body_records(std::uint8_t framing, std::string_view body);

}  // namespace gantry_http
