// Exact JSON writing: shortest round-trip floats in the layouts of the stored and canonical
// forms, the standard string escapes, compact and two-space pretty output.
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <vector>

#include "json/json.h"
#include "json/utf8.h"

namespace json {

namespace {

// Lays out shortest digits `digits` (no sign, no dot) with decimal exponent `exp10` meaning
// value = 0.d1d2d3... * 10^point, where point = exp10 + 1 for d1.d2d3e<exp10>.
void layout_decimal(std::string& out, std::string_view digits, int exp10, bool keep_fraction) {
  const int n = static_cast<int>(digits.size());
  if (exp10 >= -5 && exp10 < 16) {
    if (exp10 < 0) {
      out += "0.";
      out.append(static_cast<std::size_t>(-exp10 - 1), '0');
      out += digits;
    } else if (exp10 + 1 >= n) {
      out += digits;
      out.append(static_cast<std::size_t>(exp10 + 1 - n), '0');
      if (keep_fraction) out += ".0";
    } else {
      out.append(digits.substr(0, static_cast<std::size_t>(exp10 + 1)));
      out += '.';
      out.append(digits.substr(static_cast<std::size_t>(exp10 + 1)));
    }
    return;
  }
  out += digits[0];
  if (n > 1) {
    out += '.';
    out.append(digits.substr(1));
  }
  out += 'e';
  char buffer[8];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, exp10);
  (void)ec;
  out.append(buffer, end);
}

// Shortest digits and exponent of a finite value, from the scientific form of to_chars.
template <class F>
void write_float(std::string& out, F value, bool keep_fraction) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  if (value == 0) {
    out += std::signbit(value) ? "-0" : "0";
    if (keep_fraction) out += ".0";
    return;
  }
  char buffer[64];
  auto [end, ec] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  (void)ec;
  std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
  if (text.front() == '-') {
    out += '-';
    text.remove_prefix(1);
  }
  const std::size_t e = text.find('e');
  std::string_view mantissa = text.substr(0, e);
  int exp10 = 0;
  std::string_view exponent = text.substr(e + 1);
  if (exponent.front() == '+') exponent.remove_prefix(1);
  std::from_chars(exponent.data(), exponent.data() + exponent.size(), exp10);
  char digits[32];
  std::size_t n = 0;
  for (char c : mantissa) {
    if (c != '.') digits[n++] = c;
  }
  layout_decimal(out, std::string_view(digits, n), exp10, keep_fraction);
}

// In canonical mode an integral float is written as the integer it reads back as.
bool write_integral_as_integer(std::string& out, double value) {
  if (!std::isfinite(value) || value != std::trunc(value)) return false;
  if (value == 0 && std::signbit(value)) return false;
  if (value >= 0 && value < 18446744073709551616.0) {
    write_u64(out, static_cast<std::uint64_t>(value));
    return true;
  }
  if (value < 0 && value >= -9223372036854775808.0) {
    write_i64(out, static_cast<std::int64_t>(value));
    return true;
  }
  return false;
}

void write_number_f64(std::string& out, double value, NumberMode mode) {
  if (mode == NumberMode::canonical) {
    if (write_integral_as_integer(out, value)) return;
    write_float(out, value, false);
    // -0.0 keeps its fraction so that it reads back as a float.
    if (value == 0) out += ".0";
    return;
  }
  write_float(out, value, true);
}

void indent(std::string& out, int level) {
  out += '\n';
  out.append(static_cast<std::size_t>(level) * 2, ' ');
}

