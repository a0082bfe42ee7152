// An unchanging text that copies share: a reply's origin names the same api, provider and model
// reply after reply, and a long conversation keeps one origin for each of them. A `SharedText`
// made from a text that one made shortly before holds the same block (a small table keeps the
// last few texts made this way), so that those names are held once however many replies repeat
// them. It reads as a `const std::string&` and compares by value, with texts and with other
// shared texts alike; an empty text holds no block.
#pragma once

#include <atomic>
#include <cstddef>
#include <iosfwd>
#include <string>
#include <string_view>
#include <utility>

namespace gantry_core::completion::message {

// The block a shared text points to: its text and how many holders it has. A holder is one
// pointer, so that an origin holding four of them is not larger than the texts it replaces.
struct SharedTextBlock {
  explicit SharedTextBlock(std::string_view value) : text(value) {}
  std::atomic<std::size_t> holders{1};
  const std::string text;
};

class SharedText {
 public:
  SharedText() noexcept = default;
  SharedText(std::string_view text);
  SharedText(const std::string& text) : SharedText(std::string_view(text)) {}
  SharedText(const char* text) : SharedText(std::string_view(text)) {}
  SharedText(const SharedText& other) noexcept : held_(other.held_) { hold(); }
  SharedText(SharedText&& other) noexcept : held_(std::exchange(other.held_, nullptr)) {}
  SharedText& operator=(const SharedText& other) noexcept {
    if (held_ != other.held_) {
      SharedText copy(other);
      std::swap(held_, copy.held_);
    }
    return *this;
  }
  SharedText& operator=(SharedText&& other) noexcept {
    if (this != &other) {
      release();
      held_ = std::exchange(other.held_, nullptr);
    }
    return *this;
  }
  ~SharedText() { release(); }

  const std::string& str() const noexcept { return held_ ? held_->text : empty_text(); }
  operator const std::string&() const noexcept { return str(); }
  operator std::string_view() const noexcept { return str(); }
  bool empty() const noexcept { return !held_; }
  std::size_t size() const noexcept { return str().size(); }

  friend bool operator==(const SharedText& a, const SharedText& b) noexcept {
    return a.held_ == b.held_ || a.str() == b.str();
  }
  friend bool operator==(const SharedText& a, std::string_view b) noexcept { return a.str() == b; }
  friend bool operator==(const SharedText& a, const std::string& b) noexcept {
    return a.str() == b;
  }
  friend bool operator==(const SharedText& a, const char* b) noexcept {
    return a.str() == std::string_view(b);
  }
  friend std::ostream& operator<<(std::ostream& out, const SharedText& text);

 private:
  friend class RecentTexts;
  explicit SharedText(SharedTextBlock* held) noexcept : held_(held) {}
  void hold() const noexcept {
    if (held_) held_->holders.fetch_add(1, std::memory_order_relaxed);
  }
  void release() noexcept {
    if (held_ && held_->holders.fetch_sub(1, std::memory_order_acq_rel) == 1) delete held_;
    held_ = nullptr;
  }
  static const std::string& empty_text() noexcept;

  SharedTextBlock* held_ = nullptr;
};

}  // namespace gantry_core::completion::message
