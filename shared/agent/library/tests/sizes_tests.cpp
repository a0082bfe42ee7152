// A look's sample for a wanted count, the enum readers and the role swatches.
#include <gtest/gtest.h>

#include "agent/library/sizes.h"

namespace corvella::agent {
namespace {

// Makes a look whose sizes differ in nothing but their counts, with empty inputs and no picture;
// an empty optional among the counts stands for a size without one.
LibraryLook look_of(std::vector<std::optional<std::uint64_t>> counts,
                    std::optional<std::uint64_t> default_count = std::nullopt) {
  LibraryLook look;
  look.count = default_count;
  for (auto count : counts)
    look.sizes.push_back({count, json::Value::object(), {}});
  return look;
}

TEST(LibrarySizes, NearestSizeByCount) {
  using Count = std::optional<std::uint64_t>;
  struct Case {
    std::vector<Count> counts;
    Count default_count, wanted, chosen;
  };
  // The wanted count decides first, then the look's default, then the first size. A wanted 5 among
  // 2 to 4 gives 4, and a wanted 1 gives 2. At equal distance the smaller count is taken, so 3
  // between 2 and 4 gives 2. A size without a count is chosen whatever is wanted.
  const Case cases[] = {
      {{2, 3, 4}, std::nullopt, 5, 4},
      {{2, 3, 4}, std::nullopt, 1, 2},
      {{2, 3, 4}, 3, std::nullopt, 3},
      {{2, 3, 4}, std::nullopt, std::nullopt, 2},
      {{2, 3, 4}, 4, 2, 2},  // the wanted count wins over the default
      {{2, 4}, std::nullopt, 3, 2},
      {{std::nullopt}, std::nullopt, 7, std::nullopt},
      {{std::nullopt}, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    const LibraryLook look = look_of(c.counts, c.default_count);
    // The zeros only fill the failure message where no count was given.
    EXPECT_EQ(nearest_library_size(look, c.wanted).count, c.chosen)
        << "wanted " << c.wanted.value_or(0) << " default " << c.default_count.value_or(0);
  }
}

// A variant may come as its bare name or as an object whose single key is the name and whose value
// is null.
TEST(LibrarySizes, EnumReaders) {
  EXPECT_EQ(read_size_step("md"), SizeStep::md);
  EXPECT_EQ(read_size_step(json::Value::parse(R"({"lg":null})")), SizeStep::lg);
  EXPECT_EQ(read_fill_style("filled"), FillStyle::filled);
  // The messages are compared in full, so their wording is part of what the readers promise.
  const std::pair<json::Value, std::string> refused[] = {
      {"medium", "unknown variant `medium`, expected one of `none`, `sm`, `md`, `lg`"},
      {nullptr, "invalid type: null, expected string or map"},
      {2, "invalid type: integer `2`, expected string or map"},
      {json::Value::parse(R"({"lg":1})"), "invalid type: integer `1`, expected unit variant"},
      {json::Value::parse("{}"), "invalid length 0, expected map with a single key"},
      {json::Value::parse(R"({"sm":null,"md":null})"),
       "invalid length 2, expected map with a single key"},
      {json::Value::parse("[]"), "invalid type: sequence, expected string or map"},
  };
  for (const auto& [value, message] : refused) {
    const auto read = read_size_step(value);
    ASSERT_FALSE(read) << value.dump();
    EXPECT_EQ(read.error().text(), message);
  }
  // Names are matched with regard to case. With two variants the message joins them by "or", while
  // longer lists read "expected one of".
  const auto filled = read_fill_style("Filled");
  ASSERT_FALSE(filled);
  EXPECT_EQ(filled.error().text(), "unknown variant `Filled`, expected `light` or `filled`");
}

TEST(LibrarySizes, RoleSwatchesLeaveOutWhatTheyCannotRead) {
  constexpr std::array<StyleRole, 4> all{StyleRole::primary, StyleRole::secondary,
                                         StyleRole::tertiary, StyleRole::text};
  // Surrounding blanks and any number of leading hashes are dropped, then exactly six hexadecimal
  // digits must remain: 1F, 4E and 79 give 31, 78 and 121.
  const std::pair<std::string_view, std::optional<core::Rgb>> colours[] = {
      {"#1F4E79", core::Rgb{31, 78, 121}},
      {"1f4e79", core::Rgb{31, 78, 121}},
      {"##1F4E79", core::Rgb{31, 78, 121}},
      {"  #1F4E79 ", core::Rgb{31, 78, 121}},
      {"#1F4E7", std::nullopt},
      {"#1F4E79FF", std::nullopt},
      {"#GG0000", std::nullopt},
  };
  for (const auto& [rgb, colour] : colours) {
    // Only one of the four roles asked for is described; the others are simply left out of the
    // result.
    json::Value description = {{"roles", {{"secondary", {{"name", "Accent 1"}, {"rgb", rgb}}}}}};
    const auto swatches = role_swatches(description, all);
    if (colour) {
      ASSERT_EQ(swatches.size(), 1u) << rgb;
      EXPECT_EQ(swatches[0], (RoleSwatch{"Accent 1", StyleRole::secondary, *colour}));
    } else {
      EXPECT_TRUE(swatches.empty()) << rgb;
    }
  }
  // Missing roles, or roles given as an array, yield no swatches and no error.
  EXPECT_TRUE(role_swatches(json::Value::parse(R"({"shadow":"md"})"), all).empty());
  EXPECT_TRUE(role_swatches(json::Value::parse(R"({"roles":[1]})"), all).empty());
  // The primary role lacks its colour and the tertiary has a number for a name, so each drops out
  // without affecting the others.
  const json::Value mixed = json::Value::parse(R"({"roles":{
      "text":{"name":"Text 1","rgb":"#000000"},
      "primary":{"name":"Accent 1"},
      "tertiary":{"name":3,"rgb":"#FFFFFF"},
      "secondary":{"name":"Accent 2, darker 25%","rgb":"#C55A11"}}})");
  const auto swatches = role_swatches(mixed, all);
  ASSERT_EQ(swatches.size(), 2u);
  // "text" comes first in the JSON but second here, because the result follows the list of roles
  // asked for.
  EXPECT_EQ(swatches[0], (RoleSwatch{"Accent 2, darker 25%", StyleRole::secondary, {197, 90, 17}}));
  EXPECT_EQ(swatches[1], (RoleSwatch{"Text 1", StyleRole::text, {0, 0, 0}}));
  // With the list turned round the result turns too, so the order isn't a fixed one of the roles.
  const std::array<StyleRole, 2> reversed{StyleRole::text, StyleRole::secondary};
  EXPECT_EQ(role_swatches(mixed, reversed)[0].role, StyleRole::text);
}

}  // namespace
}  // namespace corvella::agent
