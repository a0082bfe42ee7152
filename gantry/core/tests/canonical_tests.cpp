// Canonical texts and fingerprints: the fixed vectors (stable across runs and machines), the
// streaming hasher against the JSON writer's canonical text, and native freshness.
#include <gtest/gtest.h>

#include <random>

#include "gantry/core/completion/canonical.h"

namespace gantry_core::completion::message {
namespace {

// Hashes text in one go. Tests use it as the second side of a comparison: a fingerprint must equal
// the hash of the canonical text written out by hand.
std::uint64_t fnv(std::string_view text) {
  Fnv1a hash;
  hash.bytes(text);
  return hash.value();
}

Uuid uuid_of(std::uint8_t seed) {
  Uuid uuid;
  uuid.bytes.fill(seed);
  return uuid;
}

// Calls with different seeds differ only in the local id's UUID. The arguments arrive with
// unsorted keys and an integral float, so {"b":1,"a":2.0} has to come out as {"a":2,"b":1}.
ToolCall local_call(std::uint8_t seed) {
  return ToolCall{CallId::local(uuid_of(seed)),
                  ToolFunction{"f", json::Value::parse(R"({"b":1,"a":2.0})"), {}}, std::nullopt};
}

TEST(Canonical, fixed_vectors) {
  EXPECT_EQ(canonical_text(AssistantContent(Text{"hi", {}, {}})), R"(["v1","text","hi"])");
  EXPECT_EQ(fingerprint_text(content_fingerprint(Text{"hi", {}, {}})), "29b1bb16b80f55c6");

  // A local id is written as the constant "~local", so its UUID never reaches the text. The
  // closing null is the slot for invalid arguments.
  EXPECT_EQ(canonical_text(AssistantContent(local_call(1))),
            R"(["v1","call","~local","f",{"a":2,"b":1},null])");
  EXPECT_EQ(fingerprint_text(tool_call_fingerprint(local_call(1))), "28a75315f07dd940");
  EXPECT_EQ(content_fingerprint(local_call(1)), tool_call_fingerprint(local_call(1)));
  // Seeds 1 and 2 give the same text and so the same fingerprint, while a provider id is written
  // out and changes it.
  EXPECT_EQ(tool_call_fingerprint(local_call(1)), tool_call_fingerprint(local_call(2)));
  ToolCall with_id = local_call(1);
  with_id.id = CallId::provider("call_1");
  EXPECT_NE(tool_call_fingerprint(with_id), tool_call_fingerprint(local_call(1)));

  EXPECT_EQ(fingerprint_text(text_fingerprint("hi")), "94e12d83d4ec08a8");
  // A text fingerprint hashes just the JSON string, quotes included, without the "v1" and "text"
  // envelope. That is why "hi" has a different value here than as content.
  EXPECT_EQ(text_fingerprint("hi"), fnv("\"hi\""));
  EXPECT_EQ(fingerprint_text(content_fingerprint(Opaque{json::Value(5), true})),
            "9604486c7b29d4c5");
  // With the flag false, the hashed text holds only the version and the kind; the value is left
  // out.
  EXPECT_EQ(content_fingerprint(Opaque{json::Value::object(), false}), fnv(R"(["v1","opaque"])"));

  // Tab and quote are escaped, but the two UTF-8 bytes of the accented letter pass through
  // unchanged.
  EXPECT_EQ(canonical_text(AssistantContent(Text{"\t\"\xc3\xa9", {}, {}})),
            "[\"v1\",\"text\",\"\\t\\\"\xc3\xa9\"]");
  EXPECT_EQ(canonical_text(AssistantContent(Reasoning{"r", true, {}})),
            R"(["v1","reasoning","r",true])");
  // The slots after the kind are media type, detail and source. Absent ones stay as null so that
  // positions do not shift, and raw bytes become an array of numbers.
  EXPECT_EQ(
      canonical_text(AssistantContent(Image{
          DocumentSourceKind{DocumentSourceKind::Raw{{0, 255}}}, ImageMediaType::png, {}, {}})),
      R"(["v1","image","png",null,{"type":"raw","value":[0,255]}])");
  EXPECT_EQ(
      canonical_text(AssistantContent(Image{
          DocumentSourceKind{DocumentSourceKind::Unknown{}}, {}, ImageDetail::automatic, {}})),
      R"(["v1","image",null,"auto",{"type":"unknown"}])");
  EXPECT_EQ(canonical_text(AssistantContent(
                Image{DocumentSourceKind{DocumentSourceKind::FileId{"f"}}, {}, {}, {}})),
            R"(["v1","image",null,null,{"type":"fileId","value":"f"}])");
}

TEST(Canonical, only_content_counts_and_a_changed_byte_changes_the_fingerprint) {
  // The two parts share their text and differ in citations and native data, neither of which may
  // affect the fingerprint.
  Text plain{"some text", {}, {}};
  Text decorated{"some text", Citations{1, {}}, Native{json::Value(1), 2, {}, true, {}}};
  EXPECT_EQ(content_fingerprint(plain), content_fingerprint(decorated));
  for (std::size_t i = 0; i < plain.text.size(); ++i) {
    Text changed = plain;
    // XOR with 1 flips the lowest bit, so the byte is sure to change: 's' (0x73) becomes 'r'
    // (0x72).
    changed.text[i] ^= 1;
    EXPECT_NE(content_fingerprint(changed), content_fingerprint(plain)) << i;
  }
  auto call = [](std::string_view args) {
    return ToolCall{CallId::provider("c"), ToolFunction{"f", json::Value::parse(args), {}}, {}};
  };
  EXPECT_EQ(tool_call_fingerprint(call(R"({"a":1,"b":[1,2]})")),
            tool_call_fingerprint(call(R"({"b":[1,2],"a":1})")));
  EXPECT_EQ(tool_call_fingerprint(call(R"({"a":1})")), tool_call_fingerprint(call(R"({"a":1.0})")));
  EXPECT_NE(tool_call_fingerprint(call(R"({"a":1})")), tool_call_fingerprint(call(R"({"a":1.5})")));
  ToolCall invalid = call("{}");
  invalid.function.invalid_arguments = "{\"a";
  // The unparsed argument text fills the last slot, beside the parsed arguments rather than in
  // place of them.
  EXPECT_EQ(canonical_text(AssistantContent(invalid)), R"(["v1","call","c","f",{},"{\"a"])");
}

// Random values with the awkward parts of the rules: control characters, quotes, non-ASCII
// text, keys that prefix each other, integral and non-integral floats of every magnitude.
json::Value random_value(std::mt19937_64& rng, int depth) {
  // Yields 0 to n-1, so n must be positive. The remainder is taken unsigned, which keeps it from
  // going negative.
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<std::uint64_t>(n)); };
  static const std::string_view pieces[] = {"a",  "b",    "ab",   "\"",       "\\",
                                            "\t", "\x01", "\x7f", "\xc3\xa9", "\xe2\x82\xac",
                                            "z",  "",     "\n",   "A"};
  // Joins zero to three pieces, so empty and repeated keys occur. The 14 must equal the number of
  // pieces.
  auto text = [&] {
    std::string out;
    for (int i = pick(4); i > 0; --i)
      out += pieces[static_cast<std::size_t>(pick(14))];
    return out;
  };
  // The last entries include 2^64, one past the largest unsigned 64-bit integer, and -2^63, the
  // smallest signed one. The 18 used to index this table must follow its length.
  static const double floats[] = {0.5,
                                  2.0,
                                  -2.0,
                                  -0.0,
                                  0.0,
                                  1e21,
                                  1e16,
                                  1.5e16,
                                  1e-7,
                                  0.00001,
                                  123.25,
                                  -2.5e-9,
                                  1e300,
                                  3.0,
                                  0.1,
                                  18446744073709551616.0,
                                  -9223372036854775808.0,
                                  1e-5 * 3};
  // Below depth 3 only the five scalar cases can be drawn, which ends the recursion.
  switch (depth > 3 ? pick(5) : pick(7)) {
    case 0:
      return nullptr;
    case 1:
      return pick(2) == 0;
    case 2:
      // The shift stays within 0 to 63, as 64 would be undefined, and spreads the magnitudes: a
      // shift of 63 leaves 0 or -1.
      return static_cast<std::int64_t>(rng()) >> pick(64);
    case 3:
      return floats[static_cast<std::size_t>(pick(18))];
    case 4:
      return text();
    case 5: {
      json::Value array = json::Value::array();
      for (int i = pick(4); i > 0; --i)
        array.push_back(random_value(rng, depth + 1));
      return array;
    }
    default: {
      json::Value object = json::Value::object();
      // A key drawn twice keeps one value, so the object can end up with fewer members than the
      // loop has rounds.
      for (int i = pick(5); i > 0; --i)
        object[text()] = random_value(rng, depth + 1);
      return object;
    }
  }
}

