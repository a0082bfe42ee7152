// Byte-to-text helpers shared by the HTTP layer: UTF-8 validation, lossy decoding with U+FFFD
// for each maximal invalid subpart (as the WHATWG decoder and Rust's lossy decoding do), and the
// Unicode White_Space test used to trim event data.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace gantry_http {

bool is_valid_utf8(std::string_view bytes);
// The bytes as UTF-8, each invalid sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);
// Appends `utf8_lossy(bytes)` to `out`.
void append_utf8_lossy(std::string& out, std::string_view bytes);

bool is_unicode_white_space(char32_t c);
// True when the UTF-8 text is empty or only Unicode white space.
bool is_blank(std::string_view utf8);

// Decodes one code point at `at` of valid UTF-8; advances `at`.
char32_t next_code_point(std::string_view utf8, std::size_t& at);
void append_utf8(std::string& out, char32_t c);

}  // namespace gantry_http
