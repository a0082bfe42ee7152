/*
 * Pins the exact bytes the JSON writer produces, mostly by comparing whole output strings. Tables
 * of input and expected text drive the number and string cases, and two small helpers turn a
 * single number into text. Random numbers and ill-formed strings are also parsed back, so those
 * tests rely on the library's parser as well. The later tests chain calls on the streaming writer,
 * first into one string, then with callbacks that take text out of it; there, what was taken plus
 * what is left must make up the document.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

#include "json/json.h"

namespace {

// The writers append to the string they are given, so a fresh one for each call leaves just the
// number's text.
std::string f64(double value, json::NumberMode mode = json::NumberMode::stored) {
  std::string out;
  json::write_f64(out, value, mode);
  return out;
}

std::string f32(float value) {
  std::string out;
  json::write_f32(out, value);
  return out;
}

TEST(JsonWrite, floats_use_the_shortest_text_in_the_stored_layout) {
  // The layout depends on magnitude: 1e15 is still written out while 1e16 takes an exponent, and
  // 0.00001 is written out while 1e-7 is not. An integral value that is written out keeps ".0",
  // which tells it from an integer. JSON has no infinity or NaN, so both become null.
  const std::pair<double, std::string_view> cases[] = {
      {0.5, "0.5"},
      {0.00001, "0.00001"},
      {123.25, "123.25"},
      {2.0, "2.0"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {1e-7, "1e-7"},
      {1.5e16, "1.5e16"},
      {-2.5e-9, "-2.5e-9"},
      {1e16, "1e16"},
      {1e15, "1000000000000000.0"},
      {0.1, "0.1"},
      {1e21, "1e21"},
      {-123456.789, "-123456.789"},
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e308"},
      {std::numeric_limits<double>::infinity(), "null"},
      {std::nan(""), "null"},
  };
  for (auto [value, text] : cases)
    EXPECT_EQ(f64(value), text) << text;
}

TEST(JsonWrite, canonical_floats_become_integers_when_integral) {
  using json::NumberMode;
  // 18446744073709551616 is 2^64, one past the largest unsigned 64-bit integer, so it stays a
  // float with an exponent; -2^63 is the smallest signed one and becomes an integer. Negative zero
  // keeps its float text, since an integer 0 would lose the sign.
  const std::pair<double, std::string_view> cases[] = {
      {3.0, "3"},
      {-2.0, "-2"},
      {-0.0, "-0.0"},
      {0.0, "0"},
      {1e16, "10000000000000000"},
      {1e21, "1e21"},
      {0.5, "0.5"},
      {18446744073709551616.0, "1.8446744073709552e19"},
      {-9223372036854775808.0, "-9223372036854775808"},
  };
  for (auto [value, text] : cases)
    EXPECT_EQ(f64(value, NumberMode::canonical), text) << text;
}

// Widened to double, 0.1f is about 0.10000000149, so formatting it as a double would give a longer
// text than "0.1". The digits have to be the shortest that identify the value among floats.
TEST(JsonWrite, f32_uses_its_own_shortest_form) {
  EXPECT_EQ(f32(0.1f), "0.1");
  EXPECT_EQ(f32(3.0f), "3.0");
  EXPECT_EQ(f32(1e-7f), "1e-7");
  EXPECT_EQ(f32(16777216.0f), "16777216.0");
  EXPECT_EQ(f32(3.4028235e38f), "3.4028235e38");
}

TEST(JsonWrite, floats_round_trip_through_text) {
  // The fixed seed gives the same sequence on every run, so a failing value comes up again.
  std::mt19937_64 rng(7);
  for (int i = 0; i < 20000; ++i) {
    // Random bits rather than a random number spread the values over the whole exponent range,
    // from tiny to huge.
    std::uint64_t bits = rng();
    double value;
    std::memcpy(&value, &bits, sizeof value);
    // Infinities and NaN are among the bit patterns; they are written as null and have no number
    // to compare.
    if (!std::isfinite(value)) continue;
    for (auto mode : {json::NumberMode::stored, json::NumberMode::canonical}) {
      auto back = json::parse(f64(value, mode));
      ASSERT_TRUE(back) << f64(value, mode);
      // Canonical text may lack a decimal point, and it must still read back as the same double.
      // Since 0.0 == -0.0, this comparison would not notice a lost sign; the tables above cover
      // that.
      EXPECT_EQ(back->get<double>(), value) << f64(value, mode);
    }
    float single = static_cast<float>(value);
    if (!std::isfinite(single)) continue;
    auto back = json::parse(f32(single));
    ASSERT_TRUE(back);
    // The text is read as a double, and the double nearest to "0.1" is not the widened 0.1f.
    // Narrowing first makes the two comparable.
    EXPECT_EQ(static_cast<float>(back->get<double>()), single) << f32(single);
  }
}

TEST(JsonWrite, strings_escape_only_what_json_requires) {
  std::string out;
  json::write_string(out, "a\"b\\c\n\t\b\f\r\x01\x1f\x7f\xc3\xa9/");
  EXPECT_EQ(out, "\"a\\\"b\\\\c\\n\\t\\b\\f\\r\\u0001\\u001f\x7f\xc3\xa9/\"");
}

// Each maximal ill-formed subpart becomes one U+FFFD, so that the text always reads back.
TEST(JsonWrite, text_that_is_not_utf8_is_written_with_replacement_characters) {
  const std::string fffd = "\xef\xbf\xbd";
  // The number of replacements depends on what could still begin a character. E2 82 is a valid
  // beginning, so both bytes share one U+FFFD; 80 can't follow E0, so E0 80 AF gives three. ED 9F
  // BF is U+D7FF, the last character before the surrogates, and stays as it is.
  const std::pair<std::string_view, std::string> cases[] = {
      {"ab\xc3", "ab" + fffd},                          // cut after the lead byte
      {"\xe2\x82", fffd},                               // cut inside a three-byte character
      {"\xf0\x9f\x98x", fffd + "x"},                    // cut inside a four-byte character
      {"\xc0\xaf", fffd + fffd},                        // overlong '/'
      {"\xe0\x80\xaf", fffd + fffd + fffd},             // overlong, three bytes
      {"\xf0\x8f\xbf\xbf", fffd + fffd + fffd + fffd},  // overlong, four bytes
      {"\xed\xa0\x80", fffd + fffd + fffd},             // a surrogate (U+D800)
      {"\xed\xbf\xbf\xed\x9f\xbf", fffd + fffd + fffd + "\xed\x9f\xbf"},
      {"\xf4\x90\x80\x80", fffd + fffd + fffd + fffd},  // beyond U+10FFFF
      {"\x80\xbf", fffd + fffd},                        // lone continuation bytes
      {"\xff\xfe", fffd + fffd},
      {"a\xe2\x82\"", "a" + fffd + "\\\""},  // the quote after the cut still escapes
      {"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"},
  };
  for (const auto& [text, body] : cases) {
    std::string out;
    json::write_string(out, text);
    EXPECT_EQ(out, "\"" + body + "\"") << out;
    auto back = json::parse(out);
    // The streamed message is evaluated only when the assertion fails, so `error()` is not asked
    // of a successful parse.
    ASSERT_TRUE(back) << out << ": " << back.error().text();
    std::string again;
    // The first write left well-formed text, so writing what was read back must change nothing
    // more.
    json::write_string(again, back->get<std::string>());
    EXPECT_EQ(again, out);
  }
  // Every writer takes the same path: keys and values of trees, and the streaming writer.
  json::Value tree = json::Value::object();
  tree["k\xc3"] = "v\xed\xa0\x80";
  EXPECT_TRUE(json::parse(json::write(tree)));
  EXPECT_TRUE(json::parse(json::write(tree, {json::NumberMode::canonical, true})));
  std::string streamed;
  json::Writer(streamed).begin_object().key("\xe2\x82").string("\xc0").end_object();
  EXPECT_EQ(streamed, "{\"" + fffd + "\":\"" + fffd + "\"}");
}

// A long string is measured before it is copied in; it writes what a short one would, after
// whatever the output already holds.
TEST(JsonWrite, long_strings_write_as_short_ones_after_what_the_output_holds) {
  const std::string fffd = "\xef\xbf\xbd";
  // The pieces grow differently: 0x01 goes from one byte to six, 0xFF from one to three, and é
  // stays at two. A length measured wrongly for one kind shows up in its own case. The last piece
  // ends in a cut character and its next copy starts with "a", so the cut stays ill-formed at each
  // joint and the expected body can be built by repetition.
  const std::pair<std::string, std::string> pieces[] = {
      {"a", "a"},
      {"\"", "\\\""},
      {"\n", "\\n"},
      {"\x01", "\\u0001"},
      {"\xc3\xa9", "\xc3\xa9"},
      {"\xff", fffd},
      {"a\n\x1f\xe2\x82", "a\\n\\u001f" + fffd},
  };
  constexpr std::size_t count = 70 * 1024;
  for (const auto& [piece, written] : pieces) {
    SCOPED_TRACE(written);
    std::string text;
    std::string body;
    for (std::size_t i = 0; i < count; ++i) {
      text += piece;
      body += written;
    }
    std::string out = "[1,";
    json::write_string(out, text);
    out += "]";
    EXPECT_EQ(out, "[1,\"" + body + "\"]");
  }
}

TEST(JsonWrite, canonical_mode_sorts_keys_bytewise_and_pretty_indents) {
  auto value = json::parse(R"({"b":1,"a":{"d":2.0,"c":[1.5,null]},"ab":"\u00e9","B":true})");
  ASSERT_TRUE(value);
  EXPECT_EQ(json::write(*value), R"({"b":1,"a":{"d":2.0,"c":[1.5,null]},"ab":"é","B":true})");
  EXPECT_EQ(json::write(*value, {json::NumberMode::canonical}),
            R"({"B":true,"a":{"c":[1.5,null],"d":2},"ab":"é","b":1})");
  auto small = json::parse(R"({"a":[1,{}],"b":[]})");
  // Empty containers stay closed on one line even when indenting.
  EXPECT_EQ(json::write(*small, {json::NumberMode::stored, true}),
            "{\n  \"a\": [\n    1,\n    {}\n  ],\n  \"b\": []\n}");
}

TEST(JsonWrite, streaming_writer_places_commas) {
  std::string out;
  json::Writer w(out);
  w.begin_object().key("v").u64(1).key("kind").string("pie");
  w.key("list").begin_array().f64(2).f32(0.1f).null().begin_object().end_object().end_array();
  w.key("neg").i64(-5).key("ok").boolean(true).key("raw").raw("[1]").end_object();
  EXPECT_EQ(out, R"({"v":1,"kind":"pie","list":[2.0,0.1,null,{}],"neg":-5,"ok":true,"raw":[1]})");
}

TEST(JsonWrite, a_spilling_writer_leaves_chunks_that_end_after_whole_values) {
  std::string out;
  std::vector<std::string> chunks;
  json::Writer w(out);
  // The callback empties the string it is handed, so no chunk repeats text that has already left.
  w.spill_at(4, [&](std::string& text) {
    chunks.push_back(text);
    text.clear();
  });
  w.begin_object().key("text").string("long text").key("n").u64(1).key("list").begin_array();
  w.value(json::Value{{"a", "b"}}).null().end_array().end_object();
  chunks.push_back(out);
  // With a threshold of 4, `,"list":[` is long enough but ends inside an array, so it waits for
  // the array's first element. The closing "]}" has two bytes, stays below the threshold and is
  // still in `out` at the end.
  const std::vector<std::string> expected = {R"({"text":"long text")", R"(,"n":1)",
                                             R"(,"list":[{"a":"b"})", ",null", "]}"};
  EXPECT_EQ(chunks, expected);
}

// Long strings leave in pieces as they are written, alone or inside values, the bytes those of
// the document written whole: no piece cuts a character, an ill-formed byte is still U+FFFD and
// escapes are whole. The filter's text is written in a long string's place.
TEST(JsonWrite, a_writer_spilling_strings_leaves_long_ones_in_pieces) {
  const std::string e_acute = "\xC3\xA9";
  std::string text;
  // The leading runs of zero to six "a" shift each copy, so cuts fall at different places within
  // characters and escapes. The text has 555 bytes: 40 times 11, plus 115 for the runs.
  for (int i = 0; i < 40; ++i)
    text += std::string(i % 7, 'a') + e_acute + "\"\n\xF0\x9F\x98\x80" + "\xFF" + "\x80\x80";
  const json::Value tree = {{"list", json::Value::array({text, 1, {{"inner", text}}})}};
  for (const std::size_t threshold : {std::size_t{4}, std::size_t{5}, std::size_t{64}}) {
    SCOPED_TRACE(threshold);
    std::string out;
    std::string sent;  // all that left, in order
    std::size_t pieces = 0;
    std::size_t largest = 0;
    json::Writer w(out);
    // Both callbacks append to the same `sent`, because ordinary chunks and string pieces
    // alternate and only their common order gives the document.
    w.spill_at(threshold, [&](std::string& chunk) {
      sent += chunk;
      chunk.clear();
    });
    w.spill_strings([&](std::string& piece) {
      ++pieces;
      largest = std::max(largest, piece.size());
      sent += piece;
      piece.clear();
    });
    w.begin_object().key("text").string(text).key("tree").value(tree).end_object();
    std::string whole;
    json::Writer plain(whole);
    plain.begin_object().key("text").string(text).key("tree").value(tree).end_object();
    EXPECT_EQ(sent + out, whole);
    // The long text is written three times: under "text", in the list and under "inner". More than
    // three pieces therefore means that at least one of them was divided.
    EXPECT_GT(pieces, 3U);
    EXPECT_LE(largest, 6 * std::max<std::size_t>(threshold, 4) + 2);
  }
  // The pieces in their place, and the filter's text.
  std::string out;
  std::string sent;
  json::Writer w(out);
  w.spill_at(8, [&](std::string& chunk) {
    sent += chunk;
    chunk.clear();
  });
  w.spill_strings(
      [&](std::string& piece) {
        sent += piece;
        piece.clear();
      },
      [](std::string_view long_text) -> std::optional<std::string> {
        // No value means the text is written as it is; a returned string takes its place.
        if (long_text.find("key") == std::string_view::npos) return std::nullopt;
        return std::string("[hidden]");
      });
  w.begin_array().string("a long enough text").string("short").string("the key is here");
  w.end_array();
  sent += out;
  EXPECT_EQ(sent, R"(["a long enough text","short","[hidden]"])");
}

}  // namespace
