#include "json/base64.h"

#include <array>
#include <cstdint>

namespace json {
namespace {

constexpr std::string_view standard_alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view url_alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

using DecodeTable = std::array<std::int8_t, 256>;

constexpr DecodeTable decode_table_of(std::string_view alphabet) {
  DecodeTable table{};
  table.fill(-1);
  for (std::size_t i = 0; i < alphabet.size(); ++i)
    table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
  return table;
}

constexpr DecodeTable standard_table = decode_table_of(standard_alphabet);
constexpr DecodeTable url_table = decode_table_of(url_alphabet);

std::string_view alphabet_of(Base64 form) {
  return form == Base64::url ? url_alphabet : standard_alphabet;
}

}  // namespace

std::string encode_base64(std::string_view bytes, Base64 form) {
  const std::string_view alphabet = alphabet_of(form);
  const bool padded = form == Base64::standard;
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  const auto byte = [&](std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at]));
  };
  std::size_t at = 0;
  for (; at + 3 <= bytes.size(); at += 3) {
    const std::uint32_t group = byte(at) << 16 | byte(at + 1) << 8 | byte(at + 2);
    out += alphabet[group >> 18 & 63];
    out += alphabet[group >> 12 & 63];
    out += alphabet[group >> 6 & 63];
    out += alphabet[group & 63];
  }
  const std::size_t rest = bytes.size() - at;
  if (rest == 0) return out;
  std::uint32_t group = byte(at) << 16;
  if (rest == 2) group |= byte(at + 1) << 8;
  out += alphabet[group >> 18 & 63];
  out += alphabet[group >> 12 & 63];
  if (rest == 2) out += alphabet[group >> 6 & 63];
  if (padded) out.append(3 - rest, '=');
  return out;
}

std::optional<std::string> decode_base64(std::string_view text, Base64 form) {
  const DecodeTable& table = form == Base64::url ? url_table : standard_table;
  // The characters that carry data: the padded form must come in whole groups of four, whose
  // last may end in one or two '='; the unpadded form simply stops, never after one character.
  std::string_view data = text;
  if (form == Base64::standard) {
    if (text.size() % 4 != 0) return std::nullopt;
    if (data.ends_with('=')) data.remove_suffix(1);
    if (data.ends_with('=')) data.remove_suffix(1);
  }
  if (data.size() % 4 == 1) return std::nullopt;

  std::string out;
  out.reserve(data.size() / 4 * 3 + 2);
  std::uint32_t group = 0;
  std::size_t held = 0;  // characters in `group`
  for (const char c : data) {
    const std::int8_t value = table[static_cast<unsigned char>(c)];
    if (value < 0) return std::nullopt;
    group = group << 6 | static_cast<std::uint32_t>(value);
    if (++held == 4) {
      out += static_cast<char>(group >> 16 & 0xff);
      out += static_cast<char>(group >> 8 & 0xff);
      out += static_cast<char>(group & 0xff);
      group = 0;
      held = 0;
    }
  }
  // Two characters carry one byte and four spare bits, three carry two bytes and two spare
  // bits; spare bits that are set would make a second text for the same bytes.
  if (held == 2) {
    if ((group & 0x0f) != 0) return std::nullopt;
    out += static_cast<char>(group >> 4 & 0xff);
  } else if (held == 3) {
    if ((group & 0x03) != 0) return std::nullopt;
    out += static_cast<char>(group >> 10 & 0xff);
    out += static_cast<char>(group >> 2 & 0xff);
  }
  return out;
}

}  // namespace json
