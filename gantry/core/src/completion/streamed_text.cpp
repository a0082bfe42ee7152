// Item texts shared between a reply's reader and the receivers of its pieces.
#include "gantry/core/completion/streamed_text.h"

#include <utility>

namespace gantry_core::completion {

// Holds item texts in shared growing blocks, so that receivers can refer to ranges of a text
// instead of copying each piece. An ItemText appends to its block and returns the new size, an end
// offset that only grows while pieces are appended. A StreamedText gathers pieces as ranges of
// such blocks or as text of its own, and joins them when asked for a string.
ItemText::ItemText(std::string text) {
  if (!text.empty()) text_ = std::make_shared<GrowingText>(std::move(text));
}

// A copy gets a block of its own, so appending to one item does not change the other.
ItemText::ItemText(const ItemText& other) : ItemText(std::string(other.view())) {}

ItemText& ItemText::operator=(const ItemText& other) {
  if (this != &other) *this = ItemText(other);
  return *this;
}

std::size_t ItemText::append(std::string_view piece) {
  if (!text_) text_ = std::make_shared<GrowingText>();
  std::lock_guard lock(text_->mutex_);
  text_->text_.append(piece);
  return text_->text_.size();
}

std::size_t ItemText::append(std::string&& piece) {
  if (!text_) {
    text_ = std::make_shared<GrowingText>(std::move(piece));
    return text_->text_.size();
  }
  std::lock_guard lock(text_->mutex_);
  // The piece may replace the string only when it is empty and nobody else holds the block;
  // otherwise it is appended.
  if (text_->text_.empty() && text_.use_count() == 1) {
    text_->text_ = std::move(piece);
  } else {
    text_->text_.append(piece);
  }
  return text_->text_.size();
}

void ItemText::assign(std::string_view text) {
  // Whoever holds the old text keeps it as it was.
  if (!text_ || text_.use_count() > 1) {
    text_ = std::make_shared<GrowingText>(std::string(text));
    return;
  }
  text_->text_.assign(text);
}

std::string ItemText::take() {
  if (!text_) return {};
  std::shared_ptr<GrowingText> held = std::exchange(text_, nullptr);
  // Alone, the text moves; a receiver still reading it keeps it, and the item gets a copy.
  if (held.use_count() == 1) return std::move(held->text_);
  return held->text_;
}

// The view points into the block, so a later append, assign or take can invalidate it.
std::string_view ItemText::view() const {
  return text_ ? std::string_view(text_->text_) : std::string_view();
}

StreamedText::StreamedText(std::string text) {
  if (!text.empty()) parts_.push_back(Part{nullptr, 0, 0, std::move(text)});
}

void StreamedText::append(std::string_view piece, const PieceSource& source) {
  const std::size_t size = piece_size(piece, source);
  // The source's end offset fixes the range: a piece of 5 bytes ending at 12 covers 7 to 12, and a
  // last part of the same source ending at 7 simply grows to 12.
  if (source.text && source.end >= size) {
    const std::size_t begin = source.end - size;
    if (parts_.empty() || parts_.back().source != source.text || parts_.back().end != begin) {
      parts_.push_back(Part{source.text, begin, begin, {}});
    }
    parts_.back().end = source.end;
    return;
  }
  if (piece.empty()) return;
  // Own text never joins a range part, which keeps the pieces in order.
  if (parts_.empty() || parts_.back().source) parts_.push_back(Part{});
  parts_.back().own.append(piece);
}

std::string StreamedText::str() const {
  std::string whole;
  whole.reserve(size());
  for (const Part& part : parts_) {
    if (part.source) {
      part.source->read(part.begin, part.end, [&](std::string_view text) { whole.append(text); });
    } else {
      whole.append(part.own);
    }
  }
  return whole;
}

std::size_t StreamedText::size() const {
  std::size_t total = 0;
  for (const Part& part : parts_)
    total += part.source ? part.end - part.begin : part.own.size();
  return total;
}

}  // namespace gantry_core::completion
