#include "gantry/http/event_stream.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

#include "gantry/http/text.h"

namespace gantry_http {
namespace {

constexpr std::string_view bom = "\xEF\xBB\xBF";

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b
             ? std::numeric_limits<std::uint64_t>::max()
             : a + b;
}

// The first CR or LF at or after `from`.
std::size_t find_line_end(std::string_view text, std::size_t from) {
  const char* begin = text.data() + from;
  const std::size_t n = text.size() - from;
  const void* lf = std::memchr(begin, '\n', n);
  const std::size_t lf_at = lf ? static_cast<const char*>(lf) - begin : n;
  const void* cr = std::memchr(begin, '\r', lf_at);
  if (cr) return from + (static_cast<const char*>(cr) - begin);
  return lf ? from + lf_at : std::string_view::npos;
}

bool all_digits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

std::uint64_t parse_saturating(std::string_view digits) {
  constexpr auto max = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t value = 0;
  for (char c : digits) {
    const std::uint64_t d = static_cast<std::uint64_t>(c - '0');
    if (value > (max - d) / 10) return max;
    value = value * 10 + d;
  }
  return value;
}

}  // namespace

LineBlock::LineBlock(std::size_t capacity) : capacity_(capacity) {
  void* pages =
      ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (pages == MAP_FAILED) throw std::bad_alloc();
  data_ = static_cast<char*>(pages);
}

