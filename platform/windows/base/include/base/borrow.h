// Borrow-guarded state of PowerPoint's UI thread.
//
// COM delivers incoming calls while the UI thread waits in an outgoing one, so per-thread state
// is borrowed only for the moment of use, never across a call into the host. The guard is a
// signed counter (0 free, n > 0 readers, -1 one writer) and not a lock: a caller that finds the
// state in use either answers at once ("Still busy, try again.") through the `try_` forms, or,
// where a conflict can only be a programming error, uses the plain forms, which raise
// `BorrowConflict`, a fault that the COM entry points catch and log.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <utility>

namespace corvella::windows {

// What a caller answers when the state it needs is in use by a call further up the stack.
inline constexpr std::string_view still_busy_text = "Still busy, try again.";

class BorrowConflict : public std::logic_error {
 public:
  explicit BorrowConflict(const char* what) : std::logic_error(what) {}
};

template <class T>
class BorrowCell {
 public:
  BorrowCell() = default;
  explicit BorrowCell(T value) : value_(std::move(value)) {}
  BorrowCell(const BorrowCell&) = delete;
  BorrowCell& operator=(const BorrowCell&) = delete;

  class Ref {
   public:
    Ref(Ref&& other) noexcept : cell_(std::exchange(other.cell_, nullptr)) {}
    Ref& operator=(Ref&&) = delete;
    ~Ref() {
      if (cell_ != nullptr) --cell_->count_;
    }
    const T& operator*() const { return cell_->value_; }
    const T* operator->() const { return &cell_->value_; }

   private:
    friend class BorrowCell;
    explicit Ref(BorrowCell* cell) : cell_(cell) { ++cell_->count_; }
    BorrowCell* cell_;
  };

  class Mut {
   public:
    Mut(Mut&& other) noexcept : cell_(std::exchange(other.cell_, nullptr)) {}
    Mut& operator=(Mut&&) = delete;
    ~Mut() {
      if (cell_ != nullptr) cell_->count_ = 0;
    }
    T& operator*() const { return cell_->value_; }
    T* operator->() const { return &cell_->value_; }

   private:
    friend class BorrowCell;
    explicit Mut(BorrowCell* cell) : cell_(cell) { cell_->count_ = -1; }
    BorrowCell* cell_;
  };

  std::optional<Ref> try_read() {
    if (count_ < 0) return std::nullopt;
    return Ref(this);
  }
  std::optional<Mut> try_write() {
    if (count_ != 0) return std::nullopt;
    return Mut(this);
  }

  // The forms for callers that answer the user: the busy text instead of a borrow.
  std::expected<Ref, std::string_view> read_or_busy() {
    if (count_ < 0) return std::unexpected(still_busy_text);
    return Ref(this);
  }
  std::expected<Mut, std::string_view> write_or_busy() {
    if (count_ != 0) return std::unexpected(still_busy_text);
    return Mut(this);
  }

  Ref read() {
    if (count_ < 0) throw BorrowConflict("state already borrowed for writing");
    return Ref(this);
  }
  Mut write() {
    if (count_ != 0) throw BorrowConflict("state already borrowed");
    return Mut(this);
  }

  // 0 free, the number of readers, or -1 while written.
  std::int64_t borrow_state() const { return count_; }

 private:
  T value_{};
  std::int64_t count_ = 0;
};

}  // namespace corvella::windows
