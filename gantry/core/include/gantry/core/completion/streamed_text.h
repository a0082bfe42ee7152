#pragma once
// The text of a reply item as it streams, held once for the reply and for whoever shows it.
//
// The reply's reader appends each piece to its item's `ItemText` and hands the piece on with the
// item's `GrowingText`; a `StreamedText` on the receiving side (another thread) keeps, per item,
// that shared text and how many of its bytes it was handed. A long reply's text then lives once
// while it streams, not once in the reply and again in every view of it:
//
//   ItemText text;                       // the reader's, under the reply's lock
//   const auto end = text.append("Hel"); // queue the piece with text.shared() and `end`
//   StreamedText seen;                   // the receiver's
//   seen.append("Hel", {source, end});   // notes where it is; copies only a piece without one
//   seen.str();                          // "Hel", whatever the reader has appended since
//
// The bytes a receiver was handed never change under it: a shared text only ever grows while
// another holds it; replacing or taking it out of the item leaves the others their copy.
#include <cstddef>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace gantry_core::completion {

// Text one writer appends to while readers on other threads read the bytes they were told of.
class GrowingText {
 public:
  GrowingText() = default;
  explicit GrowingText(std::string text) : text_(std::move(text)) {}
  GrowingText(const GrowingText&) = delete;
  GrowingText& operator=(const GrowingText&) = delete;

  // Calls `use` with the bytes [begin, end), under the lock the writer appends under.
  template <class Use>
  auto read(std::size_t begin, std::size_t end, Use use) const {
    std::lock_guard lock(mutex_);
    return use(std::string_view(text_).substr(begin, end - begin));
  }

 private:
  friend class ItemText;
  mutable std::mutex mutex_;
  std::string text_;
};

// The text of an open reply item, as its writer holds it. Reads need no lock (only the writer
// changes it); changes take the shared text's lock, and a replacement while others hold it
// starts a text of its own.
class ItemText {
 public:
  ItemText() = default;
  ItemText(std::string text);  // NOLINT(google-explicit-constructor): reads as the text
  ItemText(const char* text) : ItemText(std::string(text)) {}  // NOLINT

  ItemText(const ItemText& other);
  ItemText& operator=(const ItemText& other);
  ItemText(ItemText&&) noexcept = default;
  ItemText& operator=(ItemText&&) noexcept = default;

  // Appends `piece`; answers where it ends in the shared text. A piece given whole to an empty
  // text that nobody else holds becomes that text without a copy.
  std::size_t append(std::string_view piece);
  std::size_t append(std::string&& piece);
  std::size_t append(const char* piece) { return append(std::string_view(piece)); }
  ItemText& operator+=(std::string_view piece) {
    append(piece);
    return *this;
  }
  void assign(std::string_view text);
  // The whole text, leaving this empty: moved out when nothing else holds it, copied otherwise.
  std::string take();

  std::string_view view() const;
  operator std::string_view() const { return view(); }  // NOLINT(google-explicit-constructor)
  bool empty() const { return view().empty(); }
  std::size_t size() const { return view().size(); }
  // The text the pieces appended so far belong to, for their receivers.
  std::shared_ptr<const GrowingText> shared() const { return text_; }

  friend bool operator==(const ItemText& a, const ItemText& b) { return a.view() == b.view(); }
  friend bool operator==(const ItemText& a, std::string_view b) { return a.view() == b; }
  friend bool operator==(const ItemText& a, const char* b) { return a.view() == b; }
  friend std::ostream& operator<<(std::ostream& out, const ItemText& text) {
    return out << text.view();
  }

 private:
  std::shared_ptr<GrowingText> text_;  // none while empty
};

// Where a handed-on piece sits: in `text`, ending at byte `end`. A long piece (`long_piece_bytes`
// or more) is handed on without bytes of its own: `size` then says how long it is, and whoever
// needs its bytes reads them from `text` (see `piece_size` and `read_piece`).
struct PieceSource {
  std::shared_ptr<const GrowingText> text;
  std::size_t end = 0;
  std::size_t size = 0;  // the bytes of a piece left in `text`; 0 for a piece that has its own
  // Where a piece came from is not part of its value.
  bool operator==(const PieceSource&) const { return true; }
  // Whether the piece's bytes are only in `text`.
  bool holds_piece() const { return text && size > 0; }
};

// Pieces this long are handed on in their item's shared text only, not copied for each receiver.
inline constexpr std::size_t long_piece_bytes = std::size_t{1} << 20;

// The length of a piece handed on as `text` (its own bytes) and `source`.
inline std::size_t piece_size(std::string_view text, const PieceSource& source) {
  return source.holds_piece() ? source.size : text.size();
}

// Calls `use` with the bytes of a piece handed on as `text` and `source`: its own, or those of
// the shared text it was left in (read under that text's lock).
template <class Use>
void read_piece(std::string_view text, const PieceSource& source, Use use) {
  if (!source.holds_piece()) {
    use(text);
    return;
  }
  source.text->read(source.end - source.size, source.end, use);
}

// What a receiver was handed of one or more items' texts, in order: per item the shared text and
// the bytes of it handed on, or the pieces themselves when they came without one.
class StreamedText {
 public:
  StreamedText() = default;
  StreamedText(std::string text);  // NOLINT(google-explicit-constructor): reads as the text
  StreamedText(const char* text) : StreamedText(std::string(text)) {}  // NOLINT

  // Adds a piece handed on. With a source only where it sits is noted; a piece without one is
  // copied. A piece left in its source (`PieceSource::holds_piece`) comes with empty `piece`.
  void append(std::string_view piece, const PieceSource& source = {});
  StreamedText& operator+=(std::string_view piece) {
    append(piece);
    return *this;
  }

  std::string str() const;
  std::size_t size() const;
  bool empty() const { return size() == 0; }
  // Whether `test` holds for any part; each part is a whole item's text so far (or pieces that
  // came without a shared text), read under its lock.
  template <class Test>
  bool any_part(Test test) const {
    for (const Part& part : parts_) {
      const bool found =
          part.source ? part.source->read(part.begin, part.end, test) : test(part.own);
      if (found) return true;
    }
    return false;
  }

  friend bool operator==(const StreamedText& a, const StreamedText& b) {
    return a.str() == b.str();
  }
  friend bool operator==(const StreamedText& a, std::string_view b) { return a.str() == b; }
  friend bool operator==(const StreamedText& a, const char* b) { return a.str() == b; }
  friend std::ostream& operator<<(std::ostream& out, const StreamedText& text) {
    return out << text.str();
  }

 private:
  struct Part {
    std::shared_ptr<const GrowingText> source;
    std::size_t begin = 0;  // bytes of source
    std::size_t end = 0;
    std::string own;  // without a source
  };
  std::vector<Part> parts_;
};

}  // namespace gantry_core::completion
