// Template part of json.h: reading records in object or positional form.
#pragma once

#include <bitset>
#include <string>

namespace json {

namespace detail {
std::string record_length_text(const RecordShape& shape);
Result<Token> peek_record(Reader& reader, const RecordShape& shape);
}  // namespace detail

// Takes either form by the next token, and calls `read_field` with the reader standing at the
// value, which the callback must consume whole before the walk goes on.
template <class ReadField>
Result<void> read_record(Reader& reader, const RecordShape& shape, ReadField&& read_field) {
  auto token = detail::peek_record(reader, shape);
  if (!token) return std::unexpected(token.error());
  const std::size_t count = shape.fields.size();

  if (*token == Token::array) {
    if (auto r = reader.begin_array(); !r) return r;
    std::size_t index = 0;
    for (;;) {
      auto more = reader.next_element();
      if (!more) return std::unexpected(more.error());
      if (!*more) break;
      if (index == count) {
        // Skip the rest so the length in the message counts every element.
        std::size_t length = index;
        // Enters with the first surplus element pending but unread: for two fields and four
        // elements, `length` starts at 2 and ends at 4.
        do {
          if (auto skipped = reader.skip_value(); !skipped) return skipped;
          ++length;
          more = reader.next_element();
          if (!more) return std::unexpected(more.error());
        } while (*more);
        return std::unexpected(reader.invalid_length(length, "fewer elements in array"));
      }
      if (auto r = read_field(index); !r) return r;
      ++index;
    }
    // Positions fill from the front and the required fields come first, so a count is enough here.
    if (index < shape.required) {
      return std::unexpected(reader.invalid_length(index, detail::record_length_text(shape)));
    }
    return {};
  }

  if (auto r = reader.begin_object(); !r) return r;
  // Up to 64 fields are tracked in a bitset; records are far smaller.
  std::bitset<64> seen;
  for (;;) {
    // The view may point into the reader's scratch buffer and lasts only until the next read, so
    // the key is matched and any error naming it built before its value is touched.
    auto key = reader.next_key_view();
    if (!key) return std::unexpected(key.error());
    if (!*key) break;
    std::size_t index = 0;
    while (index < count && shape.fields[index] != **key)
      ++index;
    if (index == count) {
      if (shape.deny_unknown) return std::unexpected(reader.unknown_field(**key, shape.fields));
      if (auto r = reader.skip_value(); !r) return r;
      // Unknown keys leave no mark in `seen`, so a repeated one is skipped again, not refused.
      continue;
    }
    if (seen[index]) return std::unexpected(reader.duplicate_field(**key));
    seen[index] = true;
    if (auto r = read_field(index); !r) return r;
  }
  for (std::size_t index = 0; index < shape.required; ++index) {
    if (!seen[index]) return std::unexpected(reader.missing_field(shape.fields[index]));
  }
  return {};
}

}  // namespace json
