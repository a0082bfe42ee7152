// A short list kept in place, spilling to the heap past N items: for the lists a hot path makes
// and drops again that rarely pass a handful of items, so that most make no allocation.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <vector>

namespace ecs {

template <class T, std::size_t N>
class ShortList {
 public:
  void push_back(T value) {
    if (size_ < N) {
      items_[size_++] = value;
      return;
    }
    if (spilled_.empty()) spilled_.assign(items_.begin(), items_.end());
    spilled_.push_back(value);
    ++size_;
  }
  const T* begin() const { return size_ <= N ? items_.data() : spilled_.data(); }
  const T* end() const { return begin() + size_; }
  const T& operator[](std::size_t i) const { return begin()[i]; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::span<const T> span() const { return {begin(), size_}; }

 private:
  std::array<T, N> items_{};
  std::vector<T> spilled_;
  std::size_t size_ = 0;
};

}  // namespace ecs
