#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace gantry_core::providers::openai {

// Where the escape of a surrogate pair's first half ("\ud83d") stands when it ends the JSON
// string whose quotes are at `open` and `close` in `payload`, or none. An upstream that cuts its
// texts by UTF-16 units may send a pair's halves in two chunks; the reader holds such a half back
// for the next chunk of the same text.
std::optional<std::size_t> first_half_at_end(std::string_view payload, std::size_t open,
                                             std::size_t close);

}  // namespace gantry_core::providers::openai
