/*
 * Turns bytes into Base64 text and back, with the decode tables derived from the encoder's
 * alphabets so that the two directions agree. Encoding cuts each three bytes into four 6-bit
 * characters, then writes a remainder of one or two bytes. Decoding checks symbols, length and
 * padding over the whole text before it builds any output, so its main loop needs no checks; only
 * the spare bits are tested at the end.
 */
#include "json/base64.h"

#include <array>
#include <cstdint>

#include <fmt/format.h>

namespace json {
namespace {

constexpr std::string_view standard_alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view url_alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

using DecodeTable = std::array<std::int8_t, 256>;

constexpr DecodeTable decode_table_of(std::string_view alphabet) {
  DecodeTable table{};
  // Values run from 0 to 63, so -1 can mark every byte outside the alphabet.
  table.fill(-1);
  for (std::size_t i = 0; i < alphabet.size(); ++i)
    table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
  return table;
}

constexpr DecodeTable standard_table = decode_table_of(standard_alphabet);
constexpr DecodeTable url_table = decode_table_of(url_alphabet);

std::string_view alphabet_of(Base64 form) {
  return form == Base64::standard ? standard_alphabet : url_alphabet;
}

bool padded_form(Base64 form) {
  return form != Base64::url;
}

}  // namespace

std::string encode_base64(std::string_view bytes, Base64 form) {
  const std::string_view alphabet = alphabet_of(form);
  const bool padded = padded_form(form);
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  const auto byte = [&](std::size_t at) {
    // Going through unsigned char keeps a byte of 0x80 or above from sign-extending into the other
    // bytes of the group.
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at]));
  };
  std::size_t at = 0;
  // Written as `at + 3 <= size` because `size - 3` would wrap around for inputs shorter than three
  // bytes.
  for (; at + 3 <= bytes.size(); at += 3) {
    const std::uint32_t group = byte(at) << 16 | byte(at + 1) << 8 | byte(at + 2);
    out += alphabet[group >> 18 & 63];
    out += alphabet[group >> 12 & 63];
    out += alphabet[group >> 6 & 63];
    out += alphabet[group & 63];
  }
  const std::size_t rest = bytes.size() - at;
  if (rest == 0) return out;
  // The missing bytes count as zero, which leaves the spare bits clear as the decoder demands: "f"
  // (0x66) gives 0x660000, so indices 25 and 32, "Zg".
  std::uint32_t group = byte(at) << 16;
  if (rest == 2) group |= byte(at + 1) << 8;
  out += alphabet[group >> 18 & 63];
  out += alphabet[group >> 12 & 63];
  if (rest == 2) out += alphabet[group >> 6 & 63];
  if (padded) out.append(3 - rest, '=');
  return out;
}

std::expected<std::string, std::string> decode_base64_checked(std::string_view text, Base64 form) {
  const DecodeTable& table = form == Base64::standard ? standard_table : url_table;
  const auto invalid_symbol = [&](std::size_t at) {
    return std::unexpected(fmt::format("Invalid symbol {}, offset {}.",
                                       static_cast<unsigned>(static_cast<unsigned char>(text[at])),
                                       at));
  };
  // The data characters run up to the first '='; only '=' may follow them.
  std::size_t data = 0;
  while (data < text.size() && text[data] != '=') {
    if (table[static_cast<unsigned char>(text[data])] < 0) return invalid_symbol(data);
    ++data;
  }
  // Reports the first '=', not the character after it: "ab=c" fails at offset 2.
  for (std::size_t at = data; at < text.size(); ++at)
    if (text[at] != '=') return invalid_symbol(data);
  const std::size_t padding = text.size() - data;
  const std::size_t tail = data % 4;
  // One leftover character holds 6 bits, less than a byte. This comes before the padding checks,
  // so "A===" fails for its length, 1.
  if (tail == 1) return std::unexpected(fmt::format("Invalid input length: {}", data));
  // A '=' after a whole group of four stands where no padding can.
  if (tail == 0 && padding > 0) return invalid_symbol(data);
  // A tail of two characters wants "==", a tail of three "=", and the unpadded form none.
  const std::size_t wanted = padded_form(form) && tail != 0 ? 4 - tail : 0;
  if (padding != wanted) return std::unexpected(std::string("Invalid padding"));

  std::string out;
  out.reserve(data / 4 * 3 + 2);
  std::uint32_t group = 0;
  std::size_t held = 0;  // characters in `group`
  for (std::size_t at = 0; at < data; ++at) {
    // The first loop refused every byte mapped to -1, so the cast only sees 0 to 63.
    group = group << 6 | static_cast<std::uint32_t>(table[static_cast<unsigned char>(text[at])]);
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
  const auto invalid_last = [&] {
    return std::unexpected(
        fmt::format("Invalid last symbol {}, offset {}.",
                    static_cast<unsigned>(static_cast<unsigned char>(text[data - 1])), data - 1));
  };
  if (held == 2) {
    // "Zh" gives 25 << 6 | 33 = 0x661, whose low four bits are 1, so it is refused; "Zg" gives
    // 0x660 and yields 0x66.
    if ((group & 0x0f) != 0) return invalid_last();
    out += static_cast<char>(group >> 4 & 0xff);
  } else if (held == 3) {
    if ((group & 0x03) != 0) return invalid_last();
    out += static_cast<char>(group >> 10 & 0xff);
    out += static_cast<char>(group >> 2 & 0xff);
  }
  return out;
}

std::optional<std::string> decode_base64(std::string_view text, Base64 form) {
  auto decoded = decode_base64_checked(text, form);
  if (!decoded) return std::nullopt;
  return std::move(*decoded);
}

}  // namespace json
