// An optional value held in a block of its own: read and written as a `std::optional` is, but a
// holder without a value takes the room of one pointer. The message model keeps its rarely set,
// large members (a part's native item, a reply's origin) this way, so that the parts and
// messages a long conversation keeps one of each turn are not as large as their largest member
// everywhere it is absent. Copying a holder copies its value.
#pragma once

#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace gantry_core::completion::message {

template <class T>
class Boxed {
 public:
  using value_type = T;

  Boxed() noexcept = default;
  Boxed(std::nullopt_t) noexcept {}
  template <class U = T>
  requires(!std::is_same_v<std::remove_cvref_t<U>, Boxed> &&
           !std::is_same_v<std::remove_cvref_t<U>, std::nullopt_t> &&
           !std::is_same_v<std::remove_cvref_t<U>, std::optional<T>> &&
           std::is_constructible_v<T, U>) Boxed(U&& value)
      : held_(std::make_unique<T>(std::forward<U>(value))) {}
  Boxed(const std::optional<T>& value) {
    if (value) held_ = std::make_unique<T>(*value);
  }
  Boxed(std::optional<T>&& value) {
    if (value) held_ = std::make_unique<T>(std::move(*value));
  }
  Boxed(const Boxed& other) : held_(other.held_ ? std::make_unique<T>(*other.held_) : nullptr) {}
  Boxed(Boxed&& other) noexcept = default;

  Boxed& operator=(const Boxed& other) {
    if (this == &other) return *this;
    if (!other.held_) {
      held_.reset();
    } else if (held_) {
      *held_ = *other.held_;
    } else {
      held_ = std::make_unique<T>(*other.held_);
    }
    return *this;
  }
  Boxed& operator=(Boxed&& other) noexcept = default;
  Boxed& operator=(std::nullopt_t) noexcept {
    held_.reset();
    return *this;
  }
  template <class U = T>
  requires(!std::is_same_v<std::remove_cvref_t<U>, Boxed> &&
           !std::is_same_v<std::remove_cvref_t<U>, std::nullopt_t> &&
           !std::is_same_v<std::remove_cvref_t<U>, std::optional<T>> &&
           std::is_constructible_v<T, U> && std::is_assignable_v<T&, U>) Boxed&
  operator=(U&& value) {
    if (held_) {
      *held_ = std::forward<U>(value);
    } else {
      held_ = std::make_unique<T>(std::forward<U>(value));
    }
    return *this;
  }
  Boxed& operator=(const std::optional<T>& value) {
    if (value) return *this = *value;
    held_.reset();
    return *this;
  }
  Boxed& operator=(std::optional<T>&& value) {
    if (value) return *this = std::move(*value);
    held_.reset();
    return *this;
  }

  template <class... Args>
  T& emplace(Args&&... args) {
    held_ = std::make_unique<T>(std::forward<Args>(args)...);
    return *held_;
  }
  void reset() noexcept { held_.reset(); }

  bool has_value() const noexcept { return held_ != nullptr; }
  explicit operator bool() const noexcept { return held_ != nullptr; }

  T& operator*() & { return *held_; }
  const T& operator*() const& { return *held_; }
  T&& operator*() && { return std::move(*held_); }
  T* operator->() { return held_.get(); }
  const T* operator->() const { return held_.get(); }

  T& value() & {
    if (!held_) throw std::bad_optional_access();
    return *held_;
  }
  const T& value() const& {
    if (!held_) throw std::bad_optional_access();
    return *held_;
  }
  T&& value() && {
    if (!held_) throw std::bad_optional_access();
    return std::move(*held_);
  }
  template <class U>
  T value_or(U&& fallback) const& {
    return held_ ? *held_ : static_cast<T>(std::forward<U>(fallback));
  }

  // The value as a `std::optional` (a copy).
  std::optional<T> optional() const { return held_ ? std::optional<T>(*held_) : std::nullopt; }

  friend bool operator==(const Boxed& a, const Boxed& b) {
    if (!a.held_ || !b.held_) return !a.held_ && !b.held_;
    return *a.held_ == *b.held_;
  }
  friend bool operator==(const Boxed& a, std::nullopt_t) noexcept { return !a.held_; }
  template <class U>
  requires(!std::is_same_v<U, Boxed> && !std::is_same_v<U, std::nullopt_t> &&
           !std::is_same_v<U, std::optional<T>>) friend bool
  operator==(const Boxed& a, const U& b) {
    return a.held_ && *a.held_ == b;
  }
  friend bool operator==(const Boxed& a, const std::optional<T>& b) {
    if (!a.held_ || !b) return !a.held_ && !b;
    return *a.held_ == *b;
  }

 private:
  std::unique_ptr<T> held_;
};

}  // namespace gantry_core::completion::message
