#include "gantry/core/completion/shared_text.h"

#include <array>
#include <mutex>
#include <ostream>

namespace gantry_core::completion::message {

// The texts made last, newest replacing oldest. Origins are made on the world's thread and on the
// HTTP thread, hence the lock; a reply names three or four texts and a session uses one or two
// models at a time, so a few slots cover them, and a text evicted is only held twice from then on.
class RecentTexts {
 public:
  static RecentTexts& instance() {
    static RecentTexts texts;
    return texts;
  }

  SharedText find_or_make(std::string_view text) {
    const std::lock_guard lock(mutex_);
    for (const SharedText& kept : texts_) {
      if (kept.held_ && kept.held_->text == text) return kept;
    }
    SharedText made(new SharedTextBlock(text));
    texts_[next_] = made;
    next_ = (next_ + 1) % texts_.size();
    return made;
  }

 private:
  std::mutex mutex_;
  std::array<SharedText, 16> texts_;
  std::size_t next_ = 0;
};

SharedText::SharedText(std::string_view text) {
  if (!text.empty()) *this = RecentTexts::instance().find_or_make(text);
}

const std::string& SharedText::empty_text() noexcept {
  static const std::string empty;
  return empty;
}

std::ostream& operator<<(std::ostream& out, const SharedText& text) {
  return out << text.str();
}

}  // namespace gantry_core::completion::message
