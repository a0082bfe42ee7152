// Byte offsets into UTF-8 text (as the program keeps caret and selection positions) against
// UTF-16 positions (as the toolkit's text items count them).
#pragma once

#include <QString>

#include <cstddef>
#include <string_view>

namespace pane_ui {

// The UTF-16 position of `byte_offset` in `utf8`: an offset inside a character counts as that
// character's start, one past the end as the end. Malformed bytes count as one unit each.
qsizetype utf16_position(std::string_view utf8, std::size_t byte_offset);
// The byte offset in the UTF-8 form of `text` of UTF-16 position `position` (clamped to the
// text; a position between the halves of a surrogate pair counts as the pair's start).
std::size_t utf8_offset(const QString& text, qsizetype position);

}  // namespace pane_ui
