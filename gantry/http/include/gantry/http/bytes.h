// Shared, immutable byte buffers: request bodies, reply chunks and multipart contents pass
// through the layer without copies.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace gantry_http {

class Bytes {
 public:
  Bytes() = default;
  // Takes the string over; no copy.
  explicit Bytes(std::string&& owned)
      : owner_(std::make_shared<const std::string>(std::move(owned))),
        view_(*static_cast<const std::string*>(owner_.get())) {}
  // Shares an existing buffer.
  explicit Bytes(std::shared_ptr<const std::string> shared)
      : owner_(shared), view_(shared ? std::string_view(*shared) : std::string_view()) {}

  static Bytes copy(std::string_view bytes) { return Bytes(std::string(bytes)); }
  // Refers to bytes that live as long as the program (literals, embedded data).
  static Bytes from_static(std::string_view bytes) {
    Bytes b;
    b.view_ = bytes;
    return b;
  }

  std::string_view view() const { return view_; }
  const char* data() const { return view_.data(); }
  std::size_t size() const { return view_.size(); }
  bool empty() const { return view_.empty(); }
  std::string to_string() const { return std::string(view_); }

  friend bool operator==(const Bytes& a, const Bytes& b) { return a.view_ == b.view_; }

 private:
  std::shared_ptr<const void> owner_;
  std::string_view view_;
};

}  // namespace gantry_http
