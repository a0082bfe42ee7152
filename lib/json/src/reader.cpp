// The strict reader: a recursive-descent tokenizer over a byte view, used both as a pull
// interface for typed decoding and to build whole value trees.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>

#include "json/json.h"
#include "json/utf8.h"

namespace json {

namespace {

// JSON allows exactly these four whitespace bytes. std::isspace would also take vertical tab and
// form feed, which the reader refuses between tokens.
constexpr bool is_ws(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string float_text(double f) {
  std::string out;
  write_f64(out, f, NumberMode::stored);
  return out;
}

// "`a`", "`a` or `b`", "one of `a`, `b`, `c`".
std::string one_of(std::span<const std::string_view> names) {
  // An empty list would come out as a bare "one of ", so unknown_field and unknown_variant handle
  // that case before calling this.
  if (names.size() == 1) return fmt::format("`{}`", names[0]);
  if (names.size() == 2) return fmt::format("`{}` or `{}`", names[0], names[1]);
  std::string out = "one of ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += ", ";
    out += fmt::format("`{}`", names[i]);
  }
  return out;
}

}  // namespace

std::string Error::text() const {
  if (line == 0) return message;
  return fmt::format("{} at line {} column {}", message, line, column);
}

double Number::as_double() const {
  switch (kind) {
    case Kind::unsigned_integer:
      return static_cast<double>(u);
    case Kind::signed_integer:
      return static_cast<double>(i);
    case Kind::floating:
      return f;
  }
  return f;
}

Reader::Reader(std::string_view text, ReadOptions options) : text_(text), options_(options) {}

Error Reader::error_at(std::size_t offset, std::string message) const {
  offset = std::min(offset, text_.size());
  std::uint32_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < offset; ++i) {
    if (text_[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  return Error{std::move(message), line, static_cast<std::uint32_t>(offset - line_start)};
}

Error Reader::error(std::string message) const {
  return error_at(pos_, std::move(message));
}

Error Reader::peek_error(std::string message) const {
  // The column counts the offending byte although it has not been consumed: for `[1 x` with pos_
  // at 3 the column is 4. At the end of the text there is no byte to count, so the offset stays
  // put.
  return error_at(pos_ < text_.size() ? pos_ + 1 : pos_, std::move(message));
}

// Leaves pos_ on the first byte that is not whitespace and copies it to c without consuming it.
// When the text runs out it returns false and does not set c, so callers must test the result
// before using c.
bool Reader::skip_ws_and_peek_slow(char& c) {
  while (pos_ < text_.size() && is_ws(text_[pos_]))
    ++pos_;
  if (pos_ == text_.size()) return false;
  c = text_[pos_];
  return true;
}

Result<void> Reader::enter() {
  // The level is counted before the test, so a container that would bring depth_ up to max_depth
  // is refused: starting from 0 with a limit of 3, two nested arrays pass and the third fails.
  // This bound is also what keeps the recursion of ValueBuilder and raw_value from growing with
  // the input.
  if (++depth_ >= options_.max_depth)
    return std::unexpected(peek_error("recursion limit exceeded"));
  return {};
}

// Classifies the next value by its first byte and consumes nothing but whitespace, so calling it
// again gives the same answer. The rest of the token is checked by whoever reads it: `nul` is
// Token::null here and fails later in expect_literal.
Result<Token> Reader::peek() {
  char c;
  if (!skip_ws_and_peek(c)) return std::unexpected(error("EOF while parsing a value"));
  switch (c) {
    case 'n':
      return Token::null;
    case 't':
    case 'f':
      return Token::boolean;
    case '"':
      return Token::string;
    case '[':
      return Token::array;
    case '{':
      return Token::object;
    default:
      if (c == '-' || (c >= '0' && c <= '9')) return Token::number;
      return std::unexpected(peek_error("expected value"));
  }
}

bool Reader::at_null() {
  char c;
  return skip_ws_and_peek(c) && c == 'n';
}

// Matches the letters after the first; consumed_first says whether the caller has already stepped
// over that one. The byte after the literal is not looked at, so `nullx` passes here and the x is
// refused by whatever is read next, such as finish.
Result<void> Reader::expect_literal(std::string_view rest, bool consumed_first) {
  if (!consumed_first) ++pos_;
  for (char want : rest) {
    if (pos_ == text_.size()) return std::unexpected(error("EOF while parsing a value"));
    if (text_[pos_] != want) return std::unexpected(peek_error("expected ident"));
    ++pos_;
  }
  return {};
}

Result<void> Reader::read_null() {
  auto token = peek();
  if (!token) return std::unexpected(token.error());
  if (*token != Token::null) return std::unexpected(invalid_type("unit"));
  return expect_literal("ull", false);
}

Result<bool> Reader::read_bool() {
  auto token = peek();
  if (!token) return std::unexpected(token.error());
  if (*token != Token::boolean) return std::unexpected(invalid_type("a boolean"));
  bool value = text_[pos_] == 't';
  if (auto r = expect_literal(value ? "rue" : "alse", false); !r) return std::unexpected(r.error());
  return value;
}

// Decodes the string at the opening quote into `out`, which takes runs of bytes
// (`append(data, size)`) and single ones (`push_back`): a std::string, or one of the outputs
// below that check a string without keeping it or decode it over its own text.
template <class Out>
Result<void> Reader::decode_string(Out& out) {
  // pos_ must be on the opening quote, and on success it ends just past the closing one. On
  // failure `out` keeps what was decoded up to that point, so callers must not take it for the
  // string.
  ++pos_;  // opening quote
  const std::size_t size = text_.size();
  const char* data = text_.data();
  for (;;) {
    // Copy the run of plain ASCII bytes in one go.
    std::size_t start = pos_;
    while (pos_ < size) {
      unsigned char c = static_cast<unsigned char>(data[pos_]);
      // A quote, a backslash, a control byte or a byte of a multi-byte sequence ends the run, and
      // each is dealt with below. The comparison needs the unsigned byte: as a signed char, 0x80
      // and up would be negative and pass for control characters.
      if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
      ++pos_;
    }
    out.append(data + start, pos_ - start);
    if (pos_ == size) return std::unexpected(error("EOF while parsing a string"));
    unsigned char c = static_cast<unsigned char>(data[pos_]);
    if (c == '"') {
      ++pos_;
      return {};
    }
    if (c < 0x20) {
      return std::unexpected(
          peek_error("control character (\\u0000-\\u001F) found while parsing a string"));
    }
    if (c >= 0x80) {
      std::size_t bad;
      std::size_t len =
          utf8::sequence(reinterpret_cast<const unsigned char*>(data + pos_), size - pos_, bad);
      if (len == 0) return std::unexpected(peek_error("invalid unicode code point"));
      out.append(data + pos_, len);
      pos_ += len;
      continue;
    }
    // escape
    ++pos_;
    if (pos_ == size) return std::unexpected(error("EOF while parsing a string"));
    char e = data[pos_++];
    switch (e) {
      case '"':
        out.push_back('"');
        break;
      case '\\':
        out.push_back('\\');
        break;
      case '/':
        out.push_back('/');
        break;
      case 'b':
        out.push_back('\b');
        break;
      case 'f':
        out.push_back('\f');
        break;
      case 'n':
        out.push_back('\n');
        break;
      case 'r':
        out.push_back('\r');
        break;
      case 't':
        out.push_back('\t');
        break;
      case 'u': {
        auto read_hex4 = [&]() -> Result<std::uint32_t> {
          std::uint32_t v = 0;
          for (int i = 0; i < 4; ++i) {
            if (pos_ == size) return std::unexpected(error("EOF while parsing a string"));
            int d = hex_digit(data[pos_]);
            if (d < 0) return std::unexpected(peek_error("invalid escape"));
            ++pos_;
            v = v * 16 + static_cast<std::uint32_t>(d);
          }
          return v;
        };
        auto cp = read_hex4();
        if (!cp) return std::unexpected(cp.error());
        std::uint32_t code = *cp;
        const bool replace = options_.lone_surrogates_as_replacement;
        if (code >= 0xDC00 && code <= 0xDFFF) {
          if (!replace) return std::unexpected(error("lone trailing surrogate in hex escape"));
          code = 0xFFFD;
        } else if (code >= 0xD800 && code <= 0xDBFF) {
          const std::size_t after_lead = pos_;
          std::optional<std::uint32_t> low;
          if (pos_ + 1 < size && data[pos_] == '\\' && data[pos_ + 1] == 'u') {
            pos_ += 2;
            auto read = read_hex4();
            // When replacing, a malformed second escape is not reported here: pos_ goes back to
            // after_lead, and the main loop meets the same escape again and reports it then.
            if (!read && !replace) return std::unexpected(read.error());
            if (read && *read >= 0xDC00 && *read <= 0xDFFF) low = *read;
          } else if (!replace && pos_ == size) {
            return std::unexpected(error("EOF while parsing a string"));
          }
          if (low) {
            code = 0x10000 + ((code - 0xD800) << 10) + (*low - 0xDC00);
          } else if (replace) {
            // What follows the lone lead is read on its own.
            pos_ = after_lead;
            code = 0xFFFD;
          } else {
            return std::unexpected(error("lone leading surrogate in hex escape"));
          }
        }
        std::string encoded;  // at most four bytes: held in place, never allocated
        utf8::append_code_point(encoded, code);
        out.append(encoded.data(), encoded.size());
        break;
      }
      default:
        return std::unexpected(error("invalid escape"));
    }
  }
}

Result<void> Reader::parse_string_into(std::string& out) {
  return decode_string(out);
}

namespace {

// Takes a string's bytes only to have them checked.
struct CheckedOnly {
  void append(const char*, std::size_t) {}
  void push_back(char) {}
};

// Writes a string's decoded bytes over the text it is read from, from `base` on. Decoding never
// lengthens a string, so writing stays behind reading.
struct OverItsText {
  char* base;
  // Bytes written so far, so the next one goes to base + size. parse_owned cuts the text to this
  // length at the end.
  std::size_t size = 0;
  void append(const char* data, std::size_t length) {
    std::memmove(base + size, data, length);
    size += length;
  }
  void push_back(char c) { base[size++] = c; }
};

}  // namespace

// Reads a string value at its quote, but puts off decoding the longest one so that parse_owned can
// reuse the text's own buffer for it. The string behind `out` must keep its address until then,
// even while the value holding it is moved. nlohmann keeps strings behind a pointer, so moving a
// Value does not move them.
Result<void> Reader::read_value_string(std::string& out) {
  // Without a given_ record, as in plain parse, or with too little text left to reach
  // given_string_bytes, the string is decoded directly and the checking pass below is spared.
  if (!given_ || text_.size() - pos_ < given_string_bytes) return decode_string(out);
  const std::size_t quote = pos_;
  CheckedOnly checked;
  // The first pass checks the string and finds its end. pos_ is then past it for good; any later
  // decoding goes through a separate reader, so this one's position is not disturbed.
  if (auto r = decode_string(checked); !r) return r;
  const std::size_t length = pos_ - quote;
  auto decode_at = [&](std::size_t at, std::string& into) {
    Reader again = resumed_at(at, depth_);
    return again.decode_string(into);
  };
  // The length is that of the source text, both quotes included. A string no longer than the
  // current candidate is decoded now, so on equal lengths the earlier one keeps the place.
  if (length < given_string_bytes || length <= given_->length) return decode_at(quote, out);
  // A longer string takes over, so the former candidate, still empty, gets its text now. Without
  // this it would stay empty in the result.
  if (given_->value) {
    if (auto r = decode_at(given_->quote, *given_->value); !r) return r;
  }
  *given_ = GivenString{quote, length, &out};
  return {};
}

// Reads the string at the opening quote. Plain strings are returned as views into the text;
// ones with escapes or anything the decoder must check are decoded into the scratch buffer.
Result<std::string_view> Reader::string_view_at_quote() {
  const std::size_t start = pos_ + 1;
  const std::size_t size = text_.size();
  const char* data = text_.data();
  std::size_t i = start;
  // Only i moves during the scan. When a byte needs the decoder, pos_ is therefore still on the
  // opening quote and parse_string_into starts over from there.
  while (i < size) {
    unsigned char c = static_cast<unsigned char>(data[i]);
    if (c == '"') {
      pos_ = i + 1;
      return text_.substr(start, i - start);
    }
    if (c == '\\' || c < 0x20 || c >= 0x80) break;
    ++i;
  }
  // The view returned below points into scratch_, which the next string needing the decoder
  // overwrites. Callers that keep the text past that, as next_key does, must copy it.
  scratch_.clear();
  if (auto r = parse_string_into(scratch_); !r) return std::unexpected(r.error());
  return std::string_view(scratch_);
}

Result<std::string_view> Reader::read_string_view() {
  char c;
  if (skip_ws_and_peek(c) && c == '"') return string_view_at_quote();
  auto token = peek();
  if (!token) return std::unexpected(token.error());
  return std::unexpected(invalid_type("a string"));
}

Result<std::string> Reader::read_string() {
  auto token = peek();
  if (!token) return std::unexpected(token.error());
  if (*token != Token::string) return std::unexpected(invalid_type("a string"));
  std::string out;
  if (auto r = parse_string_into(out); !r) return std::unexpected(r.error());
  return out;
}

Result<void> Reader::read_strings(std::vector<std::string>& out) {
  if (auto begun = begin_array(); !begun) return begun;
  // Cleared once the opening bracket is accepted: with a wrong type `out` keeps its old content,
  // while a failure further on leaves the strings read so far.
  out.clear();
  for (;;) {
    auto more = next_element();
    if (!more) return std::unexpected(more.error());
    if (!*more) return {};
    auto text = read_string();
    if (!text) return std::unexpected(text.error());
    out.push_back(std::move(*text));
  }
}

Result<Number> Reader::parse_number() {
  const std::size_t start = pos_;
  const std::size_t size = text_.size();
  const char* data = text_.data();
  bool negative = false;
  // Callers have seen a minus or a digit at pos_, so there is a byte to look at. The grammar is
  // walked by hand first because from_chars accepts forms JSON refuses, such as `01` or `1.`.
  if (data[pos_] == '-') {
    negative = true;
    ++pos_;
  }
  if (pos_ == size) return std::unexpected(error("EOF while parsing a value"));
  if (data[pos_] == '0') {
    ++pos_;
    if (pos_ < size && data[pos_] >= '0' && data[pos_] <= '9') {
      return std::unexpected(peek_error("invalid number"));
    }
  } else if (data[pos_] >= '1' && data[pos_] <= '9') {
    while (pos_ < size && data[pos_] >= '0' && data[pos_] <= '9')
      ++pos_;
  } else {
    return std::unexpected(peek_error("invalid number"));
  }
  // A fraction or exponent makes the number floating even when its value is whole, so read_integer
  // refuses `1.0` and `1e2`.
  bool is_float = false;
  if (pos_ < size && data[pos_] == '.') {
    is_float = true;
    ++pos_;
    if (pos_ == size) return std::unexpected(error("EOF while parsing a value"));
    if (data[pos_] < '0' || data[pos_] > '9') return std::unexpected(peek_error("invalid number"));
    while (pos_ < size && data[pos_] >= '0' && data[pos_] <= '9')
      ++pos_;
  }
  if (pos_ < size && (data[pos_] == 'e' || data[pos_] == 'E')) {
    is_float = true;
    ++pos_;
    if (pos_ < size && (data[pos_] == '+' || data[pos_] == '-')) ++pos_;
    if (pos_ == size) return std::unexpected(error("EOF while parsing a value"));
    if (data[pos_] < '0' || data[pos_] > '9') return std::unexpected(peek_error("invalid number"));
    while (pos_ < size && data[pos_] >= '0' && data[pos_] <= '9')
      ++pos_;
  }

  Number number;
  if (!is_float) {
    const char* digits = data + start + (negative ? 1 : 0);
    std::uint64_t magnitude = 0;
    // The sign is left out so that one unsigned read serves both ranges. On overflow ec is set and
    // control falls through to the float path: 18446744073709551616, one above the largest 64-bit
    // unsigned integer, becomes a double.
    auto [end, ec] = std::from_chars(digits, data + pos_, magnitude);
    (void)end;
    if (ec == std::errc{}) {
      if (!negative) {
        number.kind = Number::Kind::unsigned_integer;
        number.u = magnitude;
        return number;
      }
      // Negative integers fit down to -2^63. That magnitude has no positive int64 counterpart to
      // negate, so the minimum is given directly. A larger one, such as 9223372036854775809, goes
      // on to the float path.
      if (magnitude <= std::uint64_t{1} << 63) {
        number.kind = Number::Kind::signed_integer;
        number.i = magnitude == std::uint64_t{1} << 63 ? std::numeric_limits<std::int64_t>::min()
                                                       : -static_cast<std::int64_t>(magnitude);
        return number;
      }
    }
    // Beyond 64 bits an integer is read as a float, as the stored forms expect.
  }
  double value = 0;
  auto [end, ec] = std::from_chars(data + start, data + pos_, value);
  (void)end;
  if (ec == std::errc::result_out_of_range) {
    // Tell overflow from underflow the way strtod does: underflow gives zero or a subnormal.
    std::string copy(data + start, pos_ - start);
    // strtod needs a terminated string, hence the copy: the viewed text may go on after the
    // number.
    value = std::strtod(copy.c_str(), nullptr);
    // So 1e400 is refused while 1e-400 reads as 0. The position is taken from the token's start,
    // since pos_ is already past its end.
    if (!std::isfinite(value)) return std::unexpected(error_at(start + 1, "number out of range"));
  } else if (ec != std::errc{} || !std::isfinite(value)) {
    return std::unexpected(error_at(start + 1, "number out of range"));
  }
  number.kind = Number::Kind::floating;
  number.f = value;
  return number;
}

Result<Number> Reader::read_number() {
  auto token = peek();
  if (!token) return std::unexpected(token.error());
  if (*token != Token::number) return std::unexpected(invalid_type("a number"));
  return parse_number();
}

template <class T>
Result<T> Reader::read_integer(std::string_view type_name) {
  auto token = peek();
  if (!token) return std::unexpected(token.error());
  if (*token != Token::number) return std::unexpected(invalid_type(type_name));
  auto number = parse_number();
  if (!number) return std::unexpected(number.error());
  switch (number->kind) {
    case Number::Kind::unsigned_integer:
      if (number->u <= static_cast<std::uint64_t>(std::numeric_limits<T>::max())) {
        return static_cast<T>(number->u);
      }
      return std::unexpected(
          error(fmt::format("invalid value: integer `{}`, expected {}", number->u, type_name)));
    case Number::Kind::signed_integer:
      if constexpr (std::is_signed_v<T>) {
        if (number->i >= static_cast<std::int64_t>(std::numeric_limits<T>::min())) {
          return static_cast<T>(number->i);
        }
      }
      return std::unexpected(
          error(fmt::format("invalid value: integer `{}`, expected {}", number->i, type_name)));
    case Number::Kind::floating:
      break;
  }
  return std::unexpected(error(fmt::format("invalid type: floating point `{}`, expected {}",
                                           float_text(number->f), type_name)));
}

Result<std::uint8_t> Reader::read_u8() {
  return read_integer<std::uint8_t>("u8");
}
Result<std::uint16_t> Reader::read_u16() {
  return read_integer<std::uint16_t>("u16");
}
Result<std::uint32_t> Reader::read_u32() {
  return read_integer<std::uint32_t>("u32");
}
Result<std::uint64_t> Reader::read_u64() {
  return read_integer<std::uint64_t>("u64");
}
Result<std::int32_t> Reader::read_i32() {
  return read_integer<std::int32_t>("i32");
}
Result<std::int64_t> Reader::read_i64() {
  return read_integer<std::int64_t>("i64");
}

Result<double> Reader::read_f64() {
  auto token = peek();
  if (!token) return std::unexpected(token.error());
  if (*token != Token::number) return std::unexpected(invalid_type("f64"));
  auto number = parse_number();
  if (!number) return std::unexpected(number.error());
  return number->as_double();
}

Result<float> Reader::read_f32() {
  auto token = peek();
  if (!token) return std::unexpected(token.error());
  if (*token != Token::number) return std::unexpected(invalid_type("f32"));
  // Kept before parse_number moves pos_, as the token is read a second time from its own text. The
  // first read checks the grammar and supplies `wide` for the out-of-range case.
  const std::size_t start = pos_;
  auto number = parse_number();
  if (!number) return std::unexpected(number.error());
  // The token is rounded to a float once: going through the nearest double first would round
  // twice and miss the float nearest to the text for a few values.
  const char* first = text_.data() + start;
  const char* last = text_.data() + pos_;
  float value = 0;
  auto [end, ec] = std::from_chars(first, last, value);
  (void)end;
  if (ec == std::errc{}) return value;
  // Out of range. From halfway between the largest float and 2^128 on, rounding gives an
  // infinity, which no stored form can hold: refused. (Below that from_chars gives the largest
  // float, which is also how its own shortest text, 3.4028235e38, reads back.) Otherwise the
  // value is too small for a normal float and strtof gives the nearest subnormal or zero.
  const double wide = number->as_double();
  // 1 lies well inside the float range, so it separates too large from too small: 1e39 is refused,
  // while 1e-50 goes on to strtof and gives 0.
  if (std::fabs(wide) >= 1) {
    return std::unexpected(
        error(fmt::format("invalid value: floating point `{}`, expected f32", float_text(wide))));
  }
  const std::string copy(first, last);
  return std::strtof(copy.c_str(), nullptr);
}

// Opens an array and hands over to next_element, which must be called before each element and once
// more to meet the closing bracket. The pushed 1 says that no element has been read yet;
// next_element pops it together with the level added by enter.
Result<void> Reader::begin_array(std::string_view expected) {
  auto token = peek();
  if (!token) return std::unexpected(token.error());
  if (*token != Token::array) return std::unexpected(invalid_type(expected));
  if (auto r = enter(); !r) return r;
  ++pos_;
  first_item_.push_back(1);
  return {};
}

Result<bool> Reader::next_element() {
  char c;
  if (!skip_ws_and_peek(c)) return std::unexpected(error("EOF while parsing a list"));
  bool first = !first_item_.empty() && first_item_.back() != 0;
  // The closing bracket is tested before the comma, so `[]` and `[1]` both end here. The level and
  // the first_item_ entry are dropped as a pair, which gives the enclosing container its own state
  // back.
  if (c == ']') {
    ++pos_;
    --depth_;
    first_item_.pop_back();
    return false;
  }
  if (first) {
    first_item_.back() = 0;
    return true;
  }
  if (c != ',') return std::unexpected(peek_error("expected `,` or `]`"));
  ++pos_;
  if (!skip_ws_and_peek(c)) return std::unexpected(error("EOF while parsing a value"));
  // After a comma an element must follow, so `[1,]` is refused here; left to the value reader, the
  // bracket would get the less exact "expected value".
  if (c == ']') return std::unexpected(peek_error("trailing comma"));
  return true;
}

Result<void> Reader::begin_object(std::string_view expected) {
  auto token = peek();
  if (!token) return std::unexpected(token.error());
  if (*token != Token::object) return std::unexpected(invalid_type(expected));
  if (auto r = enter(); !r) return r;
  ++pos_;
  first_item_.push_back(1);
  return {};
}

Result<std::optional<std::string>> Reader::next_key() {
  auto key = next_key_view();
  if (!key) return std::unexpected(key.error());
  if (!*key) return std::optional<std::string>{};
  return std::optional<std::string>{std::string(**key)};
}

Result<std::optional<std::string_view>> Reader::next_key_view() {
  char c;
  if (!skip_ws_and_peek(c)) return std::unexpected(error("EOF while parsing an object"));
  bool first = !first_item_.empty() && first_item_.back() != 0;
  if (c == '}') {
    ++pos_;
    --depth_;
    first_item_.pop_back();
    // An empty optional means the object is closed, which keeps that case apart from an empty key,
    // itself a valid member name.
    return std::optional<std::string_view>{};
  }
  if (first) {
    first_item_.back() = 0;
  } else {
    if (c != ',') return std::unexpected(peek_error("expected `,` or `}`"));
    ++pos_;
    if (!skip_ws_and_peek(c)) return std::unexpected(error("EOF while parsing a value"));
    if (c == '}') return std::unexpected(peek_error("trailing comma"));
  }
  if (c != '"') return std::unexpected(peek_error("key must be a string"));
  auto key = string_view_at_quote();
  if (!key) return std::unexpected(key.error());
  // The colon is consumed as well, so on return the reader stands before the member's value.
  // Nothing between here and the return writes scratch_, so the key's view is still good when the
  // caller gets it.
  if (!skip_ws_and_peek(c)) return std::unexpected(error("EOF while parsing an object"));
  if (c != ':') return std::unexpected(peek_error("expected `:`"));
  ++pos_;
  return std::optional<std::string_view>{*key};
}

// Builds value trees straight from the tokenizer; duplicates are found here rather than by
// nlohmann's ordered map.
class ValueBuilder {
 public:
  explicit ValueBuilder(Reader& reader) : r_(reader) {}

  // Reads one value into `out`, recursing through build_array and build_object. On failure `out`
  // may hold a placeholder, as with `true`, which is set before its letters are checked;
  // read_value then discards it.
  Result<void> build(Value& out) {
    char c;
    if (!r_.skip_ws_and_peek(c)) return std::unexpected(r_.error("EOF while parsing a value"));
    switch (c) {
      case 'n':
        out = nullptr;
        return r_.expect_literal("ull", false);
      case 't':
        out = true;
        return r_.expect_literal("rue", false);
      case 'f':
        out = false;
        return r_.expect_literal("alse", false);
      case '"': {
        // The value becomes a string first and is filled in place, so that the address
        // read_value_string may record is that of the string inside the tree.
        out = std::string();
        return r_.read_value_string(out.get_ref<std::string&>());
      }
      case '[':
        return build_array(out);
      case '{':
        return build_object(out);
      default:
        if (c == '-' || (c >= '0' && c <= '9')) {
          auto number = r_.parse_number();
          if (!number) return std::unexpected(number.error());
          switch (number->kind) {
            case Number::Kind::unsigned_integer:
              out = number->u;
              break;
            case Number::Kind::signed_integer:
              out = number->i;
              break;
            case Number::Kind::floating:
              out = number->f;
              break;
          }
          return {};
        }
        return std::unexpected(r_.peek_error("expected value"));
    }
  }

 private:
  Result<void> build_array(Value& out) {
    if (auto e = r_.enter(); !e) return e;
    ++r_.pos_;
    char c;
    if (!r_.skip_ws_and_peek(c)) return std::unexpected(r_.error("EOF while parsing a list"));
    // Items from here on belong to this array. An index is kept, not an iterator, because nested
    // arrays push to the same vector and may reallocate it. They erase their own items when they
    // close, so the range holds just this array's items at the end.
    const std::size_t first = items_.size();
    if (c != ']') {
      for (;;) {
        Value item;
        if (auto e = build(item); !e) return e;
        items_.push_back(std::move(item));
        if (!r_.skip_ws_and_peek(c)) return std::unexpected(r_.error("EOF while parsing a list"));
        if (c == ']') break;
        if (c != ',') return std::unexpected(r_.peek_error("expected `,` or `]`"));
        ++r_.pos_;
        if (!r_.skip_ws_and_peek(c)) return std::unexpected(r_.error("EOF while parsing a value"));
        if (c == ']') return std::unexpected(r_.peek_error("trailing comma"));
      }
    }
    ++r_.pos_;
    --r_.depth_;
    out = Value::array();
    auto& items = out.get_ref<Value::array_t&>();
    items.reserve(items_.size() - first);
    std::move(items_.begin() + static_cast<std::ptrdiff_t>(first), items_.end(),
              std::back_inserter(items));
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(first), items_.end());
    return {};
  }

  Result<void> build_object(Value& out) {
    if (auto e = r_.enter(); !e) return e;
    ++r_.pos_;
    char c;
    if (!r_.skip_ws_and_peek(c)) return std::unexpected(r_.error("EOF while parsing an object"));
    const std::size_t first = members_.size();
    if (c != '}') {
      KeyIndex index;
      // keep_all appends every member, so repeated keys are never looked up.
      const bool keep_all = r_.options_.duplicates == Duplicates::keep_all;
      for (;;) {
        if (c != '"') return std::unexpected(r_.peek_error("key must be a string"));
        std::string key;
        if (auto e = r_.parse_string_into(key); !e) return e;
        if (!r_.skip_ws_and_peek(c))
          return std::unexpected(r_.error("EOF while parsing an object"));
        if (c != ':') return std::unexpected(r_.peek_error("expected `:`"));
        ++r_.pos_;
        // The place is looked up before the value is read and is still right afterwards: it is a
        // position in members_, and nested objects add and erase entries only beyond it.
        const std::size_t found = keep_all ? absent : find_member(first, index, key);
        if (found != absent && r_.options_.duplicates == Duplicates::refuse) {
          return std::unexpected(r_.duplicate_field(key));
        }
        Value value;
        if (auto e = build(value); !e) return e;
        if (found != absent) {
          // The value replaced may hold the string that is to take the text: it is forgotten.
          const std::string* given = r_.given_ ? r_.given_->value : nullptr;
          // The test compares addresses, not text, as an equal string elsewhere must not count.
          // Were the record kept, parse_owned would write through a pointer to a destroyed string.
          if (given && any_string(members_[found].second,
                                  [given](const std::string& text) { return &text == given; })) {
            *r_.given_ = Reader::GivenString{};
          }
          // The last value wins but the member keeps its first place: `{"a":1,"b":2,"a":3}`
          // becomes a: 3, b: 2.
          members_[found].second = std::move(value);
        } else {
          members_.emplace_back(std::move(key), std::move(value));
          if (!keep_all) note_member(first, index);
        }
        if (!r_.skip_ws_and_peek(c))
          return std::unexpected(r_.error("EOF while parsing an object"));
        if (c == '}') break;
        if (c != ',') return std::unexpected(r_.peek_error("expected `,` or `}`"));
        ++r_.pos_;
        if (!r_.skip_ws_and_peek(c)) return std::unexpected(r_.error("EOF while parsing a value"));
        if (c == '}') return std::unexpected(r_.peek_error("trailing comma"));
      }
    }
    ++r_.pos_;
    --r_.depth_;
    // The object is made once at its final size, through the underlying vector so that
    // nlohmann's ordered map does not scan for each key again.
    out = Value::object();
    // Bound as a plain vector because the ordered map's own emplace would also drop the repeated
    // keys that keep_all has to preserve.
    Members& list = out.get_ref<Value::object_t&>();
    list.reserve(members_.size() - first);
    for (std::size_t i = first; i < members_.size(); ++i) {
      list.emplace_back(std::move(members_[i].first), std::move(members_[i].second));
    }
    members_.erase(members_.begin() + static_cast<std::ptrdiff_t>(first), members_.end());
    return {};
  }

  using Members = std::vector<Value::object_t::value_type>;
  using KeyIndex = std::unordered_map<std::string, std::size_t>;
  // Small objects are searched linearly; past this size an index of the keys takes over.
  static constexpr std::size_t linear_limit = 16;
  static constexpr std::size_t absent = static_cast<std::size_t>(-1);

  // The place in members_ of the open object's member named `key` (the object's members start
  // at `first`), or absent.
  std::size_t find_member(std::size_t first, const KeyIndex& index, const std::string& key) const {
    if (index.empty()) {
      for (std::size_t i = first; i < members_.size(); ++i) {
        if (members_[i].first == key) return i;
      }
      return absent;
    }
    auto found = index.find(key);
    return found == index.end() ? absent : found->second;
  }

  // Records the member just appended, building the index once the object grows past the limit.
  void note_member(std::size_t first, KeyIndex& index) const {
    // Counting from `first` leaves out the members of enclosing objects. The 17th member brings
    // the count above linear_limit: it and the 16 before it are entered together, and from then on
    // each new one is added singly.
    const std::size_t count = members_.size() - first;
    if (!index.empty()) {
      index.emplace(members_.back().first, members_.size() - 1);
    } else if (count > linear_limit) {
      index.reserve(count * 2);
      for (std::size_t i = first; i < members_.size(); ++i)
        index.emplace(members_[i].first, i);
    }
  }

  // The members and items of the containers being read, innermost last. Each container's
  // contents are gathered here, where keys and values move freely, and the container is made
  // once at its final size: the ordered map stores its keys const, so letting it grow member by
  // member would copy every member (values included) read so far at each growth.
  std::vector<std::pair<std::string, Value>> members_;
  std::vector<Value> items_;
  Reader& r_;
};

Result<Value> Reader::read_value() {
  Value out;
  ValueBuilder builder(*this);
  if (auto r = builder.build(out); !r) return std::unexpected(r.error());
  return out;
}

// Checks the next value in full and returns its exact text, quotes and inner whitespace included,
// without building a tree. Nested values come back here through skip_value, with begin_array and
// begin_object bounding the depth.
Result<std::string_view> Reader::raw_value() {
  auto token = peek();
  if (!token) return std::unexpected(token.error());
  const std::size_t start = pos_;
  switch (*token) {
    case Token::null:
      if (auto r = expect_literal("ull", false); !r) return std::unexpected(r.error());
      break;
    case Token::boolean:
      if (auto r = expect_literal(text_[pos_] == 't' ? "rue" : "alse", false); !r) {
        return std::unexpected(r.error());
      }
      break;
    case Token::number:
      if (auto r = parse_number(); !r) return std::unexpected(r.error());
      break;
    case Token::string:
      if (auto r = string_view_at_quote(); !r) return std::unexpected(r.error());
      break;
    case Token::array:
      if (auto r = begin_array(); !r) return std::unexpected(r.error());
      for (;;) {
        auto more = next_element();
        if (!more) return std::unexpected(more.error());
        if (!*more) break;
        if (auto r = skip_value(); !r) return std::unexpected(r.error());
      }
      break;
    case Token::object: {
      if (auto r = begin_object(); !r) return std::unexpected(r.error());
      // Duplicates inside a skipped value are still refused when the options say so.
      std::unordered_set<std::string> seen;
      for (;;) {
        auto key = next_key_view();
        if (!key) return std::unexpected(key.error());
        if (!*key) break;
        if (options_.duplicates == Duplicates::refuse && !seen.emplace(**key).second) {
          return std::unexpected(duplicate_field(**key));
        }
        if (auto r = skip_value(); !r) return std::unexpected(r.error());
      }
      break;
    }
  }
  return text_.substr(start, pos_ - start);
}

Result<void> Reader::skip_value() {
  auto raw = raw_value();
  if (!raw) return std::unexpected(raw.error());
  return {};
}

// Must follow the last value: reading stops where a value ends, so without this call `1 2` would
// be taken as 1.
Result<void> Reader::finish() {
  char c;
  if (skip_ws_and_peek(c)) return std::unexpected(peek_error("trailing characters"));
  return {};
}

// The texts are those of json::errors; the reader adds where it stands.
Error Reader::missing_field(std::string_view name) const {
  return error(errors::missing_field(name).message);
}

Error Reader::duplicate_field(std::string_view name) const {
  return error(errors::duplicate_field(name).message);
}

Error Reader::unknown_field(std::string_view name,
                            std::span<const std::string_view> expected) const {
  return error(errors::unknown_field(name, expected).message);
}

Error Reader::unknown_variant(std::string_view name,
                              std::span<const std::string_view> expected) const {
  return error(errors::unknown_variant(name, expected).message);
}

Error Reader::invalid_length(std::size_t length, std::string_view expected) const {
  return error(errors::invalid_length(length, expected).message);
}

// Reads the value it finds in order to describe it, so the reader has moved on and callers must
// give up with the returned error. A broken token reports its own error instead: `nul` where a
// string is due ends as "EOF while parsing a value".
Error Reader::invalid_type(std::string_view expected) {
  auto token = peek();
  if (!token) return token.error();
  std::string what;
  switch (*token) {
    case Token::null:
      if (auto r = expect_literal("ull", false); !r) return r.error();
      what = "null";
      break;
    case Token::boolean: {
      bool value = text_[pos_] == 't';
      if (auto r = expect_literal(value ? "rue" : "alse", false); !r) return r.error();
      what = fmt::format("boolean `{}`", value);
      break;
    }
    case Token::number: {
      auto number = parse_number();
      if (!number) return number.error();
      switch (number->kind) {
        case Number::Kind::unsigned_integer:
          what = fmt::format("integer `{}`", number->u);
          break;
        case Number::Kind::signed_integer:
          what = fmt::format("integer `{}`", number->i);
          break;
        case Number::Kind::floating:
          what = fmt::format("floating point `{}`", float_text(number->f));
          break;
      }
      break;
    }
    case Token::string: {
      std::string text;
      if (auto r = parse_string_into(text); !r) return r.error();
      what = "string ";
      write_string(what, text);
      break;
    }
    case Token::array:
      ++pos_;
      what = "sequence";
      break;
    case Token::object:
      ++pos_;
      what = "map";
      break;
  }
  return error(fmt::format("invalid type: {}, expected {}", what, expected));
}

namespace {

bool has_repeated_key(const std::vector<Value::object_t::value_type>& list) {
  // Comparing pairs takes at most 120 comparisons for 16 members and no allocation. Larger objects
  // go through a hash map of views, which stay valid because the list does not change here.
  if (list.size() <= 16) {
    for (std::size_t i = 1; i < list.size(); ++i) {
      for (std::size_t j = 0; j < i; ++j) {
        if (list[j].first == list[i].first) return true;
      }
    }
    return false;
  }
  std::unordered_map<std::string_view, bool> seen;
  seen.reserve(list.size());
  for (const auto& member : list) {
    if (!seen.emplace(member.first, true).second) return true;
  }
  return false;
}

}  // namespace

// Works from the innermost values outward and returns true if an object at any depth was changed.
// An object without repeated keys keeps its own member list and is not rebuilt.
bool merge_duplicate_keys(Value& value) {
  bool changed = false;
  if (value.is_array()) {
    for (auto& item : value.get_ref<Value::array_t&>())
      changed |= merge_duplicate_keys(item);
    return changed;
  }
  if (!value.is_object()) return false;
  std::vector<Value::object_t::value_type>& list = value.get_ref<Value::object_t&>();
  for (auto& member : list)
    changed |= merge_duplicate_keys(member.second);
  if (!has_repeated_key(list)) return changed;
  // The members' keys are const, so the merged members go into a new object.
  Value::object_t object;
  std::vector<Value::object_t::value_type>& merged = object;
  merged.reserve(list.size());
  std::unordered_map<std::string_view, std::size_t> place;
  place.reserve(list.size());
  for (auto& member : list) {
    // `place` maps a key to its position in `merged`. Its views point at keys in the old list,
    // which stay intact because the keys are copied below, not moved. A later value replaces the
    // earlier one at the earlier one's place, as in ValueBuilder.
    auto [at, fresh] = place.emplace(member.first, merged.size());
    if (fresh) {
      merged.emplace_back(member.first, std::move(member.second));
    } else {
      merged[at->second].second = std::move(member.second);
    }
  }
  // This destroys the old list and with it the keys `place` refers to, so it must come after the
  // loop.
  value = Value::object();
  value.get_ref<Value::object_t&>() = std::move(object);
  return true;
}

// `levels` is the number of containers allowed inside one another: a number passes with 0, `[]`
// needs 1 and `[[]]` needs 2. The test against 0 comes before the subtraction, which would
// otherwise wrap round, and it also limits how deep this recursion goes.
bool within_depth(const Value& value, std::uint32_t levels) {
  if (value.is_array()) {
    if (levels == 0) return false;
    for (const auto& item : value.get_ref<const Value::array_t&>()) {
      if (!within_depth(item, levels - 1)) return false;
    }
    return true;
  }
  if (value.is_object()) {
    if (levels == 0) return false;
    for (const auto& member : value.get_ref<const Value::object_t&>()) {
      if (!within_depth(member.second, levels - 1)) return false;
    }
    return true;
  }
  return true;
}

// Tests strings depth first and stops at the first hit; object keys are not tested. The callback
// gets a reference to the string inside the tree, so it can compare addresses, as build_object
// does.
bool any_string(const Value& value, const std::function<bool(const std::string&)>& test) {
  if (value.is_string()) return test(value.get_ref<const std::string&>());
  if (value.is_array()) {
    for (const auto& item : value.get_ref<const Value::array_t&>()) {
      if (any_string(item, test)) return true;
    }
  } else if (value.is_object()) {
    for (const auto& member : value.get_ref<const Value::object_t&>()) {
      if (any_string(member.second, test)) return true;
    }
  }
  return false;
}

namespace {

// The number of levels release_at empties by its own recursion, which bounds the stack it uses.
// What lies deeper is dropped whole by the assignment of null and left to the destructor of
// nlohmann's value.
constexpr std::uint32_t release_depth = 48;

void release_at(Value& value, std::uint32_t depth) {
  if (depth < release_depth) {
    if (value.is_array()) {
      auto& items = value.get_ref<Value::array_t&>();
      for (auto& item : items)
        release_at(item, depth + 1);
      items.clear();
    } else if (value.is_object()) {
      std::vector<Value::object_t::value_type>& members = value.get_ref<Value::object_t&>();
      for (auto& member : members)
        release_at(member.second, depth + 1);
      members.clear();
    }
  }
  value = nullptr;
}

}  // namespace

void release(Value& value) {
  release_at(value, 0);
}

// Names a built value in the same words Reader::invalid_type uses for a token, so a type mismatch
// reads alike whether it is found in text or in a tree. Scalars and strings show their content,
// containers just their kind.
std::string describe(const Value& value) {
  switch (value.type()) {
    case Value::value_t::null:
    case Value::value_t::discarded:
      return "null";
    case Value::value_t::boolean:
      return fmt::format("boolean `{}`", value.get<bool>());
    case Value::value_t::number_unsigned:
      return fmt::format("integer `{}`", value.get<std::uint64_t>());
    case Value::value_t::number_integer:
      return fmt::format("integer `{}`", value.get<std::int64_t>());
    case Value::value_t::number_float:
      return fmt::format("floating point `{}`", float_text(value.get<double>()));
    case Value::value_t::string: {
      std::string out = "string ";
      write_string(out, value.get_ref<const std::string&>());
      return out;
    }
    case Value::value_t::binary:
    case Value::value_t::array:
      return "sequence";
    case Value::value_t::object:
      return "map";
  }
  return "null";
}

namespace errors {

Error custom(std::string message) {
  return Error{std::move(message), 0, 0};
}

Error missing_field(std::string_view name) {
  return custom(fmt::format("missing field `{}`", name));
}

Error duplicate_field(std::string_view name) {
  return custom(fmt::format("duplicate field `{}`", name));
}

Error unknown_field(std::string_view name, std::span<const std::string_view> expected) {
  if (expected.empty()) return custom(fmt::format("unknown field `{}`, there are no fields", name));
  return custom(fmt::format("unknown field `{}`, expected {}", name, one_of(expected)));
}

Error unknown_variant(std::string_view name, std::span<const std::string_view> expected) {
  if (expected.empty()) {
    return custom(fmt::format("unknown variant `{}`, there are no variants", name));
  }
  return custom(fmt::format("unknown variant `{}`, expected {}", name, one_of(expected)));
}

Error invalid_length(std::size_t length, std::string_view expected) {
  return custom(fmt::format("invalid length {}, expected {}", length, expected));
}

Error invalid_type(const Value& value, std::string_view expected) {
  return custom(fmt::format("invalid type: {}, expected {}", describe(value), expected));
}

Error invalid_value(const Value& value, std::string_view expected) {
  return custom(fmt::format("invalid value: {}, expected {}", describe(value), expected));
}

}  // namespace errors

Result<Value> parse(std::string_view text, ReadOptions options) {
  Reader reader(text, options);
  auto value = reader.read_value();
  if (!value) return value;
  if (auto r = reader.finish(); !r) return std::unexpected(r.error());
  return value;
}

// Gives the same tree as parse, but lets the longest string value take over the buffer of `text`
// instead of getting a copy. The order matters: the tree is read with that string left empty,
// finish accepts the end, and then the string is decoded over the text. The other values own their
// data, so overwriting the text does not touch them.
Result<Value> parse_owned(std::string&& text, ReadOptions options) {
  if (text.size() < given_string_bytes) return parse(text, options);
  Reader::GivenString given;
  Reader reader(text, options);
  reader.given_ = &given;
  auto value = reader.read_value();
  if (!value) return value;
  if (auto r = reader.finish(); !r) return std::unexpected(r.error());
  // Null when no string value reached given_string_bytes, or when the recorded one was replaced by
  // a later duplicate and no other took its place.
  if (given.value) {
    // The string was checked as it was read: decoding it again over the text cannot fail.
    OverItsText over{text.data()};
    Reader again = reader.resumed_at(given.quote, 0);
    (void)again.decode_string(over);
    // This shrinks the text to the decoded length, and the move then hands its buffer over.
    // given.value still points into `value`, since moving the tree out of read_value left its
    // strings where they were.
    text.resize(over.size);
    *given.value = std::move(text);
  }
  return value;
}

// ---- records and variants ----

namespace detail {

std::string record_length_text(const RecordShape& shape) {
  return fmt::format("struct {} with {} elements", shape.name, shape.fields.size());
}

// A record may come as an array or an object, so both are let through and the caller can pick by
// the returned token. In that case nothing but whitespace has been consumed.
Result<Token> peek_record(Reader& reader, const RecordShape& shape) {
  auto token = reader.peek();
  if (!token) return token;
  if (*token != Token::array && *token != Token::object) {
    return std::unexpected(reader.invalid_type(fmt::format("struct {}", shape.name)));
  }
  return token;
}

}  // namespace detail

// Accepts a variant as `"name"` or as an object with one member, `{"name": ...}`. The flag in the
// result says whether a value is still to be read. If it is true, the reader stands before that
// value, and the caller must read it and then call end_variant to close the object.
Result<Variant> read_variant(Reader& reader, std::string_view enum_name,
                             std::span<const std::string_view> names, bool unit_only) {
  auto token = reader.peek();
  if (!token) return std::unexpected(token.error());
  auto lookup = [&](std::string_view name) -> Result<std::size_t> {
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (names[i] == name) return i;
    }
    return std::unexpected(reader.unknown_variant(name, names));
  };
  if (*token == Token::string) {
    auto name = reader.read_string_view();
    if (!name) return std::unexpected(name.error());
    auto index = lookup(*name);
    if (!index) return std::unexpected(index.error());
    return Variant{*index, false};
  }
  if (*token != Token::object) {
    return std::unexpected(reader.invalid_type(fmt::format("enum {}", enum_name)));
  }
  if (auto r = reader.begin_object(); !r) return std::unexpected(r.error());
  auto key = reader.next_key_view();
  if (!key) return std::unexpected(key.error());
  if (!*key) return std::unexpected(reader.error("expected value"));
  auto index = lookup(**key);
  if (!index) return std::unexpected(index.error());
  if (!unit_only) return Variant{*index, true};
  // With unit_only the object form must carry null and is closed here, so `{"name": null}` gives
  // the same result as `"name"`. Testing at_null first makes the message say "unit variant"
  // instead of read_null's plain "unit".
  if (!reader.at_null()) return std::unexpected(reader.invalid_type("unit variant"));
  if (auto r = reader.read_null(); !r) return std::unexpected(r.error());
  if (auto r = end_variant(reader); !r) return std::unexpected(r.error());
  return Variant{*index, false};
}

Result<void> end_variant(Reader& reader) {
  // Asking for another key is what consumes the closing brace and takes off the level begin_object
  // added. A second member, as in `{"a":1,"b":2}`, gives a key instead and is refused.
  auto key = reader.next_key();
  if (!key) return std::unexpected(key.error());
  if (*key) return std::unexpected(reader.error("expected value"));
  return {};
}

}  // namespace json