void write_value(std::string& out, const Value& value, const WriteOptions& options, int level) {
  switch (value.type()) {
    case Value::value_t::null:
    case Value::value_t::discarded:
      out += "null";
      return;
    case Value::value_t::boolean:
      out += value.get<bool>() ? "true" : "false";
      return;
    case Value::value_t::number_unsigned:
      write_u64(out, value.get<std::uint64_t>());
      return;
    case Value::value_t::number_integer:
      write_i64(out, value.get<std::int64_t>());
      return;
    case Value::value_t::number_float:
      write_number_f64(out, value.get<double>(), options.numbers);
      return;
    case Value::value_t::string:
      write_string(out, value.get_ref<const std::string&>());
      return;
    case Value::value_t::binary: {
      // Not produced by the reader; written as its byte values.
      out += '[';
      bool first = true;
      for (auto byte : value.get_binary()) {
        if (!first) out += ',';
        first = false;
        write_u64(out, byte);
      }
      out += ']';
      return;
    }
    case Value::value_t::array: {
      const auto& items = value.get_ref<const Value::array_t&>();
      if (items.empty()) {
        out += "[]";
        return;
      }
      out += '[';
      for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out += ',';
        if (options.pretty) indent(out, level + 1);
        write_value(out, items[i], options, level + 1);
      }
      if (options.pretty) indent(out, level);
      out += ']';
      return;
    }
    case Value::value_t::object: {
      const auto& members = value.get_ref<const Value::object_t&>();
      if (members.empty()) {
        out += "{}";
        return;
      }
      out += '{';
      bool first = true;
      auto write_member = [&](const Value::object_t::value_type& member) {
        if (!first) out += ',';
        first = false;
        if (options.pretty) indent(out, level + 1);
        write_string(out, member.first);
        out += options.pretty ? ": " : ":";
        write_value(out, member.second, options, level + 1);
      };
      if (options.numbers == NumberMode::canonical) {
        // Byte-wise key order; std::string compares as unsigned char via char_traits.
        std::vector<const Value::object_t::value_type*> order;
        order.reserve(members.size());
        for (const auto& member : members)
          order.push_back(&member);
        std::sort(order.begin(), order.end(),
                  [](const auto* a, const auto* b) { return a->first < b->first; });
        for (const auto* member : order)
          write_member(*member);
      } else {
        for (const auto& member : members)
          write_member(member);
      }
      if (options.pretty) indent(out, level);
      out += '}';
      return;
    }
  }
}

}  // namespace

void write_u64(std::string& out, std::uint64_t value) {
  char buffer[24];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  (void)ec;
  out.append(buffer, end);
}

void write_i64(std::string& out, std::int64_t value) {
  char buffer[24];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  (void)ec;
  out.append(buffer, end);
}

void write_f64(std::string& out, double value, NumberMode mode) {
  write_number_f64(out, value, mode);
}

void write_f32(std::string& out, float value) {
  write_float(out, value, true);
}

namespace {

// What a byte of a string needs: nothing, an escape, or a look at its UTF-8 sequence.
enum ByteClass : unsigned char { plain, escaped, multibyte };
constexpr auto byte_classes = [] {
  std::array<unsigned char, 256> classes{};
  for (std::size_t c = 0; c < 256; ++c) {
    classes[c] = c < 0x20 || c == '"' || c == '\\' ? escaped : c >= 0x80 ? multibyte : plain;
  }
  return classes;
}();

// The written size of `text` without its quotes, ill-formed sequences counted as they stand.
std::size_t escaped_size(std::string_view text) {
  std::size_t size = text.size();
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (byte_classes[c] != escaped) continue;
    const bool short_form =
        c == '"' || c == '\\' || c == '\b' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
    size += short_form ? 1 : 5;
  }
  return size;
}

// From this size on a string's room is made before it is copied. Growing the output on the way
// would double its room for the last bytes and, for a moment, hold it at its old and its doubled
// size; so it grows to the string's size and a margin for the rest of the document around it,
// or to twice what it holds when that is more, which keeps a document of many long strings from
// being copied once per string.
constexpr std::size_t long_string = 64 * 1024;

void make_room(std::string& out, std::size_t more) {
  if (out.capacity() - out.size() >= more) return;
  std::string grown;
  grown.reserve(std::max(out.size() + more + more / 32 + 4096, 2 * out.size()));
  grown.append(out);
  out.swap(grown);
}

}  // namespace

