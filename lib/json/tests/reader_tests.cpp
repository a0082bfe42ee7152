/*
 * JSON text goes through three entry points here: parse, which builds a value; Reader, which pulls
 * typed values one at a time; and parse_owned, which takes over the caller's string. Many tests
 * are tables that reduce a read to one string, either the value written back or the error text
 * with its line and column, so a change in wording or position fails as surely as a wrong value.
 * Record reading is tested through a small struct filled by a callback on a shared Reader. The
 * parse_owned tests use parse as their reference and then check that the buffer is reused.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "json/json.h"

namespace {

// Both members are views, so a row must be built from literals or from strings that outlive the
// table.
struct Case {
  std::string_view input;
  std::string_view expected;  // the compact stored form, or the error text
};

// Success and failure both come back as text, so one table can hold either. Writing the value back
// also shows how a number was stored: 1E2 returns as 100.0, a float, while 1 stays an integer.
std::string outcome(std::string_view input, json::ReadOptions options = {}) {
  auto value = json::parse(input, options);
  if (!value) return value.error().text();
  return json::write(*value);
}

TEST(JsonParse, accepts_documents_and_keeps_number_kinds) {
  // Integers are kept exactly from -9223372036854775808 to 18446744073709551615; one step beyond
  // either end the number becomes a float and loses digits. A minus sign survives on -0.0 but not
  // on -0, which is read as the integer 0. A value too small for a double, such as 1e-400, becomes
  // 0.0 and is not an error.
  const Case cases[] = {
      {"null", "null"},
      {" true ", "true"},
      {"\n\t\r false", "false"},
      {"0", "0"},
      {"-0", "0"},
      {"-0.0", "-0.0"},
      {"1.0", "1.0"},
      {"1", "1"},
      {"1E2", "100.0"},
      {"18446744073709551615", "18446744073709551615"},
      {"-9223372036854775808", "-9223372036854775808"},
      {"18446744073709551616", "1.8446744073709552e19"},
      {"-9223372036854775809", "-9.223372036854776e18"},
      {"1e-400", "0.0"},
      {"2.5e-9", "2.5e-9"},
      {R"("a\"b\\c\/\b\f\n\r\t")", R"("a\"b\\c/\b\f\n\r\t")"},
      {R"("\u00e9\u0001")", "\"\xc3\xa9\\u0001\""},
      {R"("\ud83d\ude00")", "\"\xf0\x9f\x98\x80\""},
      {"\"\xe2\x82\xac\"", "\"\xe2\x82\xac\""},
      {"[]", "[]"},
      {"[1,[2,{}]]", "[1,[2,{}]]"},
      {R"({"b":1,"a":{"c":[]}})", R"({"b":1,"a":{"c":[]}})"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(outcome(c.input), c.expected) << c.input;
}

TEST(JsonParse, refuses_bad_documents_with_position) {
  // Lines and columns count from 1, and an error names the byte at which it was noticed. Text that
  // ends early gives the column of the last byte read, hence column 0 for empty input. A lone
  // surrogate is noticed at the last hex digit: the opening quote and six escape bytes make column
  // 7.
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {"x", "expected value at line 1 column 1"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"nulx", "expected ident at line 1 column 4"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {R"({"a":1,})", "trailing comma at line 1 column 8"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {R"({"a":1 "b":2})", "expected `,` or `}` at line 1 column 8"},
      {R"({"a" 1})", "expected `:` at line 1 column 6"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"[1", "EOF while parsing a list at line 1 column 2"},
      {R"({"a":1)", "EOF while parsing an object at line 1 column 6"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"\"a\x01\"",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {R"("\x")", "invalid escape at line 1 column 3"},
      {R"("\u12g4")", "invalid escape at line 1 column 6"},
      {R"("\ud800")", "lone leading surrogate in hex escape at line 1 column 7"},
      {R"("\udc00")", "lone trailing surrogate in hex escape at line 1 column 7"},
      {"\"\xff\"", "invalid unicode code point at line 1 column 2"},
      {"\"\xed\xa0\x80\"", "invalid unicode code point at line 1 column 2"},
      {"01", "invalid number at line 1 column 2"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"-a", "invalid number at line 1 column 2"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1.e3", "invalid number at line 1 column 3"},
      {"1e", "EOF while parsing a value at line 1 column 2"},
      {"1e400", "number out of range at line 1 column 1"},
      {"{} x", "trailing characters at line 1 column 4"},
      {"[\n1,\n]", "trailing comma at line 3 column 1"},
      {"{\"a\":1,\"a\":2}", "duplicate field `a` at line 1 column 11"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(outcome(c.input), c.expected) << c.input;
}

TEST(JsonParse, lone_surrogate_escapes_read_as_replacement_characters_when_asked) {
  json::ReadOptions lenient;
  lenient.lone_surrogates_as_replacement = true;
  const std::string fffd = "\xEF\xBF\xBD";
  // The expected texts are made here, so the cases own them (a Case only views its texts).
  const struct {
    std::string_view input;
    std::string expected;
  } cases[] = {
      {R"("\ud800")", "\"" + fffd + "\""},
      {R"("\udc00")", "\"" + fffd + "\""},
      {R"("a\ud800b")", "\"a" + fffd + "b\""},
      {R"("\ud800\ud800\udc00")", "\"" + fffd + "\xF0\x90\x80\x80\""},
      {R"("\ud800\u0041")", "\"" + fffd + "A\""},
      {R"("\ud83d\ude00")", "\"\xF0\x9F\x98\x80\""},
      {R"("\ud800\u12g4")", "invalid escape at line 1 column 12"},
      {R"("\ud800)", "EOF while parsing a string at line 1 column 7"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(outcome(c.input, lenient), c.expected) << c.input;
  // Over a given text too: the long string is decoded over its own bytes.
  std::string long_text = "[\"" + std::string(json::given_string_bytes, 'x') + "\\ud800\"]";
  auto read = json::parse_owned(std::move(long_text), lenient);
  ASSERT_TRUE(read) << read.error().text();
  // The six bytes of the escape shrink to the three of U+FFFD, so the replacement fits over the
  // text it came from.
  EXPECT_TRUE((*read)[0].get<std::string>().ends_with("x" + fffd));
}

TEST(JsonParse, duplicates_keep_the_later_value_at_the_first_place_when_asked) {
  json::ReadOptions keep{json::Duplicates::keep_last};
  EXPECT_EQ(outcome(R"({"a":1,"b":2,"a":3})", keep), R"({"a":3,"b":2})");

  // Large objects switch to an index of keys; duplicates must still be found.
  std::string big = "{";
  for (int i = 0; i < 100; ++i)
    big += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  std::string refused = big + "\"k7\":0}";
  // The error is placed at the colon after the repeated key. The text ends in a colon, a zero and
  // a brace, so the colon's column is the size less 2.
  EXPECT_EQ(outcome(refused),
            "duplicate field `k7` at line 1 column " + std::to_string(refused.size() - 2));
  auto kept = json::parse(big + "\"k99\":-1}", keep);
  ASSERT_TRUE(kept);
  // The repeated k99 replaces a value and adds no member, so the count stays at 100 and k0 still
  // comes first.
  EXPECT_EQ(kept->size(), 100u);
  EXPECT_EQ((*kept)["k99"], -1);
  EXPECT_EQ(kept->items().begin().key(), "k0");
}

// Keys are compared within their own object only, at every depth, whatever the nesting around.
TEST(JsonParse, duplicates_are_found_per_object_at_every_depth) {
  json::ReadOptions keep{json::Duplicates::keep_last};
  json::ReadOptions all{json::Duplicates::keep_all};
  std::string big_inner = "{";
  for (int i = 0; i < 20; ++i)
    big_inner += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  // The second k3 makes a 21st member of this object, and its value holds another k3 one level
  // down. The outer pair must merge, leaving the later value in the fourth place, while the inner
  // key must not count as a repeat.
  const std::string big = big_inner + "\"k3\":[{\"k3\":1}]}";
  const struct {
    std::string input;
    json::ReadOptions options;
    std::string expected;
  } cases[] = {
      {R"({"a":{"a":1,"b":{"a":2}},"b":[{"a":3},{"b":4}],"c":5})",
       {},
       R"({"a":{"a":1,"b":{"a":2}},"b":[{"a":3},{"b":4}],"c":5})"},
      {R"({"a":{"b":1},"b":2,"a":3})", {}, "duplicate field `a` at line 1 column 23"},
      {R"([{"a":1},{"a":2,"b":{"c":0,"c":1}}])", {}, "duplicate field `c` at line 1 column 31"},
      {R"({"a":{"x":1},"b":0,"a":{"y":[2,{"y":3,"y":4}]}})", keep,
       R"({"a":{"y":[2,{"y":4}]},"b":0})"},
      {R"({"a":1,"b":{"a":2,"a":3},"a":4})", all, R"({"a":1,"b":{"a":2,"a":3},"a":4})"},
      {"{\"x\":" + big + ",\"y\":1}", keep,
       R"({"x":{"k0":0,"k1":1,"k2":2,"k3":[{"k3":1}],"k4":4,"k5":5,"k6":6,"k7":7,"k8":8,"k9":9,)"
       R"("k10":10,"k11":11,"k12":12,"k13":13,"k14":14,"k15":15,"k16":16,"k17":17,"k18":18,)"
       R"("k19":19},"y":1})"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(outcome(c.input, c.options), c.expected) << c.input;
}

TEST(JsonParse, nesting_stops_at_depth_128) {
  auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  // 127 open arrays are accepted and the 128th is refused, at the column of its own bracket.
  EXPECT_TRUE(json::parse(nested(127)));
  auto refused = json::parse(nested(128));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "recursion limit exceeded at line 1 column 128");
  // Deep input never exhausts the stack.
  EXPECT_FALSE(json::parse(std::string(1 << 20, '[')));
  EXPECT_FALSE(json::parse(std::string(1 << 20, '{')));
}

TEST(JsonReader, typed_numbers_check_kind_and_range) {
  auto u32 = [](std::string_view text) -> std::string {
    json::Reader reader(text);
    auto v = reader.read_u32();
    return v ? std::to_string(*v) : v.error().text();
  };
  EXPECT_EQ(u32("4294967295"), "4294967295");
  EXPECT_EQ(u32("4294967296"),
            "invalid value: integer `4294967296`, expected u32 at line 1 column 10");
  EXPECT_EQ(u32("-1"), "invalid value: integer `-1`, expected u32 at line 1 column 2");
  EXPECT_EQ(u32("1.0"), "invalid type: floating point `1.0`, expected u32 at line 1 column 3");
  EXPECT_EQ(u32("\"a\""), "invalid type: string \"a\", expected u32 at line 1 column 3");
  EXPECT_EQ(u32("true"), "invalid type: boolean `true`, expected u32 at line 1 column 4");
  EXPECT_EQ(u32("null"), "invalid type: null, expected u32 at line 1 column 4");
  // Arrays and objects are refused at their opening bracket, at column 1, while a scalar is read
  // to its end first so that the message can quote it.
  EXPECT_EQ(u32("[1]"), "invalid type: sequence, expected u32 at line 1 column 1");
  EXPECT_EQ(u32("{}"), "invalid type: map, expected u32 at line 1 column 1");

  // Each read must be preceded by next_element, which steps to the next value and says whether
  // there is one. The outer result carries an error and the bool inside it carries the answer,
  // hence the dereference. Once it has said false the array is closed, and finish can check that
  // nothing follows.
  json::Reader reader("[-128, 255, 3, 1e2, 0.1]");
  ASSERT_TRUE(reader.begin_array());
  ASSERT_TRUE(*reader.next_element());
  EXPECT_EQ(*reader.read_i32(), -128);
  ASSERT_TRUE(*reader.next_element());
  EXPECT_EQ(*reader.read_u8(), 255);
  ASSERT_TRUE(*reader.next_element());
  EXPECT_EQ(*reader.read_f64(), 3.0);  // integers are taken as floats
  ASSERT_TRUE(*reader.next_element());
  EXPECT_EQ(*reader.read_f64(), 100.0);
  ASSERT_TRUE(*reader.next_element());
  EXPECT_EQ(*reader.read_f32(), 0.1f);
  EXPECT_FALSE(*reader.next_element());
  EXPECT_TRUE(reader.finish());
}

TEST(JsonReader, f32_refuses_values_beyond_its_range) {
  json::Reader reader("1e39");
  auto value = reader.read_f32();
  ASSERT_FALSE(value);
  EXPECT_EQ(value.error().text(),
            "invalid value: floating point `1e39`, expected f32 at line 1 column 4");
  EXPECT_EQ(*json::Reader("-3.4028234e38").read_f32(), -3.4028234e38f);
  // The largest float's own shortest text is a little above it as a double: it reads back.
  std::string largest;
  // The shortest text is 3.4028235e38, while the float itself is about 3.40282347e38. What counts
  // is the value after rounding: the midpoint to the next step is about 3.402823568e38, so
  // 3.40282356e38 rounds down to the largest float and 3.40282357e38 is refused.
  json::write_f32(largest, std::numeric_limits<float>::max());
  EXPECT_EQ(*json::Reader(largest).read_f32(), std::numeric_limits<float>::max());
  EXPECT_EQ(*json::Reader("-3.40282356e38").read_f32(), -std::numeric_limits<float>::max());
  EXPECT_FALSE(json::Reader("3.40282357e38").read_f32());
}

// Each float is read from its own shortest text as itself; going through a double rounded twice
// and missed for a few (0x15ae43fd, written 7.038531e-26, read as 0x15ae43fe).
TEST(JsonReader, f32_reads_every_float_back_from_its_shortest_text) {
  // Comparing bits rather than values tells -0.0 from 0.0, which compare equal as floats.
  auto bits_of = [](float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
  };
  auto read_back = [&](std::uint32_t bits) -> std::uint32_t {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    std::string text;
    json::write_f32(text, value);
    auto back = json::Reader(text).read_f32();
    // A refused text returns the inverted bits, which can never equal the input, so a failed read
    // shows up as a mismatch.
    return back ? bits_of(*back) : ~bits;
  };
  EXPECT_EQ(read_back(0x15ae43fd), 0x15ae43fdu);
  // The fixed seed gives the same million patterns on each run, so a failure can be repeated.
  std::mt19937 rng(12);
  for (int i = 0; i < 1'000'000; ++i) {
    const std::uint32_t bits = rng();
    if ((bits & 0x7f800000) == 0x7f800000) continue;  // not finite
    ASSERT_EQ(read_back(bits), bits) << std::hex << bits;
  }
  // Integers and tiny values are rounded once as well: ties to even, subnormals, zero.
  EXPECT_EQ(*json::Reader("16777217").read_f32(), 16777216.0f);
  // Floats are 2 apart here, so 16777219 lies midway between 16777218 and 16777220 and goes to the
  // one with the even significand. 16777217 goes down to 16777216 by the same rule.
  EXPECT_EQ(*json::Reader("16777219").read_f32(), 16777220.0f);
  EXPECT_EQ(bits_of(*json::Reader("1e-45").read_f32()), 1u);
  EXPECT_EQ(bits_of(*json::Reader("-1e-50").read_f32()), 0x80000000u);
  // The smallest subnormal is about 1.4e-45 and half of it about 7.006e-46, so 7.1e-46 rounds up
  // to bit pattern 1 rather than down to zero.
  EXPECT_EQ(bits_of(*json::Reader("7.1e-46").read_f32()), 1u);
}

TEST(JsonReader, raw_value_returns_the_exact_text) {
  json::Reader reader(R"({"a": [1, 2.50, {"x" : "\u0041"}], "b" : 7 })");
  ASSERT_TRUE(reader.begin_object());
  EXPECT_EQ(**reader.next_key(), "a");
  // Inner spaces, the trailing zero of 2.50 and the escape come back untouched, but spaces around
  // the value are left out, as the 7 below shows. The reader then stands after the value, ready
  // for next_key.
  EXPECT_EQ(*reader.raw_value(), R"([1, 2.50, {"x" : "\u0041"}])");
  EXPECT_EQ(**reader.next_key(), "b");
  EXPECT_EQ(*reader.raw_value(), "7");
  EXPECT_FALSE(*reader.next_key());
  EXPECT_TRUE(reader.finish());
}

// A record with three required fields and defaults for the rest, read with the stored rules.
struct Rec {
  std::uint32_t v = 0;
  std::size_t kind = 0;
  std::string data;
  std::vector<std::uint64_t> list;
  bool flag = false;
};
// The order matters three times: it gives the index passed to the callback in read_rec, the
// position in the array form, and which fields are required, since the shape there marks the first
// 3.
constexpr std::string_view rec_fields[] = {"v", "kind", "data", "list", "flag"};
constexpr std::string_view kinds[] = {"clustered", "pie"};

// Stores a read value through `store`, or passes the error on.
template <class T, class Store>
json::Result<void> take(json::Result<T> value, Store store) {
  if (!value) return std::unexpected(value.error());
  store(*value);
  return {};
}

std::string read_rec(std::string_view text, bool deny_unknown = false) {
  json::Reader reader(text);
  Rec rec;
  json::RecordShape shape{"Rec", rec_fields, 3, deny_unknown};
  // The callback shares the reader with read_record and must read the value of the field whose
  // index it gets. Its error becomes the result of the whole read.
  auto result = json::read_record(reader, shape, [&](std::size_t index) -> json::Result<void> {
    switch (index) {
      case 0:
        return take(reader.read_u32(), [&](auto v) { rec.v = v; });
      case 1:
        return take(json::read_variant(reader, "Kind", kinds), [&](auto k) { rec.kind = k.index; });
      case 2:
        return take(reader.read_string(), [&](auto s) { rec.data = s; });
      case 3: {
        if (auto r = reader.begin_array(); !r) return r;
        for (;;) {
          auto more = reader.next_element();
          if (!more) return std::unexpected(more.error());
          // False means the array has ended. This return is the normal way out of the loop, so
          // control does not fall into the default case.
          if (!*more) return {};
          auto item = reader.read_u64();
          if (!item) return std::unexpected(item.error());
          rec.list.push_back(*item);
        }
      }
      default:
        return take(reader.read_bool(), [&](bool b) { rec.flag = b; });
    }
  });
  // The check for trailing text runs after a good record alone, so an earlier error is not
  // replaced by a later one.
  if (result) result = reader.finish();
  if (!result) return result.error().text();
  std::string list;
  for (auto item : rec.list)
    list += std::to_string(item) + ";";
  return std::to_string(rec.v) + "|" + std::string(kinds[rec.kind]) + "|" + rec.data + "|" + list +
         "|" + (rec.flag ? "true" : "false");
}

TEST(JsonRecord, reads_object_and_positional_forms) {
  // A good result lists v, kind, data, list and flag between bars, so an absent optional field
  // shows as its default: an empty list or false. A missing field is reported at the closing
  // brace, column 14 for the 14 bytes of the first failure. An array that is too long is counted
  // to its end, so six elements give length 6 at the closing bracket.
  const Case cases[] = {
      {R"({"v":1,"kind":"pie","data":"d"})", "1|pie|d||false"},
      {R"({"data":"d","kind":{"pie":null},"v":2,"flag":true,"list":[3,4]})", "2|pie|d|3;4;|true"},
      {R"({"v":1,"zzz":[1,{"a":2}],"kind":"clustered","data":""})", "1|clustered|||false"},
      {R"([1,"pie","x"])", "1|pie|x||false"},
      {R"([1,"pie","x",[5],true])", "1|pie|x|5;|true"},
      {R"( {"v":1,"kind":"pie","data":"d"}   )", "1|pie|d||false"},
      // failures
      {R"({"kind":"pie"})", "missing field `v` at line 1 column 14"},
      {R"({"v":1,"data":"d"})", "missing field `kind` at line 1 column 18"},
      {R"({"v":1,"v":1,"kind":"pie","data":"d"})", "duplicate field `v` at line 1 column 11"},
      {R"({"v":1,"kind":"Pie","data":"d"})",
       "unknown variant `Pie`, expected `clustered` or `pie` at line 1 column 19"},
      {R"({"v":1,"kind":{"pie":null,"x":1},"data":"d"})", "expected value at line 1 column 30"},
      {R"({"v":1,"kind":{"pie":1},"data":"d"})",
       "invalid type: integer `1`, expected unit variant at line 1 column 22"},
      {R"({"v":1,"kind":5,"data":"d"})",
       "invalid type: integer `5`, expected enum Kind at line 1 column 15"},
      {"[1]", "invalid length 1, expected struct Rec with 5 elements at line 1 column 3"},
      {R"([1,"pie"])", "invalid length 2, expected struct Rec with 5 elements at line 1 column 9"},
      {R"([1,"pie","x",[],false,0])",
       "invalid length 6, expected fewer elements in array at line 1 column 24"},
      {"\"x\"", "invalid type: string \"x\", expected struct Rec at line 1 column 3"},
      {R"({"v":1,"kind":"pie","data":"d"} x)", "trailing characters at line 1 column 33"},
      {R"({"v":1.0,"kind":"pie","data":"d"})",
       "invalid type: floating point `1.0`, expected u32 at line 1 column 8"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(read_rec(c.input), c.expected) << c.input;
  // The text also lacks kind and data, but x is met first and refused at once, before missing
  // fields are checked.
  EXPECT_EQ(
      read_rec(R"({"v":1,"x":2})", true),
      "unknown field `x`, expected one of `v`, `kind`, `data`, `list`, `flag` at line 1 column 11");
}

}  // namespace

namespace given_text {

// A string of `size` bytes as JSON text, its escapes spread along it.
std::string long_string(std::size_t size, char fill) {
  std::string text = "\"";
  // Each pass adds 997 plain bytes and one of six endings in turn, until the text has at least the
  // asked size. The result can therefore be up to about a thousand bytes longer than asked. Five
  // of the endings are escapes that decode to fewer bytes than they take; the sixth is a plain
  // three-byte character.
  for (std::size_t n = 0; text.size() < size; ++n) {
    text.append(997, fill);
    const char* escapes[] = {R"(\n)", R"(\u00e9)",    R"(\ud83d\ude00)",
                             R"(\")", "\xe2\x82\xac", R"(\\)"};
    text += escapes[n % std::size(escapes)];
  }
  return text + "\"";
}

}  // namespace given_text

TEST(JsonParseOwned, reads_as_parse_reads_and_the_longest_string_takes_the_text) {
  using given_text::long_string;
  // The margin keeps the strings clearly above the threshold, even after their escapes have shrunk
  // in decoding.
  const std::size_t big = json::given_string_bytes + 4096;
  struct OwnedCase {
    std::string name;
    std::string input;
    json::ReadOptions options;
  };
  // The rows vary which string is longest, whether the read fails after a long string, and whether
  // a repeated key drops the value holding one. In the row that ends early, the cut falls inside
  // the string, since long_string returns more than big bytes.
  const std::vector<OwnedCase> cases = {
      {"one long text in an item",
       R"({"type":"response.output_item.done","item":{"content":[{"text":)" +
           long_string(big, 'x') + R"(,"annotations":[]}]},"output_index":0})",
       {}},
      {"a longer second string takes it",
       "[" + long_string(big, 'a') + "," + long_string(big + 50'000, 'b') + ",\"c\"]",
       {}},
      {"the first of two long strings takes it",
       "[" + long_string(big + 50'000, 'a') + "," + long_string(big, 'b') + "]",
       {}},
      {"a long text that fails later", "[" + long_string(big, 'a') + ",tru]", {}},
      {"a long text that ends early", "[" + long_string(big, 'a').substr(0, big - 10), {}},
      {"a repeated key is refused", R"({"a":)" + long_string(big, 'a') + R"(,"a":1})", {}},
      {"a repeated key keeps the later value",
       R"({"a":)" + long_string(big, 'a') + R"(,"a":1})",
       {json::Duplicates::keep_last}},
      {"a long text a repeated key replaces takes nothing and the rest reads as parse reads",
       R"({"a":{"t":)" + long_string(big + 50'000, 'a') + R"(},"b":)" + long_string(big, 'b') +
           R"(,"a":{"t":"s"}})",
       {json::Duplicates::keep_last}},
      {"a long text under a repeated key is kept as the later value",
       R"({"a":"s","a":)" + long_string(big, 'a') + "}",
       {json::Duplicates::keep_last}},
      {"a short document", R"({"a":"b\n"})", {}},
  };
  for (const OwnedCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto expected = json::parse(c.input, c.options);
    // parse_owned consumes its argument, so it gets a copy and the row's input stays whole.
    std::string text = c.input;
    const auto got = json::parse_owned(std::move(text), c.options);
    ASSERT_EQ(got.has_value(), expected.has_value());
    if (!expected) {
      EXPECT_EQ(got.error().text(), expected.error().text());
    } else {
      EXPECT_EQ(*got, *expected);
    }
  }
}

TEST(JsonParseOwned, the_long_text_is_decoded_in_the_given_buffer) {
  std::string text = "[" + given_text::long_string(json::given_string_bytes + 10, 'x') + "]";
  // The address is taken before the move. A string this long lives on the heap, so moving it hands
  // over the same buffer.
  const char* buffer = text.data();
  const auto value = json::parse_owned(std::move(text));
  ASSERT_TRUE(value);
  // The string's content starts at offset 2, after the bracket and the quote, yet its data must
  // begin at the buffer's first byte. The reference is essential: fetching the string by value
  // would copy it to another address.
  EXPECT_EQ(value->at(0).get_ref<const std::string&>().data(), buffer);
  // Read keeping the last of repeated members, as a streamed chunk is.
  std::string chunk = R"({"choices":[{"delta":{"content":)" +
                      given_text::long_string(json::given_string_bytes + 10, 'x') + "}}]}";
  const char* chunk_buffer = chunk.data();
  const auto read =
      json::parse_owned(std::move(chunk), json::ReadOptions{json::Duplicates::keep_last});
  ASSERT_TRUE(read);
  EXPECT_EQ(
      read->at("choices").at(0).at("delta").at("content").get_ref<const std::string&>().data(),
      chunk_buffer);
}
