// Messages: typed, double-buffered queues. Writers append to the current buffer; once per frame
// `update` turns the current buffer into the previous one and drops what was previous, so a
// message lives for two frames. Each reader keeps its own cursor (a sequence number) and sees
// every message written since its last read that has not yet been dropped.
//
// Reading and writing one type may interleave: a system with a reader and a writer of the same
// type, or exclusive code walking messages while the hooks it sets off write more. The buffers
// never move a message once written (a deque), and a range covers the sequence numbers that
// existed when it was taken, looked up by number as it is walked: what is written during a read
// is left for the next read, never lost, and references to messages already read stay valid.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <utility>

namespace ecs {

template <class M>
class MessageRange;

template <class M>
class Messages {
 public:
  void write(M message) {
    current_.push_back(std::move(message));
    ++count_;
  }
  // Ends a frame: the current buffer becomes the previous one.
  void update() {
    std::swap(previous_, current_);
    previous_start_ = current_start_;
    current_.clear();
    current_start_ = count_;
  }
  void clear() {
    previous_.clear();
    current_.clear();
    previous_start_ = current_start_ = count_;
  }

  // Sequence number of the next message to be written.
  std::uint64_t next_sequence() const { return count_; }
  // Sequence number of the oldest message still held.
  std::uint64_t oldest_sequence() const {
    return previous_.empty() ? current_start_ : previous_start_;
  }
  std::size_t size() const { return previous_.size() + current_.size(); }
  bool empty() const { return size() == 0; }

  // The messages with sequence >= `cursor` held now, oldest first.
  MessageRange<M> since(std::uint64_t cursor) const;
  std::size_t count_since(std::uint64_t cursor) const {
    const std::uint64_t from = cursor > oldest_sequence() ? cursor : oldest_sequence();
    return from >= count_ ? 0 : static_cast<std::size_t>(count_ - from);
  }

  // The message with sequence number `sequence`, or null when it is no longer (or not yet) held.
  const M* at(std::uint64_t sequence) const {
    if (sequence >= current_start_) {
      const std::uint64_t i = sequence - current_start_;
      return i < current_.size() ? &current_[static_cast<std::size_t>(i)] : nullptr;
    }
    if (sequence < previous_start_) return nullptr;
    const std::uint64_t i = sequence - previous_start_;
    return i < previous_.size() ? &previous_[static_cast<std::size_t>(i)] : nullptr;
  }

 private:
  std::deque<M> previous_;
  std::deque<M> current_;
  std::uint64_t previous_start_ = 0;
  std::uint64_t current_start_ = 0;
  std::uint64_t count_ = 0;
};

// The messages of one read: sequence numbers [first, last) of a queue, looked up as they are
// walked. A frame update during the walk drops what it drops; the walk then skips those.
template <class M>
class MessageRange {
 public:
  MessageRange() = default;
  MessageRange(const Messages<M>* messages, std::uint64_t first, std::uint64_t last)
      : messages_(messages), first_(first), last_(last) {}

  class iterator {
   public:
    using value_type = M;
    using difference_type = std::ptrdiff_t;
    iterator() = default;
    iterator(const MessageRange* range, std::uint64_t sequence)
        : range_(range), sequence_(sequence) {
      skip_dropped();
    }
    const M& operator*() const { return *range_->messages_->at(sequence_); }
    const M* operator->() const { return range_->messages_->at(sequence_); }
    iterator& operator++() {
      ++sequence_;
      skip_dropped();
      return *this;
    }
    iterator operator++(int) {
      iterator copy = *this;
      ++*this;
      return copy;
    }
    bool operator==(const iterator& other) const { return sequence_ == other.sequence_; }

   private:
    void skip_dropped() {
      if (!range_ || !range_->messages_) return;
      while (sequence_ < range_->last_ && !range_->messages_->at(sequence_))
        ++sequence_;
    }
    const MessageRange* range_ = nullptr;
    std::uint64_t sequence_ = 0;
  };

  iterator begin() const { return iterator(this, first_); }
  iterator end() const { return iterator(this, last_); }
  std::size_t size() const { return static_cast<std::size_t>(last_ - first_); }
  bool empty() const { return first_ == last_; }

 private:
  const Messages<M>* messages_ = nullptr;
  std::uint64_t first_ = 0;
  std::uint64_t last_ = 0;
};

template <class M>
MessageRange<M> Messages<M>::since(std::uint64_t cursor) const {
  const std::uint64_t first = cursor > oldest_sequence() ? cursor : oldest_sequence();
  return MessageRange<M>(this, first < count_ ? first : count_, count_);
}

}  // namespace ecs
