/*
 * Pins which texts count as a reference to a slide or a shape, and the exact words of each
 * refusal. The two tables work alike: a row with a value must parse to that value, and a row with
 * nullopt must fail with the whole message. Slide references arrive as JSON values, so their rows
 * are JSON text that is parsed first, while shape references arrive as plain text.
 */
#include "agent/chat/references.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using corvella::agent::parse_shape_ref;
using corvella::agent::parse_slide_ref;
using corvella::agent::ShapeRef;
using corvella::agent::SlideRef;

// Expects the argument already written as JSON, because the message adds no quotes of its own: a
// string brings its quotes along and true stands bare.
std::string slide_refusal(std::string_view quoted) {
  return R"(a slide is its number ("3") or its id from get_slide ("s268"), not )" +
         std::string(quoted);
}

TEST(SlideRefs, read_numbers_ids_and_the_current_slide_and_refuse_the_rest) {
  struct Case {
    std::string_view json;  // the argument as JSON text
    std::optional<SlideRef> slide;
  };
  // White space around the text is trimmed, U+00A0 and U+2003 included. The word current matches
  // in upper and lower case, but the s of an id must be lower case. Signs are accepted and -2 is
  // passed on as -2, so a parsed number need not name a slide that exists. 4294967299 is 2^32 + 3
  // and would turn into slide 3 if cut to 32 bits.
  const Case cases[] = {
      {"null", SlideRef::current()},
      {R"("")", SlideRef::current()},
      {R"(" \t ")", SlideRef::current()},
      {R"("current")", SlideRef::current()},
      {R"("Current")", SlideRef::current()},
      {R"(" CURRENT\u00a0")", SlideRef::current()},
      {"3", SlideRef::number(3)},
      {R"("3")", SlideRef::number(3)},
      {R"("+3")", SlideRef::number(3)},
      {R"(" 3\u2003")", SlideRef::number(3)},
      {R"("-2")", SlideRef::number(-2)},
      {"-2", SlideRef::number(-2)},
      {R"("s268")", SlideRef::id(268)},
      {R"(" s268 ")", SlideRef::id(268)},
      {R"("s+268")", SlideRef::id(268)},
      {R"("s-5")", SlideRef::id(-5)},
      {"2147483647", SlideRef::number(2147483647)},
      {"-2147483648", SlideRef::number(-2147483647 - 1)},
      {R"("S268")", std::nullopt},
      {R"("s")", std::nullopt},
      {R"("s+")", std::nullopt},
      {R"("s-")", std::nullopt},
      {R"("s26 8")", std::nullopt},
      {R"("3.0")", std::nullopt},
      {R"("2147483648")", std::nullopt},
      {R"("third")", std::nullopt},
      {"3.0", std::nullopt},
      {"3e0", std::nullopt},
      {"true", std::nullopt},
      {"[3]", std::nullopt},
      {R"({"slide":3})", std::nullopt},
      // Beyond 32 bits a number is refused, never read as the slide of its low bits.
      {"4294967299", std::nullopt},
      {"2147483648", std::nullopt},
      {"-2147483649", std::nullopt},
      {"9223372036854775808", std::nullopt},
      {"18446744073709551619", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    const json::Value value = *json::parse(c.json);
    auto slide = parse_slide_ref(value);
    if (c.slide) {
      EXPECT_EQ(slide, *c.slide);
    } else {
      EXPECT_EQ(slide, std::unexpected(slide_refusal(json::write(value))));
    }
  }
}

TEST(SlideRefs, refusals_quote_the_argument_as_given_in_compact_json) {
  // The spaces stay in the quote, so the message is made from the argument as it was before
  // trimming.
  EXPECT_EQ(parse_slide_ref(*json::parse(R"(" S268 ")")).error(), slide_refusal(R"(" S268 ")"));
  EXPECT_EQ(parse_slide_ref(*json::parse("true")).error(), slide_refusal("true"));
  EXPECT_EQ(parse_slide_ref(*json::parse("4294967299")).error(), slide_refusal("4294967299"));
  EXPECT_EQ(parse_slide_ref(*json::parse(R"([1, {"a": "b"}])")).error(),
            slide_refusal(R"([1,{"a":"b"}])"));
}

TEST(ShapeRefs, read_slide_id_and_shape_id_and_quote_the_text_when_refused) {
  struct Case {
    std::string_view text;
    std::optional<ShapeRef> shape;
  };
  // The part before the colon must be a slide id, so 268:7 and current:7 fail although a slide
  // argument takes both 268 and current. Space may stand before the colon but not after it.
  const Case cases[] = {
      {"s268:7", ShapeRef{268, 7}},
      {" s268:7\t", ShapeRef{268, 7}},
      {"s268:+7", ShapeRef{268, 7}},
      {"s268:-7", ShapeRef{268, -7}},
      {"s268 :7", ShapeRef{268, 7}},
      {"s+268:7", ShapeRef{268, 7}},
      {"268:7", std::nullopt},
      {"current:7", std::nullopt},
      {":7", std::nullopt},
      {"s268", std::nullopt},
      {"s268:", std::nullopt},
      {"s268:+", std::nullopt},
      {"s268:7:1", std::nullopt},
      {"s268: 7", std::nullopt},
      {"S268:7", std::nullopt},
      {"s268:2147483648", std::nullopt},
      {"s4294967299:7", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto shape = parse_shape_ref(c.text);
    if (c.shape) {
      EXPECT_EQ(shape, *c.shape);
    } else {
      EXPECT_EQ(shape, std::unexpected(R"(a shape is its ref from get_slide ("s268:7"), not ")" +
                                       std::string(c.text) + "\""));
    }
  }
}

}  // namespace