TEST(Canonical, the_streamed_text_is_the_json_writers_canonical_text) {
  // The fixed seed repeats the same values on every run, so a failure can be reproduced.
  std::mt19937_64 rng(33);
  for (int i = 0; i < 3000; ++i) {
    json::Value value = random_value(rng, 0);
    std::string expected = json::write(value, {json::NumberMode::canonical});
    ASSERT_EQ(canonical_text(value), expected);
    ASSERT_EQ(value_fingerprint(value), fnv(expected)) << expected;
  }
}

TEST(Canonical, typed_baselines_match_through_stored_json) {
  ToolCall call{
      CallId::provider("c"), ToolFunction{"f", json::Value::parse(R"({"n":2,"s":"x"})"), {}}, {}};
  // Strings gain the prefix "s:" and integers "i:", which keeps 2 and "2" apart in the stored
  // form.
  json::Value baseline = typed_baseline(tool_call_canonical(call));
  EXPECT_EQ(json::write(baseline), R"(["s:v1","s:call","s:c","s:f",{"n":"i:2","s":"s:x"},null])");
  // An integral float counts as the integer, so 2.0 matches "i:2"; 2.5 and the string "2" do not.
  call.function.arguments["n"] = 2.0;
  EXPECT_TRUE(baseline_matches(baseline, tool_call_canonical(call)));
  call.function.arguments["n"] = 2.5;
  EXPECT_FALSE(baseline_matches(baseline, tool_call_canonical(call)));
  call.function.arguments["n"] = "2";
  EXPECT_FALSE(baseline_matches(baseline, tool_call_canonical(call)));

  // Each pair is the stored baseline, then the current value.
  const std::pair<std::string_view, std::string_view> refused[] = {
      {R"(1.5)", R"(1)"},    // a float never matches an integer
      {R"("x")", R"("x")"},  // a string without its prefix
      {R"("s")", R"("s")"},  // fewer than two bytes
      {R"([1])", R"([1,2])"},  {R"({"a":1.5})", R"({"a":1.5,"b":1})"},
      {R"(true)", R"(false)"}, {R"(null)", R"(0)"},
  };
  for (auto [b, c] : refused) {
    EXPECT_FALSE(baseline_matches(json::Value::parse(b), json::Value::parse(c))) << b << " " << c;
  }
  // Key order does not matter, and a float is stored as a plain number without a prefix.
  EXPECT_TRUE(baseline_matches(json::Value::parse(R"({"a":1.5,"b":"i:-3"})"),
                               json::Value::parse(R"({"b":-3,"a":1.5})")));
}

