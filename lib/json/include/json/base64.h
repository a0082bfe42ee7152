// Base64 (RFC 4648) in its two alphabets, both ways, in one strict form each.
//
// The standard form ('+' and '/', padded with '=' to a multiple of four) is what media travel
// in: images in tool answers, the memory log's blobs, the editor's prompt parts. The URL form
// ('-' and '_', no padding) is what tokens and file-safe names use. Decoding accepts only the
// text that encoding the same bytes would give: no white space, no other alphabet's characters,
// padding exactly where the form has it, and the unused low bits of the last character zero
// ("Zh==" is refused, since only "Zg==" encodes "f"). Anything else decodes to nothing.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace json {

enum class Base64 : unsigned char {
  standard,    // "+/", padded
  url,         // "-_", unpadded
  url_padded,  // "-_", padded like the standard form
};

std::string encode_base64(std::string_view bytes, Base64 form = Base64::standard);
std::optional<std::string> decode_base64(std::string_view text, Base64 form = Base64::standard);

// As decode_base64, saying why a text is refused, in one of four texts: "Invalid symbol 61,
// offset 2." (a byte outside the alphabet, or a '=' where no padding can stand), "Invalid input
// length: 5" (a count of data characters no encoding gives), "Invalid last symbol 104, offset
// 1." (spare bits set in the last data character) and "Invalid padding" (padding missing or
// surplus in a padded form, present in the unpadded one).
std::expected<std::string, std::string> decode_base64_checked(std::string_view text,
                                                              Base64 form = Base64::standard);

}  // namespace json
