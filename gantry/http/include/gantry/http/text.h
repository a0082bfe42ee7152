// Byte-to-text helpers shared by the HTTP layer and the agent framework above it: UTF-8
// validation, lossy decoding with U+FFFD for each maximal invalid subpart (as the WHATWG decoder
// does), the Unicode White_Space test used to trim event data and blank parts, and hexadecimal
// digits. UTF-8 is checked by the JSON layer's one definition of a well-formed sequence.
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
// True when the text is empty or only Unicode white space; bytes that are not UTF-8 are not.
bool is_blank(std::string_view utf8);

// Decodes the code point at `at` and advances past it; an ill-formed sequence decodes as U+FFFD
// and is passed over by its maximal subpart.
char32_t next_code_point(std::string_view utf8, std::size_t& at);
void append_utf8(std::string& out, char32_t c);

// The value of a hexadecimal digit of either case, or -1.
int hex_value(char c);

}  // namespace gantry_http
