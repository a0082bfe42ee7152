// An unchanging text that copies share: a reply's origin names the same api, provider and model
// reply after reply, and a long conversation keeps one origin for each of them. A `SharedText`
// made from a text that one made shortly before holds the same block (a small table keeps the
// last few texts made this way), so that those names are held once however many replies repeat
// them. It reads as a `const std::string&` and compares by value, with texts and with other
// shared texts alike; an empty text holds no block.
#pragma once

#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>

namespace gantry_core::completion::message {

class SharedText {
 public:
  SharedText() noexcept = default;
  SharedText(std::string_view text);
  SharedText(const std::string& text) : SharedText(std::string_view(text)) {}
  SharedText(const char* text) : SharedText(std::string_view(text)) {}

  const std::string& str() const noexcept { return held_ ? *held_ : empty_text(); }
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
  static const std::string& empty_text() noexcept;

  std::shared_ptr<const std::string> held_;
};

}  // namespace gantry_core::completion::message
