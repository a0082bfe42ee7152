// Strict JSON reading and exact JSON writing over nlohmann::ordered_json values.
//
// Everything the system stores or exchanges as JSON goes through here: a recursive-descent
// reader that reports every failure with its line and column, refuses duplicate members on
// request, keeps integers and floats apart exactly as written and stops at a nesting depth of 128;
// a pull interface (`Reader`) for typed decoding of records with the error texts the stored forms
// use; and a writer with the two number layouts of the stored forms (`NumberMode`).
//
// Error texts follow one family: "missing field `x`", "duplicate field `x`",
// "invalid type: string \"a\", expected u32", ... each shown with " at line L column C".
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

// The member functions of json::Value are compiled once, in this library (src/value.cpp): a file
// that uses them still inlines them, but no longer compiles its own copy of each one it calls out
// of line.
extern template class nlohmann::basic_json<nlohmann::ordered_map>;

namespace json {

using Value = nlohmann::ordered_json;

// A reading failure: the message and where reading stopped. Lines count from 1; the column is
// the byte count on that line up to and including the character that failed (0 at a line start).
struct Error {
  std::string message;
  std::uint32_t line = 0;
  std::uint32_t column = 0;

  // "message at line L column C", or the message alone for errors without a position.
  std::string text() const;
  bool operator==(const Error&) const = default;
};

template <class T>
using Result = std::expected<T, Error>;

enum class Duplicates {
  refuse,     // a member named twice fails with "duplicate field `x`"
  keep_last,  // the later value wins and stays at the first member's place
  // Every member is kept in order, repeats included, for typed readers that must see a
  // repeated key themselves (buffered content). Such objects are read only by walking their
  // members; merge_duplicate_keys turns them into ordinary objects.
  keep_all,
};

struct ReadOptions {
  Duplicates duplicates = Duplicates::refuse;
  std::uint32_t max_depth = 128;  // arrays/objects nested this deep fail
  // A \u escape of a lone surrogate (a leading one not followed by the escape of a trailing
  // one, or a trailing one alone) reads as U+FFFD instead of failing: for texts of others that
  // may cut a pair apart, such as a model's streamed reply.
  bool lone_surrogates_as_replacement = false;
};

// Reads one whole document; only white space may follow the value.
Result<Value> parse(std::string_view text, ReadOptions options = {});
// The same, for a text the caller gives away: the document's longest string of at least
// `given_string_bytes` is decoded over the text's own buffer and takes it, so that a document
// made mostly of one long text (a streamed reply's finished item) is never held twice. Other
// values are read as `parse` reads them. With keep_last, a repeated member that replaces the value
// holding that string leaves the text to a long string read after it, if any.
inline constexpr std::size_t given_string_bytes = std::size_t{1} << 20;
Result<Value> parse_owned(std::string&& text, ReadOptions options = {});

// Folds repeated keys of every object in the tree as keep_last reading would: the later value
// wins at the first member's place. Returns whether anything changed.
bool merge_duplicate_keys(Value& value);

// Whether `value` nests at most `levels` arrays and objects (a scalar nests none, [] and {} one,
// [[1]] two). Values that a program stores inside larger documents check this against the
// depth the reader allows, less the levels around them.
bool within_depth(const Value& value, std::uint32_t levels);

// Whether `value` is or holds a string for which `test` holds.
bool any_string(const Value& value, const std::function<bool(const std::string&)>& test);

// Frees `value` (null afterwards) from its leaves up. nlohmann's destructor moves every value of
// a tree through a heap-allocated stack before freeing it, so that deep trees never exhaust the
// call stack; for the small trees that readers free one after another (a streamed event each)
// freeing them in place is cheaper. Below a few dozen levels the rest is left to the destructor.
void release(Value& value);

// What a parsed value is, as the error texts name it: "null", "boolean `true`", "integer `1`",
// "floating point `1.5`", "string \"a\"", "sequence", "map".
std::string describe(const Value& value);

// The standard error texts for readers that work on parsed values, without a position.
namespace errors {
Error custom(std::string message);
Error missing_field(std::string_view name);
Error duplicate_field(std::string_view name);
Error unknown_field(std::string_view name, std::span<const std::string_view> expected);
Error unknown_variant(std::string_view name, std::span<const std::string_view> expected);
Error invalid_length(std::size_t length, std::string_view expected);
// "invalid type: <describe(value)>, expected <expected>"
Error invalid_type(const Value& value, std::string_view expected);
// "invalid value: <describe(value)>, expected <expected>"
Error invalid_value(const Value& value, std::string_view expected);
}  // namespace errors

// A number token exactly as written: integers stay integers (unsigned when not negative),
// anything with a fraction or an exponent, or an integer beyond 64 bits, is a float.
struct Number {
  enum class Kind : std::uint8_t { unsigned_integer, signed_integer, floating };
  Kind kind = Kind::unsigned_integer;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double f = 0;