LineBlock::LineBlock(LineBlock&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

LineBlock& LineBlock::operator=(LineBlock&& other) noexcept {
  if (this != &other) {
    LineBlock gone(std::move(*this));
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
  }
  return *this;
}

LineBlock::~LineBlock() {
  if (data_) ::munmap(data_, capacity_);
}

std::size_t LineBlock::append(std::string_view piece) {
  const std::size_t take = std::min(piece.size(), capacity_ - size_);
  std::memcpy(data_ + size_, piece.data(), take);
  size_ += take;
  return take;
}

void EventStreamDecoder::feed(std::string_view chunk, std::vector<SseEvent>& events) {
  total_ = saturating_add(total_, chunk.size());
  if (!bom_done_) {
    // Match the byte order mark across chunk boundaries; a mismatch hands the matched bytes
    // back as content.
    while (!chunk.empty() && bom_seen_ < bom.size()) {
      if (chunk.front() != bom[bom_seen_]) {
        std::string_view partial = bom.substr(0, bom_seen_);
        bom_seen_ = 0;
        bom_done_ = true;
        feed_lines(partial, events);
        break;
      }
      ++bom_seen_;
      chunk.remove_prefix(1);
    }
    if (!bom_done_ && bom_seen_ == bom.size()) {
      bom_done_ = true;
      bom_seen_ = 0;
      since_event_ = saturating_add(since_event_, bom.size());
    }
    if (!bom_done_) return;
  }
  feed_lines(chunk, events);
}

void EventStreamDecoder::feed_lines(std::string_view chunk, std::vector<SseEvent>& events) {
  std::size_t at = 0;
  if (after_cr_ && !chunk.empty()) {
    after_cr_ = false;
    if (chunk.front() == '\n') {
      at = 1;
      // The LF belongs to the line before; it is leftover only if that line dispatched nothing.
      if (!cr_line_dispatched_) since_event_ = saturating_add(since_event_, 1);
    }
  }
  // A line counts as content unless it is a comment; its first byte may be held already.
  const auto note_content = [this, chunk](std::size_t from, std::size_t to) {
    if (to <= from) return;
    const char first = line_.empty() ? chunk[from] : line_.front();
    if (first != ':') content_ = saturating_add(content_, to - from);
  };
  while (at < chunk.size()) {
    const std::size_t end = find_line_end(chunk, at);
    if (end == std::string_view::npos) {
      note_content(at, chunk.size());
      hold(chunk.substr(at));
      return;
    }
    note_content(at, end);
    std::size_t next = end + 1;
    if (chunk[end] == '\r') {
      if (next < chunk.size()) {
        if (chunk[next] == '\n') ++next;
      } else {
        after_cr_ = true;
      }
    }
    since_event_ = saturating_add(since_event_, held_bytes() + (next - at));
    const std::size_t before = events.size();
    if (line_.empty()) {
      take_line(chunk.substr(at, end - at), events);
    } else {
      hold(chunk.substr(at, end - at));
      if (!line_blocks_.empty()) join_held_line();
      take_held_line(events);
    }
    cr_line_dispatched_ = events.size() != before;
    at = next;
  }
}

namespace {

// An unfinished line is held in `first` up to a block's size, and past that in blocks of that size
// that are never grown: a long line (a reply's finished item, many megabytes in one line) is not
// copied each time its buffer would double, nor held at its old and its doubled size at once.
void hold_in_blocks(std::string_view piece, std::size_t block_size, std::string& first,
                    std::vector<LineBlock>& blocks, std::size_t& blocks_bytes) {
  if (blocks.empty()) {
    const std::size_t take =
        std::min(piece.size(), block_size - std::min(block_size, first.size()));
    first.append(piece.substr(0, take));
    piece.remove_prefix(take);
  }
  while (!piece.empty()) {
    if (blocks.empty() || blocks.back().full()) blocks.emplace_back(block_size);
    const std::size_t take = blocks.back().append(piece);
    blocks_bytes += take;
    piece.remove_prefix(take);
  }
}

// The whole held line in `first`, in one buffer of its exact size and `spare` bytes more. Each
// block's pages go back to the system once copied, so the line is held about once while it is
// joined.
void join_blocks(std::string& first, std::vector<LineBlock>& blocks, std::size_t& blocks_bytes,
                 std::size_t spare) {
  std::string whole;
  whole.reserve(first.size() + blocks_bytes + spare);
  whole.append(first);
  std::string().swap(first);
  for (LineBlock& block : blocks) {
    whole.append(block.view());
    LineBlock gone(std::move(block));
  }
  blocks.clear();
  blocks_bytes = 0;
  first = std::move(whole);
}

}  // namespace

void EventStreamDecoder::hold(std::string_view piece) {
  hold_in_blocks(piece, line_block, line_, line_blocks_, blocks_bytes_);
}

// A byte more for the LF that event data ends with.
void EventStreamDecoder::join_held_line() {
  join_blocks(line_, line_blocks_, blocks_bytes_, 1);
}

// A line that came in several chunks is held in `line_`, which may be as long as the largest
// event: the first data line of an event becomes the event's data in place rather than be copied,
// and a held line of more than a chunk's size gives its buffer back once taken.
void EventStreamDecoder::take_held_line(std::vector<SseEvent>& events) {
  constexpr std::string_view field = "data:";
  if (data_.empty() && line_.starts_with(field) && is_valid_utf8(line_)) {
    std::size_t value = field.size();
    if (value < line_.size() && line_[value] == ' ') ++value;
    line_.erase(0, value);
    line_.push_back('\n');
    data_ = std::exchange(line_, std::string());
    return;
  }
  take_line(line_, events);
  if (line_.capacity() > kept_line_capacity) {
    std::string().swap(line_);
  } else {
    line_.clear();
  }
}

void EventStreamDecoder::take_line(std::string_view raw, std::vector<SseEvent>& events) {
  std::string_view line = raw;
  if (!is_valid_utf8(raw)) {
    scratch_ = utf8_lossy(raw);
    line = scratch_;
  }
  if (line.empty()) {
    if (!data_.empty()) {
      data_.pop_back();  // the final LF
      SseEvent event;
      event.data = std::move(data_);
      event.event = event_.empty() ? std::string("message") : std::move(event_);
      event.id = last_id_;
      event.retry = retry_;
      events.push_back(std::move(event));
      retry_.reset();
      since_event_ = 0;
    }
    data_.clear();
    event_.clear();
    return;
  }
  if (line.front() == ':') return;
  const std::size_t colon = line.find(':');
  std::string_view field = line.substr(0, colon);
  std::string_view value;
  if (colon != std::string_view::npos) {
    value = line.substr(colon + 1);
    if (!value.empty() && value.front() == ' ') value.remove_prefix(1);
  }
  if (field == "data") {
    // One allocation of the line's size, not a doubling past it for the LF that follows.
    data_.reserve(data_.size() + value.size() + 1);
    data_.append(value);
    data_.push_back('\n');
  } else if (field == "event") {
    event_.assign(value);
  } else if (field == "id") {
    if (value.find('\0') == std::string_view::npos) last_id_.assign(value);
  } else if (field == "retry") {
    if (all_digits(value)) retry_ = parse_saturating(value);
  }
}

void LineSplitter::feed(std::string_view chunk, std::vector<BodyRecord>& records) {
  std::size_t at = 0;
  while (at < chunk.size()) {
    const void* lf = std::memchr(chunk.data() + at, '\n', chunk.size() - at);
    if (!lf) {
      hold_in_blocks(chunk.substr(at), EventStreamDecoder::line_block, tail_, tail_blocks_,
                     blocks_bytes_);
      return;
    }
    const std::size_t end = static_cast<const char*>(lf) - chunk.data();
    if (tail_.empty()) {
      take_line(chunk.substr(at, end - at), records);
    } else {
      hold_in_blocks(chunk.substr(at, end - at), EventStreamDecoder::line_block, tail_,
                     tail_blocks_, blocks_bytes_);
      take_held_line(records);
    }
    at = end + 1;
  }
}

void LineSplitter::take_line(std::string_view line, std::vector<BodyRecord>& records) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line.empty()) return;
  records.push_back({std::string(line), is_valid_utf8(line)});
}

