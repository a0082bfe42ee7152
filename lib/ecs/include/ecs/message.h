// Messages: typed, double-buffered queues. Writers append to the current buffer; once per frame
// `update` turns the current buffer into the previous one and drops what was previous, so a
// message lives for two frames. Each reader keeps its own cursor (a sequence number) and sees
// every message written since its last read that has not yet been dropped.
#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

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
    // Swapping keeps both buffers' capacity; the old messages still go here.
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
  std::size_t size() const { return previous_.size() + current_.size(); }
  bool empty() const { return size() == 0; }

  // The messages with sequence >= `cursor` still held, oldest first.
  MessageRange<M> since(std::uint64_t cursor) const;
  std::size_t count_since(std::uint64_t cursor) const {
    return tail(previous_, previous_start_, cursor).size() +
           tail(current_, current_start_, cursor).size();
  }

 private:
  static std::span<const M> tail(const std::vector<M>& buffer, std::uint64_t start,
                                 std::uint64_t cursor) {
    const std::uint64_t skip = cursor > start ? cursor - start : 0;
    if (skip >= buffer.size()) return {};
    return std::span<const M>(buffer).subspan(static_cast<std::size_t>(skip));
  }

  std::vector<M> previous_;
  std::vector<M> current_;
  std::uint64_t previous_start_ = 0;
  std::uint64_t current_start_ = 0;
  std::uint64_t count_ = 0;
};

// A forward range over two spans (older buffer, then newer).
template <class M>
class MessageRange {
 public:
  MessageRange() = default;
  MessageRange(std::span<const M> first, std::span<const M> second)
      : first_(first), second_(second) {}

  class iterator {
   public:
    using value_type = M;
    using difference_type = std::ptrdiff_t;
    iterator() = default;
    iterator(const MessageRange* range, std::size_t index) : range_(range), index_(index) {}
    const M& operator*() const {
      return index_ < range_->first_.size() ? range_->first_[index_]
                                            : range_->second_[index_ - range_->first_.size()];
    }
    const M* operator->() const { return &**this; }
    iterator& operator++() {
      ++index_;
      return *this;
    }
    iterator operator++(int) {
      iterator copy = *this;
      ++index_;
      return copy;
    }
    bool operator==(const iterator& other) const { return index_ == other.index_; }

   private:
    const MessageRange* range_ = nullptr;
    std::size_t index_ = 0;
  };

  iterator begin() const { return iterator(this, 0); }
  iterator end() const { return iterator(this, size()); }
  std::size_t size() const { return first_.size() + second_.size(); }
  bool empty() const { return size() == 0; }

 private:
  std::span<const M> first_;
  std::span<const M> second_;
};

template <class M>
MessageRange<M> Messages<M>::since(std::uint64_t cursor) const {
  return MessageRange<M>(tail(previous_, previous_start_, cursor),
                         tail(current_, current_start_, cursor));
}

}  // namespace ecs
