// Text of reply bodies in the charset their Content-Type names, decoded as the WHATWG Encoding
// Standard decodes: labels are looked up in its label table (an unknown label means UTF-8), a
// byte order mark overrides the label, and malformed input becomes U+FFFD. Single-byte encodings
// use our own tables; the multi-byte ones (GBK/gb18030, Big5, EUC-JP, ISO-2022-JP, Shift_JIS,
// EUC-KR) are decoded by ICU.
#pragma once

#include <string>
#include <string_view>

#include "gantry/http/headers.h"

namespace gantry_http_client {

struct Encoding;

// Null for a label the standard does not know. Labels ignore ASCII case and surrounding ASCII
// white space.
const Encoding* encoding_for_label(std::string_view label);
std::string_view encoding_name(const Encoding& encoding);
const Encoding& utf8_encoding();

// The bytes as UTF-8 text.
std::string decode_text(std::string_view bytes, const Encoding& encoding);

// The encoding a reply's Content-Type names through its charset parameter, else UTF-8.
const Encoding& encoding_for_content_type(const gantry_http::HeaderValue* content_type);

}  // namespace gantry_http_client