TEST(Canonical, native_freshness) {
  AssistantContent part = Reasoning{"thinking", false, {}};
  // A reference into the part, so later edits through it are what fresh_native sees.
  auto& reasoning = std::get<Reasoning>(part);
  EXPECT_FALSE(fresh_native(part));
  // The fingerprint is taken before the native data is attached, which is harmless because native
  // data is not hashed.
  reasoning.native = Native{json::Value("item"), content_fingerprint(part), {}, false, {}};
  auto state = fresh_native(part);
  ASSERT_TRUE(state);
  EXPECT_TRUE(state->fresh);
  EXPECT_EQ(state->native->item, "item");

  // Freshness is worked out anew on each call: restoring the text makes the item fresh again, but
  // the edited flag makes it stale even when the text matches.
  reasoning.text = "edited";
  EXPECT_FALSE(fresh_native(part)->fresh);
  reasoning.text = "thinking";
  EXPECT_TRUE(fresh_native(part)->fresh);
  reasoning.native->edited = true;
  EXPECT_FALSE(fresh_native(part)->fresh);

  const AssistantContent opaque = Opaque{json::Value(1), true};
  EXPECT_FALSE(fresh_native(opaque));

  AssistantContent call_part = ToolCall{
      CallId::provider("c"), ToolFunction{"f", json::Value::parse(R"({"x":0.25})"), {}}, {}};
  auto& call = std::get<ToolCall>(call_part);
  call.native = Native{json::Value(1), 0, typed_baseline(tool_call_canonical(call)), false, {}};
  EXPECT_TRUE(fresh_native(call_part)->fresh);  // the baseline decides; the fingerprint is not read
  call.function.arguments["x"] = 0.5;
  EXPECT_FALSE(fresh_native(call_part)->fresh);
}

}  // namespace
}  // namespace gantry_core::completion::message
