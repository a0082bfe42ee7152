/*
 * Checks how role maps and style records are read from JSON, and how a record is turned into
 * canonical text and a sixteen-digit stamp. The role tests hand a json::Reader to
 * parse_look_roles_map, while the record tests give whole texts to read_styles_text. Refusals are
 * matched by a fragment of the error message, so the rest of the wording may change freely. The
 * stamp tests tie both halves together by reading a canonical text back and comparing the records.
 * No state is shared between tests.
 */
#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "template/styles.h"

namespace corvella::templates {
namespace {

// Empty text stands for success here, so a caller has to test for emptiness before it looks at the
// wording.
std::string roles_error(std::string_view text) {
  json::Reader reader(text);
  auto roles = parse_look_roles_map(reader);
  return roles ? std::string() : roles.error().message;
}

TEST(LookRolesMap, reads_roles_in_role_order_and_keeps_a_repeated_roles_later_text) {
  // `text` comes first and twice, `primary` second. Two entries with `primary` in front therefore
  // show that the map follows role order, not the order of appearance.
  json::Reader reader(R"( {"text":"Dark 1","primary":"Accent 1","text":"Accent 2, darker 25%"})");
  auto roles = parse_look_roles_map(reader);
  ASSERT_TRUE(roles) << roles.error().text();
  ASSERT_EQ(roles->size(), 2u);
  EXPECT_EQ(roles->begin()->first, LookRole::primary);
  EXPECT_EQ(roles->at(LookRole::text), "Accent 2, darker 25%");
  json::Reader empty("{}");
  auto none = parse_look_roles_map(empty);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
}

TEST(LookRolesMap, refusals_name_what_was_wrong) {
  struct Case {
    std::string_view text;
    std::string_view message;
  };
  // Rows with an empty message accept any wording, because find("") succeeds at position 0 in
  // every string. For them the check that the message isn't empty is what proves the refusal.
  const Case cases[] = {
      {R"({"Primary":"Accent 1"})",
       "unknown variant `Primary`, expected one of `primary`, `secondary`, `tertiary`, `text`"},
      {R"({"muted":"Accent 1"})", "unknown variant `muted`"},
      {R"({"primary":null})", "invalid type: null, expected a string"},
      {R"({"primary":3})", "invalid type: integer `3`, expected a string"},
      {R"({"primary":{}})", "expected a string"},
      {R"(["Accent 1"])", "invalid type: sequence, expected a map"},
      {R"({"primary":"Accent 1",})", ""},
      {R"({"primary":"Accent 1")", ""},
      {"   ", ""},
  };
  for (const Case& c : cases) {
    const std::string message = roles_error(c.text);
    EXPECT_FALSE(message.empty()) << c.text;
    EXPECT_NE(message.find(c.message), std::string::npos) << c.text << " gave " << message;
  }
}

TEST(LookRolesMap, an_exhausted_nesting_budget_refuses_the_object) {
  // With a limit of 2 the outer array can still be entered, but the object inside it is refused.
  // The reader has to be moved onto the element first, or the refusal would not be about the
  // object's depth.
  json::Reader reader(R"([{"primary":"Accent 1"}])", {json::Duplicates::refuse, 2});
  ASSERT_TRUE(reader.begin_array());
  ASSERT_TRUE(*reader.next_element());
  EXPECT_FALSE(parse_look_roles_map(reader));
}

TEST(StylesRecord, reads_the_object_and_the_array_forms) {
  struct Case {
    std::string_view text;
    Styles expected;
  };
  // In the array form the position picks the field: radius, shadow, look, roles. A short array
  // such as [12] leaves the other three unset. In the object form null also means unset, and an
  // unknown key is skipped together with its nested value.
  const Case cases[] = {
      {R"({"roles":{"secondary":"Accent 3"}})", {{}, {}, {}, {{LookRole::secondary, "Accent 3"}}}},
      {R"({"radius":4,"shadow":"md","look":{"filled":null},"unknown":[1,{"a":2}]})",
       {4.0f, ShadowLevel::md, LookKind::filled, {}}},
      {R"({"radius":null,"shadow":null,"look":null})", {}},
      {R"([6.5,"lg","light",{"text":"Dark 2"}])",
       {6.5f, ShadowLevel::lg, LookKind::light, {{LookRole::text, "Dark 2"}}}},
      {R"([12])", {12.0f, {}, {}, {}}},
      {"{}", {}},
  };
  for (const Case& c : cases) {
    auto styles = read_styles_text(c.text);
    ASSERT_TRUE(styles) << c.text << ": " << styles.error().text();
    EXPECT_EQ(*styles, c.expected) << c.text;
  }
}

TEST(StylesRecord, refuses_bad_words_repeats_and_bad_roles) {
  struct Case {
    std::string_view text;
    std::string_view message;
  };
  // A repeated field of the record is refused, unlike a repeated role inside `roles`, where the
  // later text wins. An array may be shorter than four elements, but a fifth one is an error.
  const Case cases[] = {
      {R"({"shadow":"xl"})", "unknown variant `xl`, expected one of `none`, `sm`, `md`, `lg`"},
      {R"({"look":"dark"})", "unknown variant `dark`"},
      {R"({"radius":1,"radius":2})", "duplicate field `radius`"},
      {R"({"radius":"4"})", "expected f32"},
      {R"({"roles":{"muted":"Accent 1"}})", "unknown variant `muted`"},
      {R"({"roles":[]})", "expected a map"},
      {R"([1,"sm","light",{},5])", "invalid length"},
  };
  for (const Case& c : cases) {
    auto styles = read_styles_text(c.text);
    ASSERT_FALSE(styles) << c.text;
    EXPECT_NE(styles.error().message.find(c.message), std::string::npos)
        << c.text << " gave " << styles.error().message;
  }
}

TEST(StylesStamp, canonical_texts_and_stamps) {
  Styles nothing;
  Styles empty_roles;
  EXPECT_EQ(styles_canonical_text(nothing), "{}");
  EXPECT_EQ(design_style_json(nothing), design_style_json(empty_roles));
  // FNV-1a of "{}".
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  // FNV-1a mixes in the byte before it multiplies, and the product wraps modulo 2^64. The cast
  // keeps a byte above 0x7f from being sign-extended into the upper bits.
  for (char c : std::string_view("{}")) {
    hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001b3ULL;
  }
  // Sixteen hex digits and the terminating null.
  char expected[17];
  std::snprintf(expected, sizeof expected, "%016llx", static_cast<unsigned long long>(hash));
  EXPECT_EQ(design_style_json(nothing), expected);

  // Unset fields are left out instead of being written as null, and a whole radius keeps its
  // fraction, so 4 becomes 4.0.
  Styles filled{4.0f, {}, LookKind::filled, {}};
  EXPECT_EQ(styles_canonical_text(filled), R"({"radius":4.0,"look":"filled"})");

  Styles all{0.1f,
             ShadowLevel::none,
             LookKind::light,
             {{LookRole::text, "Dark \"1\""}, {LookRole::primary, "Akzent ä"}}};
  // The roles were given with `text` first but are written in role order, so the order of
  // insertion can't alter the stamp. The radius appears as 0.1, not as the longer digits the float
  // has when widened to double.
  EXPECT_EQ(styles_canonical_text(all),
            "{\"radius\":0.1,\"shadow\":\"none\",\"look\":\"light\",\"roles\":{\"primary\":"
            "\"Akzent \xc3\xa4\",\"text\":\"Dark \\\"1\\\"\"}}");
  EXPECT_EQ(read_styles_text(styles_canonical_text(all)).value(), all);

  // Defaults set explicitly still change the stamp.
  for (const Styles& defaults : {Styles{0.0f, {}, {}, {}}, Styles{{}, ShadowLevel::none, {}, {}},
                                 Styles{{}, {}, LookKind::light, {}}}) {
    EXPECT_NE(design_style_json(defaults), design_style_json(nothing));
  }
  // Radii that are not finite all read as null, and share a stamp.
  Styles not_a_number{std::numeric_limits<float>::quiet_NaN(), {}, {}, {}};
  Styles infinite{std::numeric_limits<float>::infinity(), {}, {}, {}};
  // Reading this text back gives an unset radius, whose own canonical text is {}. A radius that
  // isn't finite therefore doesn't survive a round trip.
  EXPECT_EQ(styles_canonical_text(not_a_number), R"({"radius":null})");
  EXPECT_EQ(design_style_json(not_a_number), design_style_json(infinite));

  Styles one{{}, {}, {}, {{LookRole::primary, "Accent 1"}}};
  Styles other{{}, {}, {}, {{LookRole::primary, "Accent 2"}}};
  EXPECT_NE(design_style_json(one), design_style_json(other));
  EXPECT_EQ(design_style_json(one).size(), 16u);
  EXPECT_EQ(styles_json(all)["roles"]["primary"], "Akzent \xc3\xa4");
}

TEST(StylesStamp, keeps_sixteen_digits_for_small_hashes) {
  // Search a few records for a hash below 2^60, whose text must still be padded.
  for (int i = 0; i < 200000; ++i) {
    // About one 64-bit hash in sixteen lies below 2^60, so the loop normally returns after a few
    // rounds.
    Styles styles{{}, {}, {}, {{LookRole::text, std::to_string(i)}}};
    const std::string stamp = design_style_json(styles);
    ASSERT_EQ(stamp.size(), 16u);
    if (stamp[0] == '0') return;
  }
  ADD_FAILURE() << "no stamp with a leading zero found";
}

}  // namespace
}  // namespace corvella::templates