// Text that is not valid UTF-8 would make the whole document unreadable, so each ill-formed
// sequence is written as U+FFFD: a text cut inside a character loses that character only.
namespace {

// A string's escaped bytes, without its quotes.
void write_string_body(std::string& out, std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = bytes[i];
    const unsigned char kind = byte_classes[c];
    if (kind == plain) continue;
    if (kind == multibyte) {
      std::size_t bad;
      const std::size_t length = utf8::sequence(bytes + i, text.size() - i, bad);
      if (length > 0) {
        i += length - 1;
        continue;
      }
      out.append(text.data() + run, i - run);
      out += utf8::replacement;
      i += bad - 1;
      run = i + 1;
      continue;
    }
    out.append(text.data() + run, i - run);
    run = i + 1;
    // JSON's escapes (\b, \f, \u00XX), not debug_quote.cpp's: readers of the text parse them.
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += "\\u00";
        out += hex[c >> 4];
        out += hex[c & 0xF];
    }
  }
  out.append(text.data() + run, text.size() - run);
}

// Where the piece of `text` that starts at `at` ends, about `size` bytes on: never inside a
// character, so that each piece is escaped as the whole text would be.
std::size_t piece_end(std::string_view text, std::size_t at, std::size_t size) {
  std::size_t end = std::min(text.size(), at + std::max<std::size_t>(size, 4));
  if (end == text.size()) return end;
  for (std::size_t back = 0; back < 3; ++back) {
    if ((static_cast<unsigned char>(text[end]) & 0xC0) != 0x80) return end;
    --end;
  }
  return (static_cast<unsigned char>(text[end]) & 0xC0) != 0x80 ? end : end + 3;
}

}  // namespace

void write_string(std::string& out, std::string_view text) {
  if (text.size() >= long_string) make_room(out, escaped_size(text) + 2);
  out += '"';
  write_string_body(out, text);
  out += '"';
}

std::size_t written_string_size(std::string_view text) {
  return escaped_size(text) + 2;
}

std::string write(const Value& value, WriteOptions options) {
  std::string out;
  write_value(out, value, options, 0);
  return out;
}

void write_to(std::string& out, const Value& value, WriteOptions options) {
  write_value(out, value, options, 0);
}

// ---- Writer ----

void Writer::spill_at(std::size_t threshold, std::function<void(std::string&)> spill) {
  spill_threshold_ = threshold;
  spill_ = std::move(spill);
}

void Writer::after_value() {
  if (spill_ && out_.size() >= spill_threshold_) spill_(out_);
}

void Writer::before_value() {
  if (after_key_) {
    after_key_ = false;
  } else if (need_comma_) {
    out_ += ',';
  }
  need_comma_ = true;
}

Writer& Writer::begin_object() {
  before_value();
  out_ += '{';
  need_comma_ = false;
  return *this;
}

Writer& Writer::end_object() {
  out_ += '}';
  need_comma_ = true;
  after_value();
  return *this;
}

Writer& Writer::begin_array() {
  before_value();
  out_ += '[';
  need_comma_ = false;
  return *this;
}

Writer& Writer::end_array() {
  out_ += ']';
  need_comma_ = true;
  after_value();
  return *this;
}

Writer& Writer::key(std::string_view name) {
  if (need_comma_) out_ += ',';
  write_string(out_, name);
  out_ += ':';
  after_key_ = true;
  return *this;
}

Writer& Writer::null() {
  before_value();
  out_ += "null";
  after_value();
  return *this;
}

Writer& Writer::boolean(bool value) {
  before_value();
  out_ += value ? "true" : "false";
  after_value();
  return *this;
}

void Writer::spill_strings(std::function<void(std::string&)> inside,
                           std::function<std::optional<std::string>(std::string_view)> filter) {
  inside_ = std::move(inside);
  filter_ = std::move(filter);
}

Writer& Writer::string(std::string_view value) {
  before_value();
  if (!spill_ || !inside_ || value.size() < spill_threshold_) {
    write_string(out_, value);
    after_value();
    return *this;
  }
  // A long string leaves in pieces as it is written, after what came before it.
  std::optional<std::string> filtered = filter_ ? filter_(value) : std::nullopt;
  const std::string_view text = filtered ? std::string_view(*filtered) : value;
  spill_(out_);
  out_ += '"';
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = piece_end(text, at, spill_threshold_);
    write_string_body(out_, text.substr(at, end - at));
    at = end;
    if (out_.size() >= spill_threshold_) inside_(out_);
  }
  out_ += '"';
  inside_(out_);
  after_value();
  return *this;
}

