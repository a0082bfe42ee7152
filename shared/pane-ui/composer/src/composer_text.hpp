// UTF-8 helpers of the composer: character steps, Unicode white space, trimming, lower case.
// Offsets are byte offsets; a character is one Unicode scalar value.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace pane_ui::composer_text {

// The NO-BREAK SPACE of a chip's run.
inline constexpr std::string_view nbsp = "\xC2\xA0";

// The offset is 0, the text's end, or the start of a character.
bool on_boundary(std::string_view text, std::size_t at);
// The start of the character before `at` (0 at the start).
std::size_t previous_char(std::string_view text, std::size_t at);
// The offset after the character at `at`.
std::size_t next_char(std::string_view text, std::size_t at);
// The code point at `at` (U+FFFD for a malformed sequence).
char32_t char_at(std::string_view text, std::size_t at);
// The Unicode White_Space property.
bool is_white_space(char32_t c);
// The number of characters.
std::size_t char_count(std::string_view text);
// The first `count` characters.
std::string_view first_chars(std::string_view text, std::size_t count);
// Trimmed of white space at both ends.
std::string_view trim(std::string_view text);
bool has_white_space(std::string_view text);
// Lower-cased by the Unicode rules.
std::string lower(std::string_view text);

}  // namespace pane_ui::composer_text