  bool is_integer() const { return kind != Kind::floating; }
  double as_double() const;
};

enum class Token : std::uint8_t { null, boolean, number, string, array, object };

// Pull reader for typed decoding. Each read_* call skips leading white space, checks the next
// value and fails with the texts of the stored forms. Containers are walked with begin_*/next_*:
//
//   reader.begin_object();  while (auto key = reader.next_key()) { ...read the value... }
//   reader.begin_array();   while (reader.next_element()) { ...read the element... }
//
// next_key/next_element return false (or nullopt) at the closing bracket, or an error.
class Reader {
 public:
  explicit Reader(std::string_view text, ReadOptions options = {});

  // The kind of the next value, without consuming it. Fails at end of input.
  Result<Token> peek();
  bool at_null();  // true when the next value is the literal null (nothing consumed)

  Result<void> read_null();
  Result<bool> read_bool();
  Result<std::string> read_string();
  Result<Number> read_number();
  // An array of strings into `out`, which is cleared first.
  Result<void> read_strings(std::vector<std::string>& out);

  // Typed numbers: integers must fit the type ("invalid value: integer `-1`, expected u32");
  // floats take integers as the float of the same value.
  Result<std::uint8_t> read_u8();
  Result<std::uint16_t> read_u16();
  Result<std::uint32_t> read_u32();
  Result<std::uint64_t> read_u64();
  Result<std::int32_t> read_i32();
  Result<std::int64_t> read_i64();
  Result<float> read_f32();
  Result<double> read_f64();

  // `expected` names what the caller wanted, for "invalid type: ..., expected <expected>".
  Result<void> begin_array(std::string_view expected = "a sequence");
  Result<bool> next_element();
  Result<void> begin_object(std::string_view expected = "a map");
  Result<std::optional<std::string>> next_key();
  // As next_key and read_string, without allocating: the view points into the text, or into a
  // scratch buffer when the text holds escapes, and stays valid until the next call that reads.
  Result<std::optional<std::string_view>> next_key_view();
  Result<std::string_view> read_string_view();

  // Builds the next value as a tree (duplicates handled as the options say).
  Result<Value> read_value();
  // Skips the next value; returns its exact text.
  Result<std::string_view> raw_value();
  Result<void> skip_value();

  // Fails with "trailing characters" unless only white space remains.
  Result<void> finish();

  // Errors positioned where the reader stands (after the last consumed byte).
  Error error(std::string message) const;
  Error missing_field(std::string_view name) const;
  Error duplicate_field(std::string_view name) const;
  Error unknown_field(std::string_view name, std::span<const std::string_view> expected) const;
  Error unknown_variant(std::string_view name, std::span<const std::string_view> expected) const;
  Error invalid_length(std::size_t length, std::string_view expected) const;
  // "invalid type: <what the next value is>, expected <expected>", consuming that value.
  Error invalid_type(std::string_view expected);