// The held line becomes its record in place: a line of many megabytes is not copied again.
void LineSplitter::take_held_line(std::vector<BodyRecord>& records) {
  if (!tail_blocks_.empty()) join_blocks(tail_, tail_blocks_, blocks_bytes_, 0);
  std::string line = std::exchange(tail_, std::string());
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line.empty()) return;
  const bool text = is_valid_utf8(line);
  records.push_back({std::move(line), text});
}

void LineSplitter::finish(std::vector<BodyRecord>& records) {
  take_held_line(records);
}

FrameDecoder::FrameDecoder(std::uint8_t framing)
    : framing_(framing),
      decoder_(framing == 0 ? std::variant<EventStreamDecoder, LineSplitter>(EventStreamDecoder())
                            : std::variant<EventStreamDecoder, LineSplitter>(LineSplitter())) {}

std::optional<FrameDecoder> FrameDecoder::for_framing(std::uint8_t framing) {
  if (framing > 1) return std::nullopt;
  return FrameDecoder(framing);
}

std::uint64_t FrameDecoder::content_bytes() const {
  if (const auto* events = std::get_if<EventStreamDecoder>(&decoder_))
    return events->bytes_of_content();
  return lines_fed_;
}

void FrameDecoder::feed(std::string_view chunk, std::vector<BodyRecord>& records) {
  if (auto* lines = std::get_if<LineSplitter>(&decoder_)) {
    lines_fed_ = saturating_add(lines_fed_, chunk.size());
    lines->feed(chunk, records);
    return;
  }
  auto& events = std::get<EventStreamDecoder>(decoder_);
  events_.clear();
  events.feed(chunk, events_);
  for (auto& event : events_) {
    if (is_blank(event.data)) continue;
    records.push_back({std::move(event.data), true});
  }
}

void FrameDecoder::finish(std::vector<BodyRecord>& records) {
  if (auto* lines = std::get_if<LineSplitter>(&decoder_)) lines->finish(records);
}

std::uint64_t FrameDecoder::leftover_bytes() const {
  if (auto* lines = std::get_if<LineSplitter>(&decoder_)) return lines->tail_size();
  const auto& events = std::get<EventStreamDecoder>(decoder_);
  return saturating_add(events.bytes_since_event(), events.bytes_buffered());
}

std::vector<BodyRecord> split_body_records(std::uint8_t framing, std::string_view body) {
  std::vector<BodyRecord> records;
  if (auto decoder = FrameDecoder::for_framing(framing)) {
    decoder->feed(body, records);
    decoder->finish(records);
    return records;
  }
  if (!body.empty()) records.push_back({std::string(body), is_valid_utf8(body)});
  return records;
}

}  // namespace gantry_http