Writer& Writer::u64(std::uint64_t value) {
  before_value();
  write_u64(out_, value);
  after_value();
  return *this;
}

Writer& Writer::i64(std::int64_t value) {
  before_value();
  write_i64(out_, value);
  after_value();
  return *this;
}

Writer& Writer::f64(double value) {
  before_value();
  write_number_f64(out_, value, mode_);
  after_value();
  return *this;
}

Writer& Writer::f32(float value) {
  before_value();
  if (mode_ != NumberMode::canonical || !write_integral_as_integer(out_, value))
    write_f32(out_, value);
  after_value();
  return *this;
}

Writer& Writer::value(const Value& value) {
  // A value that holds a long string is written part by part, so that the string leaves in
  // pieces (`spill_strings`); the bytes are those of the value written whole.
  if (spill_ && inside_ && any_string(value, [this](const std::string& text) {
        return text.size() >= spill_threshold_;
      })) {
    if (value.is_string()) return string(value.get_ref<const std::string&>());
    if (value.is_array()) {
      begin_array();
      for (const Value& item : value)
        this->value(item);
      return end_array();
    }
    begin_object();
    for (const auto& [name, item] : value.get_ref<const Value::object_t&>()) {
      key(name);
      this->value(item);
    }
    return end_object();
  }
  before_value();
  write_to(out_, value, WriteOptions{mode_, false});
  after_value();
  return *this;
}

Writer& Writer::raw(std::string_view text) {
  before_value();
  out_ += text;
  after_value();
  return *this;
}

// ---- ValueWriter ----

Value& ValueWriter::slot() {
  if (open_.empty()) return root_;
  Value& container = *open_.back();
  if (container.is_array()) {
    auto& items = container.get_ref<Value::array_t&>();
    items.emplace_back();
    return items.back();
  }
  // Members are appended through the underlying list: writers never repeat a key, and this
  // avoids the ordered map's search on every insert.
  std::vector<Value::object_t::value_type>& members = container.get_ref<Value::object_t&>();
  members.emplace_back(std::move(key_), Value());
  key_.clear();
  return members.back().second;
}

ValueWriter& ValueWriter::begin_object() {
  Value& at = slot();
  at = Value::object();
  open_.push_back(&at);
  return *this;
}

ValueWriter& ValueWriter::end_object() {
  open_.pop_back();
  return *this;
}

ValueWriter& ValueWriter::begin_array() {
  Value& at = slot();
  at = Value::array();
  open_.push_back(&at);
  return *this;
}

ValueWriter& ValueWriter::end_array() {
  open_.pop_back();
  return *this;
}

ValueWriter& ValueWriter::key(std::string_view name) {
  key_.assign(name);
  return *this;
}

ValueWriter& ValueWriter::null() {
  slot() = nullptr;
  return *this;
}

ValueWriter& ValueWriter::boolean(bool value) {
  slot() = value;
  return *this;
}

ValueWriter& ValueWriter::string(std::string_view value) {
  slot() = std::string(value);
  return *this;
}

ValueWriter& ValueWriter::u64(std::uint64_t value) {
  slot() = value;
  return *this;
}

ValueWriter& ValueWriter::i64(std::int64_t value) {
  slot() = value;
  return *this;
}

ValueWriter& ValueWriter::f64(double value) {
  if (std::isfinite(value)) {
    slot() = value;
  } else {
    slot() = nullptr;
  }
  return *this;
}

ValueWriter& ValueWriter::f32(float value) {
  if (!std::isfinite(value)) {
    slot() = nullptr;
    return *this;
  }
  char buffer[32];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  (void)ec;
  double widened = 0;
  std::from_chars(buffer, end, widened);
  slot() = widened;
  return *this;
}

ValueWriter& ValueWriter::value(const Value& value) {
  slot() = value;
  return *this;
}

Value ValueWriter::take() {
  open_.clear();
  key_.clear();
  return std::move(root_);
}

std::string pointer_segment(std::string_view key) {
  std::string out;
  out.reserve(key.size());
  for (const char c : key) {
    if (c == '~') {
      out += "~0";
    } else if (c == '/') {
      out += "~1";
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace json