  // Where reading stands, as a byte offset into the text.
  std::size_t offset() const { return pos_; }
  // A place in the text to come back to, with the containers open there: after a value that
  // failed to convert, `reset` returns to its start so that it can be skipped (and its syntax
  // checked) before the failure is reported.
  struct Mark {
    std::size_t offset = 0;
    std::uint32_t depth = 0;
    std::size_t open = 0;
  };
  Mark mark() const { return Mark{pos_, depth_, first_item_.size()}; }
  void reset(const Mark& mark) {
    pos_ = mark.offset;
    depth_ = mark.depth;
    first_item_.resize(mark.open);
  }
  // A reader over the same text and options standing at `offset` inside `depth` open
  // containers: for a value that was skipped and is converted later (its errors still point into
  // the text). Remembering an offset and a depth costs nothing, unlike a copy of this reader.
  Reader resumed_at(std::size_t offset, std::uint32_t depth) const {
    Reader at(text_, options_);
    at.pos_ = offset;
    at.depth_ = depth;
    return at;
  }
  std::string_view text() const { return text_; }
  std::uint32_t depth() const { return depth_; }

 private:
  friend class ValueBuilder;
  // The next byte after white space; false at the end of the text.
  bool skip_ws_and_peek(char& c) {
    if (pos_ < text_.size() && static_cast<unsigned char>(text_[pos_]) > ' ') {
      c = text_[pos_];
      return true;
    }
    return skip_ws_and_peek_slow(c);
  }
  bool skip_ws_and_peek_slow(char& c);
  Result<std::string_view> string_view_at_quote();
  Error error_at(std::size_t offset, std::string message) const;
  Error peek_error(std::string message) const;  // includes the byte being looked at
  Result<void> enter();
  Result<void> parse_string_into(std::string& out);
  template <class Out>
  Result<void> decode_string(Out& out);
  // A string value read while the text is being given away: a long one is checked and its
  // place noted (`out` stays empty until the text is given to it), any other decoded at once.
  Result<void> read_value_string(std::string& out);
  Result<Number> parse_number();
  Result<void> expect_literal(std::string_view rest, bool consumed_first);
  template <class T>
  Result<T> read_integer(std::string_view type_name);

  std::string_view text_;
  std::size_t pos_ = 0;
  std::uint32_t depth_ = 0;
  ReadOptions options_;
  // per open container: whether its first item was seen
  std::string first_item_;
  std::string scratch_;
  // The longest string of a text being given away, not yet decoded.
  struct GivenString {
    std::size_t quote = 0;   // offset of its opening quote
    std::size_t length = 0;  // its length in the text, quotes and escapes included
    std::string* value = nullptr;
  };
  friend Result<Value> parse_owned(std::string&& text, ReadOptions options);
  GivenString* given_ = nullptr;
};

// Records in their object form or their positional array form, with the rules every stored
// record follows: keys in any order, a repeated key fails, unknown keys are skipped (or refused),
// required keys are checked in declaration order at the closing brace; in the array form
// missing trailing items keep their defaults and more items than fields fail.
struct RecordShape {
  std::string_view name;                     // for "invalid type: ..., expected struct <name>"
  std::span<const std::string_view> fields;  // declaration order
  std::size_t required = 0;                  // the first `required` fields must be present
  bool deny_unknown = false;                 // refuse unknown keys instead of skipping them
};

// read_field(index) reads the value of field `index` from the reader.
template <class ReadField>
Result<void> read_record(Reader& reader, const RecordShape& shape, ReadField&& read_field);

// An enumeration value: its name as a string, or an object {"name": payload}. For unit
// variants the payload must be null; `with_payload` tells the caller that the reader stands
// at the payload value, which the caller reads and then calls `end_variant`.
struct Variant {
  std::size_t index = 0;
  bool with_payload = false;
};
Result<Variant> read_variant(Reader& reader, std::string_view enum_name,
                             std::span<const std::string_view> names, bool unit_only = true);
Result<void> end_variant(Reader& reader);

// ---- writing ----

enum class NumberMode {
  // Stored records: integral floats keep a fraction (2.0, 0.0); 32-bit floats in their
  // shortest 32-bit form.
  stored,
  // Canonical texts for fingerprints: integral floats that fit 64 bits are written as
  // integers (3), -0.0 stays, object keys sorted byte-wise.
  canonical,
};

struct WriteOptions {
  NumberMode numbers = NumberMode::stored;
  bool pretty = false;  // two-space indentation
};

std::string write(const Value& value, WriteOptions options = {});
void write_to(std::string& out, const Value& value, WriteOptions options = {});

// Building blocks for writers that stream their text (the record writers, the canonical hash).
void write_string(std::string& out, std::string_view text);
// The bytes write_string writes for `text`, quotes included (exact for valid UTF-8).
std::size_t written_string_size(std::string_view text);
void write_f64(std::string& out, double value, NumberMode mode = NumberMode::stored);
void write_f32(std::string& out, float value);
void write_u64(std::string& out, std::uint64_t value);
void write_i64(std::string& out, std::int64_t value);

// One object key as a segment of a JSON Pointer (RFC 6901): "~" as "~0", "/" as "~1".
std::string pointer_segment(std::string_view key);

// Compact streaming writer that places the commas: begin/end containers, keys, values.
class Writer {
 public:
  explicit Writer(std::string& out, NumberMode mode = NumberMode::stored)
      : out_(out), mode_(mode) {}

  Writer& begin_object();
  Writer& end_object();
  Writer& begin_array();
  Writer& end_array();
  Writer& key(std::string_view name);
  Writer& null();
  Writer& boolean(bool value);
  Writer& string(std::string_view value);
  Writer& u64(std::uint64_t value);
  Writer& i64(std::int64_t value);
  Writer& f64(double value);
  Writer& f32(float value);
  Writer& value(const Value& value);
  // Inserts already-written JSON text as one value.
  Writer& raw(std::string_view text);

  std::string& out() { return out_; }

  // Hands the output to `spill` whenever a value ends with at least `threshold` bytes in it, so
  // that a long document can leave in chunks. A chunk so ends after a whole value: never inside
  // a string, nor between a key and its value. `spill` takes from the output what it writes.
  void spill_at(std::size_t threshold, std::function<void(std::string&)> spill);
  // With `spill_at`, a string of at least its threshold leaves in pieces as it is written: the
  // output before the string goes to `spill`, then each piece of about the threshold (never
  // cut inside a character), the closing quote with the last, goes to `inside`. `filter` may
  // first give a text to write in the string's place (a masked form of it).
  void spill_strings(std::function<void(std::string&)> inside,
                     std::function<std::optional<std::string>(std::string_view)> filter = {});

 private:
  void before_value();
  void after_value();
  std::string& out_;
  NumberMode mode_;
  bool need_comma_ = false;
  bool after_key_ = false;
  std::size_t spill_threshold_ = 0;
  std::function<void(std::string&)> spill_;
  std::function<void(std::string&)> inside_;
  std::function<std::optional<std::string>(std::string_view)> filter_;
};

// Builds a Value through the same calls as Writer, so that one templated writer can produce
// text or a tree. A 32-bit float is stored as the double of its shortest 32-bit text, so that
// writing the tree later gives the same text as Writer::f32.
class ValueWriter {
 public:
  ValueWriter& begin_object();
  ValueWriter& end_object();
  ValueWriter& begin_array();
  ValueWriter& end_array();
  ValueWriter& key(std::string_view name);
  ValueWriter& null();
  ValueWriter& boolean(bool value);
  ValueWriter& string(std::string_view value);
  ValueWriter& u64(std::uint64_t value);
  ValueWriter& i64(std::int64_t value);
  ValueWriter& f64(double value);
  ValueWriter& f32(float value);
  ValueWriter& value(const Value& value);

  // The finished value; the writer is empty afterwards.
  Value take();

 private:
  Value& slot();
  Value root_;
  std::vector<Value*> open_;
  std::string key_;
};

}  // namespace json

#include "json/detail/record.h"
